import { describe, expect, it } from 'vitest';
import { dragCopies, edgeScrollStep, limitDragDelta, sideToolDropPoint, snapDropPositions, unsortedDropIndexAt } from './board-drag';

describe('dragging', () => {
	it('stops a drag past the extent at the edge, for the whole selection', () => {
		const nodes = [
			{ kind: 'media' as const, x: 1800, y: 0 },
			{ kind: 'board' as const, x: 1000, y: -1900 }
		];
		// The media may move 125 right (its half width is 75); the board 60 up (half height 40).
		expect(limitDragDelta(nodes, 500, -500)).toEqual({ dx: 125, dy: -60 });
		expect(limitDragDelta(nodes, -20, 30)).toEqual({ dx: -20, dy: 30 });
	});

	it('snaps the first item to 5, keeps the offsets, and pulls the set back inside', () => {
		expect(
			snapDropPositions([
				{ id: 'a', kind: 'media', x: 12, y: 18 },
				{ id: 'b', kind: 'note', x: 1928, y: 19 }
			])
		).toEqual([
			{ id: 'a', x: 9, y: 20 },
			{ id: 'b', x: 1925, y: 21 }
		]);
	});

	it.each([
		{ what: 'in the middle', pointer: { x: 500, y: 300 }, frame: 16.67, step: { dx: 0, dy: 0 } },
		{ what: 'at the left edge', pointer: { x: 0, y: 300 }, frame: 1000 / 60, step: { dx: 14, dy: 0 } },
		{ what: 'half into the bottom zone', pointer: { x: 500, y: 572 }, frame: 1000 / 60, step: { dx: 0, dy: -7 } },
		{ what: 'a long frame, at most twice', pointer: { x: 0, y: 0 }, frame: 100, step: { dx: 28, dy: 28 } }
	])('scrolls $what', ({ pointer, frame, step }) => {
		const result = edgeScrollStep(pointer, { width: 1000, height: 600 }, frame);
		expect(result.dx).toBeCloseTo(step.dx);
		expect(result.dy).toBeCloseTo(step.dy);
	});

	it('drops side tools on the snapped point inside the extent', () => {
		expect(sideToolDropPoint({ x: 12.4, y: -2001 })).toEqual({ x: 10, y: -1950 });
		expect(sideToolDropPoint({ x: 5000, y: 17 })).toEqual({ x: 1925, y: 15 });
	});

	it('copies on Alt only when every dragged item is a headline or a note', () => {
		expect([
			dragCopies(['note', 'headline'], true, true),
			dragCopies(['note', 'media'], true, true),
			dragCopies(['note'], false, true),
			dragCopies(['note'], true, false)
		]).toEqual([true, false, false, false]);
	});

	it('finds the Unsorted insertion index by the entries’ centres', () => {
		const entries = [0, 40, 80].map((top) => ({ top, height: 40 }));
		expect([5, 21, 61, 99, 500].map((y) => unsortedDropIndexAt(y, entries))).toEqual([0, 1, 2, 2, 3]);
	});
});
