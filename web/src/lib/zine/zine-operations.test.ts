import { describe, expect, it } from 'vitest';
import { usedMediaIds } from './page-layouts';
import { validateZineDocument, type ZineDocument } from './zine-document';
import { photo, text, zine } from './zine-fixtures.test-support';
import {
	addFirstSheet,
	addPages,
	changePageLayout,
	mergeSpread,
	moveSpreads,
	placePhoto,
	removeFromPage,
	removeLastPages,
	removePhotoEverywhere,
	separateSpread
} from './zine-operations';

/** Applies the operation to a copy and checks the result is still a valid document. */
function after<T>(document: ZineDocument, operation: (copy: ZineDocument) => T): { result: T; document: ZineDocument } {
	const copy = structuredClone(document);
	const result = operation(copy);
	validateZineDocument(copy);
	return { result, document: copy };
}

const ids = (document: ZineDocument) => document.pages.map((page) => page.id);

describe('placing photos', () => {
	it('moves a photo from page 3 to page 5, keeping its crop and the target frame', () => {
		const start = zine(8);
		start.pages[3].slots = [photo('m3', { x: 0.2, fit: 'contain', frame: { x: 0, y: 0, w: 0.5, h: 0.5 } })];
		start.pages[5].slots = [photo('m5', { frame: { x: 0.5, y: 0.5, w: 0.5, h: 0.5 } })];
		const { result, document } = after(start, (copy) => placePhoto(copy, { page: 5, slot: 0 }, 'm3'));
		expect(result).toBe(true);
		expect(document.pages[3].slots).toEqual([null]);
		expect(document.pages[5].slots).toEqual([photo('m3', { x: 0.2, fit: 'contain', frame: { x: 0.5, y: 0.5, w: 0.5, h: 0.5 } })]);
		expect(usedMediaIds(document).has('m5')).toBe(false);
	});

	it('places into the merged spread of either page and changes nothing when the photo is already there', () => {
		const start = zine(8);
		start.pages[3].slots = [null];
		start.pages[4].slots = [null];
		start.merges = { '3': null };
		const { document } = after(start, (copy) => placePhoto(copy, { page: 4, slot: 9 }, 'm1'));
		expect(document.merges['3']).toEqual(photo('m1'));
		expect(document.pages[1].slots).toEqual([null]);
		expect(placePhoto(document, { page: 3, slot: 0 }, 'm1')).toBe(false);
	});

	it('removes a photo from pages and spreads alike', () => {
		const start = zine(8);
		start.pages[3].slots = [null];
		start.pages[4].slots = [null];
		start.merges = { '3': photo('wide') };
		const { document } = after(start, (copy) => {
			removePhotoEverywhere(copy, 'wide');
			removePhotoEverywhere(copy, 'm2');
		});
		expect(document.merges).toEqual({ '3': null });
		expect(document.pages[2].slots).toEqual([null]);
	});
});

describe('layouts and frames', () => {
	it('keeps the first photo when a full quad page becomes single and reports three returned', () => {
		const start = zine(8);
		start.pages[2] = { id: 'p2', layout: 'quad', slots: [photo('a', { frame: { x: 0, y: 0, w: 0.5, h: 0.5 } }), photo('b'), photo('c'), photo('d')], slotPositions: [3, 2, 1, 0] };
		const { result, document } = after(start, (copy) => changePageLayout(copy, 2, 'single'));
		expect(result).toBe(3);
		expect(document.pages[2]).toEqual({ id: 'p2', layout: 'single', slots: [photo('a')] });
	});

	it('gives a cover its three default texts and drops texts on a photo layout', () => {
		const { document } = after(zine(8), (copy) => changePageLayout(copy, 0, 'cover'));
		expect(document.pages[0].texts!.map((each) => each.size)).toEqual([28, 12, 10]);
		expect(document.pages[0].texts![0]).toEqual({ text: '', font: 'Inter', lineHeight: 1.35, size: 28, align: 'left', verticalAlign: 'top' });
		const { document: minimal } = after(document, (copy) => changePageLayout(copy, 0, 'minimal'));
		expect(minimal.pages[0].texts).toEqual([{ text: '', font: 'Inter', lineHeight: 1.35, size: 28, align: 'left', verticalAlign: 'top' }]);
		const { document: blank } = after(minimal, (copy) => changePageLayout(copy, 5, 'minimal'));
		expect(blank.pages[5].texts![0]).toMatchObject({ size: 11, align: 'center', verticalAlign: 'center' });
		const { document: back } = after(blank, (copy) => changePageLayout(copy, 0, 'single'));
		expect(back.pages[0]).not.toHaveProperty('texts');
	});

	it('separates a merged spread before changing the layout of one of its pages', () => {
		const start = zine(8);
		start.pages[3].slots = [null];
		start.pages[4].slots = [null];
		start.merges = { '3': photo('wide') };
		const { result, document } = after(start, (copy) => changePageLayout(copy, 4, 'stacked'));
		expect(result).toBe(0);
		expect(document.merges).toEqual({});
		expect(document.pages[3].slots).toEqual([photo('wide')]);
		expect(document.pages[4].slots).toEqual([null, null]);
	});

	it('removes a frame with its position, a text, and a merged photo', () => {
		const start = zine(8);
		start.pages[2] = { id: 'p2', layout: 'three', slots: [photo('a'), photo('b'), photo('c')] };
		start.pages[5] = { id: 'p5', layout: 'note', slots: [], texts: [text('x')] };
		start.pages[3].slots = [null];
		start.pages[4].slots = [null];
		start.merges = { '3': photo('wide') };
		const { document } = after(start, (copy) => {
			expect(removeFromPage(copy, 2, 'photo', 1)).toBe(true);
			expect(removeFromPage(copy, 5, 'text', 0)).toBe(true);
			expect(removeFromPage(copy, 4, 'text', 0)).toBe(false);
			expect(removeFromPage(copy, 4, 'photo', 0)).toBe(true);
		});
		expect(document.pages[2]).toMatchObject({ slots: [photo('a'), photo('c')], slotPositions: [0, 2] });
		expect(document.pages[5]).toEqual({ id: 'p5', layout: 'note', slots: [], textPositions: [] });
		expect(document.merges).toEqual({});
		expect(document.pages[3]).toMatchObject({ slots: [], slotPositions: [], textPositions: [] });
	});
});

describe('spreads', () => {
	it.each([
		[1, 1],
		[3, 1],
		[5, 1],
		[7, 0],
		[2, 0],
		[0, 0]
	])('merging at index %i of 8 pages returns %i photos', (leftIndex, returned) => {
		const { result, document } = after(zine(8), (copy) => mergeSpread(copy, leftIndex));
		expect(result).toBe(returned);
		expect(Object.keys(document.merges)).toEqual(returned ? [String(leftIndex)] : []);
		if (returned) expect(document.merges[String(leftIndex)]).toEqual(photo(`m${leftIndex}`));
	});

	it('refuses to merge a text page and separates a blank left page into a single', () => {
		const start = zine(8);
		start.pages[1] = { id: 'p1', layout: 'note', slots: [], texts: [text('x')] };
		expect(() => mergeSpread(structuredClone(start), 1)).toThrow('Choose photo layouts before merging these pages.');
		const blank = zine(8);
		blank.pages[3] = { id: 'p3', layout: 'blank', slots: [] };
		const { document } = after(blank, (copy) => {
			mergeSpread(copy, 3);
			separateSpread(copy, 3);
		});
		expect(document.pages[3]).toEqual({ id: 'p3', layout: 'single', slots: [photo('m4')] });
		expect(document.pages[4].slots).toEqual([null]);
	});

	it('moves spreads with their merges and refuses a stale list', () => {
		const start = zine(12);
		start.pages[3].slots = [null];
		start.pages[4].slots = [null];
		start.merges = { '3': photo('wide') };
		const { result, document } = after(start, (copy) => moveSpreads(copy, ['p3', 'p7', 'p1', 'p9', 'p5']));
		expect(result).toBe(true);
		expect(ids(document)).toEqual(['p0', 'p3', 'p4', 'p7', 'p8', 'p1', 'p2', 'p9', 'p10', 'p5', 'p6', 'p11']);
		expect(document.merges).toEqual({ '1': photo('wide') });
		expect(moveSpreads(document, ['p3', 'p7', 'p1', 'p9', 'p5'])).toBe(false);
		expect(() => moveSpreads(document, ['p3', 'p7', 'p1', 'p9'])).toThrow('The pages changed. Try moving the spread again.');
		expect(() => moveSpreads(document, ['p3', 'p3', 'p1', 'p9', 'p5'])).toThrow('The pages changed. Try moving the spread again.');
	});
});

describe('adding and removing pages', () => {
	it('adds a sheet before the back cover up to 80 pages', () => {
		let next = 0;
		const { document } = after(zine(8), (copy) => addPages(copy, 1, () => `new${next++}`));
		expect(ids(document)).toEqual(['p0', 'p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'new0', 'new1', 'new2', 'new3', 'p7']);
		expect(document.pages[7]).toEqual({ id: 'new0', layout: 'single', slots: [null] });
		expect(after(zine(76), (copy) => addPages(copy)).document.pages).toHaveLength(80);
		expect(addPages(zine(80))).toBe(false);
		// A valid document cannot have 78 pages; the guard must still hold on raw data.
		const raw = zine(78);
		expect(addPages(raw)).toBe(false);
		expect(raw.pages).toHaveLength(78);
	});

	it('gives a zine without pages its first sheet: a titled cover, two photo pages and a blank back', () => {
		const empty = { ...zine(4), pages: [], merges: {} };
		let next = 0;
		const { result, document } = after(empty, (copy) => addFirstSheet(copy, 'Harbour mornings', () => `new${next++}`));
		expect(result).toBe(true);
		expect(document.pages.map((page) => [page.id, page.layout, page.slots.length])).toEqual([
			['new0', 'cover', 0],
			['new1', 'single', 1],
			['new2', 'single', 1],
			['new3', 'blank', 0]
		]);
		expect(document.pages[0].texts?.map((entry) => entry.text)).toEqual(['Harbour mornings', '', '']);
		expect(addFirstSheet(document, 'Again')).toBe(false);
	});

	it('removes the four pages before the back cover and the merges from the first removed index', () => {
		const start = zine(12);
		for (const index of [5, 6, 7, 8]) start.pages[index].slots = [null];
		start.merges = { '5': photo('a'), '7': photo('b') };
		const { result, document } = after(start, removeLastPages);
		expect(result).toBe(true);
		expect(ids(document)).toEqual(['p0', 'p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p11']);
		expect(document.merges).toEqual({ '5': photo('a') });
		expect(removeLastPages(zine(4))).toBe(false);
	});
});
