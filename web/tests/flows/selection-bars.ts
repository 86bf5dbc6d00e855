// The selection bars in Chromium against the stand-in, through the editor route: the slot
// bar staying at a corner with room while the page scrolls and the window resizes, Indent
// offered once a text wraps, a list slot copied on one page and pasted on another through
// the real clipboard, a paste onto a filled slot refused, and the deep link's QR code
// downloaded as an 800 × 800 PNG.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { downloadedBytes } from './support/browser';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { actionsPosted, until } from './support/stand-in-reads';

const ada = fixtureIds.ada;

function slot(id: string, type: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
	return { id, type, sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text: '', properties: {}, slots: [], ...extra };
}

function gridBlock(id: string, slots: Array<Record<string, unknown>>, ranges: Array<[number, number]>): Record<string, unknown> {
	const composition = { padding: ['m', 'm'], alignment: 'center', offset: 0, slots: ranges.map(([start, end]) => ({ gridColumnStart: start, gridColumnEnd: end, zIndex: 1 })) };
	return { id, type: 'grid', presetName: 'two', properties: {}, slots, composition, compositionM: composition };
}

/** A stack of the given type built on the fixture story, with its own blocks. */
function stack(flow: Flow, id: string, type: 'story' | 'page', title: string, blocks: Array<Record<string, unknown>>): ServiceRecord {
	const base = flow.standIn.state.collection('stack').get(fixtureIds.story)!;
	return {
		...base,
		id,
		type,
		stackId: type === 'page' ? null : base.stackId,
		slug: id,
		path: `/${ada}/${id}`,
		url: `https://ada.example.test/${id}`,
		title,
		contentDraft: { title, blocks, mediaIds: [] }
	};
}

const linkList = slot('page-a-list', 'list', {
	properties: { listKind: 'link-list' },
	slots: [slot('page-a-item1', 'text', { level: 1, text: '<p>Harbour</p>' }), slot('page-a-item2', 'text', { level: 1, text: '<p>Lighthouse</p>' })]
});

function pageA(flow: Flow): ServiceRecord {
	return stack(flow, 'page-ada-a', 'page', 'Links', [gridBlock('page-a-b1', [linkList, slot('page-a-s2', 'empty')], [[1, 7], [7, 13]])]);
}

function pageB(flow: Flow): ServiceRecord {
	return stack(flow, 'page-ada-b', 'page', 'About', [
		gridBlock('page-b-b1', [slot('page-b-empty', 'empty'), slot('page-b-filled', 'text', { text: '<p>Already here.</p>' })], [[1, 7], [7, 13]])
	]);
}

const signedIn = (flow: Flow) => openSignedIn(flow, ada);

async function open(flow: Flow, record: ServiceRecord): Promise<void> {
	await flow.page.goto(`${flow.appOrigin}/${ada}/${record.slug as string}`);
	await flow.page.getByRole('heading', { name: String(record.title) }).last().waitFor();
}

async function seedAndOpen(flow: Flow, records: ServiceRecord[], first: ServiceRecord, size = { width: 1280, height: 800 }): Promise<void> {
	await flow.control.seed({ stack: records });
	await signedIn(flow);
	await flow.page.setViewportSize(size);
	await open(flow, first);
}

const slotBar = (page: Page) => page.getByRole('toolbar', { name: 'Slot' });

/** The bar's corner and where it sits against its slot's rectangle. */
/** Selects a slot by a press near its corner, away from the buttons it may hold. */
async function selectSlot(page: Page, slotId: string) {
	await page.locator(`[data-slot-id="${slotId}"]`).click({ position: { x: 6, y: 6 } });
}

async function barAgainstSlot(page: Page, slotId: string) {
	return page.evaluate((id) => {
		const frame = document.querySelector('.slot-bar-frame') as HTMLElement;
		const bar = frame.getBoundingClientRect();
		const slot = document.querySelector(`[data-slot-id="${CSS.escape(id)}"]`)!.getBoundingClientRect();
		return {
			corner: frame.dataset.corner,
			barTop: bar.top,
			barBottom: bar.bottom,
			barLeft: bar.left,
			barRight: bar.right,
			slotTop: slot.top,
			slotBottom: slot.bottom,
			slotLeft: slot.left,
			slotRight: slot.right,
			windowHeight: innerHeight,
			windowWidth: innerWidth
		};
	}, slotId);
}

/** Scrolls the element that scrolls the editor (the app's content area, not the window). */
async function scrollContent(page: Page, by: number): Promise<void> {
	await page.evaluate((delta) => {
		let element: HTMLElement | null = document.querySelector('.visual-editor');
		while (element && !(element.scrollHeight > element.clientHeight && getComputedStyle(element).overflowY !== 'visible')) element = element.parentElement;
		(element ?? document.scrollingElement!).scrollBy(0, delta);
	}, by);
}

function stackContent(flow: Flow, id: string): { blocks: Array<{ slots: Array<Record<string, unknown>> }> } {
	return flow.standIn.state.collection('stack').get(id)!.contentDraft as { blocks: Array<{ slots: Array<Record<string, unknown>> }> };
}

await runFlows('selection-bars', [
	{
		name: 'the slot bar keeps a corner with room while the page scrolls and the window resizes',
		async run(flow) {
			const blocks = Array.from({ length: 8 }, (_, index) =>
				gridBlock(`bars-b${index + 1}`, [slot(`bars-b${index + 1}-s1`, 'empty'), slot(`bars-b${index + 1}-s2`, 'empty')], [[1, 7], [7, 13]])
			);
			const story = stack(flow, 'story-ada-bars', 'story', 'Corners', blocks);
			await seedAndOpen(flow, [story], story);
			const target = 'bars-b2-s2';
			await selectSlot(flow.page, target);
			await slotBar(flow.page).waitFor();
			await flow.page.waitForTimeout(100);
			let seen = await barAgainstSlot(flow.page, target);
			assert.equal(seen.corner, 'top-left');
			assert.ok(Math.abs(seen.barTop + (seen.barBottom - seen.barTop) / 2 - seen.slotTop) < 1, 'the bar straddles the slot top');
			assert.ok(seen.barLeft > seen.slotLeft && seen.barLeft < seen.slotLeft + 40, 'near the left corner');
			await shot(flow.page, 'selection-bars-slot-bar');

			// Scroll until the slot's top is within 30 px of the window's top: the bar moves to the bottom.
			await scrollContent(flow.page, seen.slotTop - 10);
			await flow.page.waitForTimeout(100);
			seen = await barAgainstSlot(flow.page, target);
			assert.ok(seen.slotTop <= 30, `slot top ${seen.slotTop}`);
			assert.equal(seen.corner, 'bottom-right');
			assert.ok(Math.abs(seen.barTop + (seen.barBottom - seen.barTop) / 2 - seen.slotBottom) < 1, 'the bar straddles the slot bottom');

			// Scroll back and narrow the window: the bar follows the slot.
			await scrollContent(flow.page, -100000);
			await flow.page.setViewportSize({ width: 1000, height: 800 });
			await flow.page.waitForTimeout(150);
			seen = await barAgainstSlot(flow.page, target);
			assert.equal(seen.corner, 'top-left');
			assert.ok(seen.barRight <= seen.windowWidth - 8 && seen.barLeft >= 8, 'inside the window');
			assert.ok(seen.barLeft > seen.slotLeft && seen.barLeft < seen.slotLeft + 40, 'near the left corner after the resize');
		}
	},
	{
		name: 'a photo slot offers the camera details it knows and the mobile crop of a wide photo',
		async run(flow) {
			const storyId = 'story-ada-photo';
			const photo: ServiceRecord = {
				id: 'media-photo-1',
				uid: ada,
				type: 'image',
				isReady: true,
				stackId: storyId,
				objectId: storyId,
				objectType: 'stack',
				width: 3000,
				height: 2000,
				meta: { width: 3000, height: 2000, exifData: { Make: 'Maker', Model: 'Field 7', ISO: 200, ExposureTime: '1/250', GPSPositionDeg: '54.3 N, 10.1 E' } },
				sorting: 1,
				expiresAt: null
			};
			const media = slot('photo-slot', 'media', { primaryMediaId: photo.id, mediaIds: [photo.id] });
			const story = stack(flow, storyId, 'story', 'Photo', [gridBlock('photo-b1', [media, slot('photo-s2', 'empty')], [[1, 7], [7, 13]])]);
			await flow.control.seed({ media: [photo] });
			await seedAndOpen(flow, [story], story);
			await selectSlot(flow.page, 'photo-slot');
			await slotBar(flow.page).getByRole('button', { name: 'Camera Settings' }).click();
			const panel = flow.page.getByRole('group', { name: 'Camera Settings' });
			await panel.waitFor();
			// Focal length is unknown: "All" and three categories.
			assert.deepEqual(await panel.getByRole('checkbox').evaluateAll((boxes) => boxes.map((box) => box.parentElement!.textContent!.trim())), [
				'All',
				'Camera',
				'Exposure',
				'GPS',
				'Apply to all photos in the story'
			]);
			const apply = panel.getByRole('button', { name: 'Apply' });
			assert.equal(await apply.isDisabled(), true);
			await panel.getByRole('checkbox', { name: 'All', exact: true }).check();
			assert.equal(await apply.isDisabled(), false);
			await shot(flow.page, 'selection-bars-camera-panel');
			await apply.click();
			const sent = await until(() => actionsPosted(flow, 'slot.set-exif-settings'), (list) => list.length > 0, 'the camera settings');
			assert.deepEqual((sent[0].payload as { settings: unknown }).settings, { showExifCamera: '1', showExifFocal: '0', showExifExposure: '1', showExifGPS: '1' });

			await flow.page.getByRole('button', { name: 'Mobile Preview' }).click();
			const crop = slotBar(flow.page).getByRole('button', { name: 'Mobile crop' });
			await crop.click();
			const slider = flow.page.getByRole('slider', { name: 'Horizontal position' });
			await slider.waitFor();
			await shot(flow.page, 'selection-bars-mobile-crop');
			const crops = await until(() => actionsPosted(flow, 'slot.set-mobile-crop'), (list) => list.length > 0, 'the crop');
			assert.equal((crops[0].payload as { mobileCrop: unknown }).mobileCrop, '50');
		}
	},
	{
		name: 'Indent appears once a left-aligned text wraps, and goes when it fits one line again',
		async run(flow) {
			const text = slot('indent-text', 'text', { text: '<p>Short.</p>', properties: { alignment: 'left' } });
			const story = stack(flow, 'story-ada-indent', 'story', 'Indent', [gridBlock('indent-b1', [text, slot('indent-s2', 'empty')], [[1, 7], [7, 13]])]);
			await seedAndOpen(flow, [story], story);
			const field = flow.page.locator('[data-slot-id="indent-text"] .ProseMirror');
			await field.click();
			await slotBar(flow.page).waitFor();
			const indent = slotBar(flow.page).getByRole('button', { name: 'Indent' });
			assert.equal(await indent.count(), 0, 'one line: no Indent');
			await flow.page.keyboard.press('End');
			await flow.page.keyboard.type(' The boats go out at dawn and come back when the fog lifts over the harbour wall.');
			await indent.waitFor();
			await shot(flow.page, 'selection-bars-indent');
			for (let step = 0; step < 82; step += 1) await flow.page.keyboard.press('Backspace');
			await indent.waitFor({ state: 'detached' });
		}
	},
	{
		name: 'a list slot copied with Ctrl+C on one page pastes with Ctrl+V into an empty slot of another',
		async run(flow) {
			await flow.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: flow.appOrigin });
			const a = pageA(flow);
			const b = pageB(flow);
			await seedAndOpen(flow, [a, b], a);
			await selectSlot(flow.page, 'page-a-list');
			await slotBar(flow.page).getByRole('button', { name: 'Copy slot (Cmd/Ctrl+C)' }).waitFor();
			await flow.page.keyboard.press('Control+C');
			await flow.page.getByText('Slot copied. Select an empty slot and paste.').waitFor();
			const copied = await flow.page.evaluate(() => navigator.clipboard.readText());
			assert.equal(JSON.parse(copied).format, 'velmora/page-slot');

			await open(flow, b);
			await selectSlot(flow.page, 'page-b-empty');
			await slotBar(flow.page).waitFor();
			await flow.page.keyboard.press('Control+V');
			await flow.page.getByText('Slot pasted').waitFor();
			const pasted = await until(
				async () => stackContent(flow, 'page-ada-b').blocks[0].slots[0],
				(value) => value.type === 'list',
				'the pasted list at the stand-in'
			);
			assert.equal(pasted.id, 'page-b-empty');
			const items = pasted.slots as Array<Record<string, unknown>>;
			assert.deepEqual(items.map((item) => item.text), ['<p>Harbour</p>', '<p>Lighthouse</p>']);
			assert.deepEqual(items.map((item) => item.level), [1, 1]);
			for (const item of items) assert.ok(!String(item.id).startsWith('page-a-'), `fresh id, got ${String(item.id)}`);
			assert.equal(new Set(items.map((item) => item.id)).size, 2);
			// The page shows what the stand-in stored, with the same ids.
			await flow.page.locator('[data-slot-id="page-b-empty"] .page-list').waitFor();
		}
	},
	{
		name: 'pasting onto a filled slot shows the toast and changes nothing',
		async run(flow) {
			await flow.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: flow.appOrigin });
			const a = pageA(flow);
			const b = pageB(flow);
			await seedAndOpen(flow, [a, b], b);
			const before = JSON.stringify(stackContent(flow, 'page-ada-b'));
			await flow.page.evaluate((text) => navigator.clipboard.writeText(text), JSON.stringify({ format: 'velmora/page-slot', version: 1, slot: linkList }));
			// Select the filled text slot without entering its text: the toolbar stays with the slot.
			await flow.page.locator('[data-slot-id="page-b-filled"] .ProseMirror').click();
			await slotBar(flow.page).waitFor();
			await flow.page.locator('h1, h2').first().click();
			await flow.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
			await flow.page.keyboard.press('Control+V');
			await flow.page.getByText('Select an empty slot to paste into.').waitFor();
			await flow.page.waitForTimeout(300);
			assert.equal((await actionsPosted(flow, 'slot.paste-page')).length, 0);
			assert.equal(JSON.stringify(stackContent(flow, 'page-ada-b')), before);
		}
	},
	{
		name: 'the page text menu turns selected words into a secondary button and refuses a script address',
		async run(flow) {
			const page = stack(flow, 'page-ada-text', 'page', 'Text', [
				gridBlock('page-t-b1', [slot('page-t-text', 'text', { text: '<p>Read about us</p>' }), slot('page-t-s2', 'empty')], [[1, 7], [7, 13]])
			]);
			await seedAndOpen(flow, [page], page);
			const field = flow.page.locator('[data-slot-id="page-t-text"] .ProseMirror');
			await field.click();
			await flow.page.keyboard.press('End');
			for (let step = 0; step < 2; step += 1) await flow.page.keyboard.press('Control+Shift+ArrowLeft');
			const menu = slotBar(flow.page).getByRole('toolbar', { name: 'Text formatting' });
			await menu.waitFor();

			// The app's own link layer, never the browser's prompt: a script address is refused in it.
			flow.page.once('dialog', (dialog) => assert.fail(`a browser dialog opened: ${dialog.message()}`));
			await menu.getByRole('button', { name: 'Link' }).click();
			const linkLayer = flow.page.getByRole('dialog', { name: 'Insert link' });
			await linkLayer.getByRole('textbox', { name: 'Link URL' }).fill('javascript:alert(1)');
			await linkLayer.getByRole('textbox', { name: 'Link URL' }).press('Enter');
			await linkLayer.getByRole('alert').filter({ hasText: 'This address cannot be a link.' }).waitFor();
			await linkLayer.getByRole('button', { name: 'Close' }).click();
			assert.equal(await field.locator('a').count(), 0);

			await menu.getByRole('button', { name: 'Button' }).click();
			const layer = flow.page.getByRole('dialog', { name: 'Insert button' });
			await layer.getByRole('textbox', { name: 'Link URL' }).fill(' /about ');
			await layer.getByRole('radio', { name: 'secondary' }).check();
			await shot(flow.page, 'selection-bars-button-layer');
			await layer.getByRole('button', { name: 'Save' }).click();
			await field.locator('a.rich-text-button--secondary[href="/about"]').waitFor();
			await shot(flow.page, 'selection-bars-page-text-menu');
			await flow.page.getByRole('heading', { name: 'Text' }).click();
			const sent = await until(() => actionsPosted(flow, 'slot.setText'), (list) => list.length > 0, 'the saved text');
			assert.match(String((sent[0].payload as { text: string }).text), /<a [^>]*href="\/about"[^>]*>about us<\/a>/);
		}
	},
	{
		name: 'the deep link layer shows the block link and downloads the QR code as an 800 × 800 PNG',
		async run(flow) {
			const a = pageA(flow);
			await seedAndOpen(flow, [a], a);
			const block = flow.page.locator('[data-block-id="page-a-b1"]');
			await block.click({ position: { x: 4, y: 4 } });
			const bar = flow.page.getByRole('toolbar', { name: 'Composition' });
			await bar.waitFor();
			await shot(flow.page, 'selection-bars-block-bar');
			await bar.getByRole('button', { name: 'Deep Link' }).click();
			const layer = flow.page.getByRole('dialog', { name: 'Deep Link' });
			assert.equal(await layer.getByRole('textbox', { name: 'Deep Link' }).inputValue(), 'https://ada.example.test/page-ada-a/blocks/page-a-b1');
			await layer.getByRole('button', { name: 'Show QR Code' }).click();
			await layer.getByRole('img', { name: 'QR code of the deep link' }).waitFor();
			await shot(flow.page, 'selection-bars-deep-link');
			const [download] = await Promise.all([flow.page.waitForEvent('download'), layer.getByRole('button', { name: 'Download PNG' }).click()]);
			assert.equal(download.suggestedFilename(), 'qr-code-page-a-b1.png');
			const bytes = await downloadedBytes(download);
			assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
			assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [800, 800]);
			const [svg] = await Promise.all([flow.page.waitForEvent('download'), layer.getByRole('button', { name: 'Download SVG' }).click()]);
			assert.equal(svg.suggestedFilename(), 'qr-code-page-a-b1.svg');
		}
	}
]);
