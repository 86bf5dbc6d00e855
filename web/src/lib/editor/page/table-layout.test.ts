import { describe, expect, it } from 'vitest';
import { readableTrackPx, tableLayout, tableTemplate, trackGapPx } from './table-layout';

const auto = (count: number) => Array.from({ length: count }, () => undefined);
/** The width six readable tracks need, with their gaps. */
const six = 6 * readableTrackPx + 5 * trackGapPx;
const five = 5 * readableTrackPx + 4 * trackGapPx;

describe('tableLayout', () => {
	it.each([
		['a full table with room for all six tracks', auto(6), six, 6],
		['a full table one pixel short of six tracks', auto(6), six - 1, 5],
		['a full table with room for exactly five', auto(6), five, 5],
		['a full table short of five', auto(6), five - 1, 4],
		['a full table in a phone-sized slot keeps four', auto(6), 200, 4],
		['a full table not yet measured', auto(6), 0, 6],
		['a table of five tracks never wraps', auto(5), 200, 5],
		['a table of two tracks never wraps', auto(2), 100, 2],
		// A wide fixed column among the first five pushes the sixth to the next line.
		['a fixed 300px column counts at its width', [undefined, '300px', undefined, undefined, undefined, undefined], six + 300 - readableTrackPx - 1, 5],
		['a fixed column narrower than readable counts as readable', [undefined, '10px', undefined, undefined, undefined, undefined], six - 1, 5],
		// A refused width counts as no width.
		['an unreadable width counts as auto', ['abc', '0px', undefined, undefined, undefined, '20000px'], six, 6]
	])('%s', (_name, widths, available, tracks) => {
		expect(tableLayout(widths, available).tracks).toBe(tracks);
	});

	it('builds the template from the tracks kept on one line', () => {
		const widths = ['20%', '120px', undefined, '25%', undefined, '80px'];
		const layout = tableLayout(widths, five + (120 - readableTrackPx));
		expect(layout.tracks).toBe(5);
		// The sixth column (80px) is not among the tracks, so it leaves the remaining width alone.
		const remaining = `(100% - ${120 + 4 * trackGapPx}px)`;
		expect(layout.template).toBe(
			[
				`minmax(4rem, calc(${remaining} * 0.2))`,
				'minmax(4rem, 120px)',
				'minmax(4rem, 1fr)',
				`minmax(4rem, calc(${remaining} * 0.25))`,
				'minmax(4rem, 1fr)'
			].join(' ')
		);
	});

	it('gives the title column the larger share when no widths are stored', () => {
		expect(tableTemplate(auto(3))).toBe('minmax(4rem, 1.4fr) minmax(4rem, 1fr) minmax(4rem, 1fr)');
	});
});
