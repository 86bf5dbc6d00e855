import { describe, expect, it } from 'vitest';
import type { PageListColumn } from '$lib/content/page-lists';
import { csvField, csvFormulaGuard, pageListCsv, parseCsv } from './csv';
import { csvImportRows } from './import-csv';

describe('parseCsv', () => {
	it.each([
		['a byte-order mark', '\ufeffTitle,Link\r\nOne,/a\r\n', ['title', 'link'], [['One', '/a']]],
		['CR LF, LF, CR and a mix', 'a,b\r\n1,2\n3,4\r5,6', ['a', 'b'], [['1', '2'], ['3', '4'], ['5', '6']]],
		['a quoted newline and doubled quotes', 'a,b\n"two\nlines","say ""hi"""\n', ['a', 'b'], [['two\nlines', 'say "hi"']]],
		['a trailing newline adds no record', 'a\nx\n', ['a'], [['x']]],
		['blank rows are dropped', 'a,b\n\n , \n,\n1,\n', ['a', 'b'], [['1', '']]],
		['headers are trimmed, lower-cased and collapsed', ' Date   Text ,LINK\nx,y', ['date text', 'link'], [['x', 'y']]],
		['a short row is kept as it is', 'a,b,c\n1\n', ['a', 'b', 'c'], [['1']]],
		['one guard apostrophe is taken away, headers too', "'=h\n'=1+2\n''-5\n'plain\n", ['=h'], [['=1+2'], ["'-5"], ["'plain"]]]
	])('reads %s', (_name, text, headers, rows) => {
		expect(parseCsv(text)).toEqual({ headers, rows });
	});

	it.each([
		['text after a closing quote', 'a\n"ab"c\n', 'CSV contains characters after a closing quote'],
		['a quote in an unquoted field', 'a\nb"c\n', 'CSV contains a quote in an unquoted field'],
		['an unterminated quoted field', 'a\n"abc', 'CSV contains an unterminated quoted field'],
		['no header row', '', 'CSV requires a header row'],
		['only a byte-order mark', '\ufeff', 'CSV requires a header row'],
		['a blank header', 'a,  ,c\n', 'CSV headers cannot be blank'],
		['headers differing only in case or spaces', 'Title,link, TITLE \n', 'Duplicate CSV header'],
		['headers differing only in inner spaces', 'date  text,Date Text\n', 'Duplicate CSV header']
	])('refuses %s', (_name, text, message) => {
		expect(() => parseCsv(text)).toThrow(message);
	});
});

describe('writing CSV', () => {
	it.each([
		['=SUM(A1)', "'=SUM(A1)"],
		['+1', "'+1"],
		['-5', "'-5"],
		['@user', "'@user"],
		['  =x', "'  =x"],
		['\t=x', "'\t=x"],
		['\r=x', "'\r=x"],
		["'=x", "''=x"],
		['a=b', 'a=b'],
		['', '']
	])('guards %j as %j', (value, guarded) => {
		expect(csvFormulaGuard(value)).toBe(guarded);
	});

	it.each([
		[undefined, ''],
		[null, ''],
		['plain', 'plain'],
		['a,b', '"a,b"'],
		['say "hi"', '"say ""hi"""'],
		['two\nlines', '"two\nlines"'],
		['c\rd', '"c\rd"'],
		['=1,2', `"'=1,2"`],
		[42, '42']
	])('writes the field %j as %j', (value, written) => {
		expect(csvField(value)).toBe(written);
	});

	it('leaves the guard out when asked', () => {
		expect(csvField('=x', false)).toBe('=x');
	});

	it('writes a link list with a byte-order mark, CR LF after every line and a guarded cell', () => {
		const text = pageListCsv('link-list', [], [
			{ caption: '=cmd', primaryMediaId: 'media-1', properties: { link: 'https://example.com/a,b', linkType: 'external' } },
			{ caption: 'About', properties: { link: '/about', linkType: 'internal' } }
		]);
		expect(text).toBe("\ufefftitle,link,link-type,media-id\r\n'=cmd,\"https://example.com/a,b\",external,media-1\r\nAbout,/about,internal,\r\n");
	});

	it('writes logo sizes as 100 when unset', () => {
		const text = pageListCsv('logo-list', [], [{ caption: 'Acme', properties: { assetId: 'asset-1', widthPercent: 40 } }]);
		expect(text.split('\r\n')[1]).toBe('Acme,,external,asset-1,40,100');
	});
});

describe('round trip', () => {
	const columns: PageListColumn[] = [
		{ id: 'text', label: 'Text', type: 'text' },
		{ id: 'notes', label: 'Notes', type: 'multiline' },
		{ id: 'when', label: 'When', type: 'date' },
		{ id: 'amount', label: 'Amount', type: 'number' }
	];
	const tricky = ['=1+2', '-5', "'=x", 'a\nb', 'c\rd', '" q', 'x,y', '@home', ' +lead'];

	it('gives every column type of a table back unchanged, tricky text included', () => {
		const items = tricky.map((text, index) => ({
			caption: text,
			properties: {
				link: index % 2 ? '/about' : 'https://example.com/?q=a,b',
				linkType: index % 2 ? 'internal' : 'external',
				text,
				notes: `${text}\r\nmore`,
				when: index % 3 ? '2026-02-28' : '',
				amount: index % 2 ? -5 : 1.25
			}
		}));
		const rows = csvImportRows(pageListCsv('table', columns, items, 'Name'), { kind: 'table', columns, titleColumnLabel: 'Name' });
		expect(rows).toEqual(
			items.map((item) => ({
				caption: item.caption.trim(),
				link: item.properties.link,
				linkType: item.properties.linkType,
				values: { text: item.properties.text, notes: item.properties.notes, when: item.properties.when, amount: item.properties.amount }
			}))
		);
	});

	it('gives events, link lists and logo lists back unchanged', () => {
		const events: PageListColumn[] = [
			{ id: 'date', label: 'Date', type: 'date' },
			{ id: 'date_text', label: 'Date text', type: 'text' },
			{ id: 'location', label: 'Location', type: 'text' },
			{ id: 'location_full', label: 'Full location', type: 'text' },
			{ id: 'subheadline', label: 'Subheadline', type: 'text' }
		];
		const event = { caption: 'Opening', primaryMediaId: 'media-9', properties: { link: '/opening', linkType: 'internal', date: '2026-05-01', date_text: 'Spring', location: 'Oslo', location_full: 'Oslo, Norway', subheadline: '-sold out-' } };
		expect(csvImportRows(pageListCsv('event-list', events, [event]), { kind: 'event-list', columns: events })).toEqual([
			{ caption: 'Opening', link: '/opening', linkType: 'internal', mediaId: 'media-9', values: { date: '2026-05-01', date_text: 'Spring', location: 'Oslo', location_full: 'Oslo, Norway', subheadline: '-sold out-' } }
		]);
		const logo = { caption: 'Acme', properties: { link: '', linkType: 'external', assetId: 'asset-1', widthPercent: 40, heightPercent: 60 } };
		expect(csvImportRows(pageListCsv('logo-list', [], [logo]), { kind: 'logo-list', columns: [] })).toEqual([
			{ caption: 'Acme', link: '', linkType: 'external', values: {}, assetId: 'asset-1', widthPercent: 40, heightPercent: 60 }
		]);
		const link = { caption: 'Home', properties: { link: 'https://example.com', linkType: 'external' } };
		expect(csvImportRows(pageListCsv('link-list', [], [link]), { kind: 'link-list', columns: [] })).toEqual([
			{ caption: 'Home', link: 'https://example.com', linkType: 'external', values: {}, mediaId: null }
		]);
	});
});
