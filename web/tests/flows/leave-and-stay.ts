// Staying on a page after the question before leaving it: the user types, clicks an in-app
// link (which takes the focus as it is pressed), the page asks because typed text is not
// saved, and the user chooses "Stay". The caret is back where it was: the next keys land in
// the field, and a Backspace deletes a character there, not the board note being written.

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

/** A planning board with the note being written and another one. */
function boardRecord(): ServiceRecord {
	return planningBoard(boardId, ada, 'Harbour notes', [
		{ kind: 'note', id: 'stay-note', x: 0, y: 0, text: '<p>Boats</p>' },
		{ kind: 'note', id: 'stay-other', x: 400, y: 0, text: '<p>Gulls</p>' }
	]);
}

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
	{
		name: 'a board note: after Stay a Backspace deletes a character of the note, not the note',
		async run(flow) {
			const page = flow.page;
			await openSignedIn(flow, ada, { seed: { board: [boardRecord()] }, viewport: { width: 1280, height: 900 }, path: `/board/${boardId}` });
			// The service holds the board's changes: removing the other note is one on its way,
			// so the note's text waits its turn behind it and is named.
			await flow.control.holdActions();
			await page.locator('[data-board-node="stay-other"]').click();
			await page.keyboard.press('Delete');
			await until(() => page.locator('[data-board-node="stay-other"]').count(), (count) => count === 0, 'the other note removed');
			const note = page.locator('[data-board-node="stay-note"]');
			await note.click();
			await note.click();
			const field = page.getByRole('textbox', { name: 'Note' });
			await field.waitFor();
			await page.keyboard.press('Control+End');
			await page.keyboard.type(' come in');

			await leaveAndStay(flow, 'A change to the board is not saved yet');
			await page.keyboard.press('Backspace');
			await page.keyboard.type('N');
			assert.equal((await field.innerText()).trim(), 'Boats come iN');
			assert.equal(await note.count(), 1, 'the note is still on the board');
			await flow.control.releaseActions();
		}
	},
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
