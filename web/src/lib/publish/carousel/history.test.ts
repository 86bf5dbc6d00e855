import { describe, expect, it } from 'vitest';
import { CarouselHistory } from './history';
import { emptyCarousel, type CarouselDocument } from './document';

const versions = (n: number): CarouselDocument[] => Array.from({ length: n }, (_, index) => ({ ...emptyCarousel(), composition: index }));

describe('CarouselHistory', () => {
	it('makes one undo step of a gesture and a new one after endCoalescing', () => {
		const history = new CarouselHistory();
		const [a, b, c, d] = versions(4);
		history.record(a, 'drag:x');
		history.record(b, 'drag:x');
		history.endCoalescing();
		history.record(c, 'drag:x');
		history.record(d);
		expect(history.past).toEqual([a, c, d]);
	});

	it('undo then redo gives back the same documents', () => {
		const history = new CarouselHistory();
		const [a, b, current] = versions(3);
		history.record(a);
		history.record(b);
		expect(history.undo(current)).toBe(b);
		expect(history.undo(b)).toBe(a);
		expect(history.undo(a)).toBeUndefined();
		expect(history.redo(a)).toBe(b);
		expect(history.redo(b)).toBe(current);
		expect(history.canRedo).toBe(false);
	});

	it('keeps at most 100 snapshots, dropping the oldest, and a new record clears redo', () => {
		const history = new CarouselHistory();
		const all = versions(105);
		for (const document of all) history.record(document);
		expect(history.past).toHaveLength(100);
		expect(history.past[0]).toBe(all[5]);
		history.undo(all[0]);
		history.record(all[1]);
		expect(history.canRedo).toBe(false);
	});
});
