import { describe, expect, it } from 'vitest';
import { MovedCards, movedCardPauseMs, replacedFileText, stayedPointerPx } from './card-tools';

describe('what an approval writes over in the file', () => {
	const file = { caption: 'Ölmühle in Übersee, Frühjahr', keywords: ['Mühle', 'Frühjahr'] };
	it.each([
		['the file\'s own text on the card', { caption: 'Ölmühle in Übersee, Frühjahr ', tags: ['Mühle', 'Frühjahr'], iptc: file }, null],
		['a proposal in place of the caption', { caption: 'A mill by the lake', tags: ['Mühle', 'Frühjahr'], iptc: file }, 'Replaces the caption in the file'],
		['a blank caption, which writes nothing', { caption: '  ', tags: [], iptc: file }, null],
		['tags that leave a keyword out', { caption: '', tags: ['mill'], iptc: file }, 'Replaces the keywords in the file'],
		['tags that keep every keyword, spelt otherwise, and add one', { caption: '', tags: ['mühle', 'frühjahr', 'lake'], iptc: file }, null],
		['both replaced', { caption: 'A mill', tags: ['mill'], iptc: file }, 'Replaces the caption and keywords in the file'],
		['a file without text of its own', { caption: 'A mill', tags: ['mill'], iptc: { credit: 'Ada' } }, null]
	])('%s', (_name, item, text) => {
		expect(replacedFileText(item)).toBe(text);
	});
});

describe('cards that moved', () => {
	const at = { x: 400, y: 300 };
	it('ignores for a moment a click on a card that moved under a pointer that stayed', () => {
		const cards = new MovedCards();
		cards.follow(['a', 'b', 'c'], 0, at);
		expect(['a', 'b', 'c'].map((id) => cards.movedUnderPointer(id, 10, at))).toEqual([false, false, false]);

		// "a" left: "b" and "c" moved up; the same order again moves nothing.
		cards.follow(['b', 'c'], 1_000, at);
		cards.follow(['b', 'c'], 1_300, at);
		expect([cards.movedUnderPointer('b', 1_100, at), cards.movedUnderPointer('c', 1_000 + movedCardPauseMs - 1, at)]).toEqual([true, true]);
		expect(cards.movedUnderPointer('b', 1_000 + movedCardPauseMs, at)).toBe(false);
		// A hand's tremor is staying; a pointer moved onto the card aims at it.
		expect(cards.movedUnderPointer('b', 1_100, { x: at.x + stayedPointerPx, y: at.y })).toBe(true);
		expect(cards.movedUnderPointer('b', 1_100, { x: at.x + 40, y: at.y + 40 })).toBe(false);

		// A card new in a grid that had cards came under the pointer too.
		cards.follow(['d', 'b', 'c'], 5_000, at);
		expect(['d', 'b', 'c'].map((id) => cards.movedUnderPointer(id, 5_100, at))).toEqual([true, true, true]);
	});
});
