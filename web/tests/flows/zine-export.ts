// Zine export in Chromium: the real renderer with web fonts and avif, webp and jpeg
// renditions from a media host and from the stand-in, a temporary replacement that
// fails to load, an overflowing text, and a full export and download read back with
// poppler. Fixture photos are solid colours made by vips, so the booklet order can be
// checked by sampled pixels.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { fixtureIds } from '../../stand-in/state';
import type { ZineDocument } from '../../src/lib/zine/zine-document';
import type { ZineMediaMap } from '../../src/lib/zine/zine-print';
import { webRoot } from './support/web-build';
import { runFlows, type Flow } from './support/flow-runner';
import { openComponentPage } from './support/page-start';
import type { ZineHarness } from './zine/zine-harness';

type ZineWindow = Window & { zineExport: ZineHarness };

const folder = mkdtempSync(join(tmpdir(), 'velmora-zine-flow-'));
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
const formats = ['avif', 'webp', 'jpeg'] as const;

function solid(name: string, [r, g, b]: [number, number, number], format: string): Buffer {
	const black = join(folder, `${name}.v`);
	const out = join(folder, `${name}.${format === 'jpeg' ? 'jpg' : format}`);
	execFileSync('vips', ['black', black, '300', '200', '--bands', '3']);
	execFileSync('vips', ['linear', black, out, '0 0 0', `${r} ${g} ${b}`, '--uchar']);
	return readFileSync(out);
}

const photos = new Map<string, { bytes: Buffer; type: string }>();
colours.forEach((colour, index) => {
	const format = formats[index % formats.length];
	photos.set(`/c${index}.${format}`, { bytes: solid(`c${index}`, colour, format), type: `image/${format}` });
});

/** Answers the media host; fonts come from the stand-in (Debian faces), and "Nofont Sans" has a style sheet without a face. */
async function serveAssets(page: Page): Promise<void> {
	await page.route(`${mediaHost}/**`, (route) => {
		const found = photos.get(new URL(route.request().url()).pathname);
		if (!found) return route.fulfill({ status: 404, body: 'missing' });
		return route.fulfill({ status: 200, body: found.bytes, contentType: found.type, headers: { 'Access-Control-Allow-Origin': '*' } });
	});
	// A family the web-font service knows but whose style sheet holds no face.
	await page.route(/\/fonts\/css2\?family=Nofont\+Sans/, (route) =>
		route.fulfill({ status: 200, contentType: 'text/css', body: '', headers: { 'Access-Control-Allow-Origin': '*' } })
	);
}

function mediaMap(standInOrigin: string): ZineMediaMap {
	const map: Record<string, unknown> = {};
	colours.forEach((_, index) => {
		const format = formats[index % formats.length];
		map[`c${index}`] = { width: 300, height: 200, formats: { [format]: { urls: { '300': `${mediaHost}/c${index}.${format}` } } } };
	});
	map.standIn = { width: 1600, height: 1067, formats: { avif: { urls: { '1280': `${standInOrigin}/api/media/${fixtureIds.media[0]}/rendition/1280.avif` } } } };
	map.replaced = {
		width: 6000,
		height: 4000,
		formats: { jpeg: { urls: { '6000': `${mediaHost}/missing-replacement.jpg` } } },
		temporaryReplacement: { expiresAt: Date.now() + 3_600_000, original: map.c5 }
	};
	return map as ZineMediaMap;
}

const text = (value: string, fields: Record<string, unknown> = {}) => ({ text: value, font: 'Inter', size: 11, lineHeight: 1.35, align: 'left', verticalAlign: 'top', ...fields });

/** Eight full-bleed colour pages: page i shows colour i. */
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

/** A zine that looks like one: a cover, photos with margins, a note, a merged spread, page numbers. */
function lookZine(): ZineDocument {
	return {
		schemaVersion: 1,
		paper: 'a4',
		margin: 10,
		pageNumbers: true,
		merges: { '3': { mediaId: 'standIn', fit: 'cover', x: 0.5, y: 0.5 } },
		pages: [
			{ id: 'cover', layout: 'cover', slots: [], texts: [text('Harbour mornings', { size: 28 }), text('A small zine about light', { size: 12 }), text('Ada Lovelace', { size: 10 })] },
			{ id: 'p1', layout: 'single', slots: [{ mediaId: 'c1', fit: 'cover', x: 0.5, y: 0.5 }] },
			{ id: 'p2', layout: 'photo-note', slots: [{ mediaId: 'replaced', fit: 'cover', x: 0.5, y: 0.5 }], texts: [text('The replacement failed, so this frame shows the original photograph.')] },
			{ id: 'p3', layout: 'single', slots: [null] },
			{ id: 'p4', layout: 'single', slots: [null] },
			{ id: 'p5', layout: 'quad', slots: [{ mediaId: 'c2', fit: 'cover', x: 0.5, y: 0.5 }, { mediaId: 'c3', fit: 'contain', x: 0.5, y: 0.5 }, { mediaId: 'c4', fit: 'cover', x: 0.5, y: 0.5 }, null] },
			{ id: 'p6', layout: 'note', slots: [], texts: [text('Every morning the boats came back before the light did.\nWe waited on the quay with cold hands.', { size: 12 })] },
			{ id: 'back', layout: 'minimal', slots: [], texts: [text('Printed at home', { align: 'center', verticalAlign: 'center' })] }
		]
	} as ZineDocument;
}

async function openHarness(flow: Flow): Promise<void> {
	await serveAssets(flow.page);
	await openComponentPage(flow, 'zine');
}

async function exportIn(page: Page, document: ZineDocument, media: ZineMediaMap, mode: string, dpi: number) {
	return page.evaluate(
		async ({ document, media, mode, dpi }) => {
			const api = (window as unknown as ZineWindow).zineExport;
			const progress: number[] = [];
			const fallbacks: string[] = [];
			try {
				const result = await api.exportZine(document, 'Harbour mornings', media, mode as 'booklet' | 'reader', dpi, (value: number) => progress.push(value), (id: string) => fallbacks.push(id));
				// No named helpers in here: the flow's compiler would wrap them in a function the page lacks.
				const encoded: string[] = [];
				for (const bytes of [result.pdf, result.guide]) {
					let binary = '';
					for (const byte of bytes) binary += String.fromCharCode(byte);
					encoded.push(btoa(binary));
				}
				return { pdf: encoded[0], guide: encoded[1], progress, fallbacks, error: '' };
			} catch (error) {
				return { pdf: '', guide: '', progress, fallbacks, error: String((error as Error).message ?? error) };
			}
		},
		{ document, media, mode, dpi }
	);
}

const run = (command: string, ...args: string[]) => execFileSync(command, args, { encoding: 'latin1' });

function nearestPage(ppm: Buffer, fx: number, fy: number): number {
	const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString('latin1', 0, 40))!;
	const [width, height] = [Number(header[1]), Number(header[2])];
	const offset = header[0].length + 3 * (Math.floor(fy * height) * width + Math.floor(fx * width));
	const pixel = [ppm[offset], ppm[offset + 1], ppm[offset + 2]];
	const distance = (colour: number[]) => colour.reduce((sum, value, index) => sum + (value - pixel[index]) ** 2, 0);
	return colours.map(distance).reduce((best, value, index, all) => (value < all[best] ? index : best), 0) + 1;
}

try {
	await runFlows(
		'zine export',
		[
			{
				name: 'print sheets of solid photos fold into reading order',
				async run(flow) {
					await openHarness(flow);
					const result = await exportIn(flow.page, colourZine(), mediaMap(flow.standIn.apiOrigin), 'booklet', 150);
					assert.equal(result.error, '');
					assert.deepEqual(result.progress, [0.25, 0.5, 0.75, 1]);
					const path = join(folder, 'colours.pdf');
					writeFileSync(path, Buffer.from(result.pdf, 'base64'));
					assert.match(run('pdfinfo', path), /Pages:\s+4\n/);
					assert.match(run('pdfinfo', path), /Creator:\s+Velmora\n/);
					run('pdftoppm', '-r', '20', path, join(folder, 'colours'));
					const sides = [1, 2, 3, 4].map((side) => {
						const ppm = readFileSync(join(folder, `colours-${side}.ppm`));
						return [nearestPage(ppm, 0.25, 0.5), nearestPage(ppm, 0.75, 0.5)];
					});
					assert.deepEqual(sides, [[8, 1], [2, 7], [6, 3], [4, 5]]);
					const images = run('pdfimages', '-list', path).split('\n').slice(2).filter(Boolean).map((row) => row.trim().split(/\s+/));
					assert.deepEqual(images.map((row) => `${row[3]}x${row[4]}`), Array(8).fill('877x1240'));
				}
			},
			{
				name: 'a failing replacement falls back to the original; the looks of both PDFs',
				expectedConsoleErrors: ['404 (Not Found)'],
				async run(flow) {
					await openHarness(flow);
					const media = mediaMap(flow.standIn.apiOrigin);
					const booklet = await exportIn(flow.page, lookZine(), media, 'booklet', 150);
					assert.equal(booklet.error, '');
					assert.deepEqual(booklet.fallbacks, ['replaced']);
					const reader = await exportIn(flow.page, lookZine(), media, 'reader', 150);
					assert.equal(reader.error, '');
					for (const [name, encoded] of [['look-sheets', booklet.pdf], ['look-reader', reader.pdf], ['look-guide', booklet.guide]]) {
						const path = join(folder, `${name}.pdf`);
						writeFileSync(path, Buffer.from(encoded, 'base64'));
						// Kept for a person to look at when VELMORA_ZINE_SHOTS names a folder.
						if (process.env.VELMORA_ZINE_SHOTS) run('pdftoppm', '-r', '40', '-png', path, join(process.env.VELMORA_ZINE_SHOTS, name));
					}
					assert.match(run('pdfinfo', join(folder, 'look-reader.pdf')), /Pages:\s+8\n/);
				}
			},
			{
				name: 'an overflowing text and a missing font fail the export with their messages',
				// The failing replacement on page 3 is asked for before page 7 fails.
				expectedConsoleErrors: ['404 (Not Found)'],
				async run(flow) {
					await openHarness(flow);
					const media = mediaMap(flow.standIn.apiOrigin);
					const long = lookZine();
					long.pages[6].texts![0].text = 'So many words. '.repeat(200);
					const overflow = await exportIn(flow.page, long, media, 'reader', 150);
					assert.equal(overflow.error, 'Text on page 7 does not fit. Shorten it or reduce the font size.');
					const noFont = lookZine();
					noFont.pages[7].texts![0].font = 'Nofont Sans';
					const missing = await exportIn(flow.page, noFont, media, 'reader', 150);
					assert.equal(missing.error, 'Font Nofont Sans is unavailable. Choose another font.');
					const unavailable = lookZine();
					unavailable.pages[1].slots = [{ mediaId: 'nowhere', fit: 'cover', x: 0.5, y: 0.5 }];
					assert.equal((await exportIn(flow.page, unavailable, media, 'reader', 150)).error, 'A placed photo is unavailable. Wait for uploads to finish.');
				}
			},
			{
				name: 'the download is a PDF under the export’s file name',
				async run(flow) {
					await openHarness(flow);
					const result = await exportIn(flow.page, colourZine(), mediaMap(flow.standIn.apiOrigin), 'reader', 150);
					assert.equal(result.error, '');
					const [download] = await Promise.all([
						flow.page.waitForEvent('download'),
						flow.page.evaluate((pdf) => {
							const api = (window as unknown as ZineWindow).zineExport;
							const bytes = Uint8Array.from(atob(pdf), (character) => character.charCodeAt(0));
							api.downloadPdf(bytes, api.zineFileName('Harbour / mornings 2026!', 'reader', 150));
						}, result.pdf)
					]);
					assert.equal(download.suggestedFilename(), 'Harbour-mornings-2026--reading-copy-150dpi.pdf');
					const path = join(folder, 'download.pdf');
					await download.saveAs(path);
					const info = run('pdfinfo', path);
					assert.match(info, /Pages:\s+8\n/);
					assert.match(info, /Title:\s+Harbour mornings\n/);
					assert.match(info, /Page size:\s+420\.9\d* x 595\.2\d* pts/);
				}
			}
		],
		{ componentHarnesses: { zine: join(webRoot, 'tests', 'flows', 'zine', 'zine-harness.ts') } }
	);
} finally {
	rmSync(folder, { recursive: true, force: true });
}
