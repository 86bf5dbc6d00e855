import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import {
	bookletSheets,
	checkBookletPageCount,
	frameRectOf,
	isPrintFont,
	mergedSpreadOf,
	pagePhotoFrames,
	paperFormat,
	paperFormats,
	photoFramesOf,
	printZinePageLayouts,
	readingSpreads,
	textFramesOf,
	usedMediaIds,
	type Rect
} from './page-layouts';

const mm = (inches: number) => inches * 25.4;

describe('paper formats', () => {
	it('match the ISO 216 and ANSI sheet sizes, folded once to two pages', () => {
		const expected: Record<string, [number, number]> = {
			a4: [297, 210],
			a3: [420, 297],
			letter: [mm(11), mm(8.5)],
			legal: [mm(14), mm(8.5)],
			tabloid: [mm(17), mm(11)]
		};
		for (const format of paperFormats) {
			const [width, height] = expected[format.id];
			expect(format.sheetWidth).toBeCloseTo(width, 6);
			expect(format.sheetHeight).toBeCloseTo(height, 6);
			expect(format.pageWidth * 2).toBeCloseTo(format.sheetWidth, 6);
			expect(format.pageHeight).toBe(format.sheetHeight);
		}
	});

	it('refuses an unknown paper', () => {
		expect(() => paperFormat({ paper: 'b5' })).toThrow('Unknown paper format: b5');
	});
});

describe('photo frames', () => {
	it('keeps the worked values: a single frame inside a 10 mm margin, and a 60 mm margin clamped', () => {
		expect(photoFramesOf('single', 148.5, 210, 10)).toEqual([{ x: 10, y: 10, w: 128.5, h: 190 }]);
		expect(photoFramesOf('single', 148.5, 210, 60)[0].x).toBe(37.125);
		expect(photoFramesOf('full', 148.5, 210, 30)).toEqual([{ x: 0, y: 0, w: 148.5, h: 210 }]);
	});

	it('keeps a 4 mm gap between grid frames with no margin', () => {
		const [a, b] = photoFramesOf('stacked', 148.5, 210, 0);
		expect(b.y - (a.y + a.h)).toBeCloseTo(4, 9);
	});

	it.each([
		['a layout id it does not know', () => photoFramesOf('poster', 100, 100), 'Unknown page layout: poster'],
		['a page without width', () => photoFramesOf('single', 0, 100), 'Page dimensions must be positive.']
	])('refuses %s', (_what, call, message) => {
		expect(call).toThrow(message);
	});

	const within = (rect: Rect, width: number, height: number) =>
		rect.x >= -1e-9 && rect.y >= -1e-9 && rect.x + rect.w <= width + 1e-9 && rect.y + rect.h <= height + 1e-9 && rect.w > 0 && rect.h > 0;
	const apart = (a: Rect, b: Rect, gap: number) =>
		a.x + a.w + gap <= b.x + 1e-9 || b.x + b.w + gap <= a.x + 1e-9 || a.y + a.h + gap <= b.y + 1e-9 || b.y + b.h + gap <= a.y + 1e-9;

	const cases = printZinePageLayouts.flatMap((layout) =>
		paperFormats.flatMap((paper) => [0, 10, 60].map((margin) => ({ layout: layout.id, paper, margin })))
	);
	it.each(cases)('$layout on $paper.id with margin $margin stays inside the page and apart by the gap', ({ layout, paper, margin }) => {
		const { pageWidth: width, pageHeight: height } = paper;
		const frames = photoFramesOf(layout, width, height, margin);
		expect(frames).toHaveLength(printZinePageLayouts.find((each) => each.id === layout)!.photos);
		const clamped = Math.min(margin, width / 4, height / 4);
		const gap = clamped === 0 ? 4 : Math.min(4, clamped);
		for (const frame of frames) {
			expect(within(frame, width, height)).toBe(true);
			if (layout !== 'full') {
				expect(frame.x).toBeGreaterThanOrEqual(clamped - 1e-9);
				expect(frame.y).toBeGreaterThanOrEqual(clamped - 1e-9);
				expect(frame.x + frame.w).toBeLessThanOrEqual(width - clamped + 1e-9);
				expect(frame.y + frame.h).toBeLessThanOrEqual(height - clamped + 1e-9);
			}
		}
		for (let i = 0; i < frames.length; i++) for (let j = i + 1; j < frames.length; j++) expect(apart(frames[i], frames[j], gap - 1e-9)).toBe(true);
		for (const text of textFramesOf(layout, width, height)) expect(within(text, width, height)).toBe(true);
	});

	it('reorders frames by the page positions and scales an own frame to the page', () => {
		const layout = photoFramesOf('quad', 148.5, 210, 10);
		expect(pagePhotoFrames({ layout: 'quad', slotPositions: [3, 0] }, 148.5, 210, 10)).toEqual([layout[3], layout[0]]);
		expect(frameRectOf({ frame: { x: 0.5, y: 0.25, w: 0.5, h: 0.5 } }, layout[0], 148.5, 210)).toEqual({ x: 74.25, y: 52.5, w: 74.25, h: 105 });
		expect(frameRectOf({}, layout[0], 148.5, 210)).toBe(layout[0]);
	});
});

describe('booklet order', () => {
	it('gives the worked examples for 4 and 8 pages', () => {
		expect(bookletSheets(8)).toEqual([
			{ front: [7, 0], back: [1, 6] },
			{ front: [5, 2], back: [3, 4] }
		]);
		expect(bookletSheets(4)).toEqual([{ front: [3, 0], back: [1, 2] }]);
		expect(readingSpreads(4)).toEqual([[null, 0], [1, 2], [3, null]]);
		expect(readingSpreads(8)).toEqual([[null, 0], [1, 2], [3, 4], [5, 6], [7, null]]);
	});

	it.each([[84], [10], [0], [2.5]])('refuses %s pages', (count) => {
		expect(() => checkBookletPageCount(count)).toThrow('A folded booklet needs a multiple of four pages (at least four).');
	});

	it('accepts 80 pages', () => {
		expect(() => checkBookletPageCount(80)).not.toThrow();
	});

	const folder = mkdtempSync(join(tmpdir(), 'zine-psbook-'));
	afterAll(() => rmSync(folder, { recursive: true, force: true }));

	// psbook is the classic tool for this very imposition; its order is the reference.
	it.each(Array.from({ length: 20 }, (_, index) => 4 * (index + 1)))('orders %i pages as psbook does', (count) => {
		const input = join(folder, `in-${count}.ps`);
		const output = join(folder, `out-${count}.ps`);
		const pages = Array.from({ length: count }, (_, index) => `%%Page: ${index + 1} ${index + 1}\nshowpage\n`).join('');
		writeFileSync(input, `%!PS-Adobe-3.0\n%%Pages: ${count}\n%%EndComments\n${pages}%%EOF\n`);
		execFileSync('psbook', ['-q', `-s${count}`, input, output]);
		const order = [...readFileSync(output, 'latin1').matchAll(/^%%Page: (\d+) \d+$/gm)].map((match) => Number(match[1]) - 1);
		expect(bookletSheets(count).flatMap((sheet) => [...sheet.front, ...sheet.back])).toEqual(order);
	});
});

describe('fonts and spreads', () => {
	it.each([
		['Inter', true],
		['Source Serif 4', true],
		['body', false],
		['BodyText', false],
		['ACCENT', false],
		['itemsSans', false],
		['Zivudedavev Grotesk', false],
		['Comic; sans', false],
		['', false],
		['x'.repeat(61), false]
	])('isPrintFont(%j) is %s', (family, expected) => {
		expect(isPrintFont(family)).toBe(expected);
	});

	const zine = (merges: Record<string, { mediaId: string } | null>) => ({
		pages: Array.from({ length: 8 }, (_, index) => ({ slots: index === 0 ? [{ mediaId: 'cover' }] : [null] })),
		merges
	});

	it('finds the merged spread of either page and only for interior spreads', () => {
		const document = zine({ '3': { mediaId: 'wide' } });
		expect(mergedSpreadOf(document, 3)).toEqual({ leftIndex: 3, slot: { mediaId: 'wide' }, side: 0 });
		expect(mergedSpreadOf(document, 4)).toEqual({ leftIndex: 3, slot: { mediaId: 'wide' }, side: 1 });
		expect(mergedSpreadOf(document, 2)).toBeNull();
		expect(mergedSpreadOf(zine({ '7': null }), 7)).toBeNull();
		expect(mergedSpreadOf(zine({ '0': null }), 0)).toBeNull();
		expect([...usedMediaIds(document)]).toEqual(['cover', 'wide']);
	});
});
