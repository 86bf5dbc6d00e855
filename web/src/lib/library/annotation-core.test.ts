import { describe, expect, it } from 'vitest';
import { exifLanguage, exifWriteInput, mergeAnnotation, sheetLayout, shortenLabel, shortenedFields, gridItems, unsavedLibraryWork } from './annotation-core';
import { localItem } from './library-fakes.test-support';
import type { LocalImportItem } from './types';

describe('contact sheet layout', () => {
	it.each([
		['4 × 4', { columns: 4, rows: 4, cell: 980 }, 4054, 4286],
		['1 × 1', { columns: 1, rows: 1, cell: 980 }, 1036, 1094]
	])('%s sheet is sized by the formula', (_name, settings, width, height) => {
		const layout = sheetLayout(1, settings);
		expect([layout.width, layout.height]).toEqual([width, height]);
	});

	it('sizes a short batch for the full grid and lays out only its cells', () => {
		const layout = sheetLayout(4, { columns: 4, rows: 4, cell: 980 });
		expect([layout.width, layout.height, layout.cells.length]).toEqual([4054, 4286, 4]);
		expect(layout.cells[1].cell).toEqual({ x: 28 + 1006, y: 28, width: 980, height: 1038 });
		expect(sheetLayout(6, { columns: 4, rows: 4, cell: 980 }).cells[5].image).toEqual({ x: 1034, y: 28 + 1064 + 58, width: 980, height: 980 });
	});

	it('shortens a label to the longest prefix that fits, with a fixed measure', () => {
		const measure = (text: string) => text.length * 10;
		expect(shortenLabel('Slot 1 — a.jpg', 200, measure)).toBe('Slot 1 — a.jpg');
		expect(shortenLabel('Slot 12 — a-very-long-file-name.jpg', 120, measure)).toBe('Slot 12 —...');
		expect(shortenLabel('abc', 20, measure)).toBe('...');
	});

	it('numbers grid items from 1 and names them local-<id>', () => {
		const items = gridItems([localItem({ localId: 'a', lastModified: Date.UTC(2024, 6, 1) }), localItem({ localId: 'b' })]);
		expect(items.map(({ path: _path, ...item }) => item)).toEqual([
			{ slot: 1, fileName: 'a.jpg', mediaId: 'local-a', capturedDate: '2024-07-01T00:00:00.000Z' },
			{ slot: 2, fileName: 'b.jpg', mediaId: 'local-b' }
		]);
	});
});

describe('merging a proposal', () => {
	const proposal = { mediaId: 'local-a', annotation: 'Proposed', tags: ['beach'], credit: 'Agency' };
	it.each([
		['untouched item takes everything', {}, { caption: 'Proposed', tags: ['beach'], credit: 'Agency' }],
		['dirty caption and tags are kept', { isDirty: true, caption: 'Mine', tags: ['own'] }, { caption: 'Mine', tags: ['own'], credit: 'Agency' }],
		['a blank dirty caption is replaced', { isDirty: true, caption: '  ', tags: [] }, { caption: 'Proposed', tags: ['beach'], credit: 'Agency' }],
		['a dirty credit wins', { isDirty: true, iptc: { credit: 'Me' } }, { caption: 'Proposed', tags: ['beach'], credit: 'Me' }]
	])('%s', (_name, fields, expected) => {
		const merged = mergeAnnotation(localItem({ localId: 'a', annotationStatus: 'tagging', ...fields }), proposal);
		expect({ caption: merged.caption, tags: merged.tags, credit: merged.iptc?.credit }).toEqual(expected);
		expect(merged.annotationStatus).toBe('needsReview');
	});

	it('sets no credit when the proposal has an empty one, and leaves items no longer tagging alone', () => {
		expect(mergeAnnotation(localItem({ localId: 'a', annotationStatus: 'tagging' }), { ...proposal, credit: '' }).iptc).toBeUndefined();
		const approved = localItem({ localId: 'a', annotationStatus: 'confirmed', caption: 'Final' });
		expect(mergeAnnotation(approved, proposal)).toBe(approved);
	});
});

describe('approval input', () => {
	it('sends only imageId and language for an empty item', () => {
		expect(exifWriteInput(localItem({ localId: 'a', caption: '  ' }), 'en')).toEqual({ imageId: 'a', language: 'en' });
	});

	it('sends the set fields, trimmed', () => {
		const item = localItem({ localId: 'a', caption: ' Hi ', tags: ['x'], rating: 5, labelColor: 'green', iptc: { credit: ' C ', headline: 'H', copyrightNotice: '' } });
		expect(exifWriteInput(item, 'de')).toEqual({ imageId: 'a', language: 'de', caption: 'Hi', keywords: ['x'], credit: 'C', headline: 'H', rating: 5, label: 'green' });
	});

	it.each([
		[{ exifLanguage: ' fr ' }, 'fr'],
		[{ exifLanguage: '', defaults: { exifLanguage: 'it' } }, 'it'],
		[{}, 'en'],
		[null, 'en']
	])('language of %j is %s', (settings, language) => {
		expect(exifLanguage(settings)).toBe(language);
	});
});

describe('what quitting would lose', () => {
	const rated = (localId: string, fields: Partial<LocalImportItem> = {}) => localItem({ localId, rating: 5, isDirty: true, annotationStatus: 'needsReview', ...fields });
	const proposed = (localId: string, fields: Partial<LocalImportItem> = {}) =>
		localItem({ localId, caption: 'Boats at dawn', tags: ['harbour'], annotationStatus: 'needsReview', ...fields });
	const many = (count: number, make: (localId: string) => LocalImportItem, prefix: string) => Array.from({ length: count }, (_, index) => make(`${prefix}${index}`));
	it.each([
		['nothing edited', [localItem({ localId: 'a' }), localItem({ localId: 'b', annotationStatus: 'needsReview' })], []],
		['one rated photo', [rated('a'), localItem({ localId: 'b' })], ['1 photo has edits that are not written into its file yet']],
		[
			'edits of every status, a write in flight and an edit after approval included',
			[
				rated('a'),
				rated('b', { annotationStatus: 'failed' }),
				rated('c', { annotationStatus: 'writing' }),
				rated('d', { annotationStatus: 'confirmed' }),
				localItem({ localId: 'e', rating: 5, annotationStatus: 'confirmed' })
			],
			['4 photos have edits that are not written into their files yet']
		],
		[
			'generated captions waiting for review beside rated photos, a proposal whose approval failed among them',
			[...many(2038, (id) => proposed(id), 'p'), proposed('f', { annotationStatus: 'failed' }), ...many(18, (id) => rated(id), 'r')],
			['18 photos have edits that are not written into their files yet', '2,039 generated captions are not approved yet']
		],
		[
			'a proposal is named only while it waits for review and differs from its file, an edited one among the edits',
			[
				proposed('a', { annotationStatus: 'confirmed' }),
				proposed('b', { isDirty: true }),
				proposed('c', { annotationStatus: 'tagging' }),
				proposed('d', { iptc: { caption: ' Boats at dawn ', keywords: ['harbour'] } }),
				proposed('e', { iptc: { caption: 'Boats at dawn', keywords: ['harbour', 'sea'] } })
			],
			['1 photo has edits that are not written into its file yet', '1 generated caption is not approved yet']
		]
	])('%s', (_name, items, texts) => {
		expect(unsavedLibraryWork(items)).toEqual(texts);
	});
});

describe('shortenedFields', () => {
	it.each([
		['a reply without the key (an older native side)', { ok: true, writtenFields: ['language'] }, null],
		['nothing shortened', { ok: true, truncated: [] }, null],
		['one field', { truncated: [{ field: 'caption', tag: 'IPTC:Caption-Abstract', maxBytes: 2000 }] }, 'the caption'],
		[
			'every kind once, in reply order',
			{ truncated: ['headline', 'copyrightNotice', 'keywords', 'location', 'keywords'].map((field) => ({ field })) },
			'the headline, the copyright notice, keywords, and the location'
		],
		['entries that are not records are skipped', { truncated: [null, 7, { field: 3 }, { field: 'credit' }] }, 'the credit'],
		['not a reply', 'ok', null]
	])('%s', (_name, reply, expected) => {
		expect(shortenedFields(reply)).toBe(expected);
	});
});
