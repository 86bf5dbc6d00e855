import { describe, expect, it } from 'vitest';
import type { Composition } from '$lib/content/content-types';
import { fourSquareRange, planFourSquareMove } from './four-square';

const desktop: Composition = { gridColumnStart: 3, gridColumnEnd: 11, padding: ['m', 'm'], slots: [] };
const fullMobile: Composition = { gridColumnStart: 1, gridColumnEnd: 13, slots: [] };

describe('fourSquareRange', () => {
	it.each([
		['a stored range is kept', { gridColumnStart: 3, gridColumnEnd: 11 }, [3, 11]],
		['no range spans the whole width', {}, [1, 13]],
		['a range narrower than the four cells is widened', { gridColumnStart: 5, gridColumnEnd: 6 }, [5, 9]],
		['a range past the grid is pulled back inside', { gridColumnStart: 12, gridColumnEnd: 20 }, [9, 13]],
		['nonsense gives the whole width', { gridColumnStart: 'x', gridColumnEnd: null }, [1, 13]]
	])('%s', (_what, composition, [start, end]) => {
		expect(fourSquareRange(composition)).toEqual({ gridColumnStart: start, gridColumnEnd: end });
	});
});

describe('planFourSquareMove', () => {
	it('moves the square on the desktop with one action that keeps the other settings', () => {
		const block = { composition: desktop, compositionM: fullMobile };
		expect(planFourSquareMove(block, false, { gridColumnStart: 5, gridColumnEnd: 13 })).toEqual([
			{ compositionType: 'l', composition: { ...desktop, gridColumnStart: 5, gridColumnEnd: 13 } }
		]);
		expect(block.composition).toEqual(desktop);
	});

	it('takes a narrower mobile square along, pushed first, when the desktop one grows past it', () => {
		const mobile: Composition = { gridColumnStart: 4, gridColumnEnd: 10, slots: [] };
		const pushes = planFourSquareMove({ composition: desktop, compositionM: mobile }, false, { gridColumnStart: 1, gridColumnEnd: 13 });
		expect(pushes.map((push) => [push.compositionType, push.composition.gridColumnStart, push.composition.gridColumnEnd])).toEqual([
			['m', 1, 13],
			['l', 1, 13]
		]);
	});

	it('changes only the mobile composition in the mobile view', () => {
		const pushes = planFourSquareMove({ composition: desktop, compositionM: fullMobile }, true, { gridColumnStart: 2, gridColumnEnd: 12 });
		expect(pushes).toEqual([{ compositionType: 'm', composition: { ...fullMobile, gridColumnStart: 2, gridColumnEnd: 12 } }]);
	});

	it('sends nothing for an unchanged range (a cancelled drag) and normalises a too narrow one', () => {
		expect(planFourSquareMove({ composition: desktop, compositionM: fullMobile }, false, { gridColumnStart: 3, gridColumnEnd: 11 })).toEqual([]);
		// A block without a stored range shows the whole width: releasing it there changes nothing.
		expect(planFourSquareMove({ composition: { slots: [] }, compositionM: null }, false, { gridColumnStart: 1, gridColumnEnd: 13 })).toEqual([]);
		const [push] = planFourSquareMove({ composition: desktop, compositionM: fullMobile }, false, { gridColumnStart: 10, gridColumnEnd: 11 });
		expect([push.composition.gridColumnStart, push.composition.gridColumnEnd]).toEqual([9, 13]);
	});
});
