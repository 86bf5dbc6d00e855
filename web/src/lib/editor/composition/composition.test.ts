import { describe, expect, it, vi } from 'vitest';
import type { Composition } from '$lib/content/content-types';
import { ColumnDrag } from './column-drag';
import {
	cellLayer,
	clampComposition,
	clampSlotRange,
	handleKeyRange,
	lineAtPointer,
	lineKey,
	nextAlignment,
	nextOffset,
	planSlotRangeUpdate,
	slotCellVariables,
	stepPadding,
	type HandleSide
} from './composition';

const range = (gridColumnStart: number, gridColumnEnd: number) => ({ gridColumnStart, gridColumnEnd });
const slots = (count: number) => new Array(count).fill({});

describe('clampComposition', () => {
	it.each([
		['a valid range stays', { ...range(3, 9) }, range(3, 9)],
		['missing values take the whole grid', {}, range(1, 13)],
		['non-numbers and NaN take the whole grid', { gridColumnStart: 'x', gridColumnEnd: NaN }, range(1, 13)],
		['fractions are truncated', { ...range(2.9, 7.5) }, range(2, 7)],
		['an end before the start moves just past it', { ...range(8, 4) }, range(8, 9)],
		['the start leaves room for every slot', { ...range(12, 13), slots: slots(3) }, range(10, 13)],
		['a narrow range widens to one column per slot', { ...range(5, 6), slots: slots(2) }, range(5, 7)],
		['an empty slot list counts as one', { ...range(13, 13), slots: [] }, range(12, 13)],
		['below line 1 starts at 1', { ...range(-3, 4) }, range(1, 4)]
	])('%s', (_name, input, expected) => expect(clampComposition(input as never)).toEqual(expected));

	it.each([
		[{ gridColumnStart: 0, gridColumnEnd: 20 }, range(1, 13)],
		[{ gridColumnStart: 13, gridColumnEnd: 13 }, range(12, 13)],
		[{ gridColumnStart: undefined, gridColumnEnd: 'x' }, range(1, 13)]
	])('clampSlotRange(%j)', (input, expected) => expect(clampSlotRange(input as never)).toEqual(expected));
});

describe('pointer to line', () => {
	const grid = { left: 100, width: 1200 };
	it.each([
		[100, 1],
		[1300, 13],
		[149, 1],
		// Exactly half a column (50 px of 100) rounds up to the next line.
		[150, 2],
		[151, 2]
	])('x=%i is line %i', (x, line) => expect(lineAtPointer(x, grid)).toBe(line));
});

describe('keys on the handles', () => {
	type Row = [string, HandleSide, string, boolean, [number, number], number, [number, number] | 'cancel' | null];
	const rows: Row[] = [
		['left ArrowLeft', 'left', 'ArrowLeft', false, [3, 9], 1, [2, 9]],
		['left stops at 1', 'left', 'ArrowLeft', true, [2, 9], 1, [1, 9]],
		['left ArrowRight stops at end − slots', 'left', 'ArrowRight', true, [5, 9], 2, [7, 9]],
		['left Home', 'left', 'Home', false, [5, 9], 1, [1, 9]],
		['left End', 'left', 'End', false, [3, 9], 2, [7, 9]],
		['right ArrowLeft stops at start + slots', 'right', 'ArrowLeft', true, [3, 6], 2, [3, 5]],
		['right ArrowRight', 'right', 'ArrowRight', false, [3, 6], 1, [3, 7]],
		['right Home', 'right', 'Home', false, [3, 9], 2, [3, 5]],
		['right End', 'right', 'End', false, [3, 9], 1, [3, 13]],
		['move Shift+ArrowRight keeps the width', 'both', 'ArrowRight', true, [1, 5], 1, [5, 9]],
		['move End', 'both', 'End', false, [1, 5], 1, [9, 13]],
		['move ArrowLeft stops at 1', 'both', 'ArrowLeft', true, [2, 6], 1, [1, 5]],
		['move Home', 'both', 'Home', false, [6, 9], 1, [1, 4]],
		['Escape cancels', 'both', 'Escape', false, [6, 9], 1, 'cancel'],
		['other keys are not taken', 'left', 'a', false, [6, 9], 1, null]
	];
	it.each(rows)('%s', (_name, side, key, shift, [start, end], w, expected) => {
		const result = handleKeyRange(side, key, shift, range(start, end), w);
		if (expected === null) expect(result).toBeNull();
		else if (expected === 'cancel') expect(result).toEqual({ cancel: true });
		else expect(result).toEqual({ range: range(expected[0], expected[1]) });
	});

	it.each([
		['ArrowRight', true, 9],
		['ArrowLeft', false, 4],
		['Home', false, 3],
		['End', false, 10],
		['Escape', false, 'cancel']
	])('the line handle takes %s (shift %s)', (key, shift, expected) => expect(lineKey(key, shift, 5, { min: 3, max: 10 })).toBe(expected));
});

describe('dragging a handle', () => {
	function setUp(start = range(3, 9), w = 1) {
		const hooks = { setGrid: vi.fn(), lockStatus: vi.fn(), unlockStatus: vi.fn(), onmove: vi.fn(), onupdate: vi.fn() };
		const drag = new ColumnDrag(start, w, hooks);
		return { drag, hooks };
	}
	const grid = { left: 0, width: 1200 };

	it('starts only after more than 5 px', () => {
		const { drag, hooks } = setUp();
		drag.down(1, 200, 'left', grid);
		drag.move(1, 205);
		expect(drag.dragging).toBe(false);
		expect(hooks.setGrid).not.toHaveBeenCalled();
		drag.move(1, 206);
		expect(drag.dragging).toBe(true);
		expect(hooks.setGrid).toHaveBeenCalledWith(true);
		expect(hooks.lockStatus).toHaveBeenCalled();
	});

	it('follows the pointer within the bounds and commits once on release', () => {
		const { drag, hooks } = setUp(range(3, 9), 2);
		drag.down(1, 250, 'left', grid);
		drag.move(1, 1150);
		expect(hooks.onmove).toHaveBeenLastCalledWith(range(7, 9));
		drag.up(1);
		expect(hooks.onupdate).toHaveBeenCalledTimes(1);
		expect(hooks.onupdate).toHaveBeenCalledWith(range(7, 9));
		expect(hooks.setGrid).toHaveBeenLastCalledWith(false);
		expect(hooks.unlockStatus).toHaveBeenCalled();
	});

	it('moves both ends by the lines crossed', () => {
		const { drag, hooks } = setUp(range(3, 6));
		drag.down(1, 300, 'both', grid);
		drag.move(1, 600);
		expect(hooks.onmove).toHaveBeenLastCalledWith(range(6, 9));
	});

	it('ignores another pointer, and a release without a drag changes nothing', () => {
		const { drag, hooks } = setUp();
		drag.down(1, 200, 'right', grid);
		drag.move(2, 900);
		drag.up(1);
		expect(hooks.onmove).not.toHaveBeenCalled();
		expect(hooks.onupdate).not.toHaveBeenCalled();
	});

	it('Escape during a drag puts the range back and reports it', () => {
		const { drag, hooks } = setUp(range(3, 9));
		drag.down(1, 250, 'right', grid);
		drag.move(1, 500);
		drag.cancel();
		expect(drag.range).toEqual(range(3, 9));
		expect(hooks.onupdate).toHaveBeenLastCalledWith(range(3, 9));
		expect(hooks.setGrid).toHaveBeenLastCalledWith(false);
	});

	it('going away mid-drag unlocks the status line and hides the guides', () => {
		const { drag, hooks } = setUp();
		drag.down(1, 200, 'left', grid);
		drag.move(1, 400);
		drag.dispose();
		expect(hooks.unlockStatus).toHaveBeenCalled();
		expect(hooks.setGrid).toHaveBeenLastCalledWith(false);
		expect(hooks.onupdate).not.toHaveBeenCalled();
	});

	it('does not start without a grid to measure', () => {
		const { drag, hooks } = setUp();
		drag.down(1, 200, 'left', { left: 0, width: 0 });
		drag.move(1, 600);
		expect(hooks.onmove).not.toHaveBeenCalled();
	});
});

describe('planning a committed range', () => {
	const block = (desktop: [number, number][], mobile: [number, number][]) => ({
		composition: { slots: desktop.map(([s, e]) => ({ ...range(s, e), zIndex: 1 })) } as Composition,
		compositionM: { slots: mobile.map(([s, e]) => ({ ...range(s, e), zIndex: 2 })) } as Composition
	});

	it('widening past the mobile width pushes the mobile composition first', () => {
		const plan = planSlotRangeUpdate(block([[1, 5]], [[1, 4]]), false, 0, range(1, 9));
		expect(plan.map((push) => push.compositionType)).toEqual(['m', 'l']);
		expect(plan[0].composition.slots[0]).toMatchObject({ ...range(1, 9), zIndex: 2 });
		expect(plan[1].composition.slots[0]).toMatchObject({ ...range(1, 9), zIndex: 1 });
	});

	it('a desktop change within the mobile width pushes only the desktop', () => {
		const plan = planSlotRangeUpdate(block([[1, 5]], [[1, 13]]), false, 0, range(2, 6));
		expect(plan).toHaveLength(1);
		expect(plan[0].compositionType).toBe('l');
	});

	it('the mobile view changes only the mobile composition, copying desktop slots when it has none', () => {
		const plan = planSlotRangeUpdate(block([[1, 5], [5, 13]], []), true, 1, range(3, 13));
		expect(plan).toHaveLength(1);
		expect(plan[0]).toMatchObject({ compositionType: 'm' });
		expect(plan[0].composition.slots).toEqual([{ ...range(1, 5), zIndex: 1 }, { ...range(3, 13), zIndex: 1 }]);
	});

	it('never changes the block it was given', () => {
		const given = block([[1, 5]], [[1, 4]]);
		const before = structuredClone(given);
		planSlotRangeUpdate(given, false, 0, range(1, 9));
		expect(given).toEqual(before);
	});
});

describe('padding, alignment and offset', () => {
	it.each([
		['0', 1, 'xs'],
		['xl', 1, null],
		['0', -1, null],
		['m', -1, 's'],
		['unknown', 1, 'xs']
	])('stepping %s by %i gives %s', (size, direction, expected) => expect(stepPadding(size, direction as 1 | -1)).toBe(expected));

	it('alignment cycles top, center, bottom from center by default', () =>
		expect([undefined, 'bottom', 'top', 'center'].map(nextAlignment)).toEqual(['bottom', 'top', 'center', 'bottom']));

	it('offset cycles 0, 1, -1', () => expect([0, 1, -1, undefined].map(nextOffset)).toEqual([1, -1, 0, 1]));
});

describe('slot cell variables', () => {
	it.each([
		[range(1, 4), '0px', 'none', 'none', 'none', '1', '0'],
		[range(2, 6), 'calc(1 *', 'flex', 'none', 'none', '0', '0'],
		[range(3, 9), 'calc(2 *', 'flex', 'inline-block', 'none', '0', '0'],
		[range(5, 13), 'calc(2 *', 'flex', 'inline-block', 'inline-block', '0', '1']
	])('%j', (cell, width, display, normal, large, edgeStart, edgeEnd) => {
		const variables = slotCellVariables(cell);
		expect(variables['--indent-width'].startsWith(width)).toBe(true);
		expect(variables).toMatchObject({
			'--indent-display': display,
			'--indent-label-normal': normal,
			'--indent-label-large': large,
			'--slot-edge-start': edgeStart,
			'--slot-edge-end': edgeEnd
		});
	});
});

describe('cell layers', () => {
	it.each([
		[0, 0],
		[3, 3],
		[2.4, 2],
		[1e9, 9],
		[-5, 0],
		[Number.NaN, 1],
		['7', 1],
		[undefined, 1]
	])('a stored zIndex %j draws at %i, below the window chrome', (stored, layer) => {
		expect(cellLayer(stored)).toBe(layer);
	});
});
