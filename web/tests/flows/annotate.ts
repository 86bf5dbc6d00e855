// Annotating and exporting local photos in Chromium: the library screen in the harness
// page with the fake native side and the stand-in — Generate Tags with real contact
// sheets (the stand-in checks their size), an edit made while the batch runs kept,
// approval written through the fake "write_exif", undo and reopen, a failed style save;
// then the export view to a folder with progress events, and to a planning board (fresh,
// then reused).

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds } from '../../stand-in/state';
import { runFlows } from './support/flow-runner';
import type { PageHarness } from './support/page-harness';
import { shot } from './support/screenshots';

type HarnessWindow = Window & { velmoraFlows: PageHarness };

const onePixelPng = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
const harbour = { id: 'src-harbour', name: 'Harbour', kind: 'folder', path: '/photos/Harbour', itemCount: 0, recursive: false, lastScanStatus: 'ok' };
const files = ['harbour-boats.png', 'harbour-light.png', 'market-day.png'];

function nativeLibrary() {
	return {
		pick_import_folders: { sources: [harbour], items: files.map((name) => ({ id: name, sourceId: 'src-harbour', name, mimeType: 'image/png', size: 68, status: 'selected' })) },
		resync_import_source: { sources: [harbour], items: files.map((name) => ({ id: name, sourceId: 'src-harbour', name, mimeType: 'image/png', size: 68, status: 'selected' })) },
		get_annotation_state: { confirmedIds: [] },
		read_blob_data: { data: onePixelPng, encoding: 'base64', mimeType: 'image/png' },
		read_exif_batch: (args: Record<string, unknown>) =>
			Object.fromEntries((args.imageIds as string[]).map((id) => [id, { ImageWidth: 4000, ImageHeight: 3000, DateTimeOriginal: '2024:07:14 10:00:00' }])),
		write_exif: { ok: true },
		set_annotation_confirmed: { ok: true },
		get_export_state: { recordsById: {}, lastDestinationRoot: null },
		check_path_online: { online: true },
		pick_export_destination: '/Volumes/Card',
		record_platform_export: { ok: true },
		scale_for_upload: (args: Record<string, unknown>) => {
			const { imageId } = args.input as { imageId: string };
			return {
				data: Buffer.from(`bytes of ${imageId}`).toString('base64'),
				mimeType: 'image/jpeg',
				filename: imageId.replace(/\.png$/, '.jpg'),
				width: 2532,
				height: 1688,
				size: 20,
				sourceKey: imageId.padEnd(64, 'k')
			};
		},
		revoke_image_blob_url: null,
		revoke_all_image_blob_urls: null
	};
}

const tiles = (page: Page) => page.getByRole('list', { name: 'Local images' }).getByRole('listitem');
const tile = (page: Page, name: string) => tiles(page).filter({ hasText: name });

async function mount(page: Page, harnessUrl: string, token: string) {
	await page.goto(harnessUrl);
	await page.waitForFunction(() => 'velmoraFlows' in window);
	await page.evaluate((value) => {
		const harness = (window as unknown as HarnessWindow).velmoraFlows;
		harness.signIn(value);
		harness.mountLibrary(value);
	}, token);
	await page.getByRole('button', { name: 'Select folders' }).click();
	await page.waitForFunction(() => document.querySelectorAll('[aria-label="Local images"] img[src^="blob:"]').length === 3);
}

await runFlows('annotate and export', [
	{
		name: 'Generate Tags sends real sheets, an edit during the run is kept, approve, undo, reopen, style save fails',
		// The refused style save.
		expectedConsoleErrors: ['status of 500'],
		async run({ page, native, control, standIn, harnessUrl }) {
			native.setCommands(nativeLibrary());
			await page.setViewportSize({ width: 1280, height: 800 });
			await mount(page, harnessUrl, await control.token(fixtureIds.ada));
			await page.getByRole('button', { name: 'Annotate' }).click();
			await page.getByRole('region', { name: 'Context' }).getByRole('textbox', { name: 'Add more context' }).fill('Summer at the old harbour');
			await page.getByRole('region', { name: 'Context' }).getByRole('textbox', { name: 'Add more context' }).press('Enter');

			await control.failNext({ origin: 'api', pathPattern: '^/api/annotation/annotate-grid', delayMs: 1500 });
			await page.getByRole('button', { name: 'Generate Tags' }).click();
			await page.getByText('Batch 1 of 1 · 3 active').waitFor();
			await tile(page, 'market-day.png').click();
			await page.getByRole('textbox', { name: 'Caption' }).fill('My own market caption');
			await page.getByRole('status').filter({ hasText: 'Duduza finished for 3 images.' }).waitFor({ timeout: 10_000 });

			await tile(page, 'harbour-boats.png').getByText('Stand-in caption 1: harbour-boats — Summer at the old harbour').waitFor();
			await tile(page, 'market-day.png').getByText('My own market caption').waitFor();
			// The captions above came from the stand-in, which refuses a sheet of the wrong size.
			const sent = (await control.requests('api')).filter((entry) => entry.path === '/api/annotation/annotate-grid');
			assert.equal(sent.length, 1);
			await shot(page, 'annotate-tools', { fullPage: true });

			// Rate with the key, then approve: the fake records what is written.
			// Keys act outside text fields: leave the caption box first.
			await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
			await tile(page, 'harbour-boats.png').hover();
			await page.keyboard.press('5');
			await tile(page, 'harbour-boats.png').getByLabel('5 of 5 stars').waitFor();
			await tile(page, 'harbour-boats.png').getByRole('button', { name: 'Approve captions and tags' }).click();
			await page.getByText('Wrote metadata for \u2068harbour-boats.png\u2069').waitFor();
			const write = native.calls.find((call) => call.name === 'write_exif')!;
			assert.deepEqual(write.args.input, {
				imageId: 'harbour-boats.png',
				language: 'en',
				caption: 'Stand-in caption 1: harbour-boats — Summer at the old harbour',
				keywords: ['harbour', 'boats', 'stand-in'],
				credit: 'Stand-in Credit',
				rating: 5
			});
			assert.deepEqual(native.calls.filter((call) => call.name === 'set_annotation_confirmed').map((call) => call.args), [{ imageId: 'harbour-boats.png', confirmed: true }]);

			// Undo with the key brings it back to review; approve again and reopen with the button.
			await page.locator('body').click({ position: { x: 5, y: 5 } });
			await page.keyboard.press('Control+z');
			await page.getByText('Returned \u2068harbour-boats.png\u2069 to review. Local EXIF was not reverted.').waitFor();
			await tile(page, 'harbour-boats.png').getByRole('button', { name: 'Approve captions and tags' }).click();
			await page.getByRole('checkbox', { name: 'Hide confirmed' }).waitFor({ state: 'detached' });
			await page.getByRole('button', { name: 'Annotation settings' }).click();
			await page.getByRole('checkbox', { name: 'Hide confirmed' }).uncheck();
			await tile(page, 'harbour-boats.png').getByRole('button', { name: 'Approved — click to reopen' }).click();
			await tile(page, 'harbour-boats.png').getByRole('button', { name: 'Approve captions and tags' }).waitFor();
			assert.deepEqual(
				native.calls.filter((call) => call.name === 'set_annotation_confirmed').map((call) => call.args.confirmed),
				[true, false, true, false]
			);

			// A write that shortened values for the file's IPTC tags says so.
			native.setCommands({
				write_exif: {
					ok: true,
					writtenFields: ['caption', 'keywords', 'language'],
					backupCreated: false,
					truncated: [{ field: 'caption', tag: 'IPTC:Caption-Abstract', maxBytes: 2000 }]
				}
			});
			await tile(page, 'market-day.png').getByRole('button', { name: 'Approve captions and tags' }).click();
			await page.getByText("Wrote metadata for \u2068market-day.png\u2069, but shortened the caption to fit the file's IPTC fields.").waitFor();
			// The toast flies in; its picture is taken once it has landed.
			await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
			await shot(page, 'annotate-shortened');

			// A refused style save puts the old style back.
			await control.failNext({ origin: 'api', method: 'POST', pathPattern: '^/api/annotation/annotation-settings', status: 500 });
			await page.getByRole('group', { name: 'Caption style' }).getByRole('button', { name: 'Story' }).click();
			await page.getByText('Could not save the caption style.').waitFor();
			assert.equal(await page.getByRole('group', { name: 'Caption style' }).getByRole('button', { name: 'Simple' }).getAttribute('aria-pressed'), 'true');
			await shot(page, 'annotate-settings', { fullPage: true });
			await page.getByRole('button', { name: 'Compare styles' }).click();
			const layer = page.getByRole('dialog', { name: 'Annotation style' });
			await layer.getByText('Describe the scene, then add one sentence of context from the notes.').waitFor();
			await page.getByRole('button', { name: 'All Tags' }).click();
			await shot(page, 'annotate-style-layer', { fullPage: true });
			await layer.getByRole('button', { name: 'Close' }).click();
			await layer.waitFor({ state: 'detached' });
			void standIn;
		}
	},
	{
		name: 'the export view writes to a folder with progress events, then sends to a planning board fresh and reused',
		async run({ page, native, control, standIn, harnessUrl }) {
			const library = nativeLibrary();
			native.setCommands({
				...library,
				read_exif_batch: (args: Record<string, unknown>) =>
					Object.fromEntries((args.imageIds as string[]).map((id) => [id, { Rating: id.startsWith('harbour') ? 5 : 2, DateTimeOriginal: '2024:07:14 10:00:00' }])),
				export_images: async (args: Record<string, unknown>) => {
					const input = args.input as { imageIds: string[] };
					const entries = [];
					for (const [index, imageId] of input.imageIds.entries()) {
						await native.emit(page, 'export-progress', { imageId, index, total: input.imageIds.length, status: 'started' });
						await native.emit(page, 'export-progress', { imageId, index, total: input.imageIds.length, status: 'done', path: `/x/${imageId}` });
						entries.push({ imageId, status: 'done' });
					}
					return { entries };
				}
			});
			await page.setViewportSize({ width: 1280, height: 800 });
			await mount(page, harnessUrl, await control.token(fixtureIds.ada));
			await page.waitForFunction(() => (window as unknown as HarnessWindow).velmoraFlows.localImportStore.items.every((item) => item.rating));
			await page.getByRole('button', { name: 'Export', exact: true }).click();
			await page.getByRole('button', { name: 'Select folder' }).click();
			await page.getByText('/Volumes/Card/2024/harbour-07/export/selected-2532').waitFor();
			await page.getByRole('button', { name: 'Export 2 images' }).click();
			await page.getByText('2 exported · 0 already done · 0 failed').waitFor();
			const exported = native.calls.find((call) => call.name === 'export_images')!;
			assert.deepEqual(exported.args.input, {
				imageIds: ['harbour-boats.png', 'harbour-light.png'],
				maxEdge: 2532,
				destinationDir: '/Volumes/Card/2024/harbour-07/export/selected-2532',
				filterSlug: 'selected',
				overwrite: false
			});
			const checks = native.calls.filter((call) => call.name === 'check_path_online').length;
			assert.ok(checks >= 2, 'the destination was checked again before writing');
			await shot(page, 'export-local', { fullPage: true });

			// The brand filter goes to a planning board: first a fresh upload, then the same file reused.
			await page.evaluate(() => {
				const store = (window as unknown as HarnessWindow).velmoraFlows.localImportStore;
				store.updateItems(['market-day.png'], (item) => ({ ...item, tags: ['Nimbra'] }));
			});
			await page.getByRole('button', { name: /Nimbra\s*Tag Nimbra\s*1/ }).click();
			// Ada has one planning board, which is chosen at once: change it to a new one.
			await page.getByRole('button', { name: /^(Select board|Change)$/ }).click();
			await page.getByRole('searchbox', { name: 'Find or create a board' }).fill('Harbour plan');
			await page.getByRole('searchbox', { name: 'Find or create a board' }).press('Enter');
			await page.getByText('Scaled locally and added to \u2068Harbour plan\u2069; existing images at the same or higher resolution are reused.').waitFor();
			await page.getByRole('button', { name: 'Export 1 image' }).click();
			await page.getByText('1 exported · 0 already done · 0 failed').waitFor({ timeout: 15_000 });
			await page.getByRole('button', { name: 'Export 1 image' }).click();
			await page.getByText('0 exported · 1 already done · 0 failed').waitFor({ timeout: 15_000 });
			await page.getByText('Already exported at this or higher resolution').waitFor();
			const records = native.calls.filter((call) => call.name === 'record_platform_export');
			assert.equal(records.length, 2);
			assert.equal((records[0].args.record as { mediaId?: string }).mediaId, (records[1].args.record as { mediaId?: string }).mediaId);
			const plan = [...standIn.state.collection('board').values()].find((board) => board.name === 'Harbour plan');
			assert.ok(plan, 'the planning board was created');
			await shot(page, 'export-platform', { fullPage: true });
		}
	}
]);
