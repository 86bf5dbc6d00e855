// Staying on a page after the question before leaving it: the user types, clicks an in-app
// link (which takes the focus as it is pressed), the page asks because typed text is not
// saved, and the user chooses "Stay". The field is open again with its caret and selection
// where they were: the next keys land in it, and a Backspace deletes a character there, not
// the board node being written.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow, type FlowTest } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { until } from './support/stand-in-reads';
import { gridBlock, planningBoard, slotRecord } from './support/stand-in-stories';

const ada = fixtureIds.ada;
const boardId = 'stay-board';
const storyId = fixtureIds.story;
const textSlot = 'stay-text';

/** A planning board with a note and a headline to write in, and another note. */
function boardRecord(): ServiceRecord {
	return planningBoard(boardId, ada, 'Harbour notes', [
		{ kind: 'note', id: 'stay-note', x: 0, y: 0, text: '<p>Boats</p>' },
		{ kind: 'headline', id: 'stay-headline', x: 0, y: 200, text: 'Boats' },
		{ kind: 'note', id: 'stay-other', x: 400, y: 0, text: '<p>Gulls</p>' }
	]);
}

/** The text of a board node as the service stores it. */
function storedNodeText(flow: Flow, id: string): unknown {
	const board = flow.standIn.state.collection('board').get(boardId) as unknown as { content: { items: Record<string, { text?: string }> } };
	return board.content.items[id]?.text;
}

/** A field of a board node that is written in: how its text is named, sent and stored. */
interface BoardField {
	node: string;
	/** The field's accessible name. */
	name: string;
	/** The key that closes the field and sends its text to the board. */
	close: string;
	/** The node's text the service stores after 'Boats come iN' was typed. */
	stored: string;
}

const boardFields: BoardField[] = [
	// The note's editor saves as the link takes the focus and stays open.
	{ node: 'stay-note', name: 'Note', close: 'Escape', stored: '<p>Boats come iN</p>' },
	// The headline's field commits and closes as the link takes the focus.
	{ node: 'stay-headline', name: 'Headline', close: 'Enter', stored: 'Boats come iN' }
];

/** Ada's first story with one text slot. */
function storyRecord(flow: Flow): ServiceRecord {
	const story = structuredClone(flow.standIn.state.collection('stack').get(storyId)!);
	story.contentDraft = { title: 'Harbour', blocks: [gridBlock('stay-b1', [slotRecord(textSlot, 'text', { text: '<p>Boats</p>' })])] };
	story.title = 'Harbour';
	return story;
}

/** Clicks the top bar's link to In Work, as a user does; the question is answered "Stay". */
async function leaveAndStay(flow: Flow, named: string): Promise<void> {
	flow.native.setCommands({ message: false });
	const before = flow.page.url();
	await flow.page.locator('nav[aria-label="Desktop sections"] a[href="/in-work"]').click();
	const asked = await until(
		() => flow.native.calls.find((entry) => entry.name === 'message'),
		(found) => found !== undefined,
		'the question before leaving'
	);
	assert.ok(String(asked!.args.text).includes(named), String(asked!.args.text));
	await until(
		() => flow.page.evaluate(() => document.activeElement?.matches('input, textarea, [contenteditable="true"]') ?? false),
		Boolean,
		'the caret back in its field'
	);
	assert.equal(flow.page.url(), before, 'the page stays');
}

const fieldText = (page: Page, selector: string) => page.locator(selector).first().innerText();

const tests: FlowTest[] = [
	...boardFields.map(
		({ node: nodeId, name, close, stored }): FlowTest => ({
			name: `a board ${name.toLowerCase()}: after Stay its field is open with the selection, and a Backspace deletes a character, not the ${name.toLowerCase()}`,
			async run(flow) {
				const page = flow.page;
				await openSignedIn(flow, ada, { seed: { board: [boardRecord()] }, viewport: { width: 1280, height: 900 }, path: `/board/${boardId}` });
				// The service holds the board's changes: removing the other note is one on its way,
				// so the field's text waits its turn behind it and is named.
				await flow.control.holdActions();
				await page.locator('[data-board-node="stay-other"]').click();
				await page.keyboard.press('Delete');
				await until(() => page.locator('[data-board-node="stay-other"]').count(), (count) => count === 0, 'the other note removed');
				const node = page.locator(`[data-board-node="${nodeId}"]`);
				await node.click();
				await node.click();
				const field = page.getByRole('textbox', { name });
				await field.waitFor();
				await page.keyboard.press('Control+End');
				await page.keyboard.type(' come in');
				await page.keyboard.press('Shift+ArrowLeft');

				await leaveAndStay(flow, 'A change to the board is not saved yet');
				assert.ok(await field.evaluate((element) => element === document.activeElement), `the ${name} field has the caret`);
				assert.equal(await page.evaluate(() => document.getSelection()?.toString()), 'n', 'the selection is as it was');
				await page.keyboard.press('Backspace');
				await page.keyboard.type('N');
				assert.equal((await field.innerText()).trim(), 'Boats come iN');
				assert.equal(await node.count(), 1, `the ${name} is still on the board`);

				await page.keyboard.press(close);
				await field.waitFor({ state: 'detached' });
				await flow.control.releaseActions();
				await until(() => storedNodeText(flow, nodeId), (text) => text === stored, `the ${name} text stored`);
			}
		})
	),
	{
		name: 'a story slot: after Stay the next keys land at the caret',
		async run(flow) {
			const page = flow.page;
			await openSignedIn(flow, ada, { seed: { stack: [storyRecord(flow)] }, viewport: { width: 1280, height: 900 }, path: `/${ada}/${storyId}` });
			const selector = `[data-slot-id="${textSlot}"] [contenteditable="true"]`;
			await page.locator(selector).first().click();
			await page.keyboard.press('Control+End');
			// Over the slot's limit: nothing saves it as it stands, so leaving asks.
			await page.keyboard.insertText(' and the gulls'.repeat(16));

			await leaveAndStay(flow, 'A text is over its limit and not saved');
			await page.keyboard.press('Backspace');
			await page.keyboard.type('S!');
			assert.ok((await fieldText(page, selector)).trim().endsWith('and the gullS!'), await fieldText(page, selector));
		}
	}
];

await runFlows('leave and stay', tests);
