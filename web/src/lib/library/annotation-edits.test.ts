import { describe, expect, it } from 'vitest';
import { shortcutEdit, tagSlug, toggleTag } from './annotation-edits';
import { localItem } from './library-fakes.test-support';

describe('tagSlug', () => {
	it.each([
		['accents and marks go', 'Crème Brûlée', 'creme-brulee'],
		['apostrophes and quotes vanish', `Ada's "best"`, 'adas-best'],
		['runs of other characters become one dash', '  Nimbra -- Studio!! ', 'nimbra-studio'],
		['nothing left gives "tag"', '!!!', 'tag']
	])('%s', (_name, text, slug) => {
		expect(tagSlug(text)).toBe(slug);
	});

	it('cuts to 180 characters without a trailing dash', () => {
		expect(tagSlug(`${'a'.repeat(179)} b`)).toBe('a'.repeat(179));
	});
});

describe('shortcutEdit', () => {
	const item = localItem({ localId: 'a', tags: ['Print'], rating: 3, labelColor: 'green', annotationStatus: 'unconfirmed' });

	it.each([
		['a new rating sets it', '4', { rating: 4 }],
		['the same rating clears it', '3', { rating: null }],
		['"a" adds the brand slug', 'a', { tags: ['Print', 'nimbra-studio'] }],
		['"p" removes a present tag whatever its case', 'p', { tags: [] }],
		['"s" adds social-media', 's', { tags: ['Print', 'social-media'] }],
		['"g" clears the same label', 'g', { labelColor: null }],
		['"r" sets the other label', 'r', { labelColor: 'red' }]
	])('%s', (_name, key, fields) => {
		expect(shortcutEdit(item, key, 'Nimbra Studio')).toMatchObject({ ...fields, annotationStatus: 'needsReview', isDirty: true });
	});

	it('ignores other keys', () => {
		expect(shortcutEdit(item, 'x', 'Nimbra')).toBeNull();
		expect(shortcutEdit(item, '6', 'Nimbra')).toBeNull();
	});

	it('ignores a blank tag', () => {
		expect(toggleTag(item, '   ')).toBe(item);
	});
});
