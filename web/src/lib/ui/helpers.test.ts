import { describe, expect, it } from 'vitest';
import {
	cssColor,
	distinctColors,
	isDarkColor,
	readRecentColors,
	recentColorsStorageKey,
	saveRecentColors,
	withRecentColor
} from './colors';
import { columnCount, distributeToColumns } from './column-layout';
import { isolatedName, shownName, stripTags } from './text';

class MemoryStorage implements Storage {
	#values = new Map<string, string>();
	get length() {
		return this.#values.size;
	}
	clear() {
		this.#values.clear();
	}
	getItem(key: string) {
		return this.#values.get(key) ?? null;
	}
	key(index: number) {
		return [...this.#values.keys()][index] ?? null;
	}
	removeItem(key: string) {
		this.#values.delete(key);
	}
	setItem(key: string, value: string) {
		this.#values.set(key, value);
	}
}

describe('isDarkColor', () => {
	it.each([
		['grey 0x77 (luminance about 0.184) is light', '#777777', false],
		['grey 0x70 (luminance about 0.162) is dark', '#707070', true],
		['without "#"', '000000', true],
		['white', '#FFFFFF', false]
	])('%s', (_name, color, dark) => {
		expect(isDarkColor(color)).toBe(dark);
	});

	it.each(['#fff', 'red', '#12345g', ''])('refuses %j', (color) => {
		expect(() => isDarkColor(color)).toThrow(`Invalid hex color: ${color}`);
	});
});

describe('stripTags', () => {
	it.each([
		['<b>bold</b> text', 'bold text'],
		['a < b', 'a '],
		['1 > 0', '1 > 0'],
		['<img src=x onerror=alert(1)>caption', 'caption']
	])('%j becomes %j', (input, output) => {
		expect(stripTags(input)).toBe(output);
	});
});

describe('recent colours', () => {
	it('keeps the last four custom colours, newest first, without case duplicates', () => {
		let recent: string[] = [];
		for (const color of ['#111111', '#222222', '#333333', '#AAAAAA', '#aaaaaa', '#555555']) {
			recent = withRecentColor(recent, color);
		}
		expect(recent).toEqual(['#555555', '#aaaaaa', '#333333', '#222222']);
	});

	it('reads only #rrggbb entries, at most four, and survives bad storage', () => {
		const storage = new MemoryStorage();
		storage.setItem(recentColorsStorageKey, JSON.stringify(['#ABCDEF', 'red', 3, '#000000', '#111111', '#222222', '#333333']));
		expect(readRecentColors(storage)).toEqual(['#ABCDEF', '#000000', '#111111', '#222222']);
		storage.setItem(recentColorsStorageKey, '{not json');
		expect(readRecentColors(storage)).toEqual([]);
		saveRecentColors(storage, ['#010101']);
		expect(readRecentColors(storage)).toEqual(['#010101']);
		expect(readRecentColors(undefined)).toEqual([]);
	});

	it('keeps the first spelling of colours that differ only in case', () => {
		expect(distinctColors(['#0B50B8', '#0b50b8', '#C1CBD6'])).toEqual(['#0B50B8', '#C1CBD6']);
	});
});

describe('column layout', () => {
	it.each([
		[500, 2],
		[0, 2],
		[900, 3],
		[2000, 4]
	])('%i px wide shows %i columns', (width, columns) => {
		expect(columnCount(width)).toBe(columns);
	});

	it('deals items round-robin', () => {
		expect(distributeToColumns([0, 1, 2, 3, 4], 2)).toEqual([[0, 2, 4], [1, 3]]);
	});
});

describe('cssColor', () => {
	it.each([
		['a hex colour', '#A44246', '#A44246'],
		['a short hex colour with alpha', '#fff8', '#fff8'],
		['a colour name', 'rebeccapurple', 'rebeccapurple'],
		['a second declaration', 'red;background:url(https://tracker.example/x.png)', undefined],
		['a remote background', 'url(https://tracker.example/x.png)', undefined],
		['a covering overlay', 'red;position:fixed;inset:0', undefined],
		['a variable', 'var(--x)', undefined],
		['an expression', 'rgb(0 0 0 / 50%)', undefined],
		['a hex colour of five digits', '#12345', undefined],
		['not a text', 42, undefined]
	])('%s', (_name, value, expected) => {
		expect(cssColor(value)).toBe(expected);
	});
});

describe('shownName', () => {
	it.each([
		['a right-to-left override', 'Invoice \u202Efdp.exe', 'Invoice fdp.exe'],
		['a left-to-right override', '\u202Dexe.pdf', 'exe.pdf'],
		['embeddings and their end', '\u202Aa\u202Bb\u202C', 'ab'],
		['isolates and their end', '\u2066a\u2067b\u2068c\u2069', 'abc'],
		['right-to-left marks that would show "holiday.exe.jpg"', '\u200Fjpg.\u200Fholiday.exe', 'jpg.holiday.exe'],
		['right-to-left marks that would show an address as "ben@example.test"', '\u200Fexample.test@\u200Fben', 'example.test@ben'],
		['a left-to-right mark and an Arabic letter mark', '\u200Eexe.\u061Cpdf', 'exe.pdf'],
		['right-to-left letters, kept', 'שלום world', 'שלום world'],
		['a plain title, kept', 'Harbour at dawn', 'Harbour at dawn']
	])('drops %s', (_name, text, expected) => {
		expect(shownName(text)).toBe(expected);
	});
});

describe('isolatedName', () => {
	it.each([
		['without its override', 'Invoice \u202Efdp.exe', '\u2068Invoice fdp.exe\u2069'],
		['without an isolate end of its own, which would let the sentence in early', 'a\u2069b', '\u2068ab\u2069'],
		['with its right-to-left letters', 'שלום', '\u2068שלום\u2069']
	])('isolates a name %s', (_name, text, expected) => {
		expect(isolatedName(text)).toBe(expected);
	});
});
