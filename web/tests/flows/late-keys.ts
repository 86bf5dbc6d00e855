// Keys typed into a text field that the page gets only after a click elsewhere, as a busy
// web view hands them over: on a board (its headline, its note, a board tile's name with a
// click on the headline, and the board's title), in the Instagram carousel
// (its text, with a click on another text), in the print zine (a text box, with a click on
// another text box), in the story editor (a text slot and its indent label, with a click on
// another text slot; the title, with a click on a fact) and in the story's settings (the
// title, with a click on Save). For each field every kind of key (Backspace, Enter, Space, a
// letter) is typed with a letter after it: the keys land in the field they were typed into
// and are saved there (the Save clicked saves them too), and the item clicked is unchanged
// (not removed, opened, renamed or switched). A late Ctrl+Z and Ctrl+V act on the field
// typed into as well, in a rich-text and a plain field. The real pages, signed in, against
// the stand-in.

import assert from 'node:assert/strict';
import type { Locator, Page } from 'playwright-core';
import { emptyCarousel, newCarouselId, type CarouselDocument, type TextElement } from '../../src/lib/publish/carousel/document';
import { zineFromDraft } from '../../src/lib/zine/zine-blocks';
import { carouselStore } from '../../stand-in/routes/carousel';
import { board, fixtureIds, printZineFixture, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow, type FlowTest } from './support/flow-runner';
import { typeThenClickHandedOverFirst } from './support/late-input';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { until } from './support/stand-in-reads';
import { gridBlock, planningBoard, slotRecord } from './support/stand-in-stories';

const ada = fixtureIds.ada;
const boardId = 'late-board';
const childBoardId = 'late-child-board';

/** Every kind of key, each typed with a letter after it, so what it did shows in the text. */
const lateKeys = ['Backspace', 'Enter', ' ', 'h'];
const afterKey = 'y';

/** The text as typing `key` at its end leaves it; `multiline` fields take Enter as a new line. */
function typedAtEnd(lines: string[], key: string, multiline: boolean): string[] {
	const last = lines.at(-1)!;
	if (key === 'Backspace') return last ? [...lines.slice(0, -1), last.slice(0, -1)] : lines;
	if (key === 'Enter') return multiline ? [...lines, ''] : lines;
	return [...lines.slice(0, -1), last + key];
}

/** A planning board with a headline, a note and a board node. */
function boardRecords(): ServiceRecord[] {
	const record = planningBoard(boardId, ada, 'Harbour notes', [
		{ kind: 'headline', id: 'late-headline', x: 0, y: 0, text: 'Tide' },
		{ kind: 'note', id: 'late-note', x: 0, y: 200, text: '<p>Boats</p>' },
		{ kind: 'board', id: 'late-child', x: 340, y: 0, boardId: childBoardId }
	]);
	return [record, board(childBoardId, ada, 'Quays', 'planning')];
}

type BoardItems = Record<string, { text?: string }>;
const boardItems = (flow: Flow): BoardItems => (flow.standIn.state.collection('board').get(boardId) as unknown as { content: { items: BoardItems } }).content.items;

async function centreOf(page: Page, target: string | Locator): Promise<{ x: number; y: number }> {
	const box = await (typeof target === 'string' ? page.locator(target) : target).first().boundingBox();
	assert.ok(box, `${String(target)} is shown`);
	return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** The board node `id` clicked is still there as it was: not removed, opened, renamed or edited, and the tool not switched. */
const boardNodeUnchanged = (id: string) => async (flow: Flow) => {
	const { page } = flow;
	assert.ok(boardItems(flow)[id], 'the board node clicked is still on the board');
	assert.equal(new URL(page.url()).pathname, `/board/${boardId}`, 'the board node clicked did not open');
	assert.equal(await page.locator(`[data-board-node="${id}"] input, [data-board-node="${id}"] [contenteditable="true"]`).count(), 0, 'no field open in it');
	assert.equal(await page.getByRole('button', { name: /^Hand tool/ }).getAttribute('aria-pressed'), 'false', 'the select tool stays');
};

const boardNode = '[data-board-node="late-child"]';
const openBoard = (flow: Flow) => openSignedIn(flow, ada, { seed: { board: boardRecords() }, viewport: { width: 1280, height: 900 }, path: `/board/${boardId}` }).then(() => undefined);

/** Resolves once the board `id` is named `lines`, as a one-line field holds them. */
const boardNamed = (id: string) => async (flow: Flow, lines: string[]) => {
	const name = () => (flow.standIn.state.collection('board').get(id) as unknown as { name: string }).name;
	await until(name, (stored) => stored === lines.join('').trim(), `the board named "${lines.join('')}"`);
};

/** A stored carousel of one slide with two texts, "Boats" above and "Tide" below. */
function carouselRecord(): { document: CarouselDocument; boats: string; tide: string } {
	const document = emptyCarousel();
	const text = (value: string, y: number): TextElement => ({
		id: newCarouselId(),
		type: 'text',
		text: value,
		x: 0.2,
		y,
		width: 0.6,
		height: 0.1,
		rotation: 0,
		zIndex: 1,
		style: { fontFamily: document.design.fontFamily, fontWeight: 400, fontStyle: 'normal', fontSize: 48, lineHeight: 1.25, textAlign: 'left', color: 'dark', padding: 16 }
	});
	const boats = text('Boats', 0.2);
	const tide = text('Tide', 0.7);
	document.slides[0].elements.push(boats, tide);
	return { document, boats: boats.id, tide: tide.id };
}

const storedCarouselTexts = (flow: Flow): Record<string, string> => {
	const document = carouselStore(flow.standIn.state).drafts.get(fixtureIds.draftStory)?.document as CarouselDocument | undefined;
	return Object.fromEntries((document?.slides.flatMap((slide) => slide.elements) ?? []).flatMap((element) => (element.type === 'text' ? [[element.id, element.text]] : [])));
};

/** Opens the draft story's carousel editor on the stored carousel. */
async function openCarousel(flow: Flow): Promise<{ boats: string; tide: string }> {
	const { document, boats, tide } = carouselRecord();
	carouselStore(flow.standIn.state).drafts.set(fixtureIds.draftStory, { version: 1, document });
	await openSignedIn(flow, ada, { viewport: { width: 1280, height: 900 }, path: `/${ada}/${fixtureIds.draftStory}` });
	await flow.page.getByRole('button', { name: 'Publish…' }).click();
	await flow.page.getByRole('button', { name: 'Create Assets' }).click();
	await flow.page.locator(`[data-element-id="${boats}"]`).waitFor();
	return { boats, tide };
}

/** Opens the carousel text `id` for typing, its caret after its text. */
async function typeInCarouselText(page: Page, id: string): Promise<void> {
	await page.locator(`[data-element-id="${id}"]`).dblclick();
	await page.locator(`[data-element-id="${id}"] textarea`).waitFor();
	await page.keyboard.press('Control+End');
}

const zineTexts = (flow: Flow): string[] => {
	const stored = flow.standIn.state.collection('stack').get(fixtureIds.zine) as unknown as { contentDraft: never; properties?: Record<string, unknown> };
	return zineFromDraft(stored.contentDraft, (stored.properties ?? null) as never)?.pages[0]?.texts?.map((text) => text.text) ?? [];
};

const storyId = fixtureIds.story;
const storyTitle = 'Morning at the harbour';
const textSlot = (id: string) => `[data-slot-id="${id}"] [contenteditable="true"]`;

interface StoredSlot {
	id: string;
	text?: string;
	properties?: Record<string, unknown>;
}
interface StoryDraft {
	title?: string;
	blocks?: Array<{ slots: StoredSlot[] }>;
}
const storyDraft = (flow: Flow): StoryDraft => (flow.standIn.state.collection('stack').get(storyId) as unknown as { contentDraft: StoryDraft }).contentDraft;
const storedSlot = (flow: Flow, id: string): StoredSlot | undefined => storyDraft(flow).blocks?.flatMap((block) => block.slots).find((slot) => slot.id === id);
const storedSlotText = (flow: Flow, id: string): string => storedSlot(flow, id)?.text ?? '';
/** The lines of stored rich text: its paragraphs' contents. */
const paragraphsOf = (html: string): string[] => [...html.matchAll(/<p[^>]*>(.*?)<\/p>/g)].map((match) => match[1]);

/** Opens the story, its one block holding two text slots, "Boats" (with `first` too) and "Tide" beside it. */
async function openStory(flow: Flow, first: Record<string, unknown> = {}): Promise<void> {
	const story = flow.standIn.state.collection('stack').get(storyId)!;
	const slots = [slotRecord('late-text', 'text', { text: '<p>Boats</p>', ...first }), slotRecord('late-other-text', 'text', { text: '<p>Tide</p>' })];
	story.contentDraft = { ...(story.contentDraft as Record<string, unknown>), blocks: [gridBlock('late-block', slots, [[2, 7], [8, 13]])] };
	await openSignedIn(flow, ada, { viewport: { width: 1280, height: 900 }, path: `/${ada}/${storyId}` });
	await flow.page.locator(textSlot('late-text')).waitFor();
}

async function otherTextSlotUnchanged(flow: Flow): Promise<void> {
	assert.equal(await flow.page.locator(textSlot('late-other-text')).innerText(), 'Tide', 'the text slot clicked holds none of the keys');
	assert.deepEqual(paragraphsOf(storedSlotText(flow, 'late-other-text')), ['Tide'], 'the text slot clicked keeps its stored text');
}

const storyTitleHolds = async (flow: Flow, lines: string[]) => {
	await until(() => storyDraft(flow).title, (title) => title === lines.join('').trim(), `the story title "${lines.join('')}"`);
};

const settingsDialog = (page: Page) => page.getByRole('dialog', { name: /Settings$/ });

interface LateField {
	name: string;
	/** Opens the page; returns what the rows below need to know of it. */
	open(flow: Flow): Promise<void>;
	/** Puts the caret at the end of the field's text. */
	focus(flow: Flow): Promise<void>;
	/** Where the click after the typing goes. */
	clickAt(flow: Flow): Promise<{ x: number; y: number }>;
	/** The field's text as lines at the start. */
	start: string[];
	multiline: boolean;
	/** Resolves once the field holds `lines` (where the field's owner keeps them). */
	holds(flow: Flow, lines: string[]): Promise<void>;
	/** The item clicked is as it was. */
	unchanged(flow: Flow): Promise<void>;
	/** Leaves the item clicked, ready for the next key. */
	settle?(flow: Flow): Promise<void>;
}

let carouselIds = { boats: '', tide: '' };

const fields: LateField[] = [
	{
		name: 'board headline',
		open: openBoard,
		async focus({ page }) {
			const node = page.locator('[data-board-node="late-headline"]');
			await node.click();
			await node.click();
			await page.getByRole('textbox', { name: 'Headline' }).waitFor();
			await page.keyboard.press('End');
		},
		clickAt: ({ page }) => centreOf(page, boardNode),
		start: ['Tide'],
		multiline: false,
		holds: async (flow, lines) => {
			await until(() => boardItems(flow)['late-headline']?.text, (text) => text === lines.join('').trim(), `the headline "${lines.join('')}"`);
		},
		unchanged: boardNodeUnchanged('late-child')
	},
	{
		name: 'board tile’s name',
		open: openBoard,
		async focus({ page }) {
			await page.locator(boardNode).click();
			await page.keyboard.press('Enter');
			await page.getByRole('textbox', { name: 'Board name' }).waitFor();
			await page.keyboard.press('End');
		},
		clickAt: ({ page }) => centreOf(page, '[data-board-node="late-headline"]'),
		start: ['Quays'],
		multiline: false,
		holds: boardNamed(childBoardId),
		unchanged: boardNodeUnchanged('late-headline')
	},
	{
		name: 'board title',
		open: openBoard,
		async focus({ page }) {
			// A click on the tile the last round selected would open it: the headline is selected instead.
			await page.locator('[data-board-node="late-headline"]').click();
			await page.getByRole('banner').getByTitle('Rename board').click();
			await page.keyboard.press('End');
		},
		clickAt: ({ page }) => centreOf(page, boardNode),
		start: ['Harbour notes'],
		multiline: false,
		holds: boardNamed(boardId),
		unchanged: boardNodeUnchanged('late-child')
	},
	{
		name: 'board note',
		open: openBoard,
		async focus({ page }) {
			const node = page.locator('[data-board-node="late-note"]');
			await node.click();
			await node.click();
			const field = page.getByRole('textbox', { name: 'Note' });
			await field.click();
			await page.keyboard.press('Control+End');
		},
		clickAt: ({ page }) => centreOf(page, boardNode),
		start: ['Boats'],
		multiline: true,
		// In the panel while it is open, else handed to the board as the panel closed.
		holds: async (flow, lines) => {
			const html = lines.map((line) => `<p>${line}</p>`).join('');
			const shown = () => flow.page.evaluate(() => document.querySelector('[role="textbox"][aria-label="Note"]')?.innerHTML ?? null);
			await until(async () => (await shown()) ?? boardItems(flow)['late-note']?.text, (text) => text === html, `the note "${html}"`);
		},
		unchanged: boardNodeUnchanged('late-child'),
		async settle(flow) {
			if (await flow.page.getByRole('textbox', { name: 'Note' }).count()) await flow.page.getByRole('button', { name: 'Close', exact: true }).click();
		}
	},
	{
		name: 'carousel text',
		async open(flow) {
			carouselIds = await openCarousel(flow);
		},
		focus: ({ page }) => typeInCarouselText(page, carouselIds.boats),
		clickAt: ({ page }) => centreOf(page, `[data-element-id="${carouselIds.tide}"]`),
		start: ['Boats'],
		multiline: true,
		holds: async (flow, lines) => {
			await until(() => storedCarouselTexts(flow)[carouselIds.boats], (text) => text === lines.join('\n'), `the carousel text "${lines.join('\\n')}"`);
		},
		async unchanged(flow) {
			assert.equal(storedCarouselTexts(flow)[carouselIds.tide], 'Tide', 'the text clicked is still there as it was');
			assert.equal(await flow.page.locator('[data-element-type="text"] textarea').count(), 0, 'the text clicked is not open for typing');
		}
	},
	{
		name: 'zine text box',
		open: (flow) => openSignedIn(flow, ada, { seed: { stack: [printZineFixture()] }, viewport: { width: 1280, height: 900 }, path: `/${ada}/${fixtureIds.zine}` }).then(() => undefined),
		async focus({ page }) {
			const box = page.getByRole('textbox', { name: 'Subtitle on page 1' });
			if ((await box.count()) === 0) await page.getByRole('button', { name: 'Subtitle on page 1' }).click();
			await box.click();
			await page.keyboard.press('Control+End');
		},
		clickAt: ({ page }) => centreOf(page, 'button[aria-label="Title on page 1"]'),
		start: ['A small zine'],
		multiline: true,
		holds: async (flow, lines) => {
			await until(() => zineTexts(flow)[1], (text) => text === lines.join('\n'), `the subtitle "${lines.join('\\n')}"`);
		},
		async unchanged(flow) {
			assert.equal(zineTexts(flow)[0], 'Harbour mornings', 'the title clicked keeps its text');
			// The click opens the title, as a click does; the keys typed before it are not in it.
			const title = flow.page.getByRole('textbox', { name: 'Title on page 1' });
			if ((await title.count()) > 0) assert.equal(await title.inputValue(), 'Harbour mornings', 'the title clicked holds none of the keys');
		}
	},
	{
		name: 'story text slot',
		open: (flow) => openStory(flow),
		async focus({ page }) {
			await page.locator(textSlot('late-text')).click();
			await page.keyboard.press('Control+End');
		},
		clickAt: ({ page }) => centreOf(page, textSlot('late-other-text')),
		start: ['Boats'],
		multiline: true,
		holds: async (flow, lines) => {
			await until(() => paragraphsOf(storedSlotText(flow, 'late-text')), (stored) => stored.join('\n') === lines.join('\n'), `the text slot "${lines.join('\\n')}"`);
		},
		unchanged: otherTextSlotUnchanged
	},
	{
		name: 'text slot’s indent label',
		open: (flow) => openStory(flow, { properties: { indent: '1', indentLabel: 'Dawn' } }),
		async focus({ page }) {
			await page.getByLabel('Indent label').click();
			await page.keyboard.press('End');
		},
		clickAt: ({ page }) => centreOf(page, textSlot('late-other-text')),
		start: ['Dawn'],
		multiline: false,
		holds: async (flow, lines) => {
			await until(() => storedSlot(flow, 'late-text')?.properties?.indentLabel, (label) => label === lines.join('').trim(), `the indent label "${lines.join('')}"`);
		},
		unchanged: otherTextSlotUnchanged
	},
	{
		name: 'story title',
		open: (flow) => openStory(flow),
		async focus({ page }) {
			await page.locator('.story-heading [contenteditable="true"]').click();
			await page.keyboard.press('End');
		},
		clickAt: ({ page }) => centreOf(page, page.getByLabel('First fact')),
		start: [storyTitle],
		multiline: false,
		holds: storyTitleHolds,
		async unchanged(flow) {
			assert.equal(await flow.page.getByLabel('First fact').inputValue(), '', 'the fact clicked holds none of the keys');
		}
	},
	{
		name: 'settings title, with a click on Save,',
		open: (flow) => openSignedIn(flow, ada, { viewport: { width: 1280, height: 900 }, path: `/${ada}/${storyId}` }).then(() => undefined),
		async focus({ page }) {
			if ((await settingsDialog(page).count()) === 0) await page.getByRole('button', { name: 'Settings', exact: true }).click();
			await settingsDialog(page).getByLabel('Title', { exact: true }).click();
			await page.keyboard.press('End');
		},
		clickAt: ({ page }) => centreOf(page, settingsDialog(page).getByRole('button', { name: 'Save', exact: true })),
		start: [storyTitle],
		multiline: false,
		holds: storyTitleHolds,
		async unchanged({ page }) {
			await settingsDialog(page).waitFor({ state: 'detached' });
		}
	}
];

const fieldNamed = (name: string): LateField => fields.find((field) => field.name === name)!;

/** What a late Ctrl+V pastes. */
const clipboardText = 'gulls';

const tests: FlowTest[] = fields.map((field) => ({
	name: `keys typed into a ${field.name} that come after a click stay in it and act on nothing clicked`,
	async run(flow) {
		await field.open(flow);
		let lines = field.start;
		for (const key of lateKeys) {
			await field.focus(flow);
			const at = await field.clickAt(flow);
			await typeThenClickHandedOverFirst(flow.page, [key, afterKey], at);
			for (const typed of [key, afterKey]) lines = typedAtEnd(lines, typed, field.multiline);
			await field.unchanged(flow);
			await field.settle?.(flow);
			await field.holds(flow, lines);
		}
		await shot(flow.page, `late-keys-${field.name.replaceAll(' ', '-')}`);
	}
}));

// A letter, then Ctrl+Z, then Ctrl+V, all typed before the click: the field takes the letter
// back and the clipboard's text, and the item clicked neither undoes nor pastes anything.
for (const field of [fieldNamed('story text slot'), fieldNamed('settings title, with a click on Save,')]) {
	tests.push({
		name: `a late Ctrl+Z and Ctrl+V typed into a ${field.name} undo and paste in it`,
		async run(flow) {
			await field.open(flow);
			await flow.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: flow.appOrigin });
			await flow.page.evaluate((text) => navigator.clipboard.writeText(text), clipboardText);
			await field.focus(flow);
			await typeThenClickHandedOverFirst(flow.page, ['x', 'Control+z', 'Control+v'], await field.clickAt(flow));
			await field.unchanged(flow);
			await field.settle?.(flow);
			await field.holds(flow, [...field.start.slice(0, -1), field.start.at(-1)! + clipboardText]);
		}
	});
}

await runFlows('late keys', tests);
