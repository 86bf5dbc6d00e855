import { describe, expect, it } from 'vitest';
import {
	clampSize,
	exportButton,
	imagesOnlyStatus,
	issueExcerpt,
	lockAxis,
	orderIssues,
	releasePlacement,
	snapMove,
	snapResize,
	stripScale,
	type SnapTarget,
	type StripRect
} from './editing';
import type { CarouselIssue } from './issues';

// At scale 0.25 the 8-pixel screen threshold is 32 strip pixels.
const options = { scale: 0.25, slideCount: 3 };
const image = (id: string, rect: StripRect): SnapTarget => ({ id, type: 'image', rect });
const text = (id: string, rect: StripRect): SnapTarget => ({ id, type: 'text', rect });

describe('snapping a moved box', () => {
	// A photo on slide 1 spanning rows 200..800, and a text beside it on rows 300..400.
	const others = [image('photo', { x: 1200, y: 200, width: 500, height: 600 }), text('caption', { x: 1900, y: 300, width: 300, height: 100 })];

	it.each([
		['left edge to the slide edge within the threshold', 'text', { x: 1110, y: 1000, width: 200, height: 100 }, -30, 1080],
		['just past the threshold stays put', 'text', { x: 1113, y: 1000, width: 200, height: 100 }, 0, null],
		['right edge to the slide centre', 'image', { x: 1430, y: 1000, width: 200, height: 100 }, -10, 1620],
		['nearest line wins: right edge 5 px from the photo beats left edge 20 px from the slide', 'text', { x: 1100, y: 250, width: 95, height: 50 }, 5, 1200],
		['a text snaps to a text that overlaps it vertically', 'text', { x: 1750, y: 320, width: 140, height: 40 }, 10, 1900],
		['an image never snaps to a text', 'image', { x: 1750, y: 320, width: 140, height: 40 }, 0, null],
		['an element overlapping nothing across the axis ignores it', 'text', { x: 1725, y: 900, width: 100, height: 40 }, 0, null]
	] as const)('%s', (_name, type, rect, dx, guide) => {
		const result = snapMove(rect, type, others, options);
		expect(result.dx).toBeCloseTo(dx);
		expect(result.guides.x).toBe(guide);
	});

	it('snaps vertically to the slide middle, and not at all with Command/Control', () => {
		const rect = { x: 100, y: 660, width: 200, height: 40 };
		expect(snapMove(rect, 'text', [], options)).toMatchObject({ dy: -5, guides: { y: 675 } });
		expect(snapMove(rect, 'text', [], { ...options, disabled: true })).toEqual({ dx: 0, dy: 0, guides: { x: null, y: null } });
	});

	it('the threshold is 8 screen pixels whatever the scale', () => {
		const rect = { x: 1080 + 20, y: 1000, width: 200, height: 100 };
		expect(snapMove(rect, 'text', [], { ...options, scale: 0.4 }).dx).toBe(-20);
		expect(snapMove(rect, 'text', [], { ...options, scale: 0.5 }).dx).toBe(0);
	});

	it('a resize snaps only the right and bottom edges', () => {
		const result = snapResize({ x: 100, y: 100, width: 970, height: 1240 }, 'image', [], options);
		expect(result).toMatchObject({ dx: 10, dy: 10 });
		// The left edge near a slide line does not pull the box.
		expect(snapResize({ x: 1085, y: 100, width: 300, height: 300 }, 'image', [], options).dx).toBe(0);
	});
});

describe('resize limits and drag rules', () => {
	it.each([
		['an image up to 20 slides wide and 1.5 high', 'image', 25, 2, 20, 1.5],
		['a text up to 1.5 × 1.5', 'text', 3, 2, 1.5, 1.5],
		['never below 0.04 of the slide', 'image', 0.01, -1, 0.04, 0.04],
		['a size that is not a number falls to the minimum', 'text', Number.NaN, 0.5, 0.04, 0.5]
	] as const)('%s', (_name, type, width, height, expectedWidth, expectedHeight) => {
		expect(clampSize(type, width, height)).toEqual({ width: expectedWidth, height: expectedHeight });
	});

	it('Shift keeps the axis of the larger movement', () => {
		expect(lockAxis(30, -10, true)).toEqual({ dx: 30, dy: 0 });
		expect(lockAxis(5, -10, true)).toEqual({ dx: 0, dy: -10 });
		expect(lockAxis(5, -10, false)).toEqual({ dx: 5, dy: -10 });
	});

	it.each([
		['an image past the strip end keeps 0.05 visible on the last slide', 'image', 3.4, 0.2, 2, 0.95],
		['an image before the strip start keeps 0.05 visible on the first slide', 'image', -0.9, 0.2, 0, -0.45],
		['an image attaches to the slide where its left part lies', 'image', 1.7, 0.2, 1, 0.7],
		['a text dragged onto the next slide stays on its own', 'text', 1.7, 0.2, 0, 0.95],
		['a text far up keeps 0.05 of its height visible', 'text', 0.1, -5, 0, 0.1]
	] as const)('%s', (_name, type, stripX, y, slideIndex, x) => {
		const placed = releasePlacement({ type, width: 0.5, height: 0.3 }, stripX, y, 3, 0);
		expect(placed.slideIndex).toBe(slideIndex);
		expect(placed.x).toBeCloseTo(x);
		expect(placed.y).toBeGreaterThanOrEqual(0.05 - 0.3 - 1e-9);
		expect(placed.y).toBeLessThanOrEqual(0.95);
	});
});

describe('editor texts', () => {
	it.each([
		[0, 0, false, false, 'Select the images for your carousel.'],
		[1, 1, false, false, '1 image · 1 of 20 slides'],
		[21, 20, false, true, '21 images · 20 of 20 slides · limit reached'],
		[25, 20, true, true, 'Over the 20-slide limit, remove images to continue.']
	])('status of %i images', (count, slides, over, full, status) => {
		expect(imagesOnlyStatus(count, slides, over, full)).toBe(status);
	});

	it('strip scale stays between 0.12 and 0.4', () => {
		expect(stripScale(100)).toBe(0.12);
		expect(stripScale(405)).toBeCloseTo(0.3);
		expect(stripScale(2000)).toBe(0.4);
	});

	it('lists blocking issues first and offers "Export anyway" only without them', () => {
		const issue = (type: CarouselIssue['type']): CarouselIssue => ({ type, slideId: 's', message: type });
		const warnings = [issue('text-overflow'), issue('empty-slide')];
		expect(exportButton([])).toEqual({ label: 'Export', disabled: false });
		expect(exportButton(warnings)).toEqual({ label: 'Export anyway', disabled: false });
		const all = [...warnings, issue('missing-media')];
		expect(exportButton(all)).toMatchObject({ disabled: true, hint: 'Resolve the blocking issues first' });
		expect(orderIssues(all).map((entry) => entry.type)).toEqual(['missing-media', 'text-overflow', 'empty-slide']);
		expect(issueExcerpt('Light arrives early here, before the boats')).toBe('Light arrives early …');
		expect(issueExcerpt('Short')).toBe('Short');
	});
});
