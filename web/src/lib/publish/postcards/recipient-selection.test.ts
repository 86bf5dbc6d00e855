import { describe, expect, it } from 'vitest';
import { maxRecipients, selectAllState, toggleAllRows, toggleRecipient } from './recipient-selection';

const people = (from: number, count: number) => Array.from({ length: count }, (_, index) => ({ id: `p${from + index}` }));
const ids = (list: Array<{ id: string }>) => list.map((entry) => entry.id);

describe('choosing recipients', () => {
	it('select-all on a page of 30 with 90 already chosen adds only the first 10', () => {
		const chosen = people(1000, 90);
		const page = people(0, 30);
		const next = toggleAllRows(chosen, page);
		expect(next).toHaveLength(maxRecipients);
		expect(ids(next.slice(90))).toEqual(ids(page.slice(0, 10)));
		expect(selectAllState(next, page)).toBe('some');
		// At the limit another click adds nothing; it does not untick either, as not all rows are ticked.
		expect(toggleAllRows(next, page)).toEqual(next);
	});

	it('select-all skips rows already chosen, then a second click unticks only that page', () => {
		const page = people(0, 3);
		const elsewhere = people(50, 2);
		const once = toggleAllRows([...elsewhere, page[1]], page);
		expect(ids(once)).toEqual(['p50', 'p51', 'p1', 'p0', 'p2']);
		expect(selectAllState(once, page)).toBe('all');
		expect(ids(toggleAllRows(once, page))).toEqual(['p50', 'p51']);
	});

	it('a single tick at the limit is refused, an untick always works', () => {
		const full = people(0, maxRecipients);
		expect(toggleRecipient(full, { id: 'extra' })).toHaveLength(maxRecipients);
		expect(ids(toggleRecipient(full, { id: 'p5' }))).not.toContain('p5');
		expect(ids(toggleRecipient(people(0, 99), { id: 'last' })).at(-1)).toBe('last');
	});

	it.each([
		['nothing ticked', [], 'none'],
		['one of two', ['p0'], 'some'],
		['both', ['p0', 'p1'], 'all']
	] as const)('the select-all box shows %s', (_name, ticked, state) => {
		expect(selectAllState(ticked.map((id) => ({ id })), people(0, 2))).toBe(state);
	});
});
