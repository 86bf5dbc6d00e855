/**
 * Page lists as CSV: reading a file into normalised headers and rows, writing a list
 * with a leading byte-order mark and CR LF line ends, and the formula guard that keeps
 * spreadsheet programs from running a cell as a formula. The guard is undone on import,
 * so an exported list re-imports unchanged. Pure; the parsing and quoting come from the
 * csv packages, the header rules and messages are ours. Errors are thrown as
 * `PageListError` with the text the editor shows.
 */
import { parse } from 'csv-parse/browser/esm/sync';
import { stringify } from 'csv-stringify/browser/esm/sync';
import { PageListError, type PageListColumn, type PageListKind } from '$lib/content/page-lists';

export interface ParsedCsv {
	/** The header row after normalisation. */
	headers: string[];
	/** The records after the header that have at least one non-blank cell. */
	rows: string[][];
}

// A value a spreadsheet would read as a formula, also when apostrophes already stand in
// front: guarding those too is what lets the import take exactly one apostrophe away.
const formulaStart = /^'*[ \t\r]*[=+\-@]/;
const guardedStart = /^'+[ \t\r]*[=+\-@]/;

const parseErrors: Record<string, string> = {
	CSV_INVALID_CLOSING_QUOTE: 'CSV contains characters after a closing quote',
	INVALID_OPENING_QUOTE: 'CSV contains a quote in an unquoted field',
	CSV_QUOTE_NOT_CLOSED: 'CSV contains an unterminated quoted field'
};

/** Trimmed, lower-cased, inner white space collapsed: how page-list labels compare. */
export const normaliseCsvHeader = (header: string) => header.trim().toLowerCase().replace(/\s+/g, ' ');

/** The value with one apostrophe in front when it would start a formula. */
export function csvFormulaGuard(value: string): string {
	return formulaStart.test(value) ? `'${value}` : value;
}

/** Takes away the apostrophe the guard added. */
export function csvUnguard(value: string): string {
	return guardedStart.test(value) ? value.slice(1) : value;
}

/** One field as written: empty for a missing value, guarded when asked, quoted when needed. */
export function csvField(value: unknown, guard = true): string {
	if (value === undefined || value === null) return '';
	const text = guard ? csvFormulaGuard(String(value)) : String(value);
	return /["\r\n,]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/** Reads CSV text; throws `PageListError` for a malformed file or header row. */
export function parseCsv(text: string, normalise: (header: string) => string = normaliseCsvHeader): ParsedCsv {
	let records: string[][];
	try {
		records = parse(text, { bom: true, record_delimiter: ['\r\n', '\n', '\r'], relax_column_count: true }) as string[][];
	} catch (error) {
		const code = (error as { code?: string }).code ?? '';
		throw new PageListError(parseErrors[code] ?? 'CSV could not be read');
	}
	const [header, ...rest] = records.map((record) => record.map(csvUnguard));
	if (!header) throw new PageListError('CSV requires a header row');
	const headers = header.map(normalise);
	if (headers.some((name) => name === '')) throw new PageListError('CSV headers cannot be blank');
	if (new Set(headers).size !== headers.length) throw new PageListError('Duplicate CSV header');
	return { headers, rows: rest.filter((row) => row.some((cell) => cell.trim() !== '')) };
}

/** The header labels of a list kind, in order (not normalised). */
export function pageListCsvHeaders(kind: PageListKind, columns: readonly PageListColumn[], titleColumnLabel = 'Title'): string[] {
	const first = [kind === 'table' ? titleColumnLabel : 'title', 'link', 'link-type'];
	switch (kind) {
		case 'table':
			return [...first, ...columns.map((column) => column.label)];
		case 'link-list':
			return [...first, 'media-id'];
		case 'event-list':
			return [...first, ...columns.map((column) => column.label), 'media-id'];
		case 'logo-list':
			return [...first, 'asset-id', 'width-percent', 'height-percent'];
	}
}

/** An item of a list as far as the CSV needs it. */
export interface CsvItem {
	caption?: string | null;
	primaryMediaId?: string | null;
	properties?: Record<string, unknown> | null;
}

function rowOf(kind: PageListKind, columns: readonly PageListColumn[], item: CsvItem): unknown[] {
	const properties = item.properties ?? {};
	const cell = (key: string) => properties[key] ?? '';
	const base = [item.caption ?? '', cell('link'), properties.linkType === 'internal' ? 'internal' : 'external'];
	switch (kind) {
		case 'table':
			return [...base, ...columns.map((column) => cell(column.id))];
		case 'link-list':
			return [...base, item.primaryMediaId ?? ''];
		case 'event-list':
			return [...base, ...columns.map((column) => cell(column.id)), item.primaryMediaId ?? ''];
		case 'logo-list':
			return [...base, cell('assetId'), properties.widthPercent ?? 100, properties.heightPercent ?? 100];
	}
}

/** The whole list as CSV text: byte-order mark, header row, one line per item, CR LF after each. */
export function pageListCsv(kind: PageListKind, columns: readonly PageListColumn[], items: readonly CsvItem[], titleColumnLabel = 'Title'): string {
	const records = [pageListCsvHeaders(kind, columns, titleColumnLabel), ...items.map((item) => rowOf(kind, columns, item).map(String))];
	// A lone CR or LF must be quoted too: with CR LF as the record end the writer would
	// otherwise leave it bare, and reading it back would split the row.
	return stringify(records, {
		bom: true,
		record_delimiter: '\r\n',
		eof: true,
		quoted_match: /[\r\n]/,
		cast: { string: (value: string) => csvFormulaGuard(value) }
	});
}
