// The zine's book preview in Chromium: the 3D book on SwiftShader's WebGL, the flat
// spread when WebGL is missing, no animation under reduced motion, the message after
// a lost WebGL context, turns by buttons, arrow keys and pointer gestures, and the
// preview's labels. Fixture pages are full-bleed solid colours, so what a spread
// shows is checked by sampling the screenshot.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { ZineDocument } from '../../src/lib/zine/zine-document';
import type { ZineMediaMap } from '../../src/lib/zine/zine-print';
import { webRoot } from './support/web-build';
import { runFlows, type Flow } from './support/flow-runner';
import { openComponentPage } from './support/page-start';
import { shot } from './support/screenshots';
import type { BookPreviewHarness } from './zine/book-preview-harness.svelte';

type PreviewWindow = Window & { bookPreview: BookPreviewHarness };

const folder = mkdtempSync(join(tmpdir(), 'velmora-zine-preview-flow-'));
const mediaHost = 'https://media.zine.test';
const colours: [number, number, number][] = [
	[230, 20, 20],
	[20, 170, 20],
	[20, 20, 230],
	[250, 200, 0],
	[200, 0, 200],
	[0, 200, 200],
	[120, 60, 0],
	[40, 40, 40]
];

function solid(name: string, [r, g, b]: [number, number, number]): Buffer {
	const black = join(folder, `${name}.v`);
	const out = join(folder, `${name}.jpg`);
	execFileSync('vips', ['black', black, '120', '170', '--bands', '3']);
	execFileSync('vips', ['linear', black, out, '0 0 0', `${r} ${g} ${b}`, '--uchar']);
	return readFileSync(out);
}

const photos = new Map(colours.map((colour, index) => [`/c${index}.jpg`, solid(`c${index}`, colour)]));

async function serveMedia(page: Page): Promise<void> {
	await page.route(`${mediaHost}/**`, (route) => {
		const found = photos.get(new URL(route.request().url()).pathname);
		if (!found) return route.fulfill({ status: 404, body: 'missing', headers: { 'Access-Control-Allow-Origin': '*' } });
		return route.fulfill({ status: 200, body: found, contentType: 'image/jpeg', headers: { 'Access-Control-Allow-Origin': '*' } });
	});
}

const text = (value: string, fields: Record<string, unknown> = {}) => ({ text: value, font: 'Inter', size: 11, lineHeight: 1.35, align: 'left', verticalAlign: 'top', ...fields });

/** A zine that looks like one: a cover with texts, photos with margins, a note, page numbers. */
function lookZine(): ZineDocument {
	const photo = (mediaId: string) => ({ mediaId, fit: 'cover', x: 0.5, y: 0.5 });
	return {
		schemaVersion: 1,
		paper: 'a4',
		margin: 10,
		pageNumbers: true,
		merges: {},
		pages: [
			{ id: 'cover', layout: 'cover', slots: [], texts: [text('Harbour mornings', { size: 28 }), text('A small zine about light', { size: 12 }), text('Ada Lovelace', { size: 10 })] },
			{ id: 'p1', layout: 'single', slots: [photo('c1')] },
			{ id: 'p2', layout: 'quad', slots: [photo('c2'), photo('c3'), photo('c4'), photo('c5')] },
			{ id: 'p3', layout: 'note', slots: [], texts: [text('Every morning the boats came back before the light did. We waited on the quay with cold hands.', { size: 12 })] },
			{ id: 'p4', layout: 'photo-note', slots: [photo('c6')], texts: [text('The last boat, just after six.')] },
			{ id: 'back', layout: 'minimal', slots: [], texts: [text('Printed at home', { align: 'center', verticalAlign: 'center' })] }
		]
	} as ZineDocument;
}

/** Media "c0"… shows colour i; a map can send one id to another colour. */
function mediaMap(swap: Record<string, number> = {}): ZineMediaMap {
	const map: Record<string, unknown> = {};
	colours.forEach((_, index) => {
		const colour = swap[`c${index}`] ?? index;
		map[`c${index}`] = { width: 120, height: 170, formats: { jpeg: { urls: { '120': `${mediaHost}/c${colour}.jpg` } } } };
	});
	return map as ZineMediaMap;
}

/** Eight full-bleed pages; page i shows colour i. */
function colourZine(): ZineDocument {
	return {
		schemaVersion: 1,
		paper: 'a4',
		margin: 10,
		pageNumbers: false,
		merges: {},
		pages: colours.map((_, index) => ({ id: `p${index}`, layout: 'full', slots: [{ mediaId: `c${index}`, fit: 'cover', x: 0.5, y: 0.5 }] }))
	} as ZineDocument;
}

const root = (page: Page) => page.locator('.zine-book-preview');
const dialog = (page: Page) => page.getByRole('dialog', { name: 'Print zine preview' });
const previous = (page: Page) => dialog(page).getByRole('button', { name: 'Previous' });
const next = (page: Page) => dialog(page).getByRole('button', { name: 'Next' });
const instructions = 'Use the previous and next page buttons to turn pages.';

/** Serves the photos; the flow's compiler names functions inside page.evaluate with a helper the page lacks. */
async function preparePage(flow: Flow): Promise<void> {
	await flow.context.addInitScript({ content: 'window.__name = (target) => target;' });
	await serveMedia(flow.page);
}

async function openDialog(flow: Flow, zine = colourZine(), media = mediaMap()): Promise<void> {
	await preparePage(flow);
	await openComponentPage(flow, 'bookPreview', { width: 1100, height: 820 });
	await flow.page.evaluate(({ zine, media }) => (window as unknown as PreviewWindow).bookPreview.open(zine, media), { zine, media });
	await dialog(flow.page).waitFor();
}

async function waitReady(page: Page, renderer: 'webgl' | '2d'): Promise<void> {
	await page.locator(`.zine-book-preview[data-preview-renderer="${renderer}"]`).waitFor();
}

/** Waits until the preview rests on the spread (no turn running). */
async function waitSpread(page: Page, index: number): Promise<void> {
	await page.locator(`.zine-book-preview[data-preview-spread="${index}"]:not([aria-busy])`).waitFor();
}

/** The fixture colour nearest to the screenshot's pixel at the fraction of the preview's box, or -1 for none near. */
async function colourAt(page: Page, fx: number, fy: number): Promise<number> {
	const box = (await root(page).boundingBox())!;
	const path = join(folder, 'sample.png');
	writeFileSync(path, await page.screenshot({ clip: box }));
	const x = Math.floor(fx * box.width);
	const y = Math.floor(fy * box.height);
	const pixel = execFileSync('vips', ['getpoint', path, String(x), String(y)], { encoding: 'utf8' }).trim().split(/\s+/).map(Number);
	const distances = colours.map((colour) => colour.reduce((sum, value, index) => sum + (value - pixel[index]) ** 2, 0));
	const best = distances.indexOf(Math.min(...distances));
	return distances[best] < 60 ** 2 ? best : -1;
}

/** Colours of the left and right page centres of the spread on screen. */
async function spreadColours(page: Page, lone: 'cover' | 'spread'): Promise<number[]> {
	if (lone === 'cover') return [await colourAt(page, 0.5, 0.5)];
	return [await colourAt(page, 0.35, 0.5), await colourAt(page, 0.65, 0.5)];
}

/** Turns by buttons, keys and pointer gestures; checks labels and the pages shown. */
async function turnEverywhichWay(page: Page, renderer: string): Promise<void> {
	const preview = root(page);
	assert.equal(await preview.getAttribute('role'), 'img');
	assert.equal(await preview.getAttribute('aria-label'), `Front cover. ${instructions}`);
	assert.deepEqual(await spreadColours(page, 'cover'), [0]);
	assert.equal(await previous(page).isDisabled(), true);
	await next(page).hover();
	await page.getByRole('tooltip', { name: 'Next page' }).waitFor();
	await dialog(page).getByText('Front cover', { exact: true }).waitFor();
	await dialog(page).getByText('Click a page, swipe, or use the arrow keys to turn.').waitFor();

	await next(page).click();
	await waitSpread(page, 1);
	assert.equal(await preview.getAttribute('aria-label'), `Pages 2 and 3. ${instructions}`);
	await dialog(page).getByText('Pages 2–3', { exact: true }).waitFor();
	await previous(page).hover();
	await page.getByRole('tooltip', { name: 'Previous page' }).waitFor();
	assert.deepEqual(await spreadColours(page, 'spread'), [1, 2]);
	await shot(page, `zine-preview-${renderer}-spread`);

	await page.keyboard.press('ArrowRight');
	await waitSpread(page, 2);
	assert.deepEqual(await spreadColours(page, 'spread'), [3, 4]);
	await page.keyboard.press('ArrowLeft');
	await waitSpread(page, 1);

	const box = (await preview.boundingBox())!;
	const drag = async (fromX: number, dx: number, dy: number) => {
		await page.mouse.move(box.x + fromX, box.y + box.height / 2);
		await page.mouse.down();
		await page.mouse.move(box.x + fromX + dx / 2, box.y + box.height / 2 + dy / 2);
		await page.mouse.move(box.x + fromX + dx, box.y + box.height / 2 + dy);
		await page.mouse.up();
	};
	// A leftward swipe that starts on the left half still turns forward.
	await drag(box.width * 0.3, -80, 10);
	await waitSpread(page, 2);
	// Mostly vertical and longer than 50 px: scrolling, nothing turns.
	await drag(box.width * 0.7, 30, 45);
	await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
	assert.equal(await preview.getAttribute('data-preview-spread'), '2');
	assert.equal(await preview.getAttribute('aria-busy'), null);
	await drag(box.width * 0.2, 0, 0);
	await waitSpread(page, 1);
	await drag(box.width * 0.8, 0, 0);
	await waitSpread(page, 2);

	await next(page).click();
	await waitSpread(page, 3);
	await next(page).click();
	await waitSpread(page, 4);
	assert.equal(await preview.getAttribute('aria-label'), `Back cover. ${instructions}`);
	assert.deepEqual(await spreadColours(page, 'cover'), [7]);
	assert.equal(await next(page).isDisabled(), true);
	await shot(page, `zine-preview-${renderer}-back`);
	// Only to look at: the turn half-way back.
	// Only to look at: the turn held at 40 % of its time by a clock that stops once it started.
	await page.evaluate(() => {
		const now = performance.now.bind(performance);
		let started: number | undefined;
		performance.now = () => (started === undefined ? (started = now()) : started + 296);
		(window as unknown as { restoreClock: () => void }).restoreClock = () => (performance.now = now);
	});
	await previous(page).click();
	await page.waitForTimeout(200);
	await shot(page, `zine-preview-${renderer}-turning`);
	await page.evaluate(() => (window as unknown as { restoreClock: () => void }).restoreClock());
	await waitSpread(page, 3);
}

/** Makes every canvas refuse a WebGL context, as on a machine without one. */
const noWebgl = `(() => {
	const getContext = HTMLCanvasElement.prototype.getContext;
	HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
		if (String(type).startsWith('webgl') || type === 'experimental-webgl') return null;
		return getContext.call(this, type, ...rest);
	};
})();`;

try {
	await runFlows(
		'zine preview',
		[
			{
				name: 'the 3D book turns by buttons, keys and gestures and shows the right pages',
				async run(flow) {
					await openDialog(flow);
					await waitReady(flow.page, 'webgl');
					await waitSpread(flow.page, 0);
					await shot(flow.page, 'zine-preview-webgl-cover');
					await turnEverywhichWay(flow.page, 'webgl');
				}
			},
			{
				name: 'without WebGL the flat spread turns the same way',
				async run(flow) {
					await flow.context.addInitScript({ content: noWebgl });
					await openDialog(flow);
					await waitReady(flow.page, '2d');
					await waitSpread(flow.page, 0);
					await turnEverywhichWay(flow.page, 'flat');
				}
			},
			{
				name: 'under reduced motion a turn shows the next spread without animating',
				async run(flow) {
					await flow.page.emulateMedia({ reducedMotion: 'reduce' });
					await openDialog(flow);
					await waitReady(flow.page, 'webgl');
					await waitSpread(flow.page, 0);
					const frames = await flow.page.evaluate(async () => {
						let count = 0;
						const original = window.requestAnimationFrame;
						window.requestAnimationFrame = (callback) => {
							count += 1;
							return original(callback);
						};
						[...document.querySelectorAll('button')].find((button) => button.textContent?.trim() === 'Next')!.click();
						await new Promise((resolve) => setTimeout(resolve, 0));
						while (document.querySelector('.zine-book-preview')?.getAttribute('aria-busy')) await new Promise((resolve) => setTimeout(resolve, 10));
						window.requestAnimationFrame = original;
						return count;
					});
					assert.equal(frames, 0);
					await waitSpread(flow.page, 1);
					assert.deepEqual(await spreadColours(flow.page, 'spread'), [1, 2]);
				}
			},
			{
				name: 'a lost WebGL context shows its message',
				async run(flow) {
					await openDialog(flow);
					await waitReady(flow.page, 'webgl');
					await flow.page.evaluate(() => {
						const canvas = document.querySelector('.zine-book-preview canvas') as HTMLCanvasElement;
						(canvas.getContext('webgl2') as WebGL2RenderingContext).getExtension('WEBGL_lose_context')!.loseContext();
					});
					await dialog(flow.page).getByRole('alert').filter({ hasText: 'The 3D preview was interrupted. Close and reopen Preview to continue.' }).waitFor();
					assert.equal(await next(flow.page).isDisabled(), true);
					await shot(flow.page, 'zine-preview-lost-context');
				}
			},
			{
				name: 'a failing replacement shows the original with a notice; new media redraw and clear it; a missing photo fails the start',
				expectedConsoleErrors: ['404 (Not Found)'],
				async run(flow) {
					const media = mediaMap() as Record<string, unknown>;
					media.c1 = { ...(media.c1 as object), screenUrl: `${mediaHost}/expired-link.jpg`, temporaryReplacement: { expiresAt: Date.now() + 3_600_000, original: media.c1 } };
					await openDialog(flow, colourZine(), media as ZineMediaMap);
					await waitReady(flow.page, 'webgl');
					await next(flow.page).click();
					await waitSpread(flow.page, 1);
					await dialog(flow.page).getByRole('status').filter({ hasText: 'A temporary replacement is unavailable. Showing the original photograph.' }).waitFor();
					assert.deepEqual(await spreadColours(flow.page, 'spread'), [1, 2]);
					await shot(flow.page, 'zine-preview-replacement-notice');
					await flow.page.evaluate((media) => (window as unknown as PreviewWindow).bookPreview.setMedia(media), mediaMap({ c1: 5 }));
					for (let attempt = 0; attempt < 100 && (await colourAt(flow.page, 0.35, 0.5)) !== 5; attempt += 1) await flow.page.waitForTimeout(50);
					assert.deepEqual(await spreadColours(flow.page, 'spread'), [5, 2]);
					assert.equal(await dialog(flow.page).getByRole('status').count(), 0);

					await dialog(flow.page).getByRole('button', { name: 'Close' }).click();
					await dialog(flow.page).waitFor({ state: 'detached' });
					const broken = colourZine();
					broken.pages[0].slots = [{ mediaId: 'nowhere', fit: 'cover', x: 0.5, y: 0.5 }];
					await flow.page.evaluate(({ zine, media }) => (window as unknown as PreviewWindow).bookPreview.open(zine, media), { zine: broken, media: mediaMap() });
					await dialog(flow.page).getByRole('alert').filter({ hasText: 'Could not open preview.' }).waitFor();
					assert.equal(await next(flow.page).isDisabled(), true);
				}
			},
			{
				name: 'a zine with texts, margins and page numbers reads in the 3D book',
				async run(flow) {
					await openDialog(flow, lookZine());
					await waitReady(flow.page, 'webgl');
					await shot(flow.page, 'zine-preview-look-cover');
					await next(flow.page).click();
					await waitSpread(flow.page, 1);
					await shot(flow.page, 'zine-preview-look-spread');
					await flow.page.keyboard.press('ArrowRight');
					await waitSpread(flow.page, 2);
					await shot(flow.page, 'zine-preview-look-note');
					assert.equal(await root(flow.page).getAttribute('aria-label'), `Pages 4 and 5. ${instructions}`);
				}
			},
			{
				name: 'destroying the preview during a turn ends the turn quietly',
				async run(flow) {
					await preparePage(flow);
					await openComponentPage(flow, 'bookPreview');
					const outcome = await flow.page.evaluate(
						async ({ zine, media }) => {
							const host = document.createElement('div');
							host.style.cssText = 'width:600px;height:400px';
							document.body.append(host);
							const errors: string[] = [];
							const changes: number[] = [];
							const preview = await (window as unknown as PreviewWindow).bookPreview.createBookPreview(host, zine, media, {
								onError: (error) => errors.push(error.message),
								onChange: (index) => changes.push(index)
							});
							const turning = preview.next();
							while (!host.firstElementChild?.hasAttribute('aria-busy')) await new Promise((resolve) => setTimeout(resolve, 0));
							await new Promise((resolve) => setTimeout(resolve, 100));
							preview.destroy();
							await turning;
							preview.destroy();
							await preview.next();
							const aborted = new AbortController();
							aborted.abort();
							const refused = await (window as unknown as PreviewWindow).bookPreview
								.createBookPreview(host, zine, media, { signal: aborted.signal })
								.then(() => 'created', (error: Error) => error.name);
							return { errors, changes, children: host.childElementCount, refused };
						},
						{ zine: colourZine(), media: mediaMap() }
					);
					assert.deepEqual(outcome, { errors: [], changes: [], children: 0, refused: 'AbortError' });
				}
			}
		],
		{
			browserArgs: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
			componentHarnesses: { bookPreview: join(webRoot, 'tests', 'flows', 'zine', 'book-preview-harness.svelte.ts') }
		}
	);
} finally {
	rmSync(folder, { recursive: true, force: true });
}
