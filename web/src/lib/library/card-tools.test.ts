import { describe, expect, it } from 'vitest';
import { MovedCards, movedCardPauseMs } from './card-tools';

describe('cards that moved', () => {
	it('counts a card as moved for a moment after its place in the grid changed, and only then', () => {
		const cards = new MovedCards();
		cards.follow(['a', 'b', 'c'], 0);
		expect(['a', 'b', 'c'].map((id) => cards.justMoved(id, 10))).toEqual([false, false, false]);

		// "a" left: "b" and "c" moved up; the same order again moves nothing.
		cards.follow(['b', 'c'], 1_000);
		cards.follow(['b', 'c'], 1_300);
		expect([cards.justMoved('b', 1_100), cards.justMoved('c', 1_000 + movedCardPauseMs - 1)]).toEqual([true, true]);
		expect(cards.justMoved('b', 1_000 + movedCardPauseMs)).toBe(false);

		// A card new in a grid that had cards came under the pointer too.
		cards.follow(['d', 'b', 'c'], 5_000);
		expect(['d', 'b', 'c'].map((id) => cards.justMoved(id, 5_100))).toEqual([true, true, true]);
	});
});
