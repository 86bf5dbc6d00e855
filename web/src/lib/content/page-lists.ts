/**
 * Page lists: a top-level "list" slot of a page block holding up to 250 item
 * slots as a table with typed columns, a list of links, a list of logos or a
 * programme of events. This module owns the model: kinds, columns and their
 * widths, cell and link values, logo sizes, item ids, display text and the
 * order in which events are shown. The one action class that edits lists is
 * in actions/page-list-actions.ts. Pure functions; errors are thrown as
 * `PageListError` with the text editors show.
 */
import type { Slot } from './content-types';
import { maxListItems, pageListKinds } from './slot-schema';

export { maxListItems, pageListKinds };
export type PageListKind = (typeof pageListKinds)[number];
export const columnTypes = ['text', 'multiline', 'date', 'number'] as const;
export type ColumnType = (typeof columnTypes)[number];

export class PageListError extends Error {
	override name = 'PageListError';
}

export interface PageListColumn {
	id: string;
	label: string;
	type: ColumnType;
	width?: string;
}

export const eventColumns: readonly PageListColumn[] = Object.freeze([
	{ id: 'date', label: 'Date', type: 'date' },
	{ id: 'date_text', label: 'Date text', type: 'text' },
	{ id: 'location', label: 'Location', type: 'text' },
	{ id: 'location_full', label: 'Full location', type: 'text' },
	{ id: 'subheadline', label: 'Subheadline', type: 'text' }
] as PageListColumn[]);

export const reservedColumnIds: ReadonlySet<string> = new Set(['link', 'linkType', 'assetId', 'widthPercent', 'heightPercent']);
const reservedLabels = new Set(['title', 'link', 'link-type', 'media-id', 'asset-id', 'width-percent', 'height-percent']);
// eslint-disable-next-line no-control-regex
const controlCharacters = /[\u0000-\u001f\u007f-\u009f]/;
const columnIdPattern = /^[A-Za-z][A-Za-z0-9_-]{0,63}$/;
const itemIdPattern = /^[A-Za-z0-9._-]{6,128}$/;
export const maxCellChars = 1000;

const labelKey = (label: string) => label.trim().toLowerCase().replace(/\s+/g, ' ');
const isReservedLabel = (label: string) => reservedLabels.has(labelKey(label));

export function pageListKind(slot: Pick<Slot, 'properties'>): PageListKind {
	const kind = slot.properties?.listKind;
	if (typeof kind !== 'string' || !(pageListKinds as readonly string[]).includes(kind)) throw new PageListError('Invalid Page List kind');
	return kind as PageListKind;
}

export interface ColumnWidth {
	value: number;
	unit: '%' | 'px';
}

/** A width as stored ("25%", "180px"), or undefined for none. */
export function parseColumnWidth(value: unknown): ColumnWidth | undefined {
	if (value === undefined || value === null || (typeof value === 'string' && value.trim() === '')) return undefined;
	const match = typeof value === 'string' ? /^(\d{1,5}(?:\.\d{1,2})?)\s*(%|px)$/i.exec(value.trim()) : null;
	if (!match) throw new PageListError('Use a width like 25% or 180px');
	const width = { value: Number(match[1]), unit: match[2].toLowerCase() as '%' | 'px' };
	if (width.value <= 0 || width.value > (width.unit === '%' ? 100 : 10000))
		throw new PageListError('Width must be greater than 0 and at most 100% or 10000px');
	return width;
}

export const widthText = (width: ColumnWidth) => `${width.value}${width.unit}`;

function checkLabel(label: unknown, message: string): string {
	if (typeof label !== 'string') throw new PageListError(message);
	const trimmed = label.trim();
	if (trimmed.length < 1 || trimmed.length > 64 || controlCharacters.test(trimmed)) throw new PageListError(message);
	return trimmed;
}

/** Validates a table's columns; `titleWidth` takes part in the percentage total. */
export function validateTableColumns(input: unknown, titleWidth?: ColumnWidth): PageListColumn[] {
	if (!Array.isArray(input) || input.length < 1 || input.length > 5) throw new PageListError('A Table requires between 1 and 5 columns');
	const columns = input.map((raw, index): PageListColumn => {
		const n = index + 1;
		if (!raw || typeof raw !== 'object' || Array.isArray(raw)) throw new PageListError(`Invalid column ${n}`);
		const { id, label, type, width } = raw as Record<string, unknown>;
		if (typeof id !== 'string' || !columnIdPattern.test(id)) throw new PageListError(`Invalid column id at column ${n}`);
		if (reservedColumnIds.has(id)) throw new PageListError(`${id} is a reserved Page List property`);
		const cleanLabel = checkLabel(label, `Invalid label at column ${n}`);
		if (isReservedLabel(cleanLabel)) throw new PageListError(`${cleanLabel} is a reserved Page List column label`);
		if (typeof type !== 'string' || !(columnTypes as readonly string[]).includes(type)) throw new PageListError(`Invalid type at column ${n}`);
		const parsedWidth = parseColumnWidth(width);
		return { id, label: cleanLabel, type: type as ColumnType, ...(parsedWidth ? { width: widthText(parsedWidth) } : {}) };
	});
	const ids = new Set(columns.map((column) => column.id));
	const labels = new Set(columns.map((column) => labelKey(column.label)));
	if (ids.size !== columns.length || labels.size !== columns.length) throw new PageListError('Column ids and labels must be unique');
	let percent = titleWidth?.unit === '%' ? titleWidth.value : 0;
	for (const column of columns) {
		const width = parseColumnWidth(column.width);
		if (width?.unit === '%') percent += width.value;
	}
	if (percent > 100) throw new PageListError('Column percentages cannot total more than 100%');
	return columns;
}

export function parseTableColumns(text: unknown, titleWidth?: ColumnWidth): PageListColumn[] {
	if (text === undefined || text === null || text === '') throw new PageListError('Missing Table columns');
	let parsed: unknown;
	try {
		parsed = typeof text === 'string' ? JSON.parse(text) : text;
	} catch {
		throw new PageListError('Invalid Table columns');
	}
	return validateTableColumns(parsed, titleWidth);
}

export function tableColumnsText(columns: readonly PageListColumn[]): string {
	return JSON.stringify(columns.map((column) => ({ id: column.id, label: column.label, type: column.type, ...(column.width ? { width: column.width } : {}) })));
}

/** The table's columns, the fixed event columns, or none. */
export function pageListColumns(slot: Pick<Slot, 'properties'>): PageListColumn[] {
	const kind = pageListKind(slot);
	if (kind === 'table') return parseTableColumns(slot.properties.listColumns, parseColumnWidth(slot.properties.titleColumnWidth ?? undefined));
	if (kind === 'event-list') return eventColumns.map((column) => ({ ...column }));
	return [];
}

export function validateTitleColumnLabel(label: unknown, columns: readonly PageListColumn[]): string {
	const clean = checkLabel(label, 'Invalid Table title column label');
	if (isReservedLabel(clean) && labelKey(clean) !== 'title') throw new PageListError(`${clean} is a reserved Page List column label`);
	if (columns.some((column) => labelKey(column.label) === labelKey(clean))) throw new PageListError('Table column labels must be unique');
	return clean;
}

export function tableTitleColumnLabel(slot: Pick<Slot, 'properties'>): string {
	if (pageListKind(slot) !== 'table') throw new PageListError('Only Tables have a title column label');
	const label = slot.properties.titleColumnLabel;
	return typeof label === 'string' && label.trim() ? label : 'Title';
}

export function validateEventsTitle(title: unknown): string {
	return checkLabel(title, 'Invalid Events title');
}

export function eventsTitle(slot: Pick<Slot, 'properties'>): string {
	if (pageListKind(slot) !== 'event-list') throw new PageListError('Only Events lists have a title');
	const title = slot.properties.listTitle;
	return typeof title === 'string' && title.trim() ? title : 'Events';
}

/** Whether "YYYY-MM-DD" names a real calendar date. */
export function isCalendarDate(value: string): boolean {
	const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
	if (!match) return false;
	const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
	const date = new Date(Date.UTC(year, month - 1, day));
	return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

/** A cell as stored: "" for empty, a finite number for number columns, else checked text. */
export function pageListCell(column: PageListColumn, value: unknown, maxChars = maxCellChars): string | number {
	if (value === undefined || value === null || value === '') return '';
	if (column.type === 'number') {
		const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
		if (!Number.isFinite(number)) throw new PageListError(`${column.label} must be a finite number`);
		return number;
	}
	const text = typeof value === 'string' ? value : String(value);
	if (text.length > maxChars) throw new PageListError(`${column.label} cannot exceed ${maxChars} characters`);
	if (column.type === 'date' && !isCalendarDate(text)) throw new PageListError(`${column.label} must use YYYY-MM-DD`);
	return text;
}

export type LinkType = 'internal' | 'external';

/**
 * A link as stored. Internal links are root-relative page paths: no "//" or
 * "/\" start (a browser reads both as another host), no leading whitespace,
 * no control characters. External links must parse as http or https URLs.
 */
export function pageListLink(value: unknown, linkType: LinkType): string {
	if (value === undefined || value === null || value === '') return '';
	const link = typeof value === 'string' ? value : '';
	if (linkType === 'internal') {
		const start = link.slice(0, 2);
		if (!link.startsWith('/') || link.startsWith('//') || /[\\\s]/.test(start) || controlCharacters.test(link))
			throw new PageListError('Internal links must be root-relative page paths');
		return link;
	}
	let protocol = '';
	try {
		protocol = new URL(link).protocol;
	} catch {
		protocol = '';
	}
	if (protocol !== 'http:' && protocol !== 'https:') throw new PageListError('External links must be absolute HTTP(S) URLs');
	return link;
}

export function logoSizePercent(value: unknown, fallback = 100): number {
	if (value === undefined || value === null || value === '') return fallback;
	const number = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : NaN;
	if (!Number.isFinite(number) || number < 1 || number > 100) throw new PageListError('Logo size must be between 1 and 100 percent');
	return Math.round(number);
}

export function validItemIds(ids: readonly unknown[]): ids is string[] {
	return ids.every((id) => typeof id === 'string' && itemIdPattern.test(id)) && new Set(ids).size === ids.length;
}

const dateFormats = new Map<string, Intl.DateTimeFormat>();
const numberFormats = new Map<string, Intl.NumberFormat>();

function dateFormat(locale: string): Intl.DateTimeFormat {
	let format = dateFormats.get(locale);
	if (!format) {
		format = new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'short', day: 'numeric', timeZone: 'UTC' });
		dateFormats.set(locale, format);
	}
	return format;
}

/** A cell as shown: dates and numbers in the locale's format, anything else (or any failure) as text. */
export function pageListCellText(value: unknown, type: ColumnType, locale = 'en'): string {
	try {
		if (type === 'date' && typeof value === 'string' && isCalendarDate(value)) return dateFormat(locale).format(new Date(`${value}T00:00:00Z`));
		if (type === 'number' && value !== '' && Number.isFinite(Number(value))) {
			let format = numberFormats.get(locale);
			if (!format) numberFormats.set(locale, (format = new Intl.NumberFormat(locale)));
			return format.format(Number(value));
		}
	} catch {
		// An unknown locale falls through to the raw text.
	}
	return value === undefined || value === null ? '' : String(value);
}

export function eventDateText(item: Pick<Slot, 'properties'>, locale = 'en'): string {
	const given = item.properties?.date_text;
	if (typeof given === 'string' && given.trim()) return given;
	const date = item.properties?.date;
	if (typeof date === 'string' && isCalendarDate(date)) {
		try {
			const when = new Date(`${date}T00:00:00Z`);
			const month = new Intl.DateTimeFormat(locale, { month: 'short', timeZone: 'UTC' }).format(when);
			return `${when.getUTCDate()}. ${month} ${when.getUTCFullYear()}`;
		} catch {
			return date;
		}
	}
	return date === undefined || date === null ? '' : String(date);
}

export interface OrderedEvent<T> {
	item: T;
	past: boolean;
}

const maxPastEvents = 3;

/** Upcoming events (dated today or later, or undated) by date, then at most three past ones, newest first. */
export function eventsInOrder<T extends Pick<Slot, 'properties'>>(items: readonly T[], today: string): OrderedEvent<T>[] {
	const dated = items.map((item, position) => {
		const date = item.properties?.date;
		return { item, position, date: typeof date === 'string' && isCalendarDate(date) ? date : '' };
	});
	const upcoming = dated
		.filter((entry) => entry.date === '' || entry.date >= today)
		.sort((a, b) => {
			if (a.date === '' || b.date === '') return a.date === b.date ? a.position - b.position : a.date === '' ? 1 : -1;
			return a.date < b.date ? -1 : a.date > b.date ? 1 : a.position - b.position;
		});
	const past = dated
		.filter((entry) => entry.date !== '' && entry.date < today)
		.sort((a, b) => (a.date > b.date ? -1 : a.date < b.date ? 1 : a.position - b.position))
		.slice(0, maxPastEvents);
	return [...upcoming.map(({ item }) => ({ item, past: false })), ...past.map(({ item }) => ({ item, past: true }))];
}
