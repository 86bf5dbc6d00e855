import { describe, expect, it } from 'vitest';
import { boardPath, childBoardPath, spaceIdOf, viaIds } from './board-path';

const query = (text: string) => new URLSearchParams(text);

describe('board path query', () => {
	it.each([
		['trims and drops empty, over-long and repeated values', `via=%20a%20&via=&via=${'x'.repeat(129)}&via=a&via=b&via=${'y'.repeat(128)}`, ['a', 'b', 'y'.repeat(128)]],
		['keeps the first 32 valid values of 40', Array.from({ length: 40 }, (_, i) => `via=v${i}`).join('&'), Array.from({ length: 32 }, (_, i) => `v${i}`)],
		['counts only kept values toward 32', ['via=', ...Array.from({ length: 33 }, (_, i) => `via=v${i % 33}`)].join('&'), Array.from({ length: 32 }, (_, i) => `v${i}`)],
		['gives nothing for no values', '', []]
	])('viaIds %s', (_name, text, expected) => {
		expect(viaIds(query(text))).toEqual(expected);
	});

	it.each([
		['space=%20s1%20', 's1'],
		['space=', null],
		[`space=${'s'.repeat(129)}`, null],
		['', null]
	])('spaceIdOf(%s)', (text, expected) => {
		expect(spaceIdOf(query(text))).toBe(expected);
	});
});

describe('boardPath', () => {
	it.each([
		['no query', ['b'], '/board/b'],
		['cuts the ancestors at the board itself', ['b', ['a', 'b', 'c']], '/board/b?via=a'],
		['encodes ids and values', ['a/b?c', ['x&y'], 'sp ace'], '/board/a%2Fb%3Fc?via=x%26y&space=sp+ace'],
		['drops an empty space', ['b', ['a'], ' '], '/board/b?via=a']
	] as const)('%s', (_name, args, expected) => {
		expect(boardPath(...(args as unknown as Parameters<typeof boardPath>))).toBe(expected);
	});

	it('round-trips through the query readers', () => {
		const path = boardPath('c', ['a', 'b'], 's');
		const parsed = new URL(path, 'http://x');
		expect(viaIds(parsed.searchParams)).toEqual(['a', 'b']);
		expect(spaceIdOf(parsed.searchParams)).toBe('s');
	});
});

describe('childBoardPath', () => {
	it('adds the current board to via, keeping the space', () => {
		expect(childBoardPath('c', 'b', false, query('via=a&space=s'))).toBe('/board/c?via=a&via=b&space=s');
	});

	it('does not add Selects', () => {
		expect(childBoardPath('c', 'main', true, query(''))).toBe('/board/c');
	});
});
