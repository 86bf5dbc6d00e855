import { describe, expect, it } from 'vitest';
import * as panel from './export-panel';
import { paperFormat } from './page-layouts';
import { photo, text, zine } from './zine-fixtures.test-support';
import {
	foldingGuideLines,
	layoutTextWith,
	mediaImageUrl,
	neededPixelWidth,
	pageNumberPlacement,
	placeImage,
	preparedResultKey,
	showsPageNumber,
	zineFileName,
	type ZineMedia
} from './zine-print';

describe('page numbers', () => {
	const withNumbers = (margin: number) => zine(8, { pageNumbers: true, margin });
	it.each<[string, () => ReturnType<typeof zine>, number, boolean]>([
		['an inside page with a 5 mm margin', () => withNumbers(5), 3, true],
		['a 4 mm margin', () => withNumbers(4), 3, false],
		['page numbers off', () => zine(8, { margin: 10 }), 3, false],
		['the front cover', () => withNumbers(10), 0, false],
		['the back cover', () => withNumbers(10), 7, false],
		['a full page', () => ((d) => ((d.pages[3].layout = 'full'), d))(withNumbers(10)), 3, false],
		['the right page of a merged spread', () => ((d) => ((d.pages[3].slots = [null]), (d.pages[4].slots = [null]), (d.merges = { '3': null }), d))(withNumbers(10)), 4, false]
	])('%s: %s', (_what, make, index, shown) => {
		expect(showsPageNumber(make(), index)).toBe(shown);
	});

	it('sits right-aligned in the bottom margin', () => {
		expect(pageNumberPlacement(paperFormat({ paper: 'a4' }), 10)).toEqual({ x: 138.5, y: 205.8, size: 2.35 });
	});
});

describe('placing a photo in its frame', () => {
	const frame = { x: 10, y: 20, w: 100, h: 100 };
	it.each([
		// A 200 × 100 photo overflows a square frame sideways when it fills it.
		['cover', 0, { x: 10, y: 20, w: 200, h: 100 }],
		['cover', 0.5, { x: -40, y: 20, w: 200, h: 100 }],
		['cover', 1, { x: -90, y: 20, w: 200, h: 100 }],
		['contain', 0, { x: 10, y: 20, w: 100, h: 50 }],
		['contain', 0.5, { x: 10, y: 45, w: 100, h: 50 }],
		['contain', 1, { x: 10, y: 70, w: 100, h: 50 }]
	] as const)('%s at x, y = %s', (fit, at, expected) => {
		expect(placeImage(frame, 200, 100, { fit, x: at, y: at })).toEqual(expected);
	});

	it('needs enough pixels for the shown width', () => {
		const media = { width: 3000, height: 2000 };
		expect(neededPixelWidth({ x: 0, y: 0, w: 25.4, h: 25.4 }, media, 'cover', 300)).toBe(450);
		expect(neededPixelWidth({ x: 0, y: 0, w: 25.4, h: 25.4 }, media, 'contain', 300)).toBe(300);
		expect(neededPixelWidth({ x: 0, y: 0, w: 25.4, h: 25.4 }, {}, 'cover', 300)).toBe(300);
	});
});

describe('laying out text', () => {
	// Every character is 1 mm wide, so the arithmetic below is easy to follow.
	const measure = (value: string) => value.length;
	const size = (11 * 25.4) / 72;
	const step = size * 1.35;

	it('fills lines word by word, breaks a long word by characters and keeps empty paragraphs', () => {
		const layout = layoutTextWith(text('aa bb cc\r\n\rdddddddddddd ee'), { x: 5, y: 10, w: 5, h: 100 }, measure);
		expect(layout.lines.map((line) => line.text)).toEqual(['aa bb', 'cc', '', 'ddddd', 'ddddd', 'dd ee']);
		expect(layout.lines[1]).toEqual({ text: 'cc', x: 5, y: 10 + size + step });
		expect(layout.overflow).toBe(false);
		expect(layout.font).toBe(`400 ${size}px "Inter"`);
	});

	it.each([
		['top', 10],
		['center', 10 + (30 - 2 * step) / 2],
		['bottom', 10 + 30 - 2 * step]
	] as const)('aligns the block to the %s', (verticalAlign, top) => {
		const layout = layoutTextWith(text('one\ntwo', { verticalAlign, align: 'center' }), { x: 0, y: 10, w: 20, h: 30 }, measure);
		expect(layout.lines.map((line) => line.y)).toEqual([top + size, top + size + step]);
		expect(layout.lines[0].x).toBe(10);
	});

	it('overflows when the lines are taller than the frame or a character is wider', () => {
		expect(layoutTextWith(text('a\nb\nc'), { x: 0, y: 0, w: 10, h: 2 * step }, measure).overflow).toBe(true);
		expect(layoutTextWith(text('a\nb'), { x: 0, y: 0, w: 10, h: 2 * step }, measure).overflow).toBe(false);
		expect(layoutTextWith(text('W'), { x: 0, y: 0, w: 0.5, h: 50 }, measure).overflow).toBe(true);
	});
});

describe('renditions', () => {
	const media: ZineMedia = {
		formats: {
			jpeg: { urls: { '640': 'j640', '2048': 'j2048' } },
			webp: { urls: { '640': 'w640', '1280': 'w1280' } },
			avif: { urls: { '1280': 'a1280' } }
		},
		thumbnail: 'thumb',
		screenUrl: 'preview'
	};
	it.each<[string, ZineMedia | undefined, number, 'screen' | 'print', string]>([
		['the preview copy on screen', media, 1200, 'screen', 'preview'],
		['the first wide enough, preferred format first', media, 1200, 'print', 'a1280'],
		['the smallest when little is needed', media, 100, 'print', 'w640'],
		['the widest when none is wide enough', media, 5000, 'print', 'j2048'],
		['the thumbnail without renditions', { thumbnail: 'thumb' }, 100, 'print', 'thumb'],
		['nothing without any', {}, 100, 'print', ''],
		['nothing for an unknown photo', undefined, 100, 'print', '']
	])('gives %s', (_what, given, width, mode, url) => {
		expect(mediaImageUrl(given, width, mode)).toBe(url);
	});
});

describe('export names and keys', () => {
	it.each([
		['Harbour / Light 2024!', 'booklet', 300, false, 'Harbour-Light-2024--print-sheets-300dpi.pdf'],
		['Île de Ré — été', 'reader', 150, true, 'Île-de-Ré-été-reading-copy-150dpi-folding-guide.pdf'],
		['', 'booklet', 300, false, 'print-zine-print-sheets-300dpi.pdf'],
		['日'.repeat(90), 'reader', 300, false, `${'日'.repeat(80)}-reading-copy-300dpi.pdf`],
		['<b>x</b>', 'booklet', 300, false, '-b-x-b--print-sheets-300dpi.pdf']
	] as const)('names %j', (title, mode, dpi, guide, name) => {
		expect(zineFileName(title, mode, dpi, guide)).toBe(name);
	});

	it('changes the prepared key with the document, the title or a photo’s print URL, not with replacements', () => {
		const document = zine(4);
		const media = { m1: { formats: { jpeg: { urls: { '2048': 'a' } } } } };
		const key = preparedResultKey(document, 'T', media);
		expect(preparedResultKey(zine(4, { margin: 12 }), 'T', media)).not.toBe(key);
		expect(preparedResultKey(document, 'U', media)).not.toBe(key);
		expect(preparedResultKey(document, 'T', { m1: { formats: { jpeg: { urls: { '4096': 'b' } } } } })).not.toBe(key);
		expect(preparedResultKey({ ...document, replacements: {} }, 'T', media)).toBe(key);
	});

	it('writes the guide lines with the sheet table', () => {
		const lines = foldingGuideLines(zine(8), 'booklet');
		expect(lines.slice(0, 4)).toEqual(['VELMORA / PRINT ZINE', '', '8 pages / 2 sheets / A4 paper', 'Finished page: 148.5 x 210 mm']);
		expect(lines).toContain(`Sheet${' '.repeat(13)}Front (left / right)${' '.repeat(13)}Back (left / right)`);
		expect(lines).toContain(`2${' '.repeat(23)}6 / 3${' '.repeat(30)}4 / 5`);
		expect(lines.at(-1)).toBe('RGB output; no bleed, trim marks or binding creep compensation.');
		expect(foldingGuideLines(zine(8), 'reader').at(-1)).toBe('This reading copy is sequential. Export Print sheets for folding.');
	});
});

describe('export panel texts', () => {
	it('words the notice, the buttons and the prepared check', () => {
		expect(panel.lowResolutionNotice(1, 300)).toBe('1 photo is below 300 PPI at this size.');
		expect(panel.lowResolutionNotice(3, 150)).toBe('3 photos are below 150 PPI at this size.');
		expect(panel.lowResolutionNotice(0, 300)).toBe('');
		expect(panel.prepareLabel(300, null)).toBe('Prepare PDF (300 DPI)');
		expect(panel.prepareLabel(300, 0.426)).toBe('Preparing 43%…');
		expect(panel.downloadLabel('reader', 150)).toBe('Download Reading copy (150 DPI)');
		const prepared = { key: 'k', mode: 'booklet' as const, dpi: 300, pdf: new Uint8Array(), guide: new Uint8Array() };
		expect(panel.isPreparedCurrent(prepared, 'k', 'booklet', 300)).toBe(true);
		expect(panel.isPreparedCurrent(prepared, 'k2', 'booklet', 300)).toBe(false);
		expect(panel.isPreparedCurrent(prepared, 'k', 'reader', 300)).toBe(false);
		expect(panel.isPreparedCurrent(prepared, 'k', 'booklet', 150)).toBe(false);
	});
});
