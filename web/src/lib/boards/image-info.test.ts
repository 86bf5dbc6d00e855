import { describe, expect, it } from 'vitest';
import { exifEntries, hoverPreviewPlacement } from './image-info';

describe('exifEntries', () => {
	it('labels keys by their capital runs, joins lists, drops empties and repeated values', () => {
		expect(
			exifEntries({
				DateTimeOriginal: '2026:05:01 10:00:00',
				CreateDate: '2026:05:01 10:00:00',
				ISO: 200,
				Keywords: ['harbour', 'boats'],
				Make: '',
				Model: null,
				GPSLatitude: { nested: true },
				Caption: '<b>Dusk</b>'
			})
		).toEqual([
			{ label: 'Date Time Original:', value: '2026:05:01 10:00:00' },
			{ label: 'ISO:', value: '200' },
			{ label: 'Keywords:', value: 'harbour, boats' },
			{ label: 'Caption:', value: '<b>Dusk</b>' }
		]);
	});

	it('gives nothing for missing data', () => {
		expect(exifEntries(undefined)).toEqual([]);
	});
});

describe('hoverPreviewPlacement', () => {
	it.each([
		['top left pointer → bottom left', 100, 100, { vertical: 'bottom', horizontal: 'left' }],
		['top right pointer → bottom right', 900, 100, { vertical: 'bottom', horizontal: 'right' }],
		['bottom left pointer → top left', 100, 700, { vertical: 'top', horizontal: 'left' }],
		['bottom right pointer → top right', 900, 700, { vertical: 'top', horizontal: 'right' }]
	])('%s', (_name, x, y, expected) => {
		expect(hoverPreviewPlacement(x, y, 1000, 800)).toEqual(expected);
	});
});
