import { describe, expect, it } from 'vitest';
import { newBlock, newSlot } from './blocks';
import type { Composition } from './content-types';
import { distributeCompositionSlots, fitCompositionToSlots } from './grid';
import { findPreset } from './presets';

const span = (composition: Composition) => composition.slots.map((entry) => [entry.gridColumnStart, entry.gridColumnEnd]);

function fitPreset(name: string, slotCount: number) {
	const preset = findPreset(name, 'page')!;
	const block = newBlock({ type: 'grid', slots: Array.from({ length: slotCount }, () => newSlot()) });
	return span(fitCompositionToSlots(block, preset.composition));
}

describe('fitCompositionToSlots', () => {
	it.each([
		['"wide" with a second slot redistributes', 'wide', 2, [[1, 6], [7, 12]]],
		['"wide-left" with a second slot redistributes, as the last run is not taken', 'wide-left', 2, [[1, 6], [7, 12]]],
		['"wide-right" with a second slot takes the run 1–3 that its entry closes', 'wide-right', 2, [[4, 13], [1, 3]]],
		['"spacy" takes the free run left of its entry', 'spacy', 2, [[5, 9], [1, 4]]],
		['"sided" drops its last entry for one slot', 'sided', 1, [[2, 5]]],
		['"foursquare" with three slots spreads them', 'foursquare', 3, [[1, 4], [5, 8], [9, 12]]],
		['"wide" with four slots stays within the grid', 'wide', 4, [[1, 3], [4, 6], [7, 9], [10, 12]]]
	])('%s', (_name, preset, slots, expected) => {
		expect(fitPreset(preset, slots)).toEqual(expected);
	});

	it('gives a composition without entries one entry 1–3', () => {
		const block = newBlock({ type: 'grid', slots: [newSlot()] });
		const fitted = fitCompositionToSlots(block, { gridColumnStart: 1, gridColumnEnd: 13, slots: [] });
		expect(fitted.slots).toEqual([{ gridColumnStart: 1, gridColumnEnd: 3, zIndex: 2 }]);
	});

	it('marks an added entry in a free run with zIndex 2 and leaves the input alone', () => {
		const composition: Composition = { gridColumnStart: 1, gridColumnEnd: 13, slots: [{ gridColumnStart: 8, gridColumnEnd: 13, zIndex: 1 }] };
		const fitted = fitCompositionToSlots(newBlock({ type: 'grid', slots: [newSlot(), newSlot()] }), composition);
		expect(fitted.slots[1]).toEqual({ gridColumnStart: 1, gridColumnEnd: 7, zIndex: 2 });
		expect(composition.slots).toHaveLength(1);
	});

	it('fills the grid exactly with six one-column entries', () => {
		const block = newBlock({ type: 'grid', slots: Array.from({ length: 6 }, () => newSlot()) });
		expect(span(fitCompositionToSlots(block, { slots: [] }))).toEqual([[1, 2], [3, 4], [5, 6], [7, 8], [9, 10], [11, 12]]);
	});
});

describe('distributeCompositionSlots', () => {
	it('splits 1–13 into three', () => {
		expect(span(distributeCompositionSlots({ gridColumnStart: 1, gridColumnEnd: 13, slots: [] }, 3))).toEqual([
			[1, 5],
			[5, 9],
			[9, 13]
		]);
	});

	it('uses its own slot count by default and gives no entries for none', () => {
		const composition: Composition = { gridColumnStart: 3, gridColumnEnd: 11, slots: [{ gridColumnStart: 1, gridColumnEnd: 2, name: 'a' }, { gridColumnStart: 1, gridColumnEnd: 2 }] };
		expect(distributeCompositionSlots(composition).slots).toEqual([
			{ name: 'a', gridColumnStart: 3, gridColumnEnd: 7, zIndex: 1 },
			{ gridColumnStart: 7, gridColumnEnd: 11, zIndex: 1 }
		]);
		expect(distributeCompositionSlots(composition, 0).slots).toEqual([]);
	});

	it('refuses a composition without a range', () => {
		expect(() => distributeCompositionSlots({ slots: [] }, 2)).toThrow('Block composition must have gridColumnStart and gridColumnEnd');
	});
});
