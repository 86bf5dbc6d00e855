/**
 * Turning a CSV file into the rows of one "page-list.replace-items" action: the size
 * check (before the file is read), the required headers of the list kind, the link
 * type, and every cell checked by the same rules the list's actions apply, so a bad file
 * is refused with a message that names what is wrong before anything is sent. Pure
 * apart from reading the file.
 */
import { newContentId } from '$lib/content/content-id';
import {
	PageListError,
	logoSizePercent,
	maxListItems,
	pageListCell,
	pageListLink,
	type LinkType,
	type PageListColumn,
	type PageListKind
} from '$lib/content/page-lists';
import { normaliseCsvHeader, pageListCsvHeaders, parseCsv } from './csv';

export const maxCsvBytes = 1_048_576;

export interface ImportedRow {
	caption: string;
	link: string;
	linkType: LinkType;
	values: Record<string, string | number>;
	mediaId?: string | null;
	assetId?: string | null;
	widthPercent?: number;
	heightPercent?: number;
}

export interface CsvListShape {
	kind: PageListKind;
	columns: readonly PageListColumn[];
	titleColumnLabel?: string;
}

/** "internal" when the cell says so, or when it is empty and the link is a root path; else "external". */
export function importedLinkType(typeCell: string, link: string): LinkType {
	const type = typeCell.trim().toLowerCase();
	if (type === 'internal') return 'internal';
	if (type === '' && link.startsWith('/') && !link.startsWith('//')) return 'internal';
	return 'external';
}

/** The rows a CSV text gives for a list; throws `PageListError` with the first fault. */
export function csvImportRows(text: string, shape: CsvListShape): ImportedRow[] {
	const { kind, columns } = shape;
	const { headers, rows } = parseCsv(text);
	const titleLabel = normaliseCsvHeader(kind === 'table' ? (shape.titleColumnLabel ?? 'Title') : 'title');
	// A table whose title column was renamed still takes a file headed "title".
	const titleHeader = headers.includes(titleLabel) ? titleLabel : kind === 'table' && headers.includes('title') ? 'title' : titleLabel;
	const expected = pageListCsvHeaders(kind, columns, shape.titleColumnLabel ?? 'Title');
	for (const [index, label] of expected.entries()) {
		const header = index === 0 ? titleHeader : normaliseCsvHeader(label);
		if (header === 'link' || header === 'link-type') continue;
		if (!headers.includes(header)) throw new PageListError(`Missing CSV header: ${label}`);
	}
	if (rows.length > maxListItems) throw new PageListError(`CSV contains more than ${maxListItems} rows`);
	const position = new Map(headers.map((header, index) => [header, index]));
	return rows.map((row) => {
		const cell = (header: string) => {
			const at = position.get(header);
			return at === undefined ? '' : (row[at] ?? '');
		};
		const link = cell('link');
		const linkType = importedLinkType(cell('link-type'), link);
		const values: Record<string, string | number> = {};
		for (const column of columns) values[column.id] = pageListCell(column, cell(normaliseCsvHeader(column.label)));
		const imported: ImportedRow = { caption: cell(titleHeader).trim(), link: pageListLink(link, linkType), linkType, values };
		if (kind === 'link-list' || kind === 'event-list') imported.mediaId = cell('media-id').trim() || null;
		if (kind === 'logo-list') {
			imported.assetId = cell('asset-id').trim() || null;
			imported.widthPercent = logoSizePercent(cell('width-percent').trim());
			imported.heightPercent = logoSizePercent(cell('height-percent').trim());
		}
		return imported;
	});
}

export interface ReplaceItemsPayload {
	rows: ImportedRow[];
	expectedColumnIds: string[];
	slotIds: string[];
}

/**
 * Reads the file and builds the replacement; a file over 1 MiB is refused before it is
 * read. Throws `PageListError` with the message to show.
 */
export async function importCsv(file: Pick<File, 'size' | 'text'>, shape: CsvListShape, newId: () => string = newContentId): Promise<ReplaceItemsPayload> {
	if (file.size > maxCsvBytes) throw new PageListError('CSV files may not exceed 1 MB');
	const rows = csvImportRows(await file.text(), shape);
	return { rows, expectedColumnIds: shape.columns.map((column) => column.id), slotIds: rows.map(() => newId()) };
}
