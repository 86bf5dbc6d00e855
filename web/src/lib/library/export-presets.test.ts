import { describe, expect, it } from 'vitest';
import { exportCandidates, exportFilterById, exportFilters, exportFolderPath, folderSlug } from './export-presets';
import { localItem } from './library-fakes.test-support';
import type { LocalImportItem } from './types';

const brand = 'Velmora';
const items: LocalImportItem[] = [
	localItem({ localId: 'five', rating: 5, tags: ['Social Media'] }),
	localItem({ localId: 'four', rating: 4, tags: ['print'], labelColor: 'green' }),
	localItem({ localId: 'none', tags: ['social-media', 'velmora'], labelColor: 'red' }),
	localItem({ localId: 'three', rating: 3, tags: ['Print'] }),
	localItem({ localId: 'broken', rating: 5, status: 'failed', tags: ['print'] }),
	localItem({ localId: 'raw', rating: 5, status: 'unsupported' })
];

describe('export filters', () => {
	it.each([
		['selected', ['five', 'four', 'broken']],
		['other', ['none', 'three']],
		['print', ['four', 'three', 'broken']],
		['velmora', ['none']],
		['social-media', ['five', 'none']],
		['rejected', ['none']],
		['good', ['four']]
	])('%s takes the matching images but those the page cannot use, a photo without a preview included', (id, expected) => {
		expect(exportCandidates(items, id, brand).map((item) => item.localId)).toEqual(expected);
	});

	it('falls back to the first filter for an unknown id, and a blank brand matches nothing', () => {
		expect(exportFilterById('nope').id).toBe('selected');
		expect(exportCandidates([localItem({ localId: 'x', tags: ['Tag'] })], 'velmora', '')).toEqual([]);
		expect(exportFilters.find((filter) => filter.id === 'velmora')!.hint(brand)).toBe('Tag Velmora');
	});
});

describe('export folder', () => {
	const dated = (localId: string, exif?: string, lastModified?: number) =>
		localItem({ localId, lastModified, meta: exif ? { width: 1, height: 1, exifData: { DateTimeOriginal: exif } } : undefined });
	const now = () => new Date(2026, 11, 13);

	it.each([
		['July from metadata', [dated('a', '2024:07:14 10:00:00'), dated('b', '2024:07:15 10:00:00'), dated('c', '2023:01:01 10:00:00')], '/Vol/2024/summer-trip-07/export/selected-max'],
		['the "T" separator', [dated('a', '2024:07:14T10:00:00')], '/Vol/2024/summer-trip-07/export/selected-max'],
		['a tie goes to the first to reach the count', [dated('a', '2023:03:01 10:00:00'), dated('b', '2024:07:14 10:00:00')], '/Vol/2023/summer-trip-03/export/selected-max'],
		['a malformed date falls back to the file time', [dated('a', '2024:13:40 10:00:00', new Date(2022, 4, 2).getTime())], '/Vol/2022/summer-trip-05/export/selected-max'],
		['no dates at all use today', [dated('a', 'yesterday')], '/Vol/2026/summer-trip-12/export/selected-max']
	])('%s', (_name, list, expected) => {
		expect(exportFolderPath('/Vol/', list, 'Summer Trip', 'selected', 'max', now)).toBe(expected);
	});

	it.each([
		['Été à Paris', 'ete-a-paris'],
		['', 'untitled'],
		['  ***  ', 'untitled'],
		['Summer Trip', 'summer-trip']
	])('slug of %j is %s', (name, slug) => {
		expect(folderSlug(name)).toBe(slug);
	});
});
