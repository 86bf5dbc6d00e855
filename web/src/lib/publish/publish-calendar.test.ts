import { describe, expect, it } from 'vitest';
import { shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import { addMonths, dayLabel, entryTooltip, mergeCalendarDays, missingRange, monthGrid, monthHeading, monthsShownFor, visibleMonths } from './publish-calendar';

const inSentence = `\u2068${shownSpoofedName}\u2069`;

describe('publication calendar months', () => {
	it.each([
		[699, 1],
		[700, 2],
		[1039, 2],
		[1040, 3]
	])('%d px shows %d months', (width, count) => expect(monthsShownFor(width)).toBe(count));

	it.each([
		[1, ['2026-01']],
		[2, ['2026-01', '2026-02']],
		[3, ['2025-12', '2026-01', '2026-02']]
	] as const)('%d visible months around January', (count, months) => expect(visibleMonths('2026-01', count)).toEqual(months));

	it('steps months across years', () => {
		expect(addMonths('2026-12', 1)).toBe('2027-01');
		expect(addMonths('2026-01', -13)).toBe('2024-12');
	});

	it('asks once for the months not asked yet, as one range', () => {
		const asked = new Set(['2026-02']);
		expect(missingRange(['2026-01', '2026-02', '2026-03'], asked)).toEqual({ from: '2026-01-01', to: '2026-03-31', months: ['2026-01', '2026-03'] });
		expect(missingRange(['2026-02'], asked)).toBeUndefined();
		expect(missingRange(['2028-02'], asked)?.to).toBe('2028-02-29');
	});

	it('lays out weeks from Monday', () => {
		const march = monthGrid('2026-03');
		expect(march[0]).toEqual([null, null, null, null, null, null, '2026-03-01']);
		expect(march.at(-1)).toEqual(['2026-03-30', '2026-03-31', null, null, null, null, null]);
		expect(march.flat().filter(Boolean)).toHaveLength(31);
	});

	it('names months and days without shifting them', () => {
		expect(monthHeading('2026-03')).toBe('March 2026');
		expect(dayLabel('2026-03-29', 1)).toBe('2026-03-29, 1 publication');
		expect(dayLabel('2026-03-29', 4)).toBe('2026-03-29, 4 publications');
	});

	it('merges answers by date and shows entries in the zone', () => {
		const entry = { title: 'Harbour', publishedAt: '2026-03-29T01:00:00Z', spaceName: 'Ada', state: 'scheduled', spaceLayout: 'zine' };
		const merged = mergeCalendarDays(new Map([['2026-03-01', [entry]]]), [{ date: '2026-03-29', entries: [entry] }]);
		expect([...merged.keys()]).toEqual(['2026-03-01', '2026-03-29']);
		expect(entryTooltip(entry, 'Europe/Berlin')).toBe('\u2068Harbour\u2069 — 03:00, \u2068Ada\u2069 (scheduled)');
		// The story's and the space's names are set into the line without their overrides.
		expect(entryTooltip({ ...entry, title: spoofedName, spaceName: spoofedName }, 'Europe/Berlin')).toBe(`${inSentence} — 03:00, ${inSentence} (scheduled)`);
	});
});
