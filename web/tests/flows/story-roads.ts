// The story editor the way a new user takes it, in Chromium against the stand-in: a new
// story in Ada's space (breadcrumb by the space's title, "Publish…" ready on the untouched
// draft), text typed into an empty text slot (its invitation is only a placeholder), bold,
// a link through the app's link layer, a second block, a photo dropped into its slot; then
// Ctrl+Z steps back through every one of those edits in order and Ctrl+Shift+Z / Ctrl+Y
// step forward again, on the page and in the stored draft. Blocks move with the arrows and
// by dragging in the side panel's Blocks list.

import assert from 'node:assert/strict';
import type { Locator, Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { until } from './support/stand-in-reads';
import { createStory } from './support/stand-in-writes';

const ada = fixtureIds.ada;

const signIn = (flow: Flow) => openSignedIn(flow, ada);

interface DraftSlot {
	id: string;
	type: string;
	text?: string;
	primaryMediaId?: string | null;
}
interface DraftBlock {
	id: string;
	presetName: string;
	slots: DraftSlot[];
}

const draftBlocks = (flow: Flow, id: string) =>
	structuredClone(((flow.standIn.state.collection('stack').get(id) as unknown as { contentDraft: { blocks?: DraftBlock[] } }).contentDraft.blocks ?? []) as DraftBlock[]);

/** Markup without classes and a link's target and rel, which the link function sets in either order. */
const bare = (html: string) => html.replace(/ (class|target|rel)="[^"]*"/g, '');

/** The stored draft in short: per block its slots as type, text (markup kept) and photo. */
function summary(flow: Flow, id: string): string {
	return draftBlocks(flow, id)
		.map((block) => block.slots.map((slot) => `${slot.type}${slot.text ? `:${bare(slot.text)}` : ''}${slot.primaryMediaId ? '#photo' : ''}`).join('+'))
		.join(' | ');
}

/** What the page shows in short, in the same form. */
const shown = async (page: Page) =>
	bare(
		await page.evaluate(() =>
			[...document.querySelectorAll<HTMLElement>('.story-block')]
				.map((block) =>
					[...block.querySelectorAll<HTMLElement>('[data-slot-id]:not([data-slot-id] [data-slot-id])')]
						.map((slot) => {
							const text = slot.querySelector('.ProseMirror, .tiptap-static');
							if (slot.querySelector('img')) return 'media#photo';
							if (text) return `text${text.innerHTML && text.textContent ? `:${text.innerHTML.replace(/<br[^>]*>/g, '')}` : ''}`;
							return 'empty';
						})
						.join('+')
				)
				.join(' | ')
		)
	);

const plus = (page: Page, index: number) => page.locator(`[data-inserter-index="${index}"]`).getByRole('button', { name: 'Add composition' });

async function addComposition(page: Page, index: number, title: string): Promise<void> {
	await plus(page, index).click();
	await page.getByRole('dialog', { name: 'Add composition' }).getByRole('button', { name: title }).click();
}

/** Leaves the focused field with a click beside the story. */
const leaveField = (page: Page) => page.mouse.click(6, 420);

/** Drops one small JPEG on an element, as the system would. */
async function dropPhoto(page: Page, selector: string): Promise<void> {
	await page.locator(selector).first().evaluate((element) => {
		const data = new DataTransfer();
		const bytes = Uint8Array.from(
			atob('/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q=='),
			(c) => c.charCodeAt(0)
		);
		data.items.add(new File([bytes, 'harbour'], 'harbour.jpg', { type: 'image/jpeg' }));
		for (const type of ['dragenter', 'dragover', 'drop']) element.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
	});
}

/**
 * The buttons of a toolbar that something outside it covers, each with what the page
 * shows at its centre or near one of its corners: empty when every button is clickable
 * all over.
 */
const coveredButtons = (toolbar: Locator) =>
	toolbar.evaluate((element) =>
		[...element.querySelectorAll('button')].flatMap((button) => {
			const box = button.getBoundingClientRect();
			const points = [
				[box.left + box.width / 2, box.top + box.height / 2],
				[box.left + 2, box.top + 2],
				[box.right - 2, box.top + 2],
				[box.left + 2, box.bottom - 2],
				[box.right - 2, box.bottom - 2]
			];
			const over = points.map(([x, y]) => document.elementFromPoint(x, y)).find((hit) => !hit || !element.contains(hit));
			return over === undefined ? [] : [`${button.getAttribute('aria-label')} under ${over ? `${over.tagName.toLowerCase()}.${over.getAttribute('class') ?? ''}` : 'nothing'}`];
		})
	);

/**
 * Holds the page's animation frames back, as a busy machine does; the function it returns
 * lets them run again and resolves once two more frames have passed.
 */
async function holdFrames(page: Page): Promise<() => Promise<void>> {
	await page.evaluate(() => {
		const held: FrameRequestCallback[] = [];
		const original = window.requestAnimationFrame;
		window.requestAnimationFrame = (callback) => {
			held.push(callback);
			return 0;
		};
		(window as unknown as { releaseFrames: () => void }).releaseFrames = () => {
			window.requestAnimationFrame = original;
			for (const callback of held.splice(0)) original(callback);
		};
	});
	return () =>
		page.evaluate(
			() =>
				new Promise<void>((resolve) => {
					(window as unknown as { releaseFrames: () => void }).releaseFrames();
					requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
				})
		);
}

/** The names of the actions the stand-in took, oldest first. */
const actionNames = (flow: Flow) => [...flow.standIn.state.collection('action').values()].map((action) => String((action as { name?: unknown }).name));
/** Waits until the engine took the service's answers: nothing saving, nothing pending. */
const settled = (page: Page) => until(() => page.getByRole('button', { name: 'Saving...' }).count(), (n) => n === 0, 'the page to take the answers');

async function openNewStory(flow: Flow, title: string): Promise<ServiceRecord> {
	const jwt = await signIn(flow);
	const story = await createStory(flow, jwt, title);
	await flow.page.setViewportSize({ width: 1280, height: 900 });
	await flow.page.goto(`${flow.appOrigin}${String(story.path)}`);
	await plus(flow.page, 0).waitFor();
	return story;
}

await runFlows('story-roads', [
	{
		name: 'a new story: text, bold, a link, a block and a photo; undo and redo walk every step in order',
		async run(flow) {
			const { page } = flow;
			const story = await openNewStory(flow, 'Harbour days');
			// The breadcrumb names the space by its title, and a new draft can be published as it is.
			await page.getByRole('link', { name: 'Ada’s space' }).first().waitFor();
			assert.equal(await page.getByRole('button', { name: 'Publish…' }).isEnabled(), true);

			// 1. A Wide block; its slot turns into text that starts empty, with the invitation as placeholder.
			await addComposition(page, 0, 'Wide Block');
			const first = (await until(() => draftBlocks(flow, story.id), (list) => list.length === 1, 'the first block'))[0];
			const textSlot = page.locator(`[data-slot-id="${first.slots[0].id}"]`);
			await textSlot.getByRole('button', { name: 'Text', exact: true }).click();
			const paragraph = textSlot.locator('.ProseMirror p').first();
			await until(() => paragraph.getAttribute('data-placeholder'), (value) => value === 'Your short story here...', 'the placeholder');
			// 2. Typed straight into the focused field: the text is what was typed, nothing more.
			await page.keyboard.type('Boats come in at dawn');
			// The slot bar stands clear of the text being written.
			const bar = page.getByRole('toolbar', { name: 'Slot' });
			if (await bar.count()) {
				const [barBox, textBox] = [await bar.boundingBox(), await paragraph.boundingBox()];
				assert.ok(barBox && textBox && (barBox.y + barBox.height <= textBox.y || barBox.y >= textBox.y + textBox.height), 'the slot bar covers the text');
			}
			await leaveField(page);
			await until(() => summary(flow, story.id), (value) => value === 'text:<p>Boats come in at dawn</p>', 'the typed text');
			await settled(page);

			// 3. Bold on "Boats" (Ctrl+B), 4. a link on "dawn" through the app's link layer.
			// A double click on "Boats" selects it; Ctrl+B makes it bold.
			await page.locator(`[data-slot-id="${first.slots[0].id}"] .ProseMirror p`).dblclick({ position: { x: 12, y: 8 } });
			await page.getByRole('toolbar', { name: 'Text formatting' }).waitFor();
			await page.keyboard.press('Control+b');
			await leaveField(page);
			await until(() => summary(flow, story.id), (value) => value.includes('<strong>Boats</strong>'), 'the bold word');
			await settled(page);
			page.once('dialog', (dialog) => assert.fail(`a browser dialog opened: ${dialog.message()}`));
			// A double click on "dawn", the last word, selects it for the link.
			const line = page.locator(`[data-slot-id="${first.slots[0].id}"] .ProseMirror p`);
			const lineEnd = await line.evaluate((element) => {
				const range = document.createRange();
				range.selectNodeContents(element);
				const boxes = [...range.getClientRects()];
				const last = boxes[boxes.length - 1];
				const own = element.getBoundingClientRect();
				return { x: last.right - own.left - 8, y: last.top - own.top + last.height / 2 };
			});
			await line.dblclick({ position: lineEnd });
			// The formatting toolbar opens just above the word, where the slot bar stood over the
			// text: the slot bar steps aside, and no part of the toolbar is under anything.
			const formatting = page.getByRole('toolbar', { name: 'Text formatting' });
			await formatting.waitFor();
			await until(() => coveredButtons(formatting), (covered) => covered.length === 0, 'the formatting toolbar uncovered');
			assert.equal(await page.getByRole('toolbar', { name: 'Slot' }).count(), 0);
			await formatting.getByRole('button', { name: 'Link' }).click();
			const linkLayer = page.getByRole('dialog', { name: 'Insert link' });
			await linkLayer.getByRole('textbox', { name: 'Link URL' }).fill('harbour.example');
			await shot(page, 'story-roads-link-layer');
			await linkLayer.getByRole('textbox', { name: 'Link URL' }).press('Enter');
			await linkLayer.waitFor({ state: 'detached' });
			await leaveField(page);
			await until(() => summary(flow, story.id), (value) => value.includes('href="https://harbour.example"'), 'the link');
			await settled(page);

			// 5. A second Wide block, 6. a photo dropped into its slot (the service attaches it).
			await addComposition(page, 1, 'Wide Block');
			const second = (await until(() => draftBlocks(flow, story.id), (list) => list.length === 2, 'the second block'))[1];
			await settled(page);
			await dropPhoto(page, `[data-slot-id="${second.slots[0].id}"] [role="region"]`);
			await until(() => summary(flow, story.id), (value) => value.endsWith('| media#photo'), 'the attached photo');
			await page.locator(`[data-slot-id="${second.slots[0].id}"] img`).first().waitFor();
			await settled(page);
			await shot(page, 'story-roads-filled');

			const states = [
				'',
				'empty',
				'text',
				'text:<p>Boats come in at dawn</p>',
				'text:<p><strong>Boats</strong> come in at dawn</p>',
				'text:<p><strong>Boats</strong> come in at <a href="https://harbour.example">dawn</a></p>'
			];
			const full = [...states, `${states[5]} | empty`, `${states[5]} | media#photo`];
			const at = (index: number) => until(() => summary(flow, story.id), (value) => value === full[index], `state ${index}: ${full[index]}`);
			const onPage = (index: number) => until(() => shown(page), (value) => value === full[index], `the page at state ${index}`);
			// Each Ctrl+Z takes back one edit, newest first, down to the empty story.
			for (let index = full.length - 2; index >= 1; index -= 1) {
				await leaveField(page);
				await page.keyboard.press('Control+z');
				await at(index);
				await onPage(index);
				await settled(page);
			}
			// Redo walks forward again, with both keys.
			for (let index = 2; index < full.length; index += 1) {
				await leaveField(page);
				await page.keyboard.press(index % 2 === 0 ? 'Control+Shift+z' : 'Control+y');
				await at(index);
				await onPage(index);
				await settled(page);
			}
			await shot(page, 'story-roads-redone');
		}
	},
	{
		name: 'a link set with Enter and its field left before the next frame is saved, and the focus stays where the click went',
		async run(flow) {
			const { page } = flow;
			const story = await openNewStory(flow, 'Late frames');
			await addComposition(page, 0, 'Wide Block');
			const [block] = await until(() => draftBlocks(flow, story.id), (list) => list.length === 1, 'the block');
			const slot = page.locator(`[data-slot-id="${block.slots[0].id}"]`);
			await slot.getByRole('button', { name: 'Text', exact: true }).click();
			await until(() => slot.locator('.ProseMirror p').first().getAttribute('data-placeholder'), (value) => value !== null, 'the empty text');
			await page.keyboard.type('Boats come in at dawn');
			await leaveField(page);
			await until(() => summary(flow, story.id), (value) => value === 'text:<p>Boats come in at dawn</p>', 'the typed text');
			await settled(page);
			// A double click on "Boats", the first word, selects it for the link.
			await slot.locator('.ProseMirror p').dblclick({ position: { x: 12, y: 8 } });
			await page.getByRole('toolbar', { name: 'Text formatting' }).getByRole('button', { name: 'Link' }).click();
			const linkLayer = page.getByRole('dialog', { name: 'Insert link' });
			await linkLayer.getByRole('textbox', { name: 'Link URL' }).fill('harbour.example');
			// The field gets its focus back and the link is set before anything else happens: a
			// click elsewhere before the next frame leaves the field with the link in it, and
			// the field does not take the focus back once the frame comes.
			const releaseFrames = await holdFrames(page);
			await linkLayer.getByRole('textbox', { name: 'Link URL' }).press('Enter');
			await leaveField(page);
			await releaseFrames();
			await until(() => summary(flow, story.id), (value) => value.includes('href="https://harbour.example"'), 'the link');
			assert.equal(summary(flow, story.id), 'text:<p><a href="https://harbour.example">Boats</a> come in at dawn</p>');
			assert.equal(await page.evaluate(() => Boolean(document.activeElement?.closest('.ProseMirror'))), false, 'the field took the focus back');
		}
	},
	{
		name: 'text typed and left by a navigation the user did not click (an assistant opening a page) is saved',
		async run(flow) {
			const { page } = flow;
			const story = await openNewStory(flow, 'Quiet harbour');
			await addComposition(page, 0, 'Wide Block');
			const [block] = await until(() => draftBlocks(flow, story.id), (list) => list.length === 1, 'the block');
			await page.locator(`[data-slot-id="${block.slots[0].id}"]`).getByRole('button', { name: 'Text', exact: true }).click();
			await until(() => summary(flow, story.id), (value) => value === 'text', 'the text slot');
			await settled(page);
			await page.locator(`[data-slot-id="${block.slots[0].id}"] .ProseMirror`).click();
			await page.keyboard.type('Gulls on the breakwater');
			// The client router moves on with the caret still in the field: no blur, no click.
			await page.evaluate(() => {
				const link = document.createElement('a');
				link.href = '/in-work';
				document.body.append(link);
				link.click();
				link.remove();
			});
			await page.waitForURL(/\/in-work$/);
			assert.equal(summary(flow, story.id), 'text:<p>Gulls on the breakwater</p>');
		}
	},
	{
		name: 'blocks move with the arrows in a story without a hero, and by dragging in the Blocks list',
		async run(flow) {
			const { page } = flow;
			const story = await openNewStory(flow, 'Two blocks');
			await addComposition(page, 0, 'Wide Block');
			await until(() => draftBlocks(flow, story.id).length, (n) => n === 1, 'the first block');
			await addComposition(page, 1, 'Two Column');
			const [a, b] = await until(() => draftBlocks(flow, story.id), (list) => list.length === 2, 'the second block');
			await settled(page);
			const order = () => draftBlocks(flow, story.id).map((block) => block.id).join();

			// The second of two blocks moves up; the first (no hero before it) moves down again.
			await page.locator(`section[data-block-id="${b.id}"]`).click({ position: { x: 6, y: 6 } });
			assert.equal(await page.getByRole('button', { name: 'Move block down' }).isDisabled(), true);
			await page.getByRole('button', { name: 'Move block up' }).click();
			await until(order, (value) => value === `${b.id},${a.id}`, 'the move up');
			await settled(page);
			await page.getByRole('button', { name: 'Move block down' }).click();
			await until(order, (value) => value === `${a.id},${b.id}`, 'the move down');
			await settled(page);

			// Dragging the first entry of the Blocks list onto the second.
			// A story that started without blocks opened its side panel already.
			if ((await page.getByRole('complementary', { name: 'Side panel' }).count()) === 0) await page.getByRole('button', { name: 'Left Panel' }).click();
			await page.getByRole('tab', { name: 'Blocks' }).click();
			const entry = (id: string) => page.locator(`[data-panel-block-id="${id}"]`);
			const pageOrder = () => page.evaluate(() => [...document.querySelectorAll<HTMLElement>('section.story-block')].map((block) => block.dataset.blockId).join());

			// A drag that ends off the list changes nothing: the page shows the old order again
			// and the stored draft never had another.
			const sent = actionNames(flow).length;
			const centre = async (id: string) => {
				const box = (await entry(id).boundingBox())!;
				return [box.x + box.width / 2, box.y + box.height / 2] as const;
			};
			const [fromX, fromY] = await centre(a.id);
			const [toX, toY] = await centre(b.id);
			await page.mouse.move(fromX, fromY);
			await page.mouse.down();
			await page.mouse.move(toX, toY, { steps: 8 });
			await until(pageOrder, (value) => value === `${b.id},${a.id}`, 'the order shown while dragging');
			await page.mouse.move(640, 790);
			await page.mouse.up();
			await until(pageOrder, (value) => value === `${a.id},${b.id}`, 'the order back after the drag ended off the list');
			await settled(page);
			assert.equal(order(), `${a.id},${b.id}`);
			assert.deepEqual(actionNames(flow).slice(sent), []);

			await entry(a.id).dragTo(entry(b.id));
			await until(order, (value) => value === `${b.id},${a.id}`, 'the drag in the Blocks list');
			await until(pageOrder, (value) => value === `${b.id},${a.id}`, 'the page order');
			await shot(page, 'story-roads-blocks-list');
		}
	}
]);
