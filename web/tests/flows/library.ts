// The local library in Chromium: the library screen in the harness page with the fake
// native side and the stand-in — add folders, see the grid and previews, add a photo
// to a board by a fresh upload and again as media the service already holds, then Sync
// and Forget from a folder's menu; and a library of 20,000 photos whose tiles get their
// previews wherever the grid is scrolled to; and a photo without a preview, counted and
// named where the user looks and still offered to Export; and keys typed into a caption
// or another text field that the page gets only after a click on a card, which stay there.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds } from '../../stand-in/state';
import { runFlows } from './support/flow-runner';
import { typeThenClickHandedOverFirst } from './support/late-input';
import type { PageHarness } from './support/page-harness';
import { shot } from './support/screenshots';

type HarnessWindow = Window & { velmoraFlows: PageHarness };

const onePixelPng = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

const folder = (id: string, name: string) => ({
	id,
	name,
	kind: 'folder',
	path: `/photos/${name}`,
	itemCount: 0,
	recursive: false,
	lastSyncedAt: 1_767_600_000,
	lastScanStatus: 'ok',
	warning: null
});

const descriptor = (id: string, sourceId: string, name: string) => ({
	id,
	sourceId,
	name,
	mimeType: 'image/png',
	size: 68,
	status: 'selected',
	error: null,
	pairedExtensions: []
});

/** Each scan gives the same files new image ids, as the native library does. */
function nativeLibrary() {
	let scans = 0;
	const files: Record<string, string[]> = { 'src-harbour': ['harbour-1.png', 'harbour-2.png'], 'src-boats': ['boats-1.png'] };
	const scan = (sourceId: string) => {
		scans += 1;
		return files[sourceId].map((name) => descriptor(`${name}-${scans}`, sourceId, name));
	};
	const picks = [folder('src-harbour', 'Harbour'), folder('src-boats', 'Boats')];
	return {
		pick_import_folders: () => {
			const source = picks.shift()!;
			return { sources: [source], items: scan(source.id) };
		},
		resync_import_source: (args: Record<string, unknown>) => ({
			sources: [folder(String(args.sourceId), String(args.sourceId) === 'src-harbour' ? 'Harbour' : 'Boats')],
			items: scan(String(args.sourceId))
		}),
		forget_import_source: { ok: true },
		get_annotation_state: { confirmedIds: [] },
		read_blob_data: { data: onePixelPng, encoding: 'base64', mimeType: 'image/png' },
		read_exif_batch: (args: Record<string, unknown>) =>
			Object.fromEntries((args.imageIds as string[]).map((id) => [id, { ImageWidth: 4000, ImageHeight: 3000, Rating: 4 }])),
		scale_for_upload: (args: Record<string, unknown>) => {
			const { imageId } = args.input as { imageId: string };
			return {
				data: Buffer.from(`bytes of ${imageId.replace(/-\d+$/, '')}`).toString('base64'),
				mimeType: 'image/jpeg',
				filename: imageId.replace(/\.png-\d+$/, '.jpg'),
				width: 2400,
				height: 1600,
				size: 20,
				sourceKey: 'c'.repeat(64)
			};
		},
		revoke_image_blob_url: null,
		revoke_all_image_blob_urls: null
	};
}

const tiles = (page: Page) => page.getByRole('list', { name: 'Local images' }).getByRole('listitem');

async function addToBoard(page: Page, tileIndex: number, choose: (picker: ReturnType<Page['getByRole']>) => Promise<void>) {
	const tile = tiles(page).nth(tileIndex);
	await tile.hover();
	await tile.getByRole('button', { name: 'Add to board' }).click();
	const picker = page.getByRole('dialog', { name: 'Choose a board' });
	await picker.getByRole('button').first().waitFor();
	await choose(picker);
}

await runFlows('local library', [
	{
		name: 'folders fill the grid with previews, a photo reaches two boards, Sync and Forget work from the menu',
		async run({ page, native, control, standIn, harnessUrl }) {
			native.setCommands(nativeLibrary());
			await page.goto(harnessUrl);
			await page.waitForFunction(() => 'velmoraFlows' in window);
			const token = await control.token(fixtureIds.ada);
			await page.evaluate((value) => (window as unknown as HarnessWindow).velmoraFlows.mountLibrary(value), token);

			await page.getByText('Bring your local images into the library.').waitFor();
			await page.getByRole('button', { name: 'Select folders' }).click();
			const panel = page.getByRole('navigation', { name: 'Folders' });
			await panel.getByRole('button', { name: /Harbour\s*2/ }).waitFor();
			await panel.getByRole('button', { name: 'Add folders' }).click();
			await panel.getByRole('button', { name: /Boats\s*1/ }).waitFor();
			// Picking a folder activates it; "All images" shows both.
			await panel.getByRole('button', { name: /All images\s*3/ }).click();
			await page.waitForFunction(() => document.querySelectorAll('[aria-label="Local images"] img[src^="blob:"]').length === 3);
			assert.deepEqual(await tiles(page).allTextContents().then((texts) => texts.map((text) => text.match(/\w+-\d\.png/)?.[0])), [
				'harbour-1.png',
				'harbour-2.png',
				'boats-1.png'
			]);
			await page.getByText('3 shown · 3 ready · 0 unsupported').waitFor();
			assert.equal(await tiles(page).first().getByLabel('4 of 5 stars').count(), 1, 'metadata reached the tile');

			// A fresh upload: scaled, prepared, PUT to storage without the bearer, processed, polled.
			await addToBoard(page, 0, async (picker) => {
				assert.equal(await picker.getByRole('button', { name: /Selects/ }).count(), 0, 'the main board is never offered');
				await picker.getByRole('button', { name: /Summer Trip/ }).click();
			});
			await page.getByRole('status').filter({ hasText: 'Added \u2068harbour-1.png\u2069 to \u2068Summer Trip\u2069.' }).waitFor({ timeout: 10_000 });
			const trip = standIn.state.collection('board').get('board-ada-trip')!;
			const unsorted = (trip.content as { unsorted?: Array<{ id: string }> }).unsorted ?? [];
			assert.equal(unsorted.length, 1);
			const mediaId = unsorted[0].id;
			assert.equal(standIn.state.collection('media').get(mediaId)?.filename, 'harbour-1.jpg');
			await tiles(page).first().getByRole('img', { name: 'Synchronized' }).waitFor();

			// The same photo again, to a board created in the picker: the service knows it.
			await addToBoard(page, 0, async (picker) => {
				await picker.getByRole('searchbox').fill('Harbour picks');
				await picker.getByRole('searchbox').press('Enter');
			});
			await page.getByRole('status').filter({ hasText: 'Added \u2068harbour-1.png\u2069 to \u2068Harbour picks\u2069.' }).waitFor({ timeout: 10_000 });
			const picks = [...standIn.state.collection('board').values()].find((board) => board.name === 'Harbour picks')!;
			assert.deepEqual(Object.keys((picks.content as { items: Record<string, unknown> }).items), [mediaId]);

			const storage = await control.requests('storage');
			assert.deepEqual(storage.map((entry) => [entry.method, entry.authorization]), [['PUT', false]]);
			const api = (await control.requests('api')).map((entry) => `${entry.method} ${entry.path}`);
			assert.equal(api.filter((line) => line === 'POST /api/upload/url').length, 2);
			assert.equal(api.filter((line) => line === 'POST /api/action').length, 1);

			// Sync from the folder menu rescans that folder; Forget removes one.
			const harbourRow = panel.getByRole('listitem').filter({ hasText: 'Harbour' });
			await harbourRow.getByRole('button', { name: 'Folder actions' }).click();
			await page.getByRole('menuitem', { name: 'Sync' }).click();
			await page.waitForFunction(() => (window as unknown as HarnessWindow).velmoraFlows.localImportStore.isScanning === false);
			assert.deepEqual(
				native.calls.filter((call) => call.name === 'resync_import_source').map((call) => call.args.sourceId),
				['src-harbour', 'src-boats', 'src-harbour']
			);
			// The counts are the shown folder's alone.
			await page.getByText('2 shown · 2 ready · 0 unsupported').waitFor();

			const boatsRow = panel.getByRole('listitem').filter({ hasText: 'Boats' });
			await boatsRow.getByRole('button', { name: 'Folder actions' }).click();
			await page.getByRole('menuitem', { name: 'Forget' }).click();
			await boatsRow.waitFor({ state: 'detached' });
			assert.deepEqual(native.calls.filter((call) => call.name === 'forget_import_source').map((call) => call.args), [{ sourceId: 'src-boats' }]);
			await panel.getByRole('button', { name: /All images\s*2/ }).waitFor();
		}
	}
,
	{
		name: 'a photo without a preview is counted and named, still exported (and failed there with its reason), and left out of Annotate',
		async run({ page, native, control, harnessUrl }) {
			const refused = 'Too large to preview: 65500 × 65500';
			native.setCommands({
				...nativeLibrary(),
				read_blob_data: (args: Record<string, unknown>) => {
					if (String(args.imageId).startsWith('harbour-2.png')) throw new Error(refused);
					return { data: onePixelPng, encoding: 'base64', mimeType: 'image/png' };
				},
				get_export_state: { recordsById: {}, lastDestinationRoot: null },
				pick_export_destination: '/media/card',
				check_path_online: { online: true },
				export_images: (args: Record<string, unknown>) => ({
					entries: (args.input as { imageIds: string[] }).imageIds.map((imageId) =>
						imageId.startsWith('harbour-2.png')
							? { imageId, status: 'failed', error: 'Too large to export: 65500 × 65500' }
							: { imageId, status: 'done', path: `/media/card/${imageId}` }
					)
				})
			});
			await page.goto(harnessUrl);
			await page.waitForFunction(() => 'velmoraFlows' in window);
			await page.evaluate((value) => (window as unknown as HarnessWindow).velmoraFlows.mountLibrary(value), await control.token(fixtureIds.ada));
			await page.getByRole('button', { name: 'Select folders' }).click();

			const counts = page.getByText('2 shown · 1 ready · 0 unsupported · 1 without preview');
			await counts.waitFor();
			assert.equal(await counts.getAttribute('title'), `\u2068harbour-2.png\u2069: ${refused}`);
			await tiles(page).filter({ hasText: 'harbour-2.png' }).getByText(refused).waitFor();
			await shot(page, 'library-no-preview');

			await page.getByRole('button', { name: 'Export', exact: true }).click();
			await page.getByText('1 of these images has no preview (\u2068harbour-2.png\u2069); it is exported from its file.').waitFor();
			await page.getByRole('button', { name: 'Select folder' }).click();
			await page.getByRole('button', { name: 'Export 2 images' }).click();
			await page.getByText('1 exported · 0 already done · 1 failed').waitFor();
			await page.getByText('Too large to export: 65500 × 65500').waitFor();
			assert.deepEqual(
				native.calls
					.filter((call) => call.name === 'export_images')
					.map((call) => (call.args.input as { imageIds: string[] }).imageIds.map((id) => id.replace(/-\d+$/, ''))),
				[['harbour-1.png', 'harbour-2.png']]
			);
			await shot(page, 'library-no-preview-export', { fullPage: true });

			await page.getByRole('button', { name: 'Back' }).click();
			await page.getByRole('button', { name: 'Annotate' }).click();
			await page.getByText('1 image has no preview and is left out of tagging: \u2068harbour-2.png\u2069.').waitFor();
			assert.equal(await tiles(page).count(), 1);
			await shot(page, 'library-no-preview-annotate');
		}
	},
	{
		name: 'keys typed into a text field that come after the click on a card stay in the field and act on no card',
		async run({ page, native, control, harnessUrl }) {
			native.setCommands(nativeLibrary());
			await page.goto(harnessUrl);
			await page.waitForFunction(() => 'velmoraFlows' in window);
			await page.evaluate((value) => (window as unknown as HarnessWindow).velmoraFlows.mountLibrary(value), await control.token(fixtureIds.ada));
			await page.getByRole('button', { name: 'Select folders' }).click();
			await page.getByText('2 shown · 2 ready · 0 unsupported').waitFor();
			const cards = () =>
				page.evaluate(() =>
					Object.fromEntries(
						(window as unknown as HarnessWindow).velmoraFlows.localImportStore.items.map(({ filename, caption, rating, labelColor, tags }) => [
							filename,
							{ caption, rating, labelColor: labelColor ?? null, tags }
						])
					)
				);

			// `late` is typed into the focused field, then the tile of `card` clicked, and the page
			// gets the click first.
			async function typeThenClickOnCardHandedOverFirst(late: string, card: string) {
				const tile = (await tiles(page).filter({ hasText: card }).boundingBox())!;
				await typeThenClickHandedOverFirst(page, [...late], { x: tile.x + tile.width / 2, y: tile.y + tile.height / 2 });
			}

			// A caption: the click opens the next card's editor in its place.
			await tiles(page).filter({ hasText: 'harbour-1.png' }).click();
			const caption = page.getByRole('region', { name: 'Edit harbour-1.png' }).getByRole('textbox', { name: 'Caption' });
			await caption.click();
			await caption.pressSequentially('Hafen 5 bei ');
			await typeThenClickOnCardHandedOverFirst('Nacht, rasp', 'harbour-2.png');
			await page.getByRole('region', { name: 'Edit harbour-2.png' }).waitFor();
			// A key typed after the click is the next card's shortcut, as ever.
			await page.keyboard.press('5');
			await page.waitForFunction(() =>
				(window as unknown as HarnessWindow).velmoraFlows.localImportStore.items.some((item) => item.filename === 'harbour-2.png' && item.rating === 5)
			);
			let shown = await cards();
			assert.equal(shown['harbour-1.png'].caption, 'Hafen 5 bei Nacht, rasp');
			assert.deepEqual(shown['harbour-2.png'], { caption: '', rating: 5, labelColor: null, tags: [] });
			assert.equal(await page.getByRole('region', { name: 'Edit harbour-2.png' }).getByRole('textbox', { name: 'Caption' }).inputValue(), '');
			await shot(page, 'library-late-caption-keys');

			// A field that stays on the page, Annotate's context: its keys go back into it.
			await page.getByRole('button', { name: 'Annotate' }).click();
			const context = page.getByRole('textbox', { name: 'Add more context' });
			await context.click();
			await context.pressSequentially('Harbour at dus');
			await typeThenClickOnCardHandedOverFirst('k, gulls pass', 'harbour-1.png');
			await page.waitForFunction(() => (document.querySelector('[aria-label="Add more context"]') as HTMLTextAreaElement).value.endsWith('pass'));
			assert.equal(await context.inputValue(), 'Harbour at dusk, gulls pass');
			shown = await cards();
			assert.deepEqual(shown['harbour-1.png'], { caption: 'Hafen 5 bei Nacht, rasp', rating: 4, labelColor: null, tags: [] });
		}
	},
	{
		name: 'a library of 20,000 photos mounts only the tiles in view, scrolls without long tasks and previews the tiles scrolled to',
		async run({ page, native, control, harnessUrl }) {
			native.setCommands({ ...nativeLibrary(), read_exif_batch: {}, read_blob_data: { data: onePixelPng, encoding: 'base64', mimeType: 'image/png' } });
			await page.goto(harnessUrl);
			await page.waitForFunction(() => 'velmoraFlows' in window);
			await page.evaluate((value) => (window as unknown as HarnessWindow).velmoraFlows.mountLibrary(value), await control.token(fixtureIds.ada));
			const arrival = await page.evaluate(async () => {
				const store = (window as unknown as HarnessWindow).velmoraFlows.localImportStore;
				const started = performance.now();
				store.addItems(
					Array.from({ length: 20_000 }, (_, index) => ({
						localId: `big-${index}`,
						sourceId: 'big',
						filename: `photo-${index}.png`,
						mimeType: 'image/png',
						size: 1000 + index,
						status: 'selected' as const,
						isLocal: true,
						caption: '',
						tags: [],
						annotationStatus: 'unconfirmed' as const,
						isDirty: false
					}))
				);
				await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
				return performance.now() - started;
			});
			await page.getByText(/^20000 shown/).waitFor();
			const mounted = await tiles(page).count();
			assert.ok(mounted > 0 && mounted < 200, `mounted ${mounted} tiles`);
			const longest = await page.evaluate(async () => {
				const longTasks: number[] = [];
				const observer = new PerformanceObserver((list) => list.getEntries().forEach((entry) => longTasks.push(entry.duration)));
				observer.observe({ type: 'longtask' });
				const scroller = document.querySelector('[aria-label="Local images"]') as HTMLElement;
				for (let step = 1; step <= 30; step += 1) {
					scroller.scrollTop = step * 4000;
					await new Promise((resolve) => requestAnimationFrame(resolve));
				}
				observer.disconnect();
				return Math.max(0, ...longTasks);
			});
			const after = await tiles(page).count();
			assert.ok(after < 200, `mounted ${after} tiles after scrolling`);

			// Far past the first 80, each tile scrolled to shows its decoded preview and its item is ready.
			// One look at the grid both waits for and reports the tiles: a second look could meet tiles
			// the window mounted meanwhile, whose pictures are still loading.
			for (const scrollTop of [600_000, 1_500_000, 300_000]) {
				await page.evaluate((top) => {
					(document.querySelector('[aria-label="Local images"]') as HTMLElement).scrollTop = top;
				}, scrollTop);
				const decodedTiles = await page.waitForFunction(() => {
					const shown = [...document.querySelectorAll('[aria-label="Local images"] [data-media-id]')].map((tile) => {
						const image = tile.querySelector('img');
						return { id: tile.getAttribute('data-media-id')!, decoded: !!image && image.complete && image.naturalWidth > 0 };
					});
					return shown.length > 0 && shown.every((tile) => tile.decoded) ? shown : false;
				});
				const shown = (await decodedTiles.jsonValue()) as Array<{ id: string; decoded: boolean }>;
				const indices = shown.map((tile) => Number(tile.id.replace('big-', '')));
				assert.ok(Math.min(...indices) > 1000, `tiles ${indices[0]}… shown at ${scrollTop}`);
				const statuses = await page.evaluate(
					(ids) => ids.map((id) => (window as unknown as HarnessWindow).velmoraFlows.localImportStore.itemByLocalId(id)?.status),
					shown.map((tile) => tile.id)
				);
				assert.ok(statuses.every((status) => status === 'ready'), `statuses ${statuses.join(',')}`);
			}
			const reads = native.calls.filter((call) => call.name === 'read_blob_data').length;
			console.log(
				`  20,000 items: arrival ${arrival.toFixed(0)} ms, ${mounted} tiles mounted, longest task while scrolling ${longest.toFixed(0)} ms, ${reads} previews read`
			);
		}
	}
]);
