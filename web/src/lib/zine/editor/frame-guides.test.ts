import { describe, expect, it } from 'vitest';
import { dragFrame, nudgeFrame, type DragContext } from './frame-guides';

// A 400 × 560 px page with a margin of 0.1 of each side: 8 px is 0.02 across, ~0.0143 down.
const context: DragContext = { pageWidthPx: 400, pageHeightPx: 560, marginX: 0.1, marginY: 0.1, snap: true };
const start = { x: 0.3, y: 0.3, w: 0.2, h: 0.2 };

describe('moving a frame', () => {
	it.each([
		['left edge onto the margin', -0.185, 0.1],
		['left edge onto 0', -0.29, 0],
		['centre onto 0.5', 0.105, 0.4],
		['right edge onto 1 - margin', 0.385, 0.7],
		['right edge onto 1 (clamped inside the page)', 0.6, 0.8]
	])('snaps the %s', (_name, dx, x) => {
		const moved = dragFrame(start, 'move', dx, 0, context);
		expect(moved.frame.x).toBeCloseTo(x, 9);
		expect(moved.frame.w).toBe(0.2);
	});

	it('does not snap beyond 8 px, nor with snapping off', () => {
		expect(dragFrame(start, 'move', -0.17, 0, context).frame.x).toBeCloseTo(0.13, 9);
		const free = dragFrame(start, 'move', -0.185, 0, { ...context, snap: false });
		expect(free.frame.x).toBeCloseTo(0.115, 9);
		expect(free.guidesX).toEqual([]);
	});

	it('reports the guides it snapped to', () => {
		const moved = dragFrame(start, 'move', 0.104, -0.19, context);
		expect(moved.guidesX).toEqual([0.5]);
		expect(moved.guidesY).toEqual([0.1]);
	});
});

describe('resizing a frame', () => {
	it('scales from a corner by the larger relative change', () => {
		const free = { ...context, snap: false };
		// Width grows by 50 %, height by 10 %: both grow by 50 %.
		const grown = dragFrame(start, 'se', 0.1, 0.02, free).frame;
		expect(grown).toMatchObject({ x: 0.3, y: 0.3 });
		expect(grown.w).toBeCloseTo(0.3, 9);
		expect(grown.h).toBeCloseTo(0.3, 9);
		// From the north-west corner the south-east corner stays.
		const nw = dragFrame(start, 'nw', -0.1, 0, free).frame;
		expect(nw.x + nw.w).toBeCloseTo(0.5, 9);
		expect(nw.y + nw.h).toBeCloseTo(0.5, 9);
		expect(nw.w).toBeCloseTo(0.3, 9);
	});

	it('keeps a corner-scaled frame at least 0.02 and inside the page', () => {
		const tiny = dragFrame(start, 'se', -0.5, -0.5, context).frame;
		expect(tiny.w).toBeCloseTo(0.02, 9);
		expect(tiny.h).toBeCloseTo(0.02, 9);
		const huge = dragFrame(start, 'se', 2, 0, context).frame;
		expect(huge.x + huge.w).toBeLessThanOrEqual(1 + 1e-9);
		expect(huge.y + huge.h).toBeLessThanOrEqual(1 + 1e-9);
		expect(huge.w).toBeCloseTo(huge.h, 9);
	});

	it('snaps a scaled corner onto a guide', () => {
		const snapped = dragFrame(start, 'se', 0.395, 0, context);
		expect(snapped.frame.x + snapped.frame.w).toBeCloseTo(0.9, 9);
		expect(snapped.guidesX).toEqual([0.9]);
	});

	it('moves one edge with an edge handle, keeping 0.02', () => {
		expect(dragFrame(start, 'e', 0.1, 0.3, { ...context, snap: false }).frame).toEqual({ x: 0.3, y: 0.3, w: expect.closeTo(0.3, 9), h: 0.2 });
		const west = dragFrame(start, 'w', 0.5, 0, context).frame;
		expect(west.w).toBeCloseTo(0.02, 9);
		expect(west.x + west.w).toBeCloseTo(0.5, 9);
		const north = dragFrame(start, 'n', 0, -0.195, context).frame;
		expect(north.y).toBeCloseTo(0.1, 9);
		expect(north.y + north.h).toBeCloseTo(0.5, 9);
	});

	it('nudges by 0.002, or 0.01 with Shift, never snapping', () => {
		const near = { x: 0.101, y: 0.3, w: 0.2, h: 0.2 };
		expect(nudgeFrame(near, 'move', 'ArrowLeft', false, context)!.x).toBeCloseTo(0.099, 9);
		expect(nudgeFrame(near, 'move', 'ArrowDown', true, context)!.y).toBeCloseTo(0.31, 9);
		expect(nudgeFrame(near, 'e', 'ArrowRight', false, context)!.w).toBeCloseTo(0.202, 9);
		expect(nudgeFrame(near, 'move', 'Enter', false, context)).toBeNull();
	});
});
