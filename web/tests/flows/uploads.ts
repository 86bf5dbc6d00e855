// Uploads and media in Chromium against the stand-in: real downscaling and thumbnails,
// photos dropped on a board area becoming rows that follow the service's conversion
// reports, where the bytes went with or without the bearer, retries and failures and a
// cancelled row, and the drag and clipboard exchanges of drop areas and media lists.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { Account } from '../../src/lib/api/records';
import { fixtureIds } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { webRoot } from './support/web-build';
import type { UploadsHarnessApi } from './uploads/uploads-harness';
import { shot } from './support/screenshots';

type HarnessWindow = Window & { velmoraUploads: UploadsHarnessApi; testFiles: Record<string, File> };

const boardId = 'board-ada-trip';

async function openUploads({ page, control, standIn, componentPages }: Flow): Promise<void> {
	await page.goto(componentPages.uploads);
	await page.waitForFunction(() => 'velmoraUploads' in window);
	const token = await control.token(fixtureIds.ada);
	const account = standIn.state.collection('account').get(fixtureIds.ada) as unknown as Account;
	await page.evaluate(
		({ token, account, boardId }) => {
			const api = (window as unknown as HarnessWindow).velmoraUploads;
			api.signIn(token, account);
			api.open(boardId);
		},
		{ token, account, boardId }
	);
	await page.getByRole('region', { name: 'Board drop area' }).waitFor();
}

/** Makes PNG files in the page (each name a colour of its own, so the bytes differ). */
async function makePhotos(page: Page, names: string[]): Promise<void> {
	await page.evaluate(async (list) => {
		const holder = window as unknown as HarnessWindow;
		holder.testFiles ??= {};
		for (const [index, name] of list.entries()) {
			const canvas = document.createElement('canvas');
			canvas.width = 800;
			canvas.height = 400;
			const context = canvas.getContext('2d')!;
			context.fillStyle = `hsl(${(index * 97 + name.length * 13) % 360} 60% 55%)`;
			context.fillRect(0, 0, 800, 400);
			context.fillStyle = 'white';
			context.font = '80px sans-serif';
			context.fillText(name, 40, 220);
			const blob = await new Promise<Blob>((resolve) => canvas.toBlob((made) => resolve(made!), 'image/png'));
			holder.testFiles[name] = new File([blob], name, { type: 'image/png' });
		}
	}, names);
}

/** Dispatches a drag event carrying the named test files and extra data on the element. */
async function dispatchDrag(page: Page, selector: string, type: string, names: string[], data: Record<string, string> = {}): Promise<boolean> {
	return page.evaluate(
		({ selector, type, names, data }) => {
			const holder = window as unknown as HarnessWindow;
			const transfer = new DataTransfer();
			for (const name of names) transfer.items.add(holder.testFiles[name]);
			for (const [kind, value] of Object.entries(data)) transfer.setData(kind, value);
			const target = document.querySelector(selector)!;
			return target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
		},
		{ selector, type, names, data }
	);
}

async function dropOnBoard(page: Page, names: string[]): Promise<void> {
	const area = '[aria-label="Board drop area"]';
	await dispatchDrag(page, area, 'dragenter', names);
	await dispatchDrag(page, area, 'dragover', names);
	await dispatchDrag(page, area, 'drop', names);
}

const rows = (page: Page) => page.getByRole('list', { name: 'Uploads' }).getByRole('listitem');
const row = (page: Page, name: string) => page.getByRole('list', { name: 'Uploads' }).getByRole('listitem', { name });

/** Collects every text the upload states show, to see the steps a row passed through. */
async function watchStates(page: Page): Promise<void> {
	await page.evaluate(() => {
		const seen = new Set<string>();
		(window as unknown as { seenStates: Set<string> }).seenStates = seen;
		new MutationObserver(() => {
			for (const status of document.querySelectorAll('.vl-upload-status')) {
				const label = status.querySelector('[aria-label]')?.getAttribute('aria-label') ?? '';
				seen.add(`${label}|${status.textContent?.trim() ?? ''}`);
			}
		}).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
	});
}

const seenStates = (page: Page) => page.evaluate(() => [...(window as unknown as { seenStates: Set<string> }).seenStates]);

await runFlows(
	'uploads and media',
	[
		{
			name: 'real downscaling and thumbnails of a PNG and a short video',
			async run(flow) {
				await openUploads(flow);
				const { page } = flow;
				await makePhotos(page, ['wide.png']);
				const result = await page.evaluate(async () => {
					const api = (window as unknown as HarnessWindow).velmoraUploads;
					const file = (window as unknown as HarnessWindow).testFiles['wide.png'];
					const scaled = await api.downscaleImage(file, 200);
					const photo = await api.thumbnailOf(file);
					const canvas = document.createElement('canvas');
					canvas.width = 64;
					canvas.height = 48;
					const context = canvas.getContext('2d')!;
					const recorder = new MediaRecorder(canvas.captureStream(25), { mimeType: 'video/webm' });
					const chunks: Blob[] = [];
					recorder.ondataavailable = (event) => chunks.push(event.data);
					const stopped = new Promise((resolve) => (recorder.onstop = resolve));
					recorder.start();
					for (let frame = 0; frame < 12; frame += 1) {
						context.fillStyle = `hsl(${frame * 30} 70% 50%)`;
						context.fillRect(0, 0, 64, 48);
						await new Promise((resolve) => setTimeout(resolve, 40));
					}
					recorder.stop();
					await stopped;
					const video = await api.thumbnailOf(new File(chunks, 'clip.webm', { type: 'video/webm' }));
					return {
						scaled: [scaled.blob.type, scaled.width, scaled.height, scaled.previewWidth, scaled.previewHeight],
						photo: [photo?.src.slice(0, 15), photo?.width, photo?.height, Math.abs(photo?.rotation ?? 99) <= 5],
						video: [video?.src.slice(0, 14), video?.width, video?.height]
					};
				});
				assert.deepEqual(result.scaled, ['image/webp', 800, 400, 200, 100]);
				assert.deepEqual(result.photo, ['data:image/webp', 300, 150, true]);
				assert.deepEqual(result.video, ['data:image/png', 64, 48]);
			}
		},
		{
			name: 'three photos dropped on the board become rows through the conversion; the bearer goes only to the API origin',
			async run(flow) {
				await openUploads(flow);
				const { page, control, standIn } = flow;
				await makePhotos(page, ['harbour.png', 'boats.png', 'pier.png', 'lighthouse.png']);
				await watchStates(page);

				const area = '[aria-label="Board drop area"]';
				await dispatchDrag(page, area, 'dragenter', ['harbour.png', 'boats.png', 'pier.png']);
				await page.getByRole('status').filter({ hasText: 'Drop Files' }).filter({ hasText: '3 Photos' }).waitFor();
				await shot(page, 'uploads-drop-area', { fullPage: true });
				await dispatchDrag(page, area, 'drop', ['harbour.png', 'boats.png', 'pier.png']);

				await page.waitForFunction(() => document.querySelectorAll('[aria-label="Uploads"] [aria-label="Upload complete"]').length === 3, null, { timeout: 10_000 });
				const names = await rows(page).evaluateAll((items) => items.map((item) => item.getAttribute('aria-label')));
				assert.deepEqual(names.sort(), ['boats.png', 'harbour.png', 'pier.png']);
				assert.equal(await rows(page).getByText('Queued for conversion...').count(), 0);
				await page.waitForFunction(() => document.querySelectorAll('[aria-label="Uploads"] img[src^="data:image/webp"]').length === 3);
				const states = await seenStates(page);
				assert.ok(states.some((state) => /\|\d+%$/.test(state)), `a conversion percentage was shown: ${states.join(', ')}`);
				assert.ok(states.some((state) => state.startsWith('Upload progress|')), 'a transfer progress circle was shown');

				const placed = (standIn.state.collection('board').get(boardId)!.content as { items: Record<string, { x: number; y: number }> }).items;
				const positions = Object.values(placed).map((item) => [item.x, item.y]).sort((a, b) => a[0] - b[0]);
				assert.deepEqual(positions, [[120, 80], [300, 80], [480, 80]]);
				await page.getByText(/^Storage used: [\d.]+ MB$/).waitFor();

				const storage = await control.requests('storage');
				assert.deepEqual(storage.map((entry) => [entry.method, entry.authorization]), [['PUT', false], ['PUT', false], ['PUT', false]]);

				// A relative target is an API path: the bytes go there with the bearer.
				await fetch(`${standIn.apiOrigin}/__standin/uploads`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ relativeTargets: true }) });
				await dropOnBoard(page, ['lighthouse.png']);
				await row(page, 'lighthouse.png').getByRole('img', { name: 'Upload complete' }).waitFor({ timeout: 10_000 });
				const bytes = (await control.requests('api')).filter((entry) => entry.method === 'PUT');
				assert.deepEqual(bytes.map((entry) => [entry.path.replace(/[^/]+\/bytes$/, '{id}/bytes'), entry.authorization]), [['/api/upload/{id}/bytes', true]]);

				// The same bytes again pass fast, with the media made before.
				await dropOnBoard(page, ['harbour.png']);
				await page.waitForFunction(() => document.querySelectorAll('[aria-label="Uploads"] [aria-label="Upload complete"]').length === 5, null, { timeout: 10_000 });
				const uploads = [...standIn.state.collection('upload').values()].filter((upload) => upload.filename === 'harbour.png');
				assert.deepEqual(uploads.map((upload) => upload.fastPass), [false, true]);
				assert.equal(uploads[0].mediaId, uploads[1].mediaId);
				await shot(page, 'uploads-rows', { fullPage: true });
			}
		},
		{
			name: 'a 503 twice then success, a 400 reported once, a row cancelled in flight',
			expectedConsoleErrors: ['503', '400'],
			async run(flow) {
				await openUploads(flow);
				const { page, control } = flow;
				await makePhotos(page, ['retry.png', 'refused.png', 'slow.png']);

				await control.failNext({ origin: 'storage', method: 'PUT', pathPattern: '^/uploads/', status: 503, times: 2 });
				await dropOnBoard(page, ['retry.png']);
				await row(page, 'retry.png').getByRole('img', { name: 'Upload complete' }).waitFor({ timeout: 10_000 });
				assert.equal((await control.requests('storage')).length, 3);
				assert.equal(await page.getByText('Injected failure 503').count(), 0, 'retried quietly');

				await control.clearRequests();
				await control.failNext({ origin: 'storage', method: 'PUT', pathPattern: '^/uploads/', status: 400, body: { error: { message: 'The storage refused this file' } } });
				await dropOnBoard(page, ['refused.png']);
				await row(page, 'refused.png').getByRole('img', { name: 'Upload failed' }).waitFor({ timeout: 10_000 });
				await page.getByText('The storage refused this file').first().waitFor();
				assert.equal(await page.getByText('The storage refused this file').count(), 1, 'one toast, no retries');
				assert.equal((await control.requests('storage')).length, 1);

				await control.clearRequests();
				await control.failNext({ origin: 'storage', method: 'PUT', pathPattern: '^/uploads/', delayMs: 4000 });
				await dropOnBoard(page, ['slow.png']);
				await row(page, 'slow.png').waitFor();
				await row(page, 'slow.png').getByRole('button', { name: 'Remove upload' }).click();
				await row(page, 'slow.png').waitFor({ state: 'detached' });
				await page.waitForTimeout(4500);
				const api = await control.requests('api');
				assert.equal(api.filter((entry) => entry.path === '/api/upload/process').length, 0, 'the cancelled upload was never processed');
				assert.equal(await page.getByText(/abort/i).count(), 0, 'a cancelled row is no failure');
			}
		},
		{
			name: 'drop areas, an in-app drag passing through, rearranging a list, and copy and paste of media',
			async run(flow) {
				await openUploads(flow);
				const { page, control } = flow;
				await makePhotos(page, ['one.png', 'two.png', 'three.png']);

				const cover = '[aria-label="Cover drop area"]';
				await dispatchDrag(page, cover, 'dragenter', ['one.png', 'two.png', 'three.png']);
				await page.getByText('You can only upload one file at a time.').waitFor();
				await shot(page, 'uploads-cover-warning', { fullPage: true });
				await dispatchDrag(page, cover, 'drop', ['one.png', 'two.png', 'three.png']);
				await page.getByText('You can only upload one file at a time.').waitFor({ state: 'detached' });

				const passed = await dispatchDrag(page, cover, 'dragover', [], { 'application/x-media-asset': 'media-from-a-tile' });
				assert.equal(passed, false, 'the element below took the drag');
				await dispatchDrag(page, cover, 'drop', [], { 'application/x-media-asset': 'media-from-a-tile' });
				const log = await page.evaluate(() => (window as unknown as HarnessWindow).velmoraUploads.log);
				assert.deepEqual(log.coverDrops, [['one.png', 'two.png', 'three.png']]);
				assert.deepEqual(log.passedThrough, ['media-from-a-tile']);

				const formats = (id: string) => ({
					jpeg: { widths: [640, 1280], urls: { '640': `${flow.standIn.apiOrigin}/api/media/${id}/rendition/640.jpeg`, '1280': `${flow.standIn.apiOrigin}/api/media/${id}/rendition/1280.jpeg` } }
				});
				const ids = ['media-north', 'media-south', 'media-east'];
				await control.seed({
					media: ids.map((id) => ({ id, uid: fixtureIds.ada, type: 'image', filename: `${id}.jpg`, formats: formats(id), meta: { width: 1600, height: 1067 }, expiresAt: null }))
				});
				await page.evaluate((list) => (window as unknown as HarnessWindow).velmoraUploads.loadMedia(list), ids);
				const panelA = page.getByRole('list', { name: 'Panel A' });
				await panelA.getByRole('img', { name: 'media-east.jpg' }).waitFor();

				await panelA.getByRole('img', { name: 'media-north.jpg' }).dragTo(panelA.getByRole('img', { name: 'media-east.jpg' }));
				await page.waitForFunction(() => (window as unknown as HarnessWindow).velmoraUploads.log.rearranged.length > 0);
				const order = await panelA.getByRole('img').evaluateAll((images) => images.map((image) => image.getAttribute('alt')));
				assert.deepEqual(order, ['media-south.jpg', 'media-east.jpg', 'media-north.jpg']);

				await page.evaluate(() => (window as unknown as HarnessWindow).velmoraUploads.focusPanel('A'));
				await panelA.getByRole('img', { name: 'media-south.jpg' }).click();
				const copied = await page.evaluate(() => {
					const data = new DataTransfer();
					document.body.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true }));
					return data.getData('text/plain');
				});
				assert.deepEqual(JSON.parse(copied), { format: 'velmora/media', mediaIds: ['media-south'] });
				await page.getByText('Copied 1 item.').waitFor();

				await page.evaluate(() => (window as unknown as HarnessWindow).velmoraUploads.focusPanel('B'));
				const pasteInto = (selector: string) =>
					page.evaluate(
						({ selector, text }) => {
							const target = document.querySelector(selector) as HTMLElement;
							if (target === document.body) (document.activeElement as HTMLElement | null)?.blur();
							else target.focus();
							const data = new DataTransfer();
							data.setData('text/plain', text);
							return target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
						},
						{ selector, text: copied }
					);
				assert.equal(await pasteInto('textarea[aria-label="Caption"]'), true, 'a caption keeps pasted text as text');
				assert.equal(await pasteInto('body'), false);
				await page.getByRole('list', { name: 'Panel B' }).getByRole('img', { name: 'media-south.jpg' }).waitFor();
				await shot(page, 'uploads-media-panels', { fullPage: true });
			}
		}
	],
	{ componentHarnesses: { uploads: join(webRoot, 'tests', 'flows', 'uploads', 'uploads-harness.ts') } }
);
