// The story editor in Chromium against the stand-in. The main road: a story made with
// POST /stack opens by its path; title, two facts, two compositions from the inserters,
// text in a slot of each and a caption are saved; Ctrl+Z takes the last edit back on the
// page and in the stored draft; a reload brings every field back. Then two pages of one
// account edit the same story at once and both end on the stored draft.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { mediaClipboardText } from '../../src/lib/uploads/media-clipboard-text';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { readyPhoto } from './support/stand-in-media';
import { until } from './support/stand-in-reads';
import { createStory } from './support/stand-in-writes';

const ada = fixtureIds.ada;

const signIn = (flow: Flow) => openSignedIn(flow, ada);

const stored = (flow: Flow, id: string) => structuredClone(flow.standIn.state.collection('stack').get(id)!) as ServiceRecord & { contentDraft: Draft };

interface DraftSlot {
	id: string;
	type: string;
	text?: string;
	caption?: string;
}
interface Draft {
	title?: string;
	facts?: string[];
	blocks: Array<{ id: string; type: string; presetName: string; slots: DraftSlot[] }>;
}

/** What a reader of the draft sees: title, facts, and per block its preset and slot texts. */
function fields(draft: Draft) {
	return {
		title: String(draft.title ?? '').replace(/<[^>]*>/g, ''),
		facts: draft.facts ?? [],
		blocks: draft.blocks.map((block) => ({
			id: block.id,
			preset: block.presetName,
			slots: block.slots.map((slot) => ({ id: slot.id, type: slot.type, text: String(slot.text ?? '').replace(/<[^>]*>/g, ''), caption: String(slot.caption ?? '').replace(/<[^>]*>/g, '') }))
		}))
	};
}

function photo(flow: Flow, id: string): ServiceRecord {
	return readyPhoto(flow.standIn.apiOrigin, id);
}

/** Pastes media ids as copying them in another view would. */
async function pasteMedia(page: Page, ids: string[]): Promise<void> {
	await page.evaluate((text) => {
		const data = new DataTransfer();
		data.setData('text/plain', text);
		window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
	}, mediaClipboardText(ids));
}

/** Leaves the focused field with a click on the empty space under the heading. */
const blur = (page: Page) => page.locator('.story-heading').click({ position: { x: 20, y: 20 } });

const plus = (page: Page, index: number) => page.locator(`[data-inserter-index="${index}"]`).getByRole('button', { name: 'Add composition' });

async function addComposition(page: Page, index: number, title: string): Promise<void> {
	await plus(page, index).click();
	await page.getByRole('dialog', { name: 'Add composition' }).getByRole('button', { name: title }).click();
}

/** Turns an empty slot into text and replaces its starter text. */
async function typeIntoSlot(page: Page, slotId: string, text: string): Promise<void> {
	const slot = page.locator(`[data-slot-id="${slotId}"]`);
	await slot.getByRole('button', { name: 'Text', exact: true }).click();
	const editor = slot.locator('[contenteditable="true"]').first();
	await editor.waitFor();
	await editor.click();
	await page.keyboard.press('Control+A');
	await page.keyboard.type(text);
	await page.mouse.click(5, 400);
}

await runFlows('story-editor', [
	{
		name: 'the main road: title, facts, two compositions, texts and a caption survive a reload; Ctrl+Z reaches the draft',
		async run(flow) {
			const jwt = await signIn(flow);
			const story = await createStory(flow, jwt, 'Harbour days');
			await flow.control.seed({ media: [photo(flow, 'story-photo')] });
			await flow.page.setViewportSize({ width: 1280, height: 860 });
			await flow.page.goto(`${flow.appOrigin}${String(story.path)}`);
			await plus(flow.page, 0).waitFor();
			await shot(flow.page, 'story-editor-empty');

			// Title and facts.
			const title = flow.page.locator('.story-heading [contenteditable="true"]').first();
			await title.click();
			await flow.page.keyboard.press('Control+A');
			await flow.page.keyboard.type('Harbour days in winter');
			await flow.page.getByLabel('First fact').click();
			await flow.page.getByLabel('First fact').fill('  March 2024 ');
			await flow.page.getByLabel('Second fact').fill('Lisbon');
			await flow.page.getByLabel('Second fact').press('Enter');
			await until(() => stored(flow, story.id).contentDraft, (draft) => (draft.facts ?? []).length === 2 && String(draft.title).includes('winter'), 'title and facts');
			assert.deepEqual(stored(flow, story.id).contentDraft.facts, ['March 2024', 'Lisbon']);

			// Two compositions from the inserters.
			await addComposition(flow.page, 0, 'Two Column');
			await until(() => stored(flow, story.id).contentDraft.blocks.length, (n) => n === 1, 'the first block');
			await addComposition(flow.page, 1, 'Image & Text Left');
			const blocks = (await until(() => stored(flow, story.id).contentDraft.blocks, (list) => list.length === 2, 'the second block')).map((b) => b);
			assert.deepEqual(blocks.map((block) => block.presetName), ['sided-with-offset', 'block-with-text-left']);

			// Text in a slot of each, then a caption on the other slot of the first block.
			await typeIntoSlot(flow.page, blocks[0].slots[1].id, 'Boats come in at dawn.');
			await until(() => stored(flow, story.id).contentDraft.blocks[0].slots[1].text ?? '', (text) => text.includes('dawn'), 'the first text');
			await typeIntoSlot(flow.page, blocks[1].slots[1].id, 'Nets dry on the quay.');
			await until(() => stored(flow, story.id).contentDraft.blocks[1].slots[1].text ?? '', (text) => text.includes('quay'), 'the second text');
			// A photo pasted onto the selected empty slot fills it; then it takes a caption.
			const captionSlot = flow.page.locator(`[data-slot-id="${blocks[0].slots[0].id}"]`);
			await captionSlot.click({ position: { x: 10, y: 10 } });
			await pasteMedia(flow.page, ['story-photo']);
			await until(() => stored(flow, story.id).contentDraft.blocks[0].slots[0], (slot) => slot.type === 'media', 'the pasted photo');
			await captionSlot.locator('img').first().waitFor();
			await captionSlot.click({ position: { x: 30, y: 30 } });
			const caption = captionSlot.getByLabel('Caption');
			await caption.click();
			await flow.page.keyboard.type('The north pier');
			await flow.page.mouse.click(5, 400);
			await until(() => stored(flow, story.id).contentDraft.blocks[0].slots[0].caption ?? '', (text) => text.includes('north pier'), 'the caption');
			await shot(flow.page, 'story-editor-filled');

			// Ctrl+Z takes the caption back on the page and in the stored draft. The page has
			// its undo step once it has taken the service's answer, a moment after the draft
			// is stored: until then the top bar says it is saving.
			await until(() => flow.page.getByRole('button', { name: 'Saving...' }).count(), (n) => n === 0, 'the page to take the answer');
			await flow.page.keyboard.press('Control+z');
			await until(() => stored(flow, story.id).contentDraft.blocks[0].slots[0].caption ?? '', (text) => !text.includes('north pier'), 'the undo');
			await until(() => flow.page.getByText('The north pier').count(), (n) => n === 0, 'the caption to leave the page');

			// A reload shows what the draft holds, field by field.
			const before = fields(stored(flow, story.id).contentDraft);
			await flow.page.reload();
			await flow.page.getByText('Nets dry on the quay.').waitFor();
			const shown = await flow.page.evaluate(() => ({
				title: document.querySelector('.story-heading h1')?.textContent ?? '',
				facts: [...document.querySelectorAll<HTMLInputElement>('.story-heading input.fact')].map((input) => input.value).filter(Boolean),
				blocks: [...document.querySelectorAll<HTMLElement>('.story-block')].map((block) => block.dataset.blockId)
			}));
			assert.deepEqual(shown, { title: before.title, facts: before.facts, blocks: before.blocks.map((block) => block.id) });
			for (const block of before.blocks) {
				for (const slot of block.slots.filter((each) => each.text)) {
					assert.equal((await flow.page.locator(`[data-slot-id="${slot.id}"]`).first().innerText()).includes(slot.text), true, `text of ${slot.id}`);
				}
			}
			assert.deepEqual(fields(stored(flow, story.id).contentDraft), before);
			await shot(flow.page, 'story-editor-reloaded');
		}
	},
	{
		name: 'two pages of one account edit the same story; both end on the stored draft and an undo reaches the other',
		async run(flow) {
			const jwt = await signIn(flow);
			const story = await createStory(flow, jwt, 'Two desks');
			const draftBlock = (id: string, text: string) => {
				const composition = { padding: ['m', 'm'], slots: [{ gridColumnStart: 3, gridColumnEnd: 11, zIndex: 1 }] };
				const slot = { id: `${id}-text`, type: 'text', sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], properties: {}, text: `<p>${text}</p>`, slots: [] };
				return { id, type: 'grid', presetName: 'wide', properties: {}, slots: [slot], composition, compositionM: composition };
			};
			const seeded = stored(flow, story.id);
			seeded.contentDraft = { ...seeded.contentDraft, blocks: [draftBlock('b0', 'Opening'), draftBlock('b1', 'First'), draftBlock('b2', 'Second')] } as Draft;
			await flow.control.seed({ stack: [seeded] });

			const a = flow.page;
			const b = await flow.context.newPage();
			for (const page of [a, b]) {
				await page.setViewportSize({ width: 1280, height: 900 });
				await page.goto(`${flow.appOrigin}${String(story.path)}`);
				await page.getByText('Second').waitFor();
			}

			// A types in block 1 while B moves block 2 up and edits its text.
			const typeAtEnd = async (page: Page, slotId: string, text: string) => {
				const editor = page.locator(`[data-slot-id="${slotId}"] [contenteditable="true"]`).first();
				await editor.click();
				await page.keyboard.press('End');
				await page.keyboard.type(text);
			};
			await typeAtEnd(a, 'b1-text', ' from A');
			await b.locator('[data-block-id="b2"]').first().click({ position: { x: 8, y: 8 } });
			await b.getByRole('button', { name: 'Move block up' }).click();
			await until(() => stored(flow, story.id).contentDraft.blocks.map((block) => block.id).join(), (order) => order === 'b0,b2,b1', 'the move');
			await blur(a);
			await typeAtEnd(b, 'b2-text', ' from B');
			await blur(b);

			const settled = await until(
				() => fields(stored(flow, story.id).contentDraft),
				(draft) => draft.blocks.map((block) => block.slots[0].text).join('|') === 'Opening|Second from B|First from A',
				'both edits in the stored draft'
			);
			const shownOn = (page: Page) =>
				page.evaluate(() =>
					[...document.querySelectorAll<HTMLElement>('.story-block')].map((block) => `${block.dataset.blockId}:${block.querySelector('[contenteditable], .tiptap-static')?.textContent?.trim() ?? ''}`)
				);
			const want = settled.blocks.map((block) => `${block.id}:${block.slots[0].text}`);
			for (const page of [a, b]) await until(() => shownOn(page), (shown) => shown.join() === want.join(), 'the page to show the stored draft');
			await shot(a, 'story-editor-two-pages-a');

			// B's undo takes back its own text edit, on A as well.
			await blur(b);
			await b.keyboard.press('Control+z');
			await until(() => stored(flow, story.id).contentDraft.blocks[1].slots[0].text ?? '', (text) => !text.includes('from B'), 'the undo in the draft');
			await until(() => shownOn(a), (shown) => shown.join() === 'b0:Opening,b2:Second,b1:First from A', 'the undo on A');
			await b.close();
		}
	},
	{
		name: 'the space link that comes after the story moves nothing: a click aimed at the title then types into the title, on the same page',
		async run(flow) {
			// A space with a public address: its stories show the link to it above their titles.
			const space = stored(flow, fixtureIds.space);
			space.url = 'https://ada.example.test';
			await flow.control.seed({ stack: [space] });
			const jwt = await signIn(flow);
			const story = await createStory(flow, jwt, 'Harbour days');
			await flow.page.setViewportSize({ width: 1280, height: 860 });
			// The space is read after the story, its media and the draft's photos: on a busy
			// machine it came seconds after the story was painted. Here it waits until released.
			let release = () => {};
			const released = new Promise<void>((resolve) => (release = resolve));
			await flow.page.route(
				(url) => url.pathname.endsWith(`/stack/${fixtureIds.space}`),
				async (route) => {
					await released;
					await route.continue();
				}
			);
			// As "Create a story" on a board opens it: with the side panel.
			await flow.page.goto(`${flow.appOrigin}${String(story.path)}?sidebar=1`);
			const title = flow.page.locator('.story-heading [contenteditable="true"]').first();
			await title.waitFor();
			const link = flow.page.locator('.story-heading a.space-link');
			assert.equal(await link.count(), 0, 'the space is still on its way');
			const before = (await title.boundingBox())!;

			release();
			await link.waitFor();
			assert.deepEqual(await title.boundingBox(), before, 'the title stays where it was painted');
			// Where the pointer was put on the title's first line before the link came.
			await flow.page.mouse.click(before.x + before.width / 2, before.y + 6);
			await flow.page.keyboard.press('End');
			await flow.page.keyboard.type(' at dawn');
			assert.equal(new URL(flow.page.url()).pathname, String(story.path), 'the click stayed on the story');
			assert.equal(await title.innerText(), 'Harbour days at dawn');
			await blur(flow.page);
			await until(() => stored(flow, story.id).contentDraft.title ?? '', (text) => text.includes('Harbour days at dawn'), 'the typed title');
		}
	}
]);
