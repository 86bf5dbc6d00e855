// Every kind of text input of the app, typed into on its real page (the caret left in it),
// and every road that ends the page: the app quits at once, the app quits while the service
// holds the save, the window reloads, and an in-app link leaves the page. Each road either
// stores what was typed or names it in the question asked (the quit warning's list, the
// window's question before it unloads, the question before leaving). The quit question comes
// from the fake native side ("quit-requested"), whose `answerQuit` records the answer; saves
// are held at the stand-in. The flow files typed-text-kept-*.ts take every input down some of
// the roads each, so that no one file runs for many minutes.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { emptyCarousel, newCarouselId, type CarouselDocument, type TextElement } from '../../../src/lib/publish/carousel/document';
import { zineFromDraft } from '../../../src/lib/zine/zine-blocks';
import { carouselStore } from '../../../stand-in/routes/carousel';
import { fixtureIds, printZineFixture, type ServiceRecord } from '../../../stand-in/state';
import type { Flow, FlowTest } from '../support/flow-runner';
import { openSignedIn, type SignedInStart } from '../support/page-start';
import { shot } from '../support/screenshots';
import { actionsPosted, until } from '../support/stand-in-reads';
import { gridBlock, momentRecord, planningBoard, slotRecord } from '../support/stand-in-stories';

const ada = fixtureIds.ada;
const storyId = fixtureIds.story;
const textSlot = 'kept-text';
const headlineSlot = 'kept-headline';
const momentId = 'kept-moment';
const boardId = 'kept-board';
const articleId = 'kept-article';
const articleSlot = `${articleId}-slot`;
const engineNames = '1 edit is not saved yet: the service has not taken it';
// Typing that a busy machine hands over slowly may pause long enough for a save in between:
// what counts is that the edits the service holds are named, however many they are.
const engineNamesAnyCount = /^(1 edit is|\d+ edits are) not saved yet: the service has not taken (it|them)$/;

type Record_ = Record<string, unknown>;
const stack = (flow: Flow, id: string) => flow.standIn.state.collection('stack').get(id) as unknown as Record_ & { title?: string; contentDraft: Record_; properties?: Record_ };

/** Ada's first story with a headline and a text slot of known text. */
function storyRecord(flow: Flow): ServiceRecord {
	const story = structuredClone(flow.standIn.state.collection('stack').get(storyId)!);
	story.contentDraft = {
		title: 'Harbour',
		blocks: [gridBlock('kept-b1', [slotRecord(headlineSlot, 'headline', { text: 'Tide' })]), gridBlock('kept-b2', [slotRecord(textSlot, 'text', { text: '<p>Boats</p>' })])]
	};
	story.title = 'Harbour';
	return story;
}

/** An article story: its title, lead-in and body in one article slot. */
function articleRecord(flow: Flow): ServiceRecord {
	const base = structuredClone(flow.standIn.state.collection('stack').get(storyId)!);
	const slot = slotRecord(articleSlot, 'article', {
		text: '<p>The boats came in.</p>',
		properties: { headline: '<h1>Harbour</h1>', leadIn: '<p class="lead-in">A morning</p>' }
	});
	return {
		...base,
		id: articleId,
		slug: articleId,
		path: `/${ada}/${articleId}`,
		layout: 'article',
		title: 'Harbour',
		contentDraft: { title: 'Harbour', blocks: [{ id: `${articleId}-b1`, type: 'article', properties: {}, slots: [slot] }], mediaIds: [] }
	};
}

/** Ada's story with the article as a slot of its one block, opened in its layer. */
function articleSlotStory(flow: Flow): ServiceRecord {
	const story = storyRecord(flow);
	const article = articleRecord(flow).contentDraft as { blocks: Array<{ slots: Record_[] }> };
	story.contentDraft = { title: 'Harbour', blocks: [gridBlock(`${articleId}-b1`, article.blocks[0].slots)] };
	return story;
}

/** A planning board with a headline and a note. */
function boardRecord(): ServiceRecord {
	return planningBoard(boardId, ada, 'Harbour notes', [
		{ kind: 'headline', id: 'kept-headline-node', x: 0, y: 0, text: 'Tide' },
		{ kind: 'note', id: 'kept-note-node', x: 0, y: 160, text: '<p>Boats</p>' }
	]);
}

/** A stored carousel of one slide with one text, for the story. */
export function carouselRecord(): CarouselDocument {
	const document = emptyCarousel();
	const text: TextElement = {
		id: newCarouselId(),
		type: 'text',
		text: 'Boats',
		x: 0.2,
		y: 0.45,
		width: 0.6,
		height: 0.1,
		rotation: 0,
		zIndex: 1,
		style: { fontFamily: document.design.fontFamily, fontWeight: 400, fontStyle: 'normal', fontSize: 48, lineHeight: 1.25, textAlign: 'left', color: 'dark', padding: 16 }
	};
	document.slides[0].elements.push(text);
	return document;
}

const slotText = (flow: Flow, stackId: string, slotId: string): string =>
	String(
		((stack(flow, stackId).contentDraft.blocks ?? []) as Array<{ slots: Array<{ id: string; text?: string }> }>).flatMap((block) => block.slots).find((slot) => slot.id === slotId)?.text ?? ''
	);
const articleField = (flow: Flow, stackId: string, field: 'headline' | 'leadIn'): string => {
	const blocks = (stack(flow, stackId).contentDraft.blocks ?? []) as Array<{ slots: Array<{ properties?: Record<string, unknown> }> }>;
	return String(blocks[0]?.slots[0]?.properties?.[field] ?? '');
};
const boardText = (flow: Flow, id: string): string =>
	String(((flow.standIn.state.collection('board').get(boardId) as unknown as { content: { items: Record<string, { text?: string }> } }).content.items[id]?.text ?? ''));
const zineSubtitle = (flow: Flow): string => {
	const stored = stack(flow, fixtureIds.zine);
	return zineFromDraft(stored.contentDraft as never, stored.properties ?? null)?.pages[0]?.texts?.[1]?.text ?? '';
};
/** The texts of the stored carousel, one after the other. */
export const carouselText = (flow: Flow): string => {
	const document = carouselStore(flow.standIn.state).drafts.get(fixtureIds.draftStory)?.document as CarouselDocument | undefined;
	return (document?.slides.flatMap((slide) => slide.elements) ?? []).map((element) => (element.type === 'text' ? element.text : '')).join('');
};

/** Opens `path` signed in as Ada, with the records seeded. */
async function openPage(flow: Flow, path: string, seed: SignedInStart['seed'] = {}): Promise<Page> {
	await openSignedIn(flow, ada, { seed, viewport: { width: 1280, height: 900 }, path });
	return flow.page;
}

/** Clicks into a rich-text field and puts the caret at its end. */
async function caretAtEnd(page: Page, selector: string): Promise<void> {
	const field = page.locator(selector).first();
	await field.waitFor();
	await field.click();
	await page.keyboard.press('Control+End');
}

async function openStoryField(flow: Flow, selector: string): Promise<void> {
	const page = await openPage(flow, `/${ada}/${storyId}`, { stack: [storyRecord(flow)] });
	await caretAtEnd(page, selector);
}

const textSlotField = `[data-slot-id="${textSlot}"] [contenteditable="true"]`;
const headlineField = `[data-slot-id="${headlineSlot}"] [contenteditable="true"]`;
const titleField = '.story-heading [contenteditable="true"]';

/** Opens the story editor's Publish dialog. */
async function openPublish(page: Page): Promise<void> {
	await page.getByRole('button', { name: 'Publish…' }).click();
	await page.getByRole('heading', { name: 'Assets' }).waitFor();
}

interface TextInput {
	name: string;
	/** The page with the input, its field holding the caret. */
	open(flow: Flow): Promise<void>;
	/** Types into the field as a user does; the caret stays there. */
	type(flow: Flow): Promise<void>;
	/** Whether the service holds what was typed (for inputs whose typing is saved). */
	stored?(flow: Flow): boolean;
	/** Typed text that nothing saves as it stands: what every question names. */
	named?: string;
	/** What the quit warning names while the service holds the save. */
	heldName?: string;
	/** Holds its saves at the stand-in (default: every edit's reply). */
	hold?(flow: Flow): Promise<void>;
	/** Its saves go to the edit engine, which keeps them through a reload. */
	keptThroughReload?: boolean;
	/** Keys come on after the question (the quit's, the leaving's) and must be kept too. */
	lateKeys?: boolean;
	/** Console errors its page makes on purpose. */
	expectedConsoleErrors?: string[];
}

const inputs: TextInput[] = [
	{
		name: 'story slot',
		open: (flow) => openStoryField(flow, textSlotField),
		type: (flow) => flow.page.keyboard.type(' come in'),
		stored: (flow) => slotText(flow, storyId, textSlot).includes('Boats come in'),
		keptThroughReload: true
	},
	{
		name: 'heading',
		open: (flow) => openStoryField(flow, headlineField),
		type: (flow) => flow.page.keyboard.type(' at dawn'),
		stored: (flow) => slotText(flow, storyId, headlineSlot).includes('Tide at dawn'),
		keptThroughReload: true
	},
	{
		name: 'article title',
		async open(flow) {
			await openPage(flow, `/${ada}/${articleId}`, { stack: [articleRecord(flow)] });
			await caretAtEnd(flow.page, '.article-title [contenteditable="true"]');
		},
		// In two bursts with the save of the first between them, as a busy machine hands keys
		// over: the article saves each burst, and the title, which is the story's title too,
		// saves once more, however often the quit saves what is typed.
		async type(flow) {
			await flow.page.keyboard.insertText(' at');
			await until(() => actionsPosted(flow, 'slot.update-article'), (posted) => posted.length === 1, 'the first burst saved');
			await flow.page.keyboard.insertText(' dawn');
		},
		stored: (flow) => articleField(flow, articleId, 'headline').includes('Harbour at dawn'),
		heldName: '3 edits are not saved yet: the service has not taken them',
		keptThroughReload: true
	},
	{
		name: 'article lead-in',
		async open(flow) {
			await openPage(flow, `/${ada}/${articleId}`, { stack: [articleRecord(flow)] });
			await caretAtEnd(flow.page, '.article-lead-in [contenteditable="true"]');
		},
		type: (flow) => flow.page.keyboard.type(' on the quay'),
		stored: (flow) => articleField(flow, articleId, 'leadIn').includes('A morning on the quay'),
		keptThroughReload: true
	},
	{
		name: 'article layer lead-in',
		async open(flow) {
			const page = await openPage(flow, `/${ada}/${storyId}`, { stack: [articleSlotStory(flow)] });
			const card = page.locator(`[data-slot-id="${articleSlot}"] .article-card`);
			await card.click();
			await card.click();
			await caretAtEnd(page, '.article-editor .article-lead-in [contenteditable="true"]');
		},
		type: (flow) => flow.page.keyboard.type(' on the quay'),
		stored: (flow) => articleField(flow, storyId, 'leadIn').includes('A morning on the quay'),
		keptThroughReload: true
	},
	{
		name: 'board headline',
		async open(flow) {
			const page = await openPage(flow, `/board/${boardId}`, { board: [boardRecord()] });
			const node = page.locator('[data-board-node="kept-headline-node"]');
			await node.click();
			await node.click();
			await page.getByRole('textbox', { name: 'Headline' }).waitFor();
			await page.keyboard.press('End');
		},
		type: (flow) => flow.page.keyboard.type(' at dawn'),
		stored: (flow) => boardText(flow, 'kept-headline-node') === 'Tide at dawn'
	},
	{
		name: 'board note',
		async open(flow) {
			const page = await openPage(flow, `/board/${boardId}`, { board: [boardRecord()] });
			const node = page.locator('[data-board-node="kept-note-node"]');
			await node.click();
			await node.click();
			await page.getByRole('textbox', { name: 'Note' }).waitFor();
			await page.keyboard.press('Control+End');
		},
		type: (flow) => flow.page.keyboard.type(' come in'),
		stored: (flow) => boardText(flow, 'kept-note-node').includes('Boats come in')
	},
	{
		name: 'moment',
		async open(flow) {
			const page = await openPage(flow, `/${ada}/${momentId}`, { stack: [momentRecord(flow, momentId)] });
			await page.getByRole('textbox', { name: 'Text' }).click();
		},
		type: (flow) => flow.page.keyboard.type('Morning light'),
		stored: (flow) => slotText(flow, momentId, `${momentId}-text`).includes('Morning light'),
		keptThroughReload: true
	},
	{
		name: 'zine text box',
		async open(flow) {
			const page = await openPage(flow, `/${ada}/${fixtureIds.zine}`, { stack: [printZineFixture()] });
			await page.getByRole('button', { name: 'Subtitle on page 1' }).click();
			const box = page.getByRole('textbox', { name: 'Subtitle on page 1' });
			await box.click();
			await page.keyboard.press('Control+End');
		},
		async type(flow) {
			await flow.page.keyboard.type(' of boats');
			// The top bar never says "Saved" while the text typed is not.
			await flow.page.getByText('Unsaved changes', { exact: true }).waitFor();
			assert.equal(await flow.page.getByText('Saved', { exact: true }).count(), 0);
		},
		stored: (flow) => zineSubtitle(flow) === 'A small zine of boats'
	},
	{
		name: 'carousel text',
		async open(flow) {
			carouselStore(flow.standIn.state).drafts.set(fixtureIds.draftStory, { version: 1, document: carouselRecord() });
			const page = await openPage(flow, `/${ada}/${fixtureIds.draftStory}`);
			await openPublish(page);
			await page.getByRole('button', { name: 'Create Assets' }).click();
			const text = page.locator('[data-element-type="text"]');
			await text.dblclick();
			await page.locator('[data-element-type="text"] textarea').waitFor();
			await page.keyboard.press('Control+End');
		},
		type: (flow) => flow.page.keyboard.type(' come in'),
		stored: (flow) => carouselText(flow) === 'Boats come in',
		heldName: 'The carousel has changes that are not saved yet',
		hold: (flow) => flow.control.failNext({ method: 'PUT', pathPattern: '/instagram-carousel$', delayMs: 6000, times: 0 })
	},
	{
		name: 'Settings fields',
		async open(flow) {
			const page = await openPage(flow, `/${ada}/${storyId}`, { stack: [storyRecord(flow)] });
			await page.getByRole('button', { name: 'Settings', exact: true }).click();
			const title = page.getByRole('dialog', { name: 'Harbour Settings' }).getByRole('textbox', { name: 'Title' });
			await title.click();
			await page.keyboard.press('End');
		},
		type: (flow) => flow.page.keyboard.type(' at dawn'),
		named: 'Story settings have changes that are not saved'
	},
	{
		name: 'newsletter intro',
		async open(flow) {
			const page = await openPage(flow, `/${ada}/${fixtureIds.draftStory}`);
			await openPublish(page);
			await page.getByRole('checkbox', { name: 'Newsletter' }).check();
			await page.getByRole('button', { name: 'Preview' }).click();
			await page.getByRole('dialog', { name: 'Newsletter preview' }).getByRole('button', { name: 'Add Intro Text' }).click();
			await page.getByRole('dialog', { name: 'Newsletter intro' }).getByRole('textbox', { name: 'Newsletter intro' }).click();
		},
		type: (flow) => flow.page.keyboard.type('A short hello'),
		named: 'The newsletter intro has changes that are not saved',
		// Chromium's report that the preview frame's sandbox stopped the e-mail's script.
		expectedConsoleErrors: ["Blocked script execution in 'about:srcdoc'"]
	},
	{
		name: 'a text slot over its limit',
		open: (flow) => openStoryField(flow, textSlotField),
		type: (flow) => flow.page.keyboard.insertText(' and the gulls'.repeat(16)),
		named: 'A text is over its limit and not saved'
	},
	{
		name: 'a title over its limit',
		open: (flow) => openStoryField(flow, titleField),
		type: (flow) => flow.page.keyboard.insertText(' of the northern harbour at dawn, with the boats coming in'),
		named: 'The title is over its limit and not saved'
	},
	{
		name: 'keys after the question',
		open: (flow) => openStoryField(flow, textSlotField),
		type: (flow) => flow.page.keyboard.type(' come in'),
		stored: (flow) => slotText(flow, storyId, textSlot).includes('Boats come in later still'),
		keptThroughReload: true,
		lateKeys: true
	}
];

/** Asks the page what quitting would lose, as the shell does, and returns its answer. */
async function quit(flow: Flow, question: number): Promise<string[]> {
	await flow.native.emit(flow.page, 'quit-requested', { question });
	const call = await until(
		() => flow.native.calls.find((entry) => entry.name === 'answerQuit' && entry.args.question === question),
		(found) => found !== undefined,
		'the answer to the quit question'
	);
	return call!.args.unsavedWork as string[];
}

/**
 * Keys that reach the field while the page answers the quit question: the page saves what
 * is typed (the field gets its caret back), waits for the saves, saves again and waits
 * again before it answers. " later" comes during the first wait, " still" during the last.
 */
async function typeAfterTheQuestion(page: Page): Promise<void> {
	await page.evaluate(() => {
		const field = document.activeElement as HTMLElement;
		const late = [' later', ' still'];
		field.addEventListener('focus', () => {
			const keys = late.shift();
			if (keys) setTimeout(() => document.execCommand('insertText', false, keys), 0);
		});
	});
}

const holdSaves = (flow: Flow, input: TextInput) => (input.hold ? input.hold(flow) : flow.control.holdActions());

/** Quit at once: what was typed is stored before the page answers, or named in the answer. */
async function quitAtOnce(flow: Flow, input: TextInput): Promise<void> {
	await input.open(flow);
	await input.type(flow);
	if (input.lateKeys) await typeAfterTheQuestion(flow.page);
	const answer = await quit(flow, 1);
	if (input.named) assert.ok(answer.includes(input.named), `named: ${JSON.stringify(answer)}`);
	else if (input.lateKeys) {
		// The last keys had no time to be taken: they are named, and saved a moment later.
		assert.deepEqual(answer, [engineNames]);
		await until(() => input.stored!(flow), Boolean, 'the late keys saved');
	} else {
		assert.deepEqual(answer, [], 'nothing named');
		assert.ok(input.stored!(flow), 'stored before the answer');
	}
}

/** Quit while the service holds the save: named, and stored once the service takes it. */
async function quitWithTheSaveHeld(flow: Flow, input: TextInput): Promise<void> {
	await input.open(flow);
	await holdSaves(flow, input);
	await input.type(flow);
	if (input.lateKeys) await typeAfterTheQuestion(flow.page);
	const answer = await quit(flow, 1);
	await shot(flow.page, `typed-text-kept-quit-held-${input.name.replaceAll(' ', '-')}`);
	// Late keys are three saves on their way: the typing, and each run of keys after the question.
	const name = input.named ?? input.heldName ?? (input.lateKeys ? '3 edits are not saved yet: the service has not taken them' : engineNamesAnyCount);
	assert.ok(answer.some((text) => (typeof name === 'string' ? text === name : name.test(text))), `named: ${JSON.stringify(answer)}`);
	if (!input.stored) return;
	await flow.control.releaseActions();
	await until(() => input.stored!(flow), Boolean, 'stored once the service takes it', 20_000);
}

/** A reload: the window asks first; what the engine keeps is there again after it. */
async function reload(flow: Flow, input: TextInput): Promise<void> {
	await input.open(flow);
	// Saves the service holds keep the typing unsaved at the reload, however quickly the page
	// would otherwise have had it taken: the window always has something to ask about.
	if (input.keptThroughReload) await holdSaves(flow, input);
	await input.type(flow);
	const asked: string[] = [];
	flow.page.on('dialog', (dialog) => {
		asked.push(dialog.type());
		if (input.lateKeys && asked.length === 1) void dialog.dismiss();
		else void dialog.accept();
	});
	if (input.lateKeys) {
		// The user stays, types on, and reloads again: the later keys count too.
		await flow.page.evaluate(() => location.reload());
		await until(() => asked.length, (count) => count === 1, 'the first question');
		await flow.page.keyboard.type(' later still');
	}
	await flow.page.reload();
	assert.deepEqual(asked, input.lateKeys ? ['beforeunload', 'beforeunload'] : ['beforeunload'], 'the window asks before it unloads');
	if (input.keptThroughReload) {
		await flow.control.releaseActions();
		await until(() => input.stored!(flow), Boolean, 'stored after the reload', 20_000);
	}
}

/** Leaving by an in-app link: the page goes once what was typed is on its way, or asks first naming it. */
async function leaveByLink(flow: Flow, input: TextInput): Promise<void> {
	await input.open(flow);
	flow.native.setCommands({ message: false });
	const before = flow.page.url();
	const leave = () =>
		flow.page.locator('nav[aria-label="Desktop sections"] a[href="/in-work"]').evaluate((link) => (link as HTMLAnchorElement).click());
	if (input.lateKeys) {
		// The link holds while a save is on its way; meanwhile the user types on in the field.
		await flow.control.holdActions();
		await input.type(flow);
		await leave();
		await caretAtEnd(flow.page, textSlotField);
		await flow.page.keyboard.type(' later still');
		await flow.control.releaseActions();
	} else {
		await input.type(flow);
		await leave();
	}
	if (input.named) {
		const asked = await until(
			() => flow.native.calls.find((entry) => entry.name === 'message'),
			(found) => found !== undefined,
			'the question before leaving'
		);
		assert.ok(String(asked!.args.text).includes(input.named), String(asked!.args.text));
		await shot(flow.page, `typed-text-kept-leave-${input.name.replaceAll(' ', '-')}`);
		assert.equal(flow.page.url(), before, 'the page stays');
		return;
	}
	await flow.page.waitForURL(/\/in-work$/, { timeout: 20_000 });
	await until(() => input.stored!(flow), Boolean, 'stored after leaving', 20_000);
}

export const roads = {
	'quit at once': quitAtOnce,
	'quit with the save held': quitWithTheSaveHeld,
	reload: reload,
	'leaving by an in-app link': leaveByLink
} satisfies Record<string, (flow: Flow, input: TextInput) => Promise<void>>;

/** A test of every input down each of `chosen` roads. */
export function testsAlong(chosen: Array<keyof typeof roads>): FlowTest[] {
	return inputs.flatMap((input) =>
		chosen.map((road) => ({
			name: `${input.name} × ${road}`,
			expectedConsoleErrors: input.expectedConsoleErrors,
			async run(flow: Flow) {
				await roads[road](flow, input);
			}
		}))
	);
}
