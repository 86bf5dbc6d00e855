import { describe, expect, it } from 'vitest';
import {
	carriedAnnotationStatus,
	itemIdentityKey,
	mergeExifIntoItem,
	mergeExportRecords,
	mergeItemLists,
	mergeSourceLists
} from './import-merge';
import { folderSource, localItem } from './library-fakes.test-support';
import type { AnnotationStatus, ExportRecord } from './types';

describe('item identity', () => {
	it.each([
		['browser file with a time', { filename: 'a.jpg', size: 5, lastModified: 17, mimeType: 'image/jpeg' }, 'a.jpg:5:17:image/jpeg'],
		['native file without a time', { filename: 'a.jpg', size: 5, mimeType: 'image/jpeg' }, 'a.jpg:5::image/jpeg']
	])('%s', (_name, item, key) => {
		expect(itemIdentityKey(item)).toBe(key);
	});
});

describe('mergeItemLists', () => {
	const exports: ExportRecord[] = [{ target: 'local', filter: 'none', resolution: 'full', path: '/out/a.jpg' }];
	const edited = localItem({
		localId: 'old-a',
		previewUrl: 'blob:old-a',
		status: 'ready',
		caption: 'Harbour at dawn',
		tags: ['harbour'],
		rating: 4,
		labelColor: 'red',
		annotationStatus: 'writing',
		isDirty: true,
		exports
	});
	const untouched = localItem({ localId: 'old-b', previewUrl: 'blob:old-b', status: 'ready' });

	it('hands the user work of a rescanned file to its new id and releases every replaced preview', () => {
		const merge = mergeItemLists(
			[edited, untouched],
			[localItem({ localId: 'new-a', filename: 'old-a.jpg' })],
			new Set(['src-1'])
		);
		expect(merge.items).toHaveLength(1);
		expect(merge.items[0]).toMatchObject({
			localId: 'new-a',
			caption: 'Harbour at dawn',
			tags: ['harbour'],
			rating: 4,
			labelColor: 'red',
			annotationStatus: 'needsReview',
			isDirty: true,
			exports
		});
		expect(merge.items[0].previewUrl).toBeUndefined();
		expect(merge.revokeIds.sort()).toEqual(['old-a', 'old-b']);
	});

	// A rescan gives every file a new id and reads its IPTC fields from the file again: only
	// an edit that was not approved yet may win over the file.
	it.each([
		{
			name: 'an edited item keeps its credit and copyright edits',
			predecessor: { isDirty: true, annotationStatus: 'needsReview' as const, iptc: { credit: 'Grace', copyrightNotice: '2026 Grace' } },
			rescanned: { iptc: { credit: 'Ada' } },
			iptc: { credit: 'Grace', copyrightNotice: '2026 Grace' }
		},
		{
			name: 'an untouched item takes the fields of the rescan',
			predecessor: { iptc: { credit: 'Old' } },
			rescanned: { iptc: { credit: 'Ada' } },
			iptc: { credit: 'Ada' }
		},
		{
			name: 'an item approved natively meanwhile takes the fields of the rescan',
			predecessor: { isDirty: true, iptc: { credit: 'Grace' } },
			rescanned: { annotationStatus: 'confirmed' as const, iptc: { credit: 'Grace (written)' } },
			iptc: { credit: 'Grace (written)' }
		}
	])('$name', ({ predecessor, rescanned, iptc }) => {
		const merge = mergeItemLists(
			[localItem({ localId: 'old-a', ...predecessor })],
			[localItem({ localId: 'new-a', filename: 'old-a.jpg', ...rescanned })],
			new Set(['src-1'])
		);
		expect(merge.items[0].iptc).toEqual(iptc);
		// The metadata read that follows the rescan keeps the edits as well.
		const read = mergeExifIntoItem(merge.items[0], { Credit: 'Ada', CopyrightNotice: '2020 Ada', Headline: 'Harbour' });
		expect(read.iptc).toEqual(merge.items[0].isDirty ? { headline: 'Harbour', ...iptc } : { credit: 'Ada', copyrightNotice: '2020 Ada', headline: 'Harbour' });
	});

	it('drops a duplicate by id or identity key and releases only a preview of its own', () => {
		const kept = localItem({ localId: 'k', previewUrl: 'blob:k', lastModified: 5 });
		const merge = mergeItemLists(
			[kept],
			[
				localItem({ localId: 'dup', filename: 'k.jpg', lastModified: 5, previewUrl: 'blob:dup' }),
				localItem({ localId: 'k', previewUrl: 'blob:k' })
			]
		);
		expect(merge.items).toEqual([kept]);
		expect(merge.added).toEqual([]);
		expect(merge.revokeIds).toEqual(['dup']);
	});

	it('keeps items of sources it does not replace, before the added ones', () => {
		const other = localItem({ localId: 'x', sourceId: 'src-2' });
		const merge = mergeItemLists([other], [localItem({ localId: 'y' })], new Set(['src-1']));
		expect(merge.items.map((item) => item.localId)).toEqual(['x', 'y']);
	});
});

describe('carried annotation status', () => {
	it.each<[string, AnnotationStatus, AnnotationStatus, AnnotationStatus]>([
		['an interrupted write asks for review', 'writing', 'unconfirmed', 'needsReview'],
		['an interrupted tagging starts over', 'tagging', 'unconfirmed', 'unconfirmed'],
		['a native approval wins over a kept status', 'needsReview', 'confirmed', 'confirmed'],
		['a native approval wins over a write', 'writing', 'confirmed', 'confirmed'],
		['other statuses carry over', 'failed', 'unconfirmed', 'failed']
	])('%s', (_name, previous, incoming, expected) => {
		expect(carriedAnnotationStatus(previous, incoming)).toBe(expected);
	});
});

describe('mergeExifIntoItem', () => {
	it.each([
		{
			name: 'keywords as one text, caption from the description',
			item: localItem({ localId: 'a' }),
			exif: { Description: '  Boats ', Keywords: 'sea', ImageWidth: 4000, ImageHeight: 3000, Rating: 3 },
			expected: { caption: 'Boats', tags: ['sea'], rating: 3, width: 4000, height: 3000, iptc: { caption: 'Boats', keywords: ['sea'] } }
		},
		{
			name: 'keywords as a list without blanks, Subject as fall-back',
			item: localItem({ localId: 'a' }),
			exif: { Subject: ['sea', ' ', 'rope'], 'Caption-Abstract': 'Quay' },
			expected: { caption: 'Quay', tags: ['sea', 'rope'], iptc: { caption: 'Quay', keywords: ['sea', 'rope'] } }
		},
		{
			name: 'Rights stands in for a missing copyright notice',
			item: localItem({ localId: 'a' }),
			exif: { Rights: ' © Ada ', Credit: 'Ada L', Headline: 'Dawn' },
			expected: { iptc: { copyrightNotice: '© Ada', credit: 'Ada L', headline: 'Dawn' } }
		},
		{
			name: 'a dirty item keeps the user values',
			item: localItem({ localId: 'a', isDirty: true, caption: '', tags: [], rating: null }),
			exif: { Description: 'From file', Keywords: ['file'], Rating: 5 },
			expected: { caption: '', tags: [], rating: null, iptc: { caption: 'From file', keywords: ['file'] } }
		},
		{
			name: 'a clean item keeps its own non-blank caption and tags',
			item: localItem({ localId: 'a', caption: 'Mine', tags: ['mine'], rating: 2 }),
			exif: { Description: 'From file', Keywords: ['file'], Rating: 5 },
			expected: { caption: 'Mine', tags: ['mine'], rating: 2 }
		}
	])('$name', ({ item, exif, expected }) => {
		const merged = mergeExifIntoItem(item, exif);
		expect(merged).toMatchObject(expected);
		expect(merged.meta?.exifData).toBe(exif);
	});

	it.each([
		['a whole star count', 4, 4],
		['a star count as text', ' 5 ', 5],
		['no rating', 0, null],
		['rejected', -1, null],
		['above five', 6, null],
		['a fraction', 2.5, null],
		['absent', undefined, null]
	])('takes a file rating only from 1 to 5: %s', (_name, Rating, rating) => {
		expect(mergeExifIntoItem(localItem({ localId: 'a' }), { Rating }).rating).toBe(rating);
	});

	it('keeps a measured preview size over the file header', () => {
		const merged = mergeExifIntoItem(localItem({ localId: 'a', width: 30, height: 20 }), { ImageWidth: 4000, ImageHeight: 3000 });
		expect(merged).toMatchObject({ width: 30, height: 20, meta: { width: 30, height: 20 } });
	});
});

describe('sources and export records', () => {
	it('keeps a syncing mark, takes incoming warnings and sorts folders first by name', () => {
		const merged = mergeSourceLists(
			[folderSource('b', { name: 'Beach', isSyncing: true, warning: 'old' }), { ...folderSource('f', { name: 'a.jpg' }), kind: 'file' }],
			[folderSource('b', { name: 'Beach', itemCount: 4 }), folderSource('a', { name: 'Alps' })]
		);
		expect(merged.map((source) => source.id)).toEqual(['a', 'b', 'f']);
		expect(merged[1]).toMatchObject({ isSyncing: true, warning: null, itemCount: 4 });
	});

	it('keeps one export record per target, filter and resolution, the later one winning in first-seen order', () => {
		const first = { target: 'local', filter: 'none', resolution: 'full', path: '/a', exportedAt: 1 };
		const other = { target: 'platform', filter: 'none', resolution: 2500, mediaId: 'm1' };
		const later = { ...first, path: '/b', exportedAt: 2 };
		expect(mergeExportRecords([first, other], [later])).toEqual([later, other]);
	});
});
