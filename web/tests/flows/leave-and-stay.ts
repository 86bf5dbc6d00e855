// Staying on a page after the question before leaving it: the user types, clicks an in-app
// link (which takes the focus as it is pressed), the page asks because typed text is not
// saved, and the user chooses "Stay". The field is open again with its caret and selection
// where they were: the next keys land in it, and a Backspace deletes a character there, not
// the board node being written.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { board, fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow, type FlowTest } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { until } from './support/stand-in-reads';
import { gridBlock, planningBoard, slotRecord } from './support/stand-in-stories';

const ada = fixtureIds.ada;
const boardId = 'stay-board';
const childBoardId = 'stay-child-board';
const storyId = fixtureIds.story;
const textSlot = 'stay-text';

/** A planning board with a note, a headline and a board to write in, and two other notes. */
function boardRecords(): ServiceRecord[] {
	const record = planningBoard(boardId, ada, 'Harbour notes', [
		{ kind: 'note', id: 'stay-note', x: 0, y: 0, text: '<p>Boats</p>' },
		{ kind: 'headline', id: 'stay-headline', x: 0, y: 200, text: 'Boats' },
		{ kind: 'board', id: 'stay-tile', x: 0, y: 400, boardId: childBoardId },
		{ kind: 'note', id: 'stay-other', x: 400, y: 0, text: '<p>Gulls</p>' },
		{ kind: 'note', id: 'stay-more', x: 400, y: 200, text: '<p>Terns</p>' }
	]);
	return [record, board(childBoardId, ada, 'Boats', 'planning')];
}

type StoredBoard = { name: string; content: { items: Record<string, { text?: string }> } };
const storedBoard = (flow: Flow, id: string) => flow.standIn.state.collection('board').get(id) as unknown as StoredBoard;

/** A field on the board page that is written in: how it opens, is named, sent and stored. */
interface BoardField {
	what: string;
	/** The board node the field belongs to: selected, a Backspace outside the field removes it. */
	node?: string;
	/** Opens the field on the board page, its text all selected. */
	open(page: Page): Promise<void>;
	/** The field's accessible name. */
	name: string;
	/** The field's text before ' come iN' is typed at its end. */
	text: string;
	/** The key that closes the field and sends its text. */
	close: string;
	/** What the service stores of the field's text. */
	stored(flow: Flow): unknown;
	/** What it stores after ' come iN' was typed. */
	typed: string;
}

/** Opens a board node's field: the first click selects the node, the second opens it. */
const openNode = (id: string) => async (page: Page) => {
	const node = page.locator(`[data-board-node="${id}"]`);
	await node.click();
	await node.click();
};

const boardFields: BoardField[] = [
	// The note's editor saves as the link takes the focus and stays open.
	{
		what: 'board note',
		node: 'stay-note',
		open: openNode('stay-note'),
		name: 'Note',
		text: 'Boats',
		close: 'Escape',
		stored: (flow) => storedBoard(flow, boardId).content.items['stay-note']?.text,
		typed: '<p>Boats come iN</p>'
	},
	// The others commit and close as the link takes the focus.
	{
		what: 'board headline',
		node: 'stay-headline',
		open: openNode('stay-headline'),
		name: 'Headline',
		text: 'Boats',
		close: 'Enter',
		stored: (flow) => storedBoard(flow, boardId).content.items['stay-headline']?.text,
		typed: 'Boats come iN'
	},
	{
		what: 'board tile',
		node: 'stay-tile',
		async open(page) {
			await page.locator('[data-board-node="stay-tile"]').click();
			await page.keyboard.press('Enter');
		},
		name: 'Board name',
		text: 'Boats',
		close: 'Enter',
		stored: (flow) => storedBoard(flow, childBoardId).name,
		typed: 'Boats come iN'
	},
	{
		what: 'board title',
		open: (page) => page.getByRole('banner').getByRole('button', { name: 'Harbour notes', exact: true }).click(),
		name: 'Board name',
		text: 'Harbour notes',
		close: 'Enter',
		stored: (flow) => storedBoard(flow, boardId).name,
		typed: 'Harbour notes come iN'
	}
];

/** The text of a text input, a text area or a rich-text field. */
const valueOf = (element: Element) => (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement ? element.value : (element as HTMLElement).innerText.trim());

/** The text selected in the focused field. */
const selectedText = (page: Page) =>
	page.evaluate(() => {
		const field = document.activeElement;
		if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) return field.value.slice(field.selectionStart ?? 0, field.selectionEnd ?? 0);
		return document.getSelection()?.toString();
	});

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
		({ what, node: nodeId, open, name, text, close, stored, typed }): FlowTest => ({
			name: `a ${what}: after Stay its field is open with the selection, and a Backspace deletes a character${nodeId ? `, not the ${what.replace('board ', '')}` : ''}`,
			async run(flow) {
				const page = flow.page;
				await openSignedIn(flow, ada, { seed: { board: boardRecords() }, viewport: { width: 1280, height: 900 }, path: `/board/${boardId}` });
				// The service holds the board's changes: removing a note is one on its way, so
				// removing the next one (and the field's text) waits its turn behind it and is named.
				await flow.control.holdActions();
				for (const other of ['stay-other', 'stay-more']) {
					await page.locator(`[data-board-node="${other}"]`).click();
					await page.keyboard.press('Delete');
					await until(() => page.locator(`[data-board-node="${other}"]`).count(), (count) => count === 0, 'the other note removed');
				}
				await open(page);
				const field = page.getByRole('textbox', { name });
				await field.waitFor();
				await page.keyboard.press('Control+End');
				await page.keyboard.type(' come in');
				await page.keyboard.press('Shift+ArrowLeft');

				await leaveAndStay(flow, 'A change to the board is not saved yet');
				assert.ok(await field.evaluate((element) => element === document.activeElement), `the ${what} field has the caret`);
				assert.equal(await selectedText(page), 'n', 'the selection is as it was');
				await page.keyboard.press('Backspace');
				await page.keyboard.type('N');
				assert.equal(await field.evaluate(valueOf), `${text} come iN`);
				if (nodeId) assert.equal(await page.locator(`[data-board-node="${nodeId}"]`).count(), 1, `the ${what} is still on the board`);

				await page.keyboard.press(close);
				await field.waitFor({ state: 'detached' });
				await flow.control.releaseActions();
				await until(() => stored(flow), (value) => value === typed, `the ${what} text stored`);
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
