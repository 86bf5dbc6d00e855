// Galleries in Chromium against the stand-in: the strip of a gallery that is the only
// slot of its block (dragging, the loop copies, the buttons only when it overflows), the
// single preview with its counter opening the gallery layer (click navigation wrapping
// both ways, the palette's colours, Escape), the settings panel saving a choice, and the
// two ways a gallery moves by itself: the strip's auto-scroll and the preview following
// the page scroll.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { readyPhoto } from './support/stand-in-media';
import { until } from './support/stand-in-reads';

const ada = fixtureIds.ada;
const storyId = 'story-ada-galleries';
const galleryId = `${storyId}-gallery`;

function photo(flow: Flow, id: string, width: number, height: number): ServiceRecord {
	return readyPhoto(flow.standIn.apiOrigin, id, {
		width,
		height,
		meta: { width, height, exifData: {}, palette: { LightVibrant: '#F3C96B', DarkMuted: '#3A4B4A' } },
		stackId: storyId
	});
}

function child(index: number, mediaId: string, caption = ''): Record<string, unknown> {
	return { id: `${galleryId}-${index}`, type: 'media', sorting: index, level: 1, primaryMediaId: mediaId, mediaIds: [mediaId], text: '', caption, properties: {}, slots: [] };
}

/** A story whose first block holds only the gallery, across the full width. */
function story(flow: Flow, children: Array<Record<string, unknown>>, properties: Record<string, unknown>): ServiceRecord {
	const base = flow.standIn.state.collection('stack').get(fixtureIds.story)!;
	const gallery = { id: galleryId, type: 'gallery', sorting: 0, level: 0, primaryMediaId: children[0]?.primaryMediaId ?? null, mediaIds: [], text: '', caption: '', properties, slots: children };
	const composition = { padding: ['m', 'm'], alignment: 'center', offset: 0, slots: [{ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 1 }] };
	const block = { id: `${storyId}-b1`, type: 'grid', presetName: 'custom', properties: {}, slots: [gallery], composition, compositionM: composition };
	return { ...base, id: storyId, slug: storyId, path: `/${ada}/${storyId}`, title: 'Galleries', contentDraft: { title: 'Galleries', blocks: [block], mediaIds: [] } };
}

async function openGallery(flow: Flow, shape: Array<[number, number]>, properties: Record<string, unknown>): Promise<void> {
	const media = shape.map(([width, height], index) => photo(flow, `media-gallery-${index}`, width, height));
	const children = media.map((record, index) => child(index, record.id, index === 0 ? 'Harbour at dawn' : ''));
	await openSignedIn(flow, ada, { seed: { stack: [story(flow, children, properties)], media }, viewport: { width: 1280, height: 800 }, path: `/${ada}/${storyId}` });
	await flow.page.getByRole('heading', { name: 'Galleries' }).last().waitFor();
}

const strip = (page: Page) => page.getByRole('region', { name: 'Gallery preview' });
const counter = (page: Page) => strip(page).locator('.gallery-strip__counter');
const clones = (page: Page) => strip(page).locator('[data-gallery-clone]');
/** Where the first photo sits, which moves with the slider. */
const firstPhoto = (page: Page) => strip(page).locator('figure:not([data-gallery-clone])').first();
const firstLeft = (page: Page) => firstPhoto(page).evaluate((element) => element.getBoundingClientRect().left);

/** Waits until the strip stands still: the first photo in one place for five frames running. */
async function standingStill(page: Page): Promise<void> {
	const photo = await firstPhoto(page).elementHandle();
	await page.waitForFunction(
		(element) => {
			const seen = element as HTMLElement & { __stillLeft?: number; __stillFrames?: number };
			const left = element.getBoundingClientRect().left;
			seen.__stillFrames = left === seen.__stillLeft ? (seen.__stillFrames ?? 0) + 1 : 0;
			seen.__stillLeft = left;
			return seen.__stillFrames >= 5;
		},
		photo,
		{ polling: 'raf' }
	);
	await photo?.evaluate((element) => {
		const seen = element as HTMLElement & { __stillLeft?: number; __stillFrames?: number };
		delete seen.__stillLeft;
		delete seen.__stillFrames;
	});
}

const storedGallery = (flow: Flow) => {
	const stack = flow.standIn.state.collection('stack').get(storyId) as unknown as { contentDraft: { blocks: Array<{ slots: Array<Record<string, unknown>> }> } };
	return stack.contentDraft.blocks[0].slots[0] as { text?: string; properties: Record<string, unknown> };
};

await runFlows('galleries', [
	{
		name: 'a strip that overflows loops with copies, drags, and steps with its buttons',
		async run(flow) {
			await openGallery(flow, [[1600, 1067], [1600, 1067]], { previewLayout: 'strip' });
			await counter(flow.page).getByText('01 / 02').waitFor();
			// Two wide photos overflow the track but are too short to loop without a hole.
			await until(() => clones(flow.page).count(), (count) => count === 2, 'a copy of each photo');
			assert.equal(await clones(flow.page).first().getAttribute('aria-hidden'), 'true');
			assert.equal(await flow.page.locator(`[data-slot-id="${galleryId}-0"]`).count(), 0, 'copies carry no slot id');
			const next = strip(flow.page).getByRole('button', { name: 'Next gallery image' });
			await next.waitFor();
			await shot(flow.page, 'galleries-strip');

			const before = await firstLeft(flow.page);
			const box = (await strip(flow.page).locator('.gallery-strip__track').boundingBox())!;
			await flow.page.mouse.move(box.x + box.width * 0.7, box.y + box.height / 2);
			await flow.page.mouse.down();
			for (let step = 1; step <= 10; step += 1) await flow.page.mouse.move(box.x + box.width * 0.7 - step * 30, box.y + box.height / 2);
			await flow.page.mouse.up();
			const dragged = await until(() => firstLeft(flow.page), (left) => left < before - 150, 'the strip to follow the drag');
			assert.ok(dragged < before, `${dragged} < ${before}`);

			await flow.page.mouse.move(5, 5);
			// Each step moves one photo on; past the last comes the first again. A step is taken
			// once the strip has come to rest, as a reader sees where it is before going on.
			const seen: string[] = [];
			await standingStill(flow.page);
			let text = (await counter(flow.page).textContent()) ?? '';
			for (let step = 0; step < 3; step += 1) {
				await next.click();
				const before = text;
				text = await until(async () => (await counter(flow.page).textContent()) ?? '', (value) => value !== before, 'the counter to move on');
				seen.push(text);
				await standingStill(flow.page);
			}
			assert.deepEqual(new Set(seen), new Set(['01 / 02', '02 / 02']), seen.join(', '));
		}
	},
	{
		name: 'a strip that fits hides its buttons and does not loop; twelve photos count in three digits',
		async run(flow) {
			await openGallery(flow, [[600, 900], [600, 900]], { previewLayout: 'strip' });
			await counter(flow.page).getByText('01 / 02').waitFor();
			assert.equal(await strip(flow.page).getByRole('button', { name: 'Next gallery image' }).isHidden(), true);
			assert.equal(await strip(flow.page).getByRole('button', { name: 'Previous gallery image' }).isHidden(), true);
			assert.equal(await clones(flow.page).count(), 0);
			const before = await firstLeft(flow.page);
			const track = strip(flow.page).locator('.gallery-strip__track');
			await track.focus();
			await flow.page.keyboard.press('ArrowRight');
			await new Promise((resolve) => setTimeout(resolve, 400));
			assert.equal(await firstLeft(flow.page), before, 'a strip that fits stays put');
			await shot(flow.page, 'galleries-strip-fits');

			await openGallery(flow, Array.from({ length: 12 }, () => [1600, 1067] as [number, number]), { previewLayout: 'strip' });
			await counter(flow.page).getByText('001 / 012').waitFor();
			assert.equal(await clones(flow.page).count(), 0, 'a long strip loops without copies');
		}
	},
	{
		name: 'the counter opens the gallery layer; click navigation wraps and Escape closes',
		async run(flow) {
			await openGallery(flow, [[1600, 1067], [1067, 1600], [1600, 1067]], { openable: 'yes', navigation: 'click' });
			const slot = flow.page.locator(`[data-slot-id="${galleryId}"]`);
			await slot.locator('.gallery-preview img').first().waitFor();
			const expand = slot.getByRole('button', { name: /Expand Gallery/ });
			await expand.hover();
			await shot(flow.page, 'galleries-single');
			await expand.click();

			const layer = flow.page.getByRole('dialog', { name: 'Gallery' });
			await layer.waitFor();
			assert.equal(await flow.page.evaluate(() => document.body.classList.contains('open-layer')), true);
			const colours = await layer.evaluate((element) => ({ background: getComputedStyle(element).backgroundColor, color: getComputedStyle(element).color }));
			assert.deepEqual(colours, { background: 'rgb(58, 75, 74)', color: 'rgb(243, 201, 107)' });
			const position = layer.locator('.counter');
			await position.getByText('1 / 3').waitFor();
			await layer.getByRole('button', { name: 'Next photo' }).click();
			await position.getByText('2 / 3').waitFor();
			await flow.page.keyboard.press('ArrowRight');
			await position.getByText('3 / 3').waitFor();
			await flow.page.keyboard.press('ArrowRight');
			await position.getByText('1 / 3').waitFor();
			await flow.page.keyboard.press('ArrowLeft');
			await position.getByText('3 / 3').waitFor();
			await layer.getByRole('button', { name: 'Previous photo' }).click();
			await position.getByText('2 / 3').waitFor();

			const title = layer.getByRole('textbox', { name: 'Gallery title' });
			await title.click();
			await flow.page.keyboard.type('Low tide');
			await layer.locator('header .counter').click();
			await until(() => storedGallery(flow).text, (text) => text === 'Low tide', 'the stored title');
			// Arrows typed in the title move the caret, not the photos.
			await title.click();
			await flow.page.keyboard.press('ArrowLeft');
			await position.getByText('2 / 3').waitFor();
			await shot(flow.page, 'galleries-layer');

			await flow.page.keyboard.press('Escape');
			await layer.waitFor({ state: 'detached' });
			assert.equal(await flow.page.evaluate(() => document.body.classList.contains('open-layer')), false);
		}
	},
	{
		name: 'the settings panel saves a changed choice and shows the loop preview',
		async run(flow) {
			await openGallery(flow, [[1600, 1067], [1600, 1067], [1600, 1067]], {});
			const slot = flow.page.locator(`[data-slot-id="${galleryId}"]`);
			await slot.locator('.gallery-preview img').first().waitFor();
			await slot.click({ position: { x: 40, y: 40 } });
			await flow.page.getByRole('button', { name: 'Gallery Settings' }).click();
			const panel = flow.page.getByRole('region', { name: 'Gallery Settings' });
			await panel.getByText('Choose how readers discover and explore your photos.').waitFor();
			await panel.getByRole('radio', { name: 'Loop' }).click();
			await until(() => storedGallery(flow).properties.automaticSwitch, (value) => value === 'loop', 'the stored switch');
			await panel.getByText(/Live preview · [123] \/ 3/).waitFor();
			await panel.getByRole('combobox').selectOption({ label: '2 seconds · Slow' });
			await until(() => storedGallery(flow).properties.loopIntervalMs, (value) => value === 2000, 'the stored interval');
			await panel.getByRole('radio', { name: 'Horizontal strip' }).click();
			await until(() => storedGallery(flow).properties.previewLayout, (value) => value === 'strip', 'the stored layout');
			await panel.getByText('Image alignment').waitFor();
			await shot(flow.page, 'galleries-settings');
			await flow.page.keyboard.press('Escape');
			await panel.waitFor({ state: 'detached' });

			// Swipe navigation lays every photo in a row.
			await slot.click({ position: { x: 40, y: 60 } });
			await flow.page.getByRole('button', { name: 'Edit gallery photos' }).click();
			const layer = flow.page.getByRole('dialog', { name: 'Gallery' });
			await layer.locator('.counter').getByText('1 / 3').waitFor();
			await until(() => layer.locator('.row [data-slot-id]').count(), (count) => count === 3, 'three photos in the row');
			assert.equal(await layer.getByRole('button', { name: 'Next photo' }).count(), 0);
			await shot(flow.page, 'galleries-layer-row');
			// Scrolled to the end, the title has faded out and the counter names the last photo in view.
			await layer.locator('.row').evaluate((row) => row.scrollTo({ left: row.scrollWidth }));
			await layer.locator('.counter').getByText('3 / 3').waitFor();
			assert.equal(await layer.locator('.title').evaluate((title) => getComputedStyle(title).opacity), '0');
			await layer.getByRole('button', { name: 'Back' }).click();
			await layer.waitFor({ state: 'detached' });
		}
	},
	{
		name: 'an auto-scrolling strip moves by itself, holds while pointed at, and stays still under reduced motion',
		async run(flow) {
			const { page } = flow;
			await page.mouse.move(5, 5);
			await openGallery(flow, [[1600, 1067], [1600, 1067], [1600, 1067]], { previewLayout: 'strip', autoScroll: 'yes' });
			await counter(page).getByText('01 / 03').waitFor();
			const start = await firstLeft(page);
			await until(() => firstLeft(page), (left) => left < start - 10, 'the strip to scroll by itself');

			// Pointing at the strip holds it where it is.
			const box = (await strip(page).locator('.gallery-strip__track').boundingBox())!;
			await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
			await standingStill(page);
			const held = await firstLeft(page);
			await page.waitForTimeout(700);
			assert.ok(Math.abs((await firstLeft(page)) - held) < 1, 'a hovered strip stands still');
			await shot(page, 'galleries-strip-auto-scroll');

			// Leaving it lets it go on; asking for less motion stops it again.
			await page.mouse.move(5, 5);
			await until(() => firstLeft(page), (left) => left < held - 10, 'the strip to scroll again');
			await page.emulateMedia({ reducedMotion: 'reduce' });
			await standingStill(page);
			const still = await firstLeft(page);
			await page.waitForTimeout(700);
			assert.ok(Math.abs((await firstLeft(page)) - still) < 1, 'reduced motion keeps the strip still');
		}
	},
	{
		name: 'a single preview set to "scroll" shows the photo for its place in the window as the page scrolls',
		async run(flow) {
			const { page } = flow;
			await openGallery(flow, [[1067, 1600], [1067, 1600], [1067, 1600]], { automaticSwitch: 'scroll' });
			// A window lower than the gallery: the photo follows how far it has scrolled past.
			await page.setViewportSize({ width: 1280, height: 520 });
			const slot = page.locator(`[data-slot-id="${galleryId}"]`);
			const preview = slot.locator('.gallery-preview');
			await preview.locator('img').first().waitFor();
			await page.mouse.move(5, 5);
			const shownIndex = () => preview.evaluate((element) => [...element.querySelectorAll(':scope > .layer')].findIndex((layer) => layer.classList.contains('shown')));
			const scrollTo = (fraction: number) =>
				preview.evaluate((element, part) => {
					const rect = element.getBoundingClientRect();
					const scroller = document.scrollingElement!;
					// Puts the gallery's top `part` of its overflow above the window.
					const overflow = rect.height - window.innerHeight;
					let node: HTMLElement | null = element.parentElement;
					while (node && node.scrollHeight <= node.clientHeight) node = node.parentElement;
					(node ?? scroller).scrollBy({ top: rect.top + overflow * part });
				}, fraction);
			await scrollTo(0.05);
			await until(shownIndex, (index) => index === 0, 'the first photo near the top');
			await scrollTo(0.5);
			await until(shownIndex, (index) => index === 1, 'the middle photo half way');
			await shot(page, 'galleries-scroll-switch');
			await scrollTo(0.95);
			await until(shownIndex, (index) => index === 2, 'the last photo at the end');
			// Out of view it keeps the last one.
			await scrollTo(3);
			await page.waitForTimeout(200);
			assert.equal(await shownIndex(), 2);
		}
	}
]);
