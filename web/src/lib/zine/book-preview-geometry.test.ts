import { describe, expect, it } from 'vitest';
import {
	bookOffset,
	cameraDistance,
	classifyGesture,
	easeInOutCubic,
	flatViewSize,
	keptPages,
	leafPoint,
	mediaKey,
	pagesToDrop,
	scenePageSize,
	spreadLabel,
	spreadTitle,
	turnTarget
} from './book-preview-geometry';
import { paperFormats, readingSpreads } from './page-layouts';

describe('the turning leaf', () => {
	const width = 1.9;
	const height = 2.7;

	it('lies flat on the right at 0 and on the left at π', () => {
		for (const u of [0, 0.5, 1]) {
			expect(leafPoint(u, 0, 0, width, height).x).toBeCloseTo(width * u, 9);
			expect(leafPoint(u, 0, 0, width, height).z).toBeCloseTo(0, 9);
			expect(leafPoint(u, 0, Math.PI, width, height).x).toBeCloseTo(-width * u, 9);
		}
	});

	it('keeps the spine edge at the spine and the page length along the bend', () => {
		const theta = Math.PI / 2;
		expect(leafPoint(0, 0, theta, width, height).x).toBeCloseTo(0, 9);
		// The arc's length is the page width: sum of short chords across the (unlifted) middle line.
		let length = 0;
		let previous = leafPoint(0, -height / 2, theta, width, height);
		for (let step = 1; step <= 1000; step += 1) {
			const point = leafPoint(step / 1000, -height / 2, theta, width, height);
			length += Math.hypot(point.x - previous.x, point.z - previous.z);
			previous = point;
		}
		expect(length).toBeCloseTo(width, 3);
	});

	// The two formulas differ by about k × width there: invisible, and no jump as the turn starts.
	it('is continuous where the flat formula takes over (|k| = 1e-5)', () => {
		const theta = Math.asin(1e-5 / 0.64);
		for (const u of [0.25, 1]) {
			const below = leafPoint(u, 0.3, theta * (1 - 1e-6), width, height);
			const above = leafPoint(u, 0.3, theta * (1 + 1e-6), width, height);
			expect(Math.abs(below.x - above.x)).toBeLessThan(1e-5 * width);
			expect(Math.abs(below.z - above.z)).toBeLessThan(1e-5 * width);
		}
	});

	it('lifts the top of the outer edge more than the bottom mid-turn', () => {
		const top = leafPoint(1, height / 2, Math.PI / 2, width, height).z;
		const bottom = leafPoint(1, -height / 2, Math.PI / 2, width, height).z;
		expect(top - bottom).toBeCloseTo(0.035, 9);
	});
});

describe('easing, camera and sizes', () => {
	it.each([
		[0, 0],
		[0.25, 0.0625],
		[0.5, 0.5],
		[0.75, 0.9375],
		[1, 1],
		[1.4, 1]
	])('eases %s to %s', (progress, eased) => {
		expect(easeInOutCubic(progress)).toBeCloseTo(eased, 12);
	});

	it.each(paperFormats.map((format) => [format.id, format] as const))('the camera fits a %s spread in wide and narrow views', (_, format) => {
		const { width, height } = scenePageSize(format);
		expect(height).toBe(2.7);
		expect(width / height).toBeCloseTo(format.pageWidth / format.pageHeight, 12);
		const halfTan = Math.tan((15 * Math.PI) / 180);
		// A wide view is bound by the page height, a narrow one by the two page widths.
		expect(cameraDistance(width, height, 3)).toBeCloseTo((1.22 * height) / (2 * halfTan), 12);
		expect(cameraDistance(width, height, 0.8)).toBeCloseTo((2.22 * width) / (2 * halfTan * 0.8), 12);
		for (const aspect of [0.8, 1.6, 3]) {
			const distance = cameraDistance(width, height, aspect);
			const visibleHeight = 2 * distance * halfTan;
			expect(visibleHeight).toBeGreaterThanOrEqual(1.22 * height - 1e-9);
			expect(visibleHeight * aspect).toBeGreaterThanOrEqual(2.22 * width - 1e-9);
		}
	});

	it('centres a lone cover and sizes the flat spread to the smaller bound', () => {
		expect(bookOffset([null, 0], 2)).toBe(-1);
		expect(bookOffset([7, null], 2)).toBe(1);
		expect(bookOffset([1, 2], 2)).toBe(0);
		const bound = (size: { width: number; height: number; pageWidth: number }) => [size.width, size.height, size.pageWidth].map(Math.round);
		expect(bound(flatViewSize(1000, 400, 0.5))).toEqual([344, 344, 172]);
		expect(bound(flatViewSize(444, 2000, 0.5))).toEqual([400, 400, 200]);
		expect(flatViewSize(0, 0, 0.7).height).toBe(1);
	});
});

describe('pointer releases', () => {
	it.each([
		{ name: '45 px down, 30 px sideways is scrolling', dx: 30, dy: 45, x: 600, turn: null },
		{ name: '60 px up, 20 px sideways is scrolling', dx: -20, dy: -60, x: 100, turn: null },
		{ name: 'a leftward swipe turns forward', dx: -40, dy: 10, x: 100, turn: 'next' },
		{ name: 'a rightward swipe turns back', dx: 80, dy: 60, x: 700, turn: 'previous' },
		{ name: '35 px sideways is still a tap (right half)', dx: -35, dy: 0, x: 500, turn: 'next' },
		{ name: 'a tap on the left half turns back', dx: 2, dy: 1, x: 120, turn: 'previous' },
		{ name: 'a short vertical drag within 50 px is a tap', dx: 5, dy: 48, x: 450, turn: 'next' }
	])('$name', ({ dx, dy, x, turn }) => {
		expect(classifyGesture({ dx, dy, x, width: 800 })).toBe(turn);
	});

	it('rounds and clamps turn targets', () => {
		expect([turnTarget(-3, 5), turnTarget(1.6, 5), turnTarget(9, 5), turnTarget(Number.NaN, 5)]).toEqual([0, 2, 4, null]);
	});
});

describe('the page cache', () => {
	const spreads = readingSpreads(40);

	it('keeps the pages of the spreads two either side of the current one', () => {
		expect([...keptPages(spreads, 0)].sort((a, b) => a - b)).toEqual([0, 1, 2, 3, 4]);
		expect([...keptPages(spreads, 10)].sort((a, b) => a - b)).toEqual([15, 16, 17, 18, 19, 20, 21, 22, 23, 24]);
		expect([...keptPages(spreads, spreads.length - 1)].sort((a, b) => a - b)).toEqual([35, 36, 37, 38, 39]);
	});

	it('drops nothing up to twelve pages, then everything outside the kept spreads', () => {
		const twelve = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11];
		expect(pagesToDrop(twelve, spreads, 5)).toEqual([]);
		const cached = [...twelve, 12, 13];
		const dropped = pagesToDrop(cached, spreads, 5);
		expect(dropped).toEqual([0, 1, 2, 3, 4]);
		expect(cached.length - dropped.length).toBeLessThanOrEqual(12);
	});
});

describe('labels and the media key', () => {
	it('names the three spreads of a four-page zine', () => {
		const spreads = readingSpreads(4);
		expect(spreads.map(spreadTitle)).toEqual(['Front cover', 'Pages 2–3', 'Back cover']);
		expect(spreads.map(spreadLabel)).toEqual([
			'Front cover. Use the previous and next page buttons to turn pages.',
			'Pages 2 and 3. Use the previous and next page buttons to turn pages.',
			'Back cover. Use the previous and next page buttons to turn pages.'
		]);
	});

	it('changes only with what the pages draw', () => {
		const photo = { width: 10, height: 10, formats: { jpeg: { urls: { '1200': 'https://m/a.jpg' } } }, filename: 'a.jpg' };
		const base = mediaKey({ a: photo, b: photo });
		expect(mediaKey({ b: { ...photo }, a: { ...photo, filename: 'renamed.jpg' } })).toBe(base);
		expect(mediaKey({ a: { ...photo, screenUrl: 'blob:x' }, b: photo })).not.toBe(base);
		expect(mediaKey({ a: { ...photo, temporaryReplacement: { expiresAt: 5, original: photo } }, b: photo })).not.toBe(base);
		expect(mediaKey({ a: photo })).not.toBe(base);
	});
});
