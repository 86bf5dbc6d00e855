// The kinetic gallery in Chromium against the stand-in: an empty gallery section is
// filled through its settings layer (headline, six uploaded images that the service adds
// by the upload's completion, a caption) and runs as Web Animations; switched to the
// bottom strip it drifts, can be dragged and thrown, and a release after resting stops
// the throw; with reduced motion requested the section shows its still fallback and no
// playback button, and sets itself in motion once the request is withdrawn.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { picturePng } from '../../stand-in/picture-png';
import { fixtureIds, pageFixtureIds, pageFixtures, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { actionsPosted, until } from './support/stand-in-reads';
import { readyPhoto } from './support/stand-in-media';

const ada = fixtureIds.ada;
const pageId = pageFixtureIds.page;
const blockId = 'kinetic-block';
const rootId = 'kinetic-root';

function root(fields: Record<string, unknown> = {}): Record<string, unknown> {
	return { id: rootId, name: 'gallery', type: 'empty', sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text: '', caption: '', properties: {}, slots: [], ...fields };
}

function pageWith(gallery: Record<string, unknown>, layout = 'scatter'): ServiceRecord {
	const page = pageFixtures().stack.find((stack) => stack.id === pageId)!;
	const composition = { padding: ['m', 'm'], slots: [{ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 1 }] };
	const block = { id: blockId, type: 'page-kinetic-gallery-section', presetName: 'page-kinetic-gallery-section', properties: { layout }, slots: [gallery], composition, compositionM: composition };
	const mediaIds = ((gallery.slots as Array<{ primaryMediaId: string }> | undefined) ?? []).map((child) => child.primaryMediaId);
	return { ...page, contentDraft: { title: 'Home', blocks: [block], mediaIds } };
}

function photo(flow: Flow, id: string): ServiceRecord {
	return readyPhoto(flow.standIn.apiOrigin, id, { stackId: pageId });
}

/** A gallery of `count` seeded photos, with the media records to seed beside it. */
function filledGallery(flow: Flow, count: number, headline = 'Harbour Lights') {
	const media = Array.from({ length: count }, (_, index) => photo(flow, `kinetic-media-${index + 1}`));
	const children = media.map((record, index) => ({
		id: `kinetic-child-${index + 1}`,
		name: 'image',
		type: 'media',
		sorting: index,
		level: 1,
		primaryMediaId: record.id,
		mediaIds: [record.id],
		text: '',
		caption: index === 0 ? 'Low tide <img src=x onerror="window.__pwned=1">' : '',
		properties: { kineticGalleryPosition: index },
		slots: []
	}));
	return { gallery: root({ type: 'gallery', text: headline, slots: children }), media };
}

async function openPage(flow: Flow, page: ServiceRecord, media: ServiceRecord[] = []): Promise<void> {
	const fixtures = pageFixtures();
	await openSignedIn(flow, ada, { seed: { stack: [...fixtures.stack.filter((stack) => stack.id !== pageId), page], media }, viewport: { width: 1280, height: 860 }, path: `/${ada}/${String(page.slug)}` });
	await flow.page.getByRole('heading', { name: 'Home' }).waitFor();
}

const storedRoot = (flow: Flow) => {
	const stack = flow.standIn.state.collection('stack').get(pageId) as unknown as { contentDraft: { blocks: Array<{ id: string; slots: Array<{ type: string; text: string; slots: Array<{ id: string; primaryMediaId: string }> }> }> } };
	return stack.contentDraft.blocks.find((block) => block.id === blockId)!.slots[0];
};

/** Running animations of the gallery's images (the page's own transitions left out). */
const runningAnimations = (page: Page) =>
	page.evaluate(
		() =>
			document
				.getAnimations()
				.filter((animation) => animation.playState === 'running')
				.filter((animation) => ((animation.effect as KeyframeEffect | null)?.target as Element | null)?.closest('[data-kinetic-gallery-motion]')).length
	);

/**
 * From each release of the pointer on, how far tile 0 of the strip has travelled
 * (`window.__travelSinceRelease`, frame by frame, a wrap counting as the step it was).
 */
function followStripFromRelease(page: Page, stripLength: number): Promise<void> {
	// A string, not a function: see tileTrack.
	return page.evaluate(`(() => {
		const tile = document.querySelector('.kinetic-strip-tile');
		const x = () => new DOMMatrixReadOnly(getComputedStyle(tile).transform).m41;
		let last = null;
		addEventListener('pointerup', () => { window.__travelSinceRelease = 0; last = x(); }, { capture: true });
		const step = () => {
			if (last !== null) {
				const now = x();
				let moved = now - last;
				if (moved > ${stripLength} / 2) moved -= ${stripLength};
				if (moved < -${stripLength} / 2) moved += ${stripLength};
				window.__travelSinceRelease += moved;
				last = now;
			}
			requestAnimationFrame(step);
		};
		requestAnimationFrame(step);
	})()`);
}

const travelSinceRelease = (page: Page) => page.evaluate(() => (window as unknown as { __travelSinceRelease: number }).__travelSinceRelease);

/** The strip's left edge of tile 0 at each of the next `frames` frames. */
function tileTrack(page: Page, frames: number): Promise<number[]> {
	// A string, not a function: the flow runner's compiler would name inner helpers with a
	// function of its own that the page does not have.
	return page.evaluate(`new Promise((resolve) => {
		const xs = [];
		const tile = document.querySelector('.kinetic-strip-tile');
		const step = () => {
			xs.push(new DOMMatrixReadOnly(getComputedStyle(tile).transform).m41);
			if (xs.length >= ${frames}) resolve(xs);
			else requestAnimationFrame(step);
		};
		requestAnimationFrame(step);
	})`);
}

/** How far the strip moved over the track, frame by frame (a wrap counts as the step it was). */
function travelled(xs: number[], stripLength: number): number {
	let total = 0;
	for (let index = 1; index < xs.length; index++) {
		let step = xs[index] - xs[index - 1];
		if (step > stripLength / 2) step -= stripLength;
		if (step < -stripLength / 2) step += stripLength;
		total += step;
	}
	return total;
}

/** The layer's top bar closes it. */
async function closeLayer(page: Page): Promise<void> {
	await page.getByRole('button', { name: 'Close', exact: true }).first().click();
}

/**
 * Drags the strip by `distance` px and lets go: at once after the last move (a quick release),
 * or after resting the pointer for 200 ms. The moves are sent as input events one by one, but
 * a quick release's last moves and the release go out together: one at a time, a loaded
 * machine would take longer between them than a throw allows, and the page would see a rest.
 */
async function dragStrip(page: Page, distance: number, release: 'quick' | 'after a rest'): Promise<void> {
	const motion = page.locator('[data-kinetic-gallery-motion]');
	const box = (await motion.boundingBox())!;
	// Clear of the selected section's tool bar along the bottom middle.
	const y = box.y + box.height - 150;
	const x = box.x + box.width * 0.75;
	const input = await page.context().newCDPSession(page);
	const send = (type: 'mousePressed' | 'mouseMoved' | 'mouseReleased', at: number) =>
		input.send('Input.dispatchMouseEvent', { type, x: at, y, button: 'left', buttons: type === 'mouseReleased' ? 0 : 1, clickCount: 1 });
	await input.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
	await send('mousePressed', x);
	await send('mouseMoved', x - 5);
	await send('mouseMoved', x - 10);
	assert.equal(await page.locator('.kinetic-gallery--dragging').count(), 1, 'dragging past 6 px marks the section');
	const moves = Array.from({ length: 6 }, (_, step) => x - 10 + ((distance + 10) * (step + 1)) / 6);
	if (release === 'quick') await Promise.all([...moves.map((at) => send('mouseMoved', at)), send('mouseReleased', x + distance)]);
	else {
		for (const at of moves) await send('mouseMoved', at);
		await page.waitForTimeout(200);
		await send('mouseReleased', x + distance);
	}
	await input.detach();
}

await runFlows('kinetic', [
	{
		name: 'a gallery filled through its settings runs; as a strip it is dragged and thrown',
		async run(flow) {
			await openPage(flow, pageWith(root()));
			const section = flow.page.locator(`[data-block-id="${blockId}"]`);
			await section.getByText('Add images to the Kinetic Gallery').waitFor();
			await shot(flow.page, 'kinetic-empty');

			await section.getByRole('button', { name: 'Kinetic Gallery Settings' }).click();
			const layer = flow.page.getByRole('region', { name: 'Kinetic Gallery' });
			await layer.getByText('Add images to start the gallery.').waitFor();
			await layer.getByLabel('Headline text').fill('Harbour Lights at the End of Summer');
			assert.equal(await layer.getByLabel('Headline text').inputValue(), 'Harbour Lights at the End');
			await until(() => actionsPosted(flow, 'kinetic-gallery.set-headline'), (list) => list.length === 1, 'the headline save');

			const files = Array.from({ length: 6 }, (_, index) => ({ name: `harbour-${index + 1}.png`, mimeType: 'image/png', buffer: picturePng(`harbour-${index + 1}`, 320) }));
			await layer.getByLabel('Add images to Kinetic Gallery').setInputFiles(files);
			await until(async () => storedRoot(flow).slots?.length ?? 0, (count) => count === 6, 'six images added by their completion');
			await layer.getByLabel('Caption for image 6').waitFor();
			// Indexes follow the images already there, in the order the files were chosen.
			const children = storedRoot(flow).slots;
			assert.equal(storedRoot(flow).type, 'gallery');
			assert.equal(new Set(children.map((child) => child.primaryMediaId)).size, 6);
			await layer.getByLabel('Caption for image 2').fill('Nets drying on the quay');
			await layer.getByLabel('Caption for image 2').blur();
			const captions = await until(() => actionsPosted(flow, 'slot.set-caption'), (list) => list.length === 1, 'the caption save');
			assert.deepEqual((captions[0].payload as Record<string, unknown>).text, 'Nets drying on the quay');
			await layer.getByText('Choose images').waitFor();
			await shot(flow.page, 'kinetic-settings');
			await closeLayer(flow.page);
			await layer.waitFor({ state: 'detached' });

			await until(() => runningAnimations(flow.page), (count) => count >= 1, 'the gallery in motion');
			assert.equal(await section.locator('.kinetic-gallery--enhanced').count(), 1);
			assert.equal(await section.locator('[data-kinetic-gallery-headline]').getAttribute('aria-label'), 'Harbour Lights at the End');
			assert.equal(await section.locator('.kinetic-gallery-char').count(), 25);
			await section.getByRole('button', { name: 'Pause Kinetic Gallery' }).waitFor();
			await flow.page.waitForTimeout(1200);
			await shot(flow.page, 'kinetic-scatter');

			await section.getByRole('button', { name: 'Pause Kinetic Gallery' }).click();
			await section.getByRole('button', { name: 'Play Kinetic Gallery' }).waitFor();
			assert.equal(await runningAnimations(flow.page), 0, 'paused with the button');
			await section.getByRole('button', { name: 'Play Kinetic Gallery' }).click();
			await until(() => runningAnimations(flow.page), (count) => count >= 1, 'the gallery playing again');

			await section.getByRole('button', { name: 'Kinetic Gallery Settings' }).click();
			await layer.getByRole('radio', { name: /Strip, bottom/ }).check();
			const layouts = await until(() => actionsPosted(flow, 'block.set-text-property'), (list) => list.length === 1, 'the layout change');
			assert.deepEqual(layouts[0].payload, { stackId: pageId, blockId, property: 'layout', text: 'strip-bottom', previousText: 'scatter' });
			await closeLayer(flow.page);
			await section.locator('.kinetic-strip-tile').first().waitFor();
			assert.equal(await section.locator('.kinetic-strip-tile').count(), 6);
			await flow.page.waitForTimeout(600);
			await shot(flow.page, 'kinetic-strip');

			const tiles = section.locator('.kinetic-strip-tile');
			const tileWidth = (await tiles.first().boundingBox())!.width;
			const stripLength = tileWidth * 6;
			const drift = travelled(await tileTrack(flow.page, 10), stripLength);
			assert.ok(drift < 0 && drift > -20, `drifts slowly left (${drift.toFixed(1)} px over 10 frames)`);

			// Paused, the strip stays where a release leaves it, so where it goes shows the throw
			// alone, however slowly the machine draws its frames.
			await section.getByRole('button', { name: 'Pause Kinetic Gallery' }).click();
			await section.getByRole('button', { name: 'Play Kinetic Gallery' }).waitFor();
			await followStripFromRelease(flow.page, stripLength);
			await dragStrip(flow.page, -320, 'quick');
			assert.equal(await section.locator('.kinetic-gallery--dragging').count(), 0);
			await until(() => travelSinceRelease(flow.page), (travel) => travel < -100, 'a quick release to throw the strip on (px past the release)');

			await dragStrip(flow.page, -320, 'after a rest');
			await tileTrack(flow.page, 10);
			const rested = await travelSinceRelease(flow.page);
			assert.ok(Math.abs(rested) < 1, `a release after resting leaves the strip where it was let go (${rested.toFixed(1)} px)`);
		}
	},
	{
		name: 'with reduced motion the section shows its still fallback and no playback button',
		async run(flow) {
			await flow.page.emulateMedia({ reducedMotion: 'reduce' });
			const { gallery, media } = filledGallery(flow, 6);
			await openPage(flow, pageWith(gallery), media);
			const section = flow.page.locator(`[data-block-id="${blockId}"]`);
			await section.locator('.kinetic-gallery--fallback').waitFor();
			assert.equal(await section.locator('.kinetic-gallery--enhanced').count(), 0);
			assert.equal(await section.getByRole('button', { name: /Kinetic Gallery$/ }).filter({ hasText: /Play|Pause/ }).count(), 0);
			assert.equal(await section.locator('[data-kinetic-gallery-playback]').isVisible(), false);
			assert.equal(await section.locator('[data-kinetic-gallery-motion]').isVisible(), false);
			assert.equal(await runningAnimations(flow.page), 0);
			// A caption carrying markup is shown as its text.
			await section.getByText('Low tide <img src=x onerror="window.__pwned=1">').waitFor();
			assert.equal(await flow.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned), undefined);
			await flow.page.waitForTimeout(300);
			await shot(flow.page, 'kinetic-fallback');

			await flow.page.emulateMedia({ reducedMotion: 'no-preference' });
			await section.locator('.kinetic-gallery--enhanced').waitFor();
			await until(() => runningAnimations(flow.page), (count) => count >= 1, 'motion once allowed');
			await section.getByRole('button', { name: 'Pause Kinetic Gallery' }).waitFor();
		}
	}
]);
