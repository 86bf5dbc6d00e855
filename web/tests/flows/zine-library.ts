// The print zine's photo library in Chromium against the stand-in: media ids pasted
// from the media clipboard (a video among them is left out, the first photo fills the
// selected frame), photos uploaded into the library, and a placed photo dropped back
// onto the library. Then a temporary replacement whose signed link runs out: the print
// PDF falls back to the original, which poppler finds in the sheet's pixels, and the
// preview says that originals are in use.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { zineFromDraft, zineIntoDraft } from '../../src/lib/zine/zine-blocks';
import { zineSettingsText, type ZineDocument } from '../../src/lib/zine/zine-document';
import { mediaClipboardText } from '../../src/lib/uploads/media-clipboard-text';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { nearestColour } from './support/pixels';
import { shot } from './support/screenshots';

const folder = mkdtempSync(join(tmpdir(), 'velmora-zine-library-'));
// Media renditions the flow serves itself (page.route) at an address the pages' content
// policy lets images come from in a stand-in build; nothing listens there.
const mediaHost = 'http://127.0.0.1:9/zine-library-media';
const uid = fixtureIds.ada;
const zineId = 'story-zine-library';
const red: [number, number, number] = [230, 20, 20];
const green: [number, number, number] = [20, 170, 20];
const blue: [number, number, number] = [20, 20, 230];
const yellow: [number, number, number] = [250, 200, 0];
const colours = [red, green, blue, yellow];
/** Media ids by colour index: the first two belong to the zine, the others only to the board. */
const mediaIds = ['zl-red-photo', 'zl-green-photo', 'zl-blue-photo', 'zl-yellow-photo'];
const videoId = 'zl-harbour-video';

function run(command: string, ...args: string[]): string {
	return execFileSync(command, args, { encoding: 'utf8' });
}

/** A JPEG of one colour; returns its path. */
function solidFile([r, g, b]: [number, number, number], width: number, height: number, name: string): string {
	const black = join(folder, `${name}.v`);
	const out = join(folder, name);
	run('vips', 'black', black, String(width), String(height), '--bands', '3');
	run('vips', 'linear', black, out, '0 0 0', `${r} ${g} ${b}`, '--uchar');
	return out;
}

const photoBytes = colours.map((colour, index) => readFileSync(solidFile(colour, 300, 200, `photo-${index}.jpg`)));

function mediaRecord(id: string, index: number, stackId: string | null): ServiceRecord {
	const now = Date.now();
	return {
		id,
		uid,
		type: 'image',
		isReady: true,
		filename: `colour-${index + 1}.jpg`,
		width: 300,
		height: 200,
		formats: { jpeg: { widths: [300], urls: { '300': `${mediaHost}/${id}.jpg` } } },
		stackId,
		objectId: stackId ?? 'board-ada-trip',
		objectType: stackId ? 'stack' : 'board',
		createdAt: now,
		updatedAt: now,
		expiresAt: null
	};
}

/** Four pages: the red photo on page 2, an empty frame on page 3. */
function zineRecord(): ServiceRecord {
	const document: ZineDocument = {
		schemaVersion: 1,
		paper: 'a4',
		margin: 0,
		pageNumbers: false,
		merges: {},
		pages: [
			{ id: 'zl-cover', layout: 'cover', slots: [], texts: [{ text: 'Harbour colours', font: 'Inter', size: 28, lineHeight: 1.35, align: 'left', verticalAlign: 'top' }, { text: '', font: 'Inter', size: 12, lineHeight: 1.35, align: 'left', verticalAlign: 'top' }, { text: '', font: 'Inter', size: 10, lineHeight: 1.35, align: 'left', verticalAlign: 'top' }] },
			{ id: 'zl-p2', layout: 'full', slots: [{ mediaId: mediaIds[0], fit: 'cover', x: 0.5, y: 0.5 }] },
			{ id: 'zl-p3', layout: 'full', slots: [null] },
			{ id: 'zl-back', layout: 'blank', slots: [] }
		]
	};
	const now = Date.now();
	return {
		id: zineId,
		uid,
		type: 'story',
		layout: 'print-zine',
		stackId: fixtureIds.space,
		slug: zineId,
		path: `/${uid}/${zineId}`,
		visibility: 'public',
		title: 'Harbour colours',
		sorting: 20,
		version: 1,
		versionDraft: 1,
		contentDraft: zineIntoDraft({ title: 'Harbour colours', blocks: [], mediaIds: mediaIds.slice(0, 2), detachedMediaIds: [] }, document),
		spaceBlock: null,
		properties: { printSettings: zineSettingsText(document) },
		publishedAt: null,
		publicationState: 'draft',
		createdAt: now,
		updatedAt: now,
		expiresAt: null
	};
}

async function openZine(flow: Flow): Promise<Page> {
	await openSignedIn(flow, uid);
	const video = { ...mediaRecord(videoId, 0, null), type: 'video', filename: 'harbour.mp4' };
	await flow.control.seed({ stack: [zineRecord()], media: [...mediaIds.map((id, index) => mediaRecord(id, index, index < 2 ? zineId : null)), video] } as never);
	const { page } = flow;
	await page.setViewportSize({ width: 1400, height: 900 });
	await page.route(`${mediaHost}/**`, (route) => {
		const index = mediaIds.indexOf(route.request().url().slice(mediaHost.length + 1).replace(/\.jpg$/, ''));
		if (index < 0) return route.fulfill({ status: 404, body: 'missing' });
		return route.fulfill({ status: 200, body: photoBytes[index], contentType: 'image/jpeg', headers: { 'Access-Control-Allow-Origin': '*' } });
	});
	await page.goto(`${flow.appOrigin}/${uid}/${zineId}`);
	await page.getByRole('heading', { name: 'Your photographs' }).waitFor({ timeout: 20_000 });
	return page;
}

/** The stored document and every media id the zine holds (placed or not). */
function storedZine(flow: Flow): { document: ZineDocument; mediaIds: string[] } {
	const stack = flow.standIn.state.collection('stack').get(zineId)!;
	const draft = stack.contentDraft as { mediaIds?: string[]; detachedMediaIds?: string[] };
	return {
		document: zineFromDraft(stack.contentDraft as never, stack.properties as Record<string, unknown>)!,
		mediaIds: [...(draft.mediaIds ?? []), ...(draft.detachedMediaIds ?? [])]
	};
}

async function until(check: () => boolean, what: string, timeout = 15_000): Promise<void> {
	const end = Date.now() + timeout;
	while (!check()) {
		if (Date.now() > end) throw new Error(`Timed out waiting for ${what}`);
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
}

/** Pastes media ids as copying them in another view would. */
async function pasteMedia(page: Page, ids: string[]): Promise<void> {
	await page.evaluate((text) => {
		const data = new DataTransfer();
		data.setData('text/plain', text);
		window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
	}, mediaClipboardText(ids));
}

/** The colour (index into `colours`, or -1 for white) nearest the pixel at a share of the width and height. */
const colourAt = (ppm: Buffer, fx: number, fy: number): number => nearestColour(ppm, fx, fy, colours) - 1;

const toast = (page: Page, text: string) => page.getByRole('region', { name: 'Messages' }).getByText(text, { exact: true });

try {
	await runFlows('zine library', [
		{
			name: 'pasted photos join the library and fill the chosen frame, uploads arrive, and a placed photo dropped back leaves its page',
			async run(flow) {
				const page = await openZine(flow);
				const library = page.locator('[data-zine-library]');
				await library.getByRole('tab', { name: 'Available 1' }).waitFor();

				// Paste with the empty frame of page 3 selected: the video is left out, blue fills the frame, yellow joins the library.
				await page.getByRole('button', { name: 'Next spread' }).click();
				await page.getByRole('button', { name: 'Page 3, frame 1: Add photo' }).click();
				await pasteMedia(page, [mediaIds[2], videoId, mediaIds[3]]);
				await toast(page, 'Pasted 2 photo(s).').waitFor();
				await until(() => storedZine(flow).document.pages[2].slots[0]?.mediaId === mediaIds[2], 'the pasted photo on page 3');
				await until(() => storedZine(flow).mediaIds.includes(mediaIds[3]), 'the pasted photos in the zine');
				assert.ok(!storedZine(flow).mediaIds.includes(videoId), 'the video stays out');
				await page.getByRole('button', { name: 'Page 3, frame 1: colour-3.jpg', exact: true }).waitFor();
				await library.getByRole('tab', { name: 'Available 2' }).waitFor();
				await library.getByRole('button', { name: 'colour-4.jpg', exact: true }).waitFor();

				// Nothing usable: a paste of the video alone says so.
				await pasteMedia(page, [videoId]);
				await toast(page, 'Nothing copied can be used in a print zine.').waitFor();

				// An upload through the library's picker lands in the library.
				const chooser = page.waitForEvent('filechooser');
				await library.getByRole('button', { name: '＋ Upload photos' }).click();
				await (await chooser).setFiles(solidFile(green, 640, 480, 'dock.jpg'));
				await library.getByRole('button', { name: 'dock.jpg', exact: true }).waitFor({ timeout: 30_000 });
				await library.getByRole('tab', { name: 'All photos 5' }).waitFor();
				const uploaded = [...flow.standIn.state.collection('media').values()].find((media) => media.filename === 'dock.jpg');
				assert.ok(uploaded, 'the upload became a media record');
				await until(() => storedZine(flow).mediaIds.includes(uploaded.id), 'the upload in the zine');
				await shot(page, 'zine-library-filled');

				// The red photo on page 2, dragged from All photos back onto the library, leaves its page.
				await library.getByRole('tab', { name: 'All photos 5' }).click();
				await library.getByText('p. 2').waitFor();
				await library.getByRole('button', { name: 'colour-1.jpg', exact: true }).dragTo(library.getByRole('heading', { name: 'Your photographs' }));
				await until(() => storedZine(flow).document.pages[1].slots[0] === null, 'page 2 emptied');
				assert.equal(storedZine(flow).document.pages[2].slots[0]?.mediaId, mediaIds[2], 'page 3 keeps its photo');
				await library.getByRole('tab', { name: 'Available 4' }).waitFor();
				assert.equal(await library.getByText('p. 2').count(), 0, 'no photo is on page 2 any more');
			}
		},
		{
			name: 'a replacement whose link runs out leaves the original in the print PDF and in the preview',
			// The stored replacement's link answers 404 once it ran out.
			expectedConsoleErrors: ['404'],
			async run(flow) {
				const page = await openZine(flow);
				const library = page.locator('[data-zine-library]');
				const top = page.locator('.visual-editor-top-bar');

				// Replace the red photo by a large blue file: one colour has no pattern, so the user confirms it.
				await library.getByRole('tab', { name: 'All photos 2' }).click();
				await library.getByRole('button', { name: 'Low resolution: colour-1.jpg' }).click();
				const replace = page.getByRole('dialog');
				await replace.locator('input[type="file"]').setInputFiles(solidFile(blue, 3600, 2400, 'colour-1.jpg'));
				await replace.getByRole('button', { name: 'Use this file' }).click({ timeout: 30_000 });
				await replace.getByRole('status').filter({ hasText: 'Saved' }).waitFor({ timeout: 30_000 });
				await replace.getByRole('button', { name: 'Close' }).first().click();
				await until(() => !!storedZine(flow).document.replacements?.[mediaIds[0]], 'the saved replacement');

				// Another day: the chosen file lived only in that tab, the page now draws the stored replacement.
				await page.reload();
				await library.getByRole('tab', { name: 'All photos 2' }).click({ timeout: 20_000 });
				await library.getByRole('button', { name: 'Temporary replacement: colour-1.jpg' }).waitFor();
				await page.getByRole('button', { name: 'Next spread' }).click();
				await page.locator('img[src*="/zine-objects/"]').first().waitFor({ timeout: 20_000 });

				// The signed link runs out while the record itself still has its 30 days.
				const response = await fetch(`${flow.standIn.apiOrigin}/__standin/zine-replacements/move`, {
					method: 'POST',
					headers: { 'Content-Type': 'application/json' },
					body: JSON.stringify({ stackId: zineId, mediaId: mediaIds[0], urlExpiresAt: Date.now() - 1000 })
				});
				assert.equal(response.status, 204);

				await top.getByRole('button', { name: 'Export PDF' }).click();
				const exportDialog = page.getByRole('dialog', { name: 'Export PDF' });
				await exportDialog.getByLabel('300 DPI · Best for print').check();
				await exportDialog.getByRole('button', { name: 'Prepare PDF (300 DPI)' }).click();
				await toast(page, 'A temporary replacement was unavailable. The PDF uses the original photograph.').waitFor({ timeout: 60_000 });
				const downloadButton = exportDialog.getByRole('button', { name: 'Download Print sheets (300 DPI)' });
				await downloadButton.waitFor({ timeout: 60_000 });
				await shot(page, 'zine-library-export-fallback');
				const [download] = await Promise.all([page.waitForEvent('download'), downloadButton.click()]);
				const pdfPath = join(folder, 'sheets.pdf');
				await download.saveAs(pdfPath);
				assert.match(run('pdfinfo', pdfPath), /Pages:\s+2\n/);
				run('pdftoppm', '-r', '20', pdfPath, join(folder, 'sheet'));
				// Sheet back: page 2 on the left (the red original, not the blue replacement), page 3 empty on the right.
				const back = readFileSync(join(folder, 'sheet-2.ppm'));
				assert.deepEqual([colourAt(back, 0.25, 0.5), colourAt(back, 0.75, 0.5)], [colours.indexOf(red), -1]);
				await exportDialog.getByRole('button', { name: 'Close' }).click();

				await top.getByRole('button', { name: 'Preview' }).click();
				const preview = page.getByRole('dialog', { name: 'Harbour colours' });
				await preview.getByText('Unavailable replacements use the original photographs.').waitFor({ timeout: 20_000 });
				await preview.getByText('Front cover').waitFor({ timeout: 20_000 });
				await shot(page, 'zine-library-preview-originals');
			}
		},
		{
			name: 'the cover shows its texts as they print; a second text opens after the first is saved; overflow and a missing face are named',
			async run(flow) {
				const page = await openZine(flow);
				const cover = page.locator('[data-page-index="0"]');
				// Drawn in the print face, in the renderer's lines.
				await cover.locator('svg.printed-text text').filter({ hasText: 'Harbour colours' }).waitFor();
				await shot(page, 'zine-cover-printed-text');

				// Change the title, then click the subtitle: the title is saved and the subtitle opens.
				await page.getByRole('button', { name: 'Title on page 1', exact: true }).click();
				await page.getByRole('textbox', { name: 'Title on page 1', exact: true }).fill('Harbour colours at dawn');
				await page.getByRole('button', { name: 'Subtitle on page 1', exact: true }).click();
				await page.getByRole('textbox', { name: 'Subtitle on page 1', exact: true }).waitFor();
				await until(() => storedZine(flow).document.pages[0].texts?.[0].text === 'Harbour colours at dawn', 'the saved title');

				// A subtitle too long for its box says so on the page, before and after saving.
				await page.getByRole('textbox', { name: 'Subtitle on page 1', exact: true }).fill('A long walk along the harbour wall. '.repeat(30).trim());
				await cover.getByText('Text does not fit').waitFor();
				await page.getByRole('button', { name: 'Done', exact: true }).click();
				await until(() => (storedZine(flow).document.pages[0].texts?.[1].text.length ?? 0) > 500, 'the saved subtitle');
				await cover.getByText('Text does not fit').waitFor();
				await shot(page, 'zine-cover-text-does-not-fit');

				// A face the catalogue lists but the font service cannot give: the page names it instead of drawing another.
				await page.route(/\/fonts\/css2\?family=Manrope/, (route) =>
					route.fulfill({ status: 200, contentType: 'text/css', body: '', headers: { 'Access-Control-Allow-Origin': '*' } })
				);
				await page.getByRole('button', { name: 'Subtitle on page 1', exact: true }).click();
				await page.getByRole('textbox', { name: 'Subtitle on page 1', exact: true }).fill('Low tide');
				await page.getByRole('searchbox', { name: 'Find a font' }).fill('Manrope');
				await page.getByRole('button', { name: 'Manrope', exact: true }).click();
				await page.getByRole('button', { name: 'Done', exact: true }).click();
				await until(() => storedZine(flow).document.pages[0].texts?.[1].font === 'Manrope', 'the saved font');
				await page.getByRole('button', { name: 'Subtitle on page 1', exact: true }).filter({ hasText: 'Font unavailable · Edit text' }).waitFor();
				assert.equal(await cover.getByText('Text does not fit').count(), 0);
				await shot(page, 'zine-cover-font-unavailable');
			}
		}
	], { browserArgs: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'] });
} finally {
	rmSync(folder, { recursive: true, force: true });
}
