// Staying on a page after the question before leaving it: the user types, clicks an in-app
// link (which takes the focus as it is pressed) or reloads the window, the page asks because
// typed text is not saved, and the user chooses "Stay". The field is open again with its
// caret and selection where they were, also one that closed as the link took the focus: the
// next keys land in it, and a Backspace deletes a character there, not the board node or
// carousel element being written.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { board, fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { carouselStore } from '../../stand-in/routes/carousel';
import { runFlows, type Flow, type FlowTest } from './support/flow-runner';
import { typeThenClickHandedOverFirst } from './support/late-input';
import { openSignedIn } from './support/page-start';
import { until } from './support/stand-in-reads';
import { gridBlock, planningBoard, slotRecord } from './support/stand-in-stories';
import { carouselRecord, carouselText } from './typed-text/inputs-and-roads';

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

/**
 * A field that is written in, on its page, while a save is held so that leaving asks: how it
 * opens, is named, closed and stored, and the item a Backspace outside it would remove.
 */
interface StayField {
	what: string;
	/** The page open, a save held, and the field open with all its text selected. */
	open(flow: Flow): Promise<void>;
	/** What the question before leaving names. */
	named: string;
	/** The page covers the link: it is followed without a press, as the assistant's opening of an item leaves the page. */
	linkCovered?: boolean;
	/** The selector of the item the field belongs to, selected: a Backspace outside the field removes it. */
	item?: string;
	/** The field's accessible name. */
	name: string;
	/** The field's text before ' come iN' is typed at its end. */
	text: string;
	/** The key that closes the field and sends its text. */
	close: string;
	/** Lets the held save go. */
	release?(flow: Flow): Promise<void>;
	/** What the service stores of the field's text. */
	stored(flow: Flow): unknown;
	/** What it stores after ' come iN' was typed. */
	typed: string;
}

/**
 * Opens the board page and opens a field there with `openField`. The service holds the
 * board's changes: removing a note is one on its way, so removing the next one (and the
 * field's text) waits its turn behind it and is named.
 */
const onBoard =
	(openField: (page: Page) => Promise<void>) =>
	async (flow: Flow): Promise<void> => {
		const page = flow.page;
		await openSignedIn(flow, ada, { seed: { board: boardRecords() }, viewport: { width: 1280, height: 900 }, path: `/board/${boardId}` });
		await flow.control.holdActions();
		for (const other of ['stay-other', 'stay-more']) {
			await page.locator(`[data-board-node="${other}"]`).click();
			await page.keyboard.press('Delete');
			await until(() => page.locator(`[data-board-node="${other}"]`).count(), (count) => count === 0, 'the other note removed');
		}
		await openField(page);
	};

/** A board node's field: the first click selects the node, the second opens it. */
const boardNodeField = (id: string) =>
	onBoard(async (page) => {
		const node = page.locator(`[data-board-node="${id}"]`);
		await node.click();
		await node.click();
	});

const boardChange = 'A change to the board is not saved yet';
const releaseActions = (flow: Flow) => flow.control.releaseActions();
const carouselTextBox = '[data-element-type="text"]';

const stayFields: StayField[] = [
	// The note's editor saves as the link takes the focus and stays open.
	{
		what: 'board note',
		open: boardNodeField('stay-note'),
		named: boardChange,
		item: '[data-board-node="stay-note"]',
		name: 'Note',
		text: 'Boats',
		close: 'Escape',
		release: releaseActions,
		stored: (flow) => storedBoard(flow, boardId).content.items['stay-note']?.text,
		typed: '<p>Boats come iN</p>'
	},
	// The others commit and close as the link takes the focus.
	{
		what: 'board headline',
		open: boardNodeField('stay-headline'),
		named: boardChange,
		item: '[data-board-node="stay-headline"]',
		name: 'Headline',
		text: 'Boats',
		close: 'Enter',
		release: releaseActions,
		stored: (flow) => storedBoard(flow, boardId).content.items['stay-headline']?.text,
		typed: 'Boats come iN'
	},
	{
		what: 'board tile',
		open: onBoard(async (page) => {
			await page.locator('[data-board-node="stay-tile"]').click();
			await page.keyboard.press('Enter');
		}),
		named: boardChange,
		item: '[data-board-node="stay-tile"]',
		name: 'Board name',
		text: 'Boats',
		close: 'Enter',
		release: releaseActions,
		stored: (flow) => storedBoard(flow, childBoardId).name,
		typed: 'Boats come iN'
	},
	{
		what: 'board title',
		open: onBoard((page) => page.getByRole('banner').getByRole('button', { name: 'Harbour notes', exact: true }).click()),
		named: boardChange,
		name: 'Board name',
		text: 'Harbour notes',
		close: 'Enter',
		release: releaseActions,
		stored: (flow) => storedBoard(flow, boardId).name,
		typed: 'Harbour notes come iN'
	},
	{
		what: 'carousel text',
		async open(flow) {
			carouselStore(flow.standIn.state).drafts.set(fixtureIds.draftStory, { version: 1, document: carouselRecord() });
			await openSignedIn(flow, ada, { viewport: { width: 1280, height: 900 }, path: `/${ada}/${fixtureIds.draftStory}` });
			// Every save of the carousel takes a while: the text's is on its way as the page is left.
			await flow.control.failNext({ method: 'PUT', pathPattern: '/instagram-carousel$', delayMs: 6000, times: 0 });
			await flow.page.getByRole('button', { name: 'Publish…' }).click();
			await flow.page.getByRole('button', { name: 'Create Assets' }).click();
			await flow.page.locator(carouselTextBox).dblclick();
		},
		named: 'The carousel has changes that are not saved yet',
		linkCovered: true,
		item: carouselTextBox,
		name: 'Text',
		text: 'Boats',
		close: 'Escape',
		stored: carouselText,
		typed: 'Boats come iN'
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

/**
 * Clicks the link to In Work, as a user does (or follows it without a press, `pressed`
 * false); the question is answered "Stay".
 */
async function leaveAndStay(flow: Flow, named: string, pressed = true): Promise<void> {
	flow.native.setCommands({ message: false });
	const before = flow.page.url();
	const link = flow.page.locator('nav[aria-label="Desktop sections"] a[href="/in-work"]');
	await (pressed ? link.click() : link.evaluate((element) => (element as HTMLAnchorElement).click()));
	const asked = await until(
		() => flow.native.calls.find((entry) => entry.name === 'message'),
		(found) => found !== undefined,
		'the question before leaving'
	);
	assert.ok(String(asked!.args.text).includes(named), String(asked!.args.text));
	await caretInAField(flow.page);
	assert.equal(flow.page.url(), before, 'the page stays');
}

const caretInAField = (page: Page) =>
	until(() => page.evaluate(() => document.activeElement?.matches('input, textarea, [contenteditable="true"]') ?? false), Boolean, 'the caret back in its field');

/** Reloads the window; its question before it unloads is answered "Stay". */
async function reloadAndStay(flow: Flow): Promise<void> {
	const before = flow.page.url();
	const asked: string[] = [];
	flow.page.once('dialog', (dialog) => {
		asked.push(dialog.type());
		void dialog.dismiss();
	});
	await flow.page.evaluate(() => location.reload());
	await until(() => asked, (types) => types.length === 1, 'the question before the window unloads');
	assert.deepEqual(asked, ['beforeunload']);
	await caretInAField(flow.page);
	assert.equal(flow.page.url(), before, 'the page stays');
}

/** The ways of leaving the page that ask first, each answered "Stay". */
const roads: Array<{ road: string; leave(flow: Flow, field: StayField): Promise<void> }> = [
	{ road: 'a link', leave: (flow, { named, linkCovered }) => leaveAndStay(flow, named, !linkCovered) },
	{ road: 'a reload', leave: reloadAndStay }
];

const fieldText = (page: Page, selector: string) => page.locator(selector).first().innerText();

const tests: FlowTest[] = [
	...stayFields.flatMap((field) =>
		roads.map(({ road, leave }): FlowTest => {
			const { what, open, item, name, text, close, release, stored, typed } = field;
			return {
				name: `a ${what}, leaving by ${road}: after Stay its field is open with the selection, and a Backspace deletes a character${item ? `, not the ${what.split(' ').at(-1)}` : ''}`,
				async run(flow) {
					const page = flow.page;
					await open(flow);
					const input = page.getByRole('textbox', { name });
					await input.waitFor();
					await page.keyboard.press('Control+End');
					await page.keyboard.type(' come in');
					await page.keyboard.press('Shift+ArrowLeft');

					await leave(flow, field);
					assert.ok(await input.evaluate((element) => element === document.activeElement), `the ${what} field has the caret`);
					assert.equal(await selectedText(page), 'n', 'the selection is as it was');
					await page.keyboard.press('Backspace');
					await page.keyboard.type('N');
					assert.equal(await input.evaluate(valueOf), `${text} come iN`);
					if (item) assert.equal(await page.locator(item).count(), 1, `the ${what} is still there`);

					await page.keyboard.press(close);
					await input.waitFor({ state: 'detached' });
					await release?.(flow);
					await until(() => stored(flow), (value) => value === typed, `the ${what} text stored`);
				}
			};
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

// Keys typed before the press on the link that the web view hands over after it: the field
// they were typed into had closed, and after Stay it is open again with them, the caret
// after them.
for (const field of stayFields.filter(({ linkCovered }) => !linkCovered)) {
	const { what, open, named, name, text, close, release, stored } = field;
	tests.push({
		name: `a ${what}: keys typed before the press on the link are in its field after Stay, and saved`,
		async run(flow) {
			const page = flow.page;
			await open(flow);
			const input = page.getByRole('textbox', { name });
			await input.waitFor();
			await page.keyboard.press('Control+End');
			// The question is answered once every key is in.
			let keysIn = () => {};
			const answered = new Promise<void>((resolve) => (keysIn = resolve));
			flow.native.setCommands({ message: () => answered.then(() => false) });
			const link = await page.locator('nav[aria-label="Desktop sections"] a[href="/in-work"]').boundingBox();
			assert.ok(link, 'the link is shown');
			await typeThenClickHandedOverFirst(page, [' ', 'i', 'n'], { x: link.x + link.width / 2, y: link.y + link.height / 2 });
			const asked = await until(
				() => flow.native.calls.find((entry) => entry.name === 'message'),
				(found) => found !== undefined,
				'the question before leaving'
			);
			assert.ok(String(asked!.args.text).includes(named), String(asked!.args.text));
			keysIn();
			await caretInAField(page);
			assert.equal(await input.evaluate(valueOf), `${text} in`);
			assert.ok(await input.evaluate((element) => element === document.activeElement), `the ${what} field has the caret`);
			await page.keyboard.type('N');
			assert.equal(await input.evaluate(valueOf), `${text} inN`, 'the caret after the keys');

			await page.keyboard.press(close);
			await input.waitFor({ state: 'detached' });
			await release?.(flow);
			await until(() => stored(flow), (value) => String(value).includes(`${text} inN`), `the ${what} text stored`);
		}
	});
}

await runFlows('leave and stay', tests);
