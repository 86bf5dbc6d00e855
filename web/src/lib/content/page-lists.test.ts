import { describe, expect, it } from 'vitest';
import {
	eventDateText,
	eventsInOrder,
	logoSizePercent,
	pageListCell,
	pageListCellText,
	pageListLink,
	parseColumnWidth,
	parseTableColumns,
	tableTitleColumnLabel,
	validateTableColumns,
	validateTitleColumnLabel
} from './page-lists';

const column = (id: string, label: string, type = 'text', width?: string) => ({ id, label, type, ...(width ? { width } : {}) });

describe('table columns', () => {
	it.each([
		['three decimals', [column('a', 'A', 'text', '12.125%')], 'Use a width like 25% or 180px'],
		['60% and 50%', [column('a', 'A', 'text', '60%'), column('b', 'B', 'text', '50%')], 'Column percentages cannot total more than 100%'],
		['a reserved label with spaces', [column('a', ' Link ')], 'Link is a reserved Page List column label'],
		['a reserved id', [column('assetId', 'Logo')], 'assetId is a reserved Page List property'],
		['six columns', ['a', 'b', 'c', 'd', 'e', 'f'].map((id) => column(id, id.toUpperCase())), 'A Table requires between 1 and 5 columns'],
		['a duplicate label', [column('a', 'Name'), column('b', ' name ')], 'Column ids and labels must be unique'],
		['an id starting with a digit', [column('1a', 'A')], 'Invalid column id at column 1'],
		['an unknown type', [column('a', 'A'), column('b', 'B', 'money')], 'Invalid type at column 2'],
		['a width over 10000px', [column('a', 'A', 'text', '10001px')], 'Width must be greater than 0 and at most 100% or 10000px']
	])('refuses %s', (_what, columns, message) => expect(() => validateTableColumns(columns)).toThrow(message));

	it('accepts 60% and 40px, and two decimals with a space before the unit', () => {
		expect(validateTableColumns([column('a', 'A', 'text', '60%'), column('b', 'B', 'number', '40px')]).map((each) => each.width)).toEqual(['60%', '40px']);
		expect(validateTableColumns([column('a', 'A', 'text', '12.25 %')])[0].width).toBe('12.25%');
	});

	it('counts the title column in the percentage total', () => {
		expect(() => validateTableColumns([column('a', 'A', 'text', '60%')], parseColumnWidth('50%'))).toThrow('Column percentages');
	});

	it('reads stored columns and reports unreadable ones', () => {
		expect(parseTableColumns('[{"id":"a","label":"A","type":"date"}]')).toEqual([{ id: 'a', label: 'A', type: 'date' }]);
		expect(() => parseTableColumns('{oops')).toThrow('Invalid Table columns');
		expect(() => parseTableColumns(undefined)).toThrow('Missing Table columns');
	});

	it('checks the title column label', () => {
		expect(validateTitleColumnLabel('Title', [])).toBe('Title');
		expect(() => validateTitleColumnLabel('Link', [])).toThrow('Link is a reserved Page List column label');
		expect(() => validateTitleColumnLabel('Name', [{ id: 'a', label: 'name', type: 'text' }])).toThrow('Table column labels must be unique');
		expect(() => tableTitleColumnLabel({ properties: { listKind: 'link-list' } })).toThrow('Only Tables have a title column label');
	});
});

describe('cells, links and sizes', () => {
	const date = { id: 'd', label: 'Date', type: 'date' as const };
	it.each([
		['2024-02-29', true],
		['2023-02-29', false],
		['2024-13-01', false],
		['24-02-01', false]
	])('date %s accepted: %s', (value, accepted) => {
		if (accepted) expect(pageListCell(date, value)).toBe(value);
		else expect(() => pageListCell(date, value)).toThrow('Date must use YYYY-MM-DD');
	});

	it('checks numbers and text length', () => {
		expect(pageListCell({ id: 'n', label: 'Price', type: 'number' }, '12.5')).toBe(12.5);
		expect(() => pageListCell({ id: 'n', label: 'Price', type: 'number' }, 'abc')).toThrow('Price must be a finite number');
		expect(() => pageListCell({ id: 't', label: 'Note', type: 'text' }, 'x'.repeat(1001))).toThrow('Note cannot exceed 1000 characters');
		expect(pageListCell({ id: 't', label: 'Note', type: 'text' }, undefined)).toBe('');
	});

	it.each([
		['/about', 'internal', true],
		['//evil.example', 'internal', false],
		['/\\evil.example', 'internal', false],
		['/ evil', 'internal', false],
		['/a\u0007b', 'internal', false],
		['about', 'internal', false],
		['https://example.com', 'external', true],
		['javascript:alert(1)', 'external', false],
		['example.com', 'external', false]
	] as const)('link %s (%s) accepted: %s', (link, type, accepted) => {
		if (accepted) expect(pageListLink(link, type)).toBe(link);
		else expect(() => pageListLink(link, type)).toThrow(type === 'internal' ? 'Internal links must be root-relative page paths' : 'External links must be absolute HTTP(S) URLs');
	});

	it('rounds logo sizes within 1 to 100', () => {
		expect(logoSizePercent('')).toBe(100);
		expect(logoSizePercent('49.6')).toBe(50);
		expect(() => logoSizePercent(0)).toThrow('Logo size must be between 1 and 100 percent');
	});

	it('formats cells for display and falls back to the raw value', () => {
		expect(pageListCellText('2024-05-10', 'date')).toBe('May 10, 2024');
		expect(pageListCellText(1234.5, 'number')).toBe('1,234.5');
		expect(pageListCellText('soon', 'date')).toBe('soon');
		expect(eventDateText({ properties: { date: '2024-05-10' } })).toBe('10. May 2024');
		expect(eventDateText({ properties: { date: '2024-05-10', date_text: 'Spring' } })).toBe('Spring');
	});
});

describe('event order', () => {
	it('shows upcoming by date, undated after them, then at most three past newest first', () => {
		const dates = ['2024-05-01', '2024-06-01', '', '2024-04-01', '2024-03-01', '2024-02-01'];
		const ordered = eventsInOrder(dates.map((date) => ({ properties: { date } })), '2024-05-10');
		expect(ordered.map(({ item, past }) => [item.properties.date, past])).toEqual([
			['2024-06-01', false],
			['', false],
			['2024-05-01', true],
			['2024-04-01', true],
			['2024-03-01', true]
		]);
	});

	it('counts an event dated today as upcoming', () => {
		expect(eventsInOrder([{ properties: { date: '2024-05-10' } }], '2024-05-10')[0].past).toBe(false);
	});
});
