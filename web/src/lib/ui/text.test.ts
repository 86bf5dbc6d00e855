import { describe, expect, it } from 'vitest';
import { collapseWhiteSpace, fitInsertedText } from './text';

describe('fitting typed and pasted text', () => {
	it('collapses every run of white space, line breaks included, to one blank', () => {
		expect(collapseWhiteSpace('a \n\n\tb  c\r\n')).toBe('a b c ');
	});

	it.each([
		['fits whole when there is room', 'abc', 10, 0, 20, 'abc'],
		['is cut to the room left', 'abcdef', 18, 0, 20, 'ab'],
		['counts the replaced selection as room', 'abcdef', 20, 4, 20, 'abcd'],
		['gives nothing in a full field', 'abc', 20, 0, 20, ''],
		['never cuts a character made of two code units in half', '😀😀😀', 18, 0, 20, '😀😀']
	])('%s', (_name, inserted, current, replaced, limit, expected) => {
		expect(fitInsertedText(inserted, current, replaced, limit)).toBe(expected);
	});
});
