import { describe, expect, it } from 'vitest';
import { normalizeBoardContent, type PlacedNode } from './board-document';
import { boxFromPoints, gridStep, marqueeSelection, pressSelection, topLeftItem } from './board-selection';

const board = normalizeBoardContent({
	version: 1,
	items: {
		a: { kind: 'media', id: 'a', x: 0, y: 0 },
		b: { kind: 'media', id: 'b', x: 170, y: 0 },
		h: { kind: 'headline', id: 'h', x: 0, y: 120, text: 'Day' },
		t: { kind: 'board', id: 't', x: 400, y: 400, boardId: 'other' }
	}
});
const all = () => true;

describe('marquee', () => {
	it.each([
		// Media are 150 × 100 around their centre, so a's right edge is at x 75.
		['a box touching only the edge of a', { x: 75, y: -10 }, { x: 90, y: 10 }, ['a']],
		['the gap between a and b', { x: 76, y: -10 }, { x: 94, y: 10 }, []],
		['a box dragged up and left across two items', { x: 100, y: 10 }, { x: -10, y: -10 }, ['a', 'b']],
		// A headline is 150 × 48: its top edge is at y 96.
		['just above a headline', { x: -10, y: 51 }, { x: 10, y: 95 }, []],
		// A board node is 80 × 80.
		['the corner of a board node', { x: 440, y: 440 }, { x: 500, y: 500 }, ['t']]
	])('%s', (_name, from, to, expected) => {
		expect(marqueeSelection(board, boxFromPoints(from, to), all)).toEqual(expected);
	});

	it('with Shift adds to the selection held at the start, without repeats', () => {
		expect(marqueeSelection(board, boxFromPoints({ x: -10, y: -10 }, { x: 200, y: 10 }), all, ['t', 'a'])).toEqual(['t', 'a', 'b']);
	});

	it('ignores items that are not drawn', () => {
		const drawn = (node: PlacedNode) => node.kind !== 'media';
		expect(marqueeSelection(board, boxFromPoints({ x: -500, y: -500 }, { x: 500, y: 500 }), drawn)).toEqual(['h', 't']);
	});
});

describe('pressing an item', () => {
	it.each([
		['plain press on an unselected item selects only it', ['a'], 'b', false, false, ['b']],
		['plain press on a selected item keeps the selection for the drag', ['a', 'b'], 'b', false, false, ['a', 'b']],
		['Cmd/Ctrl adds an unselected item', ['a'], 'b', true, false, ['a', 'b']],
		['Cmd/Ctrl removes a selected item', ['a', 'b'], 'a', true, false, ['b']],
		['Shift adds', ['a'], 'h', false, true, ['a', 'h']],
		['Shift keeps a selected item', ['a', 'h'], 'a', false, true, ['a', 'h']]
	])('%s', (_name, selection, id, toggle, shift, expected) => {
		expect(pressSelection(selection, id, { toggle, shift })).toEqual(expected);
	});
});

describe('framing helpers', () => {
	it('finds the highest item, the leftmost on ties, among those drawn', () => {
		expect(topLeftItem(board)?.id).toBe('a');
		expect(topLeftItem(board, (node) => node.id !== 'a')?.id).toBe('b');
		expect(topLeftItem(normalizeBoardContent({ version: 1, items: {} }))).toBeNull();
	});

	it.each([
		// 5 × zoom, doubled until it is at least 8 px.
		[1, 10],
		[1.6, 8],
		[2, 10],
		[0.25, 10],
		[0.5, 10],
		[3, 15]
	])('draws the grid at zoom %d with a step of %d px', (zoom, step) => {
		expect(gridStep(zoom)).toBe(step);
	});
});
