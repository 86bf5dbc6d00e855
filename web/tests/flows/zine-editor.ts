// The print zine editor in Chromium against the stand-in: a board of twelve solid-colour
// photos becomes a print zine; in the editor photos are placed by click and by drag, a
// layout changes, a spread is merged, a text is written, undone and redone, a spread moves
// in the filmstrip, and the print sheets at 150 DPI are exported, downloaded and read back
// with poppler so the placed colours can be found on the right sheet sides; the book
// preview opens from the top bar, and a low-resolution photo is replaced from its warning.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { board, fixtureIds, type CollectionName, type ServiceRecord } from '../../stand-in/state';
import type { ZineDocument } from '../../src/lib/zine/zine-document';
import { zineFromDraft } from '../../src/lib/zine/zine-blocks';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { nearestColour } from './support/pixels';
import { shot } from './support/screenshots';

const folder = mkdtempSync(join(tmpdir(), 'velmora-zine-editor-'));
// Media renditions the flow serves itself (page.route) at an address the pages' content
// policy lets images come from in a stand-in build; nothing listens there.
const mediaHost = 'http://127.0.0.1:9/zine-editor-media';
const uid = fixtureIds.ada;
const spaceId = 'space-zine-flow';
const boardId = 'board-zine-flow';
const colours: [number, number, number][] = [
	[230, 20, 20],
	[20, 170, 20],
	[20, 20, 230],
	[250, 200, 0],
	[200, 0, 200],
	[0, 200, 200],
	[120, 60, 0],
	[40, 40, 40],
	[255, 128, 0],
	[128, 0, 255],
	[0, 128, 128],
	[128, 128, 0]
];
const mediaIds = colours.map((_, index) => `zine-photo-${index}`);

function run(command: string, ...args: string[]): string {
	return execFileSync(command, args, { encoding: 'utf8' });
}

/** A JPEG of one colour; returns its path. */
function solidFile(index: number, width = 300, height = 200, name = `c${index}-${width}.jpg`): string {
	const [r, g, b] = colours[index];
	const black = join(folder, `c${index}-${width}.v`);
	const out = join(folder, name);
	run('vips', 'black', black, String(width), String(height), '--bands', '3');
	run('vips', 'linear', black, out, '0 0 0', `${r} ${g} ${b}`, '--uchar');
	return out;
}

const solid = (index: number): Buffer => readFileSync(solidFile(index));

const photoBytes = colours.map((_, index) => solid(index));

function seedRecords(): Partial<Record<CollectionName, ServiceRecord[]>> {
	const now = Date.now();
	const media = mediaIds.map((id, index) => ({
		id,
		uid,
		type: 'image',
		isReady: true,
		filename: `colour-${index + 1}.jpg`,
		width: 300,
		height: 200,
		formats: { jpeg: { widths: [300], urls: { '300': `${mediaHost}/${id}.jpg` } } },
		objectId: boardId,
		objectType: 'board',
		createdAt: now,
		updatedAt: now,
		expiresAt: null
	}));
	const record = board(boardId, uid, 'Colour walk', 'planning');
	record.content = {
		version: 1,
		items: Object.fromEntries(mediaIds.map((id, index) => [id, { kind: 'media', id, x: (index % 6) * 170, y: Math.floor(index / 6) * 170 }]))
	};
	record.createdAt = record.updatedAt = now;
	const space = {
		id: spaceId,
		uid,
		type: 'space',
		stackId: null,
		slug: spaceId,
		path: `/${uid}/${spaceId}`,
		title: 'Colour zines',
		contentDraft: { title: 'Colour zines' },
		properties: { layout: 'zine' },
		sorting: 10,
		version: 1,
		versionDraft: 1,
		publicationState: 'published',
		publishedAt: now,
		createdAt: now,
		updatedAt: now,
		expiresAt: null
	};
	return { media, board: [record], stack: [space] };
}

/** Signed in as the board's owner with the board and its photos, which the media host serves. */
async function openBoard(flow: Flow): Promise<void> {
	await openSignedIn(flow, uid, { seed: seedRecords(), viewport: { width: 1400, height: 900 } });
	await flow.page.route(`${mediaHost}/**`, (route) => {
		const index = mediaIds.indexOf(route.request().url().slice(mediaHost.length + 1).replace(/\.jpg$/, ''));
		if (index < 0) return route.fulfill({ status: 404, body: 'missing' });
		return route.fulfill({ status: 200, body: photoBytes[index], contentType: 'image/jpeg', headers: { 'Access-Control-Allow-Origin': '*' } });
	});
}

function storedZine(flow: Flow): { document: ZineDocument; version: number } {
	const stack = [...flow.standIn.state.collection('stack').values()].find((record) => record.layout === 'print-zine');
	assert.ok(stack, 'the print zine exists');
	return {
		document: zineFromDraft(stack.contentDraft as never, stack.properties as Record<string, unknown>)!,
		version: Number(stack.versionDraft)
	};
}

async function until(check: () => boolean, what: string, timeout = 10_000): Promise<void> {
	const end = Date.now() + timeout;
	while (!check()) {
		if (Date.now() > end) throw new Error(`Timed out waiting for ${what}`);
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
}

const photoOn = (flow: Flow, page: number, slot = 0) => storedZine(flow).document.pages[page].slots[slot]?.mediaId ?? null;

/** The colour (1-based index) nearest the pixel at a share of the width and height. */
const colourAt = (ppm: Buffer, fx: number, fy: number): number => nearestColour(ppm, fx, fy, colours);

async function nextSpread(page: Page, times = 1) {
	for (let step = 0; step < times; step += 1) await page.getByRole('button', { name: 'Next spread' }).click();
}

try {
	await runFlows('zine editor', [
		{
			name: 'a board becomes a print zine that is edited, reordered and exported as print sheets',
			async run(flow) {
				await openBoard(flow);
				const { page } = flow;
				await page.goto(`${flow.appOrigin}/board/${boardId}`);
				await page.getByRole('button', { name: 'Create', exact: true }).click();
				const create = page.getByRole('dialog', { name: 'Create story' });
				await create.getByRole('button', { name: /Colour zines/ }).click();
				await create.getByRole('button', { name: /Print zine/ }).click();
				await page.getByRole('heading', { name: 'Your photographs' }).waitFor({ timeout: 15_000 });
				await page.getByRole('tab', { name: 'Available 12' }).waitFor();
				assert.deepEqual(storedZine(flow).document.pages.map((entry) => entry.layout), ['cover', 'single', 'single', 'single', 'single', 'single', 'single', 'blank']);
				await shot(page, 'zine-editor-opened');

				// By click: choose a photo, then a frame.
				await nextSpread(page);
				await page.getByRole('button', { name: 'colour-1.jpg', exact: true }).click();
				await page.getByText('Choose a frame for your photograph.').waitFor();
				await page.getByRole('button', { name: 'Page 2, frame 1: Add photo' }).click();
				await until(() => photoOn(flow, 1) === mediaIds[0], 'the clicked photo on page 2');
				await page.getByRole('tab', { name: 'Available 11' }).waitFor();

				// By drag: a library photo onto a frame.
				await page.getByRole('button', { name: 'colour-2.jpg', exact: true }).dragTo(page.getByRole('button', { name: 'Page 3, frame 1: Add photo' }));
				await until(() => photoOn(flow, 2) === mediaIds[1], 'the dragged photo on page 3');
				await page.getByRole('button', { name: 'Page 3, frame 1: colour-2.jpg', exact: true }).waitFor();

				// A layout: page 4 takes two photos.
				await nextSpread(page);
				await page.getByRole('button', { name: 'One photo ▾' }).first().click();
				await page.getByRole('menuitem', { name: 'Two photos', exact: true }).click();
				await until(() => storedZine(flow).document.pages[3].layout === 'stacked', 'the stacked layout');
				await page.getByRole('button', { name: 'colour-3.jpg', exact: true }).click();
				await page.getByRole('button', { name: 'Page 4, frame 1: Add photo' }).click();
				await until(() => photoOn(flow, 3) === mediaIds[2], 'the top photo on page 4');
				await page.getByRole('button', { name: 'colour-4.jpg', exact: true }).click();
				await page.getByRole('button', { name: 'Page 4, frame 2: Add photo' }).click();
				await until(() => photoOn(flow, 3, 1) === mediaIds[3], 'the bottom photo on page 4');

				// A text on page 5.
				await page.getByRole('button', { name: 'One photo ▾' }).click();
				await page.getByRole('menuitem', { name: 'Note', exact: true }).click();
				await until(() => storedZine(flow).document.pages[4].layout === 'note', 'the note layout');
				await page.getByRole('button', { name: 'Text on page 5' }).click();
				await page.getByRole('heading', { name: 'Text' }).waitFor();
				// The click that opened the text put the caret in it: the keys typed next land there.
				await page.keyboard.type('Harbour notes');
				assert.equal(await page.getByRole('textbox', { name: 'Text on page 5' }).inputValue(), 'Harbour notes');
				await shot(page, 'zine-editor-text');
				await page.getByRole('button', { name: 'Done' }).click();
				await until(() => storedZine(flow).document.pages[4].texts?.[0].text === 'Harbour notes', 'the saved text');
				await page.getByRole('heading', { name: 'Your photographs' }).waitFor();

				// Undo takes the text away, redo brings it back.
				const top = page.locator('.visual-editor-top-bar');
				await top.getByRole('button', { name: 'Undo' }).click();
				await until(() => storedZine(flow).document.pages[4].texts?.[0].text === '', 'the undone text');
				await top.getByRole('button', { name: 'Redo' }).click();
				await until(() => storedZine(flow).document.pages[4].texts?.[0].text === 'Harbour notes', 'the redone text');

				// One photo across pages 6 and 7.
				await nextSpread(page);
				await page.getByRole('button', { name: 'One photo across the spread' }).click();
				await until(() => Object.hasOwn(storedZine(flow).document.merges, '5'), 'the merged spread');
				await page.getByRole('button', { name: 'colour-5.jpg', exact: true }).click();
				await page.getByRole('button', { name: 'Page 6, frame 1: Add photo' }).click();
				await until(() => storedZine(flow).document.merges['5']?.mediaId === mediaIds[4], 'the photo across the spread');
				// The frame stays selected with its photo tools and guides.
				await page.getByRole('button', { name: 'Page 6, frame 1: colour-5.jpg', exact: true }).waitFor();
				await page.getByRole('toolbar', { name: 'Photo tools' }).waitFor();
				// The photo across the spread is as soft as any other 300 px photo and says so on the page.
				await page.locator('.wide-layer').getByRole('button', { name: 'Low resolution: colour-5.jpg' }).waitFor();
				await shot(page, 'zine-editor-merged');

				// The filmstrip: pages 2–3 move after pages 4–5.
				const before = storedZine(flow).document.pages.map((entry) => entry.id);
				await page.getByRole('button', { name: 'Move later' }).first().click();
				await page.getByText('Spread moved to position 2.').waitFor();
				const after = storedZine(flow).document.pages.map((entry) => entry.id);
				assert.deepEqual(after, [before[0], before[3], before[4], before[1], before[2], before[5], before[6], before[7]]);
				await shot(page, 'zine-editor-moved');

				// Export print sheets at 150 DPI and read them back.
				await top.getByRole('button', { name: 'Export PDF' }).click();
				const exportDialog = page.getByRole('dialog', { name: 'Export PDF' });
				await exportDialog.getByLabel('150 DPI · Smaller file').check();
				await exportDialog.getByRole('button', { name: 'Prepare PDF (150 DPI)' }).click();
				const downloadButton = exportDialog.getByRole('button', { name: 'Download Print sheets (150 DPI)' });
				await downloadButton.waitFor({ timeout: 60_000 });
				await shot(page, 'zine-editor-export');
				const [pdfDownload] = await Promise.all([page.waitForEvent('download'), downloadButton.click()]);
				assert.equal(pdfDownload.suggestedFilename(), 'Colour-walk-print-sheets-150dpi.pdf');
				const pdfPath = join(folder, 'sheets.pdf');
				await pdfDownload.saveAs(pdfPath);
				const [guideDownload] = await Promise.all([page.waitForEvent('download'), exportDialog.getByRole('button', { name: 'Download folding guide' }).click()]);
				assert.equal(guideDownload.suggestedFilename(), 'Colour-walk-print-sheets-150dpi-folding-guide.pdf');
				const guidePath = join(folder, 'guide.pdf');
				await guideDownload.saveAs(guidePath);

				const info = run('pdfinfo', pdfPath);
				assert.match(info, /Pages:\s+4\n/);
				assert.match(info, /Page size:\s+841\.89 x 595\.27\d* pts/);
				run('pdftoppm', '-r', '20', pdfPath, join(folder, 'sheet'));
				const side = (number: number) => readFileSync(join(folder, `sheet-${number}.ppm`));
				// Sheet 1 back: page 2 now holds the stacked pair (colours 3 and 4), page 7 the right half of colour 5.
				assert.deepEqual([colourAt(side(2), 0.25, 60 / 210), colourAt(side(2), 0.25, 150 / 210), colourAt(side(2), 0.75, 0.5)], [3, 4, 5]);
				// Sheet 2 front: page 6 the left half of colour 5; sheet 2 back: pages 4 and 5 hold colours 1 and 2.
				assert.equal(colourAt(side(3), 0.25, 0.5), 5);
				assert.deepEqual([colourAt(side(4), 0.25, 0.5), colourAt(side(4), 0.75, 0.5)], [1, 2]);
				const guide = run('pdftotext', '-layout', guidePath, '-');
				assert.match(guide, /8 pages \/ 2 sheets \/ A4 paper/);
				assert.match(guide, /Fold each sheet in half/);
				await exportDialog.getByRole('button', { name: 'Close' }).click();

				// The book preview of the edited zine turns from the cover to pages 2–3.
				await top.getByRole('button', { name: 'Preview' }).click();
				const preview = page.getByRole('dialog', { name: 'Colour walk' });
				await preview.getByText('Front cover').waitFor({ timeout: 20_000 });
				// Enabled once the pages are ready.
				await preview.getByRole('button', { name: 'Next', exact: true }).click({ timeout: 30_000 });
				// The turn is drawn without a GPU: slowly on a busy machine.
				await preview.getByText('Pages 2–3').waitFor({ timeout: 30_000 });
				assert.equal(await preview.getByRole('alert').count(), 0, 'the preview shows no error');
				await shot(page, 'zine-editor-preview');
				await preview.getByRole('button', { name: 'Close' }).first().click();
				await preview.waitFor({ state: 'detached' });

				// A low-resolution photo is replaced from its warning in the library.
				const library = page.locator('[data-zine-library]');
				await library.getByRole('tab', { name: 'All photos 12' }).click();
				await library.getByRole('button', { name: 'Low resolution: colour-1.jpg' }).click();
				const replace = page.getByRole('dialog');
				await replace.getByText('This photograph may look noticeably soft in print.', { exact: false }).waitFor();
				await replace.locator('input[type="file"]').setInputFiles(solidFile(0, 3600, 2400, 'colour-1.jpg'));
				// One colour has no pattern to compare: the user confirms the file.
				await replace.getByRole('button', { name: 'Use this file' }).click({ timeout: 30_000 });
				await replace.getByRole('status').filter({ hasText: 'Saved' }).waitFor({ timeout: 30_000 });
				await until(() => !!storedZine(flow).document.replacements?.[mediaIds[0]], 'the saved replacement');
				await shot(page, 'zine-editor-replaced');
				await replace.getByRole('button', { name: 'Close' }).first().click();
				await library.getByRole('button', { name: 'Temporary replacement: colour-1.jpg' }).waitFor();
				assert.equal(await page.getByRole('button', { name: 'Low resolution: colour-1.jpg' }).count(), 0, 'the warning is gone');

				// Undo right after choosing a file, while it still uploads, cancels that file and leaves the zine as it is.
				const saved = storedZine(flow);
				await flow.control.failNext({ origin: 'storage', method: 'PUT', pathPattern: '^/zine-objects/', delayMs: 5000, times: 2 });
				await library.getByRole('button', { name: 'Low resolution: colour-2.jpg' }).click();
				await replace.locator('input[type="file"]').setInputFiles(solidFile(1, 3600, 2400, 'colour-2.jpg'));
				await replace.getByRole('button', { name: 'Use this file' }).click({ timeout: 30_000 });
				await replace.getByRole('status').filter({ hasText: /Uploading/ }).waitFor({ timeout: 10_000 });
				await replace.getByRole('button', { name: 'Close' }).first().click();
				// The local file already stands in for the photo.
				await library.getByRole('button', { name: 'Low resolution: colour-2.jpg' }).waitFor({ state: 'detached' });
				await top.getByRole('button', { name: 'Undo' }).click();
				await library.getByRole('button', { name: 'Low resolution: colour-2.jpg' }).waitFor();
				assert.deepEqual(storedZine(flow), saved, 'the zine itself was not undone');
			}
		}
	], { browserArgs: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'] });
} finally {
	rmSync(folder, { recursive: true, force: true });
}
