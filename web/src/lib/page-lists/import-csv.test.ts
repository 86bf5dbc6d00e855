import { describe, expect, it, vi } from 'vitest';
import type { PageListColumn } from '$lib/content/page-lists';
import { csvImportRows, importCsv, maxCsvBytes } from './import-csv';

const columns: PageListColumn[] = [
	{ id: 'city', label: 'City', type: 'text' },
	{ id: 'count', label: 'Count', type: 'number' }
];
const table = { kind: 'table' as const, columns, titleColumnLabel: 'Venue' };

function fileOf(text: string, size = new TextEncoder().encode(text).length) {
	return { size, text: vi.fn(async () => text) };
}

describe('importCsv', () => {
	it('takes a file of exactly 1 MiB and refuses one byte more without reading it', async () => {
		const text = `Venue,City,Count\nHall,Oslo,3\n`;
		const ids = ['id-one-aaaaaaaaaaaaaaa'];
		await expect(importCsv(fileOf(text, maxCsvBytes), table, () => ids[0])).resolves.toEqual({
			rows: [{ caption: 'Hall', link: '', linkType: 'external', values: { city: 'Oslo', count: 3 } }],
			expectedColumnIds: ['city', 'count'],
			slotIds: ids
		});
		const big = fileOf(text, maxCsvBytes + 1);
		await expect(importCsv(big, table)).rejects.toThrow('CSV files may not exceed 1 MB');
		expect(big.text).not.toHaveBeenCalled();
	});

	it('gives each row a fresh id', async () => {
		let n = 0;
		const result = await importCsv(fileOf('title,media-id\na,\nb,\n'), { kind: 'link-list', columns: [] }, () => `fresh-id-${++n}`);
		expect(result.slotIds).toEqual(['fresh-id-1', 'fresh-id-2']);
	});
});

describe('csvImportRows', () => {
	it.each([
		['the title column', 'City,Count\nOslo,1', table, 'Missing CSV header: Venue'],
		['a table column', 'Venue,Count\nHall,1', table, 'Missing CSV header: City'],
		['the media id of a link list', 'title,link\nHome,/', { kind: 'link-list' as const, columns: [] }, 'Missing CSV header: media-id'],
		['a logo size', 'title,asset-id,width-percent\nAcme,a,50', { kind: 'logo-list' as const, columns: [] }, 'Missing CSV header: height-percent']
	])('names a missing header: %s', (_name, text, shape, message) => {
		expect(() => csvImportRows(text, shape)).toThrow(message);
	});

	it('accepts "title" for a table whose title column was renamed, and needs no link headers', () => {
		expect(csvImportRows('TITLE,city,count\nHall,Oslo,\n', table)).toEqual([{ caption: 'Hall', link: '', linkType: 'external', values: { city: 'Oslo', count: '' } }]);
	});

	it.each([
		['/about', '', { link: '/about', linkType: 'internal' }],
		['/about', 'internal', { link: '/about', linkType: 'internal' }],
		['https://example.com', '', { link: 'https://example.com', linkType: 'external' }],
		['https://example.com', 'EXTERNAL', { link: 'https://example.com', linkType: 'external' }]
	])('reads the link %j with type %j', (link, type, expected) => {
		const [row] = csvImportRows(`title,link,link-type,media-id\nA,${link},${type},\n`, { kind: 'link-list', columns: [] });
		expect(row).toMatchObject(expected);
	});

	it.each([
		['a link starting with two slashes', 'title,link,link-type,media-id\nA,//evil.example,,\n', 'External links must be absolute HTTP(S) URLs'],
		['a script link', 'title,link,link-type,media-id\nA,javascript:alert(1),,\n', 'External links must be absolute HTTP(S) URLs'],
		['an internal type without a root path', 'title,link,link-type,media-id\nA,about,internal,\n', 'Internal links must be root-relative page paths'],
		['a number cell with text', 'Venue,City,Count\nHall,Oslo,many\n', 'Count must be a finite number'],
		['a logo size over 100', 'title,asset-id,width-percent,height-percent\nA,a,101,50\n', 'Logo size must be between 1 and 100 percent']
	])('refuses %s', (_name, text, message) => {
		const shape = text.startsWith('Venue') ? table : text.includes('asset-id') ? { kind: 'logo-list' as const, columns: [] } : { kind: 'link-list' as const, columns: [] };
		expect(() => csvImportRows(text, shape)).toThrow(message);
	});

	it('takes 250 rows and refuses 251', () => {
		const rows = (count: number) => `title,media-id\n${Array.from({ length: count }, (_, index) => `Row ${index},`).join('\n')}\n`;
		expect(csvImportRows(rows(250), { kind: 'link-list', columns: [] })).toHaveLength(250);
		expect(() => csvImportRows(rows(251), { kind: 'link-list', columns: [] })).toThrow('CSV contains more than 250 rows');
	});

	it('treats a missing optional cell of a short row as empty', () => {
		expect(csvImportRows('title,link,link-type,media-id\nOnly a title\n', { kind: 'link-list', columns: [] })).toEqual([
			{ caption: 'Only a title', link: '', linkType: 'external', values: {}, mediaId: null }
		]);
	});
});
