// The export view's tables (sizes and filters), which local images a filter takes, and the
// dated folder an export is written to. Pure; any thread.

import { tagSlug } from './annotation-edits';
import type { LocalImportItem } from './types';

export type ExportResolution = number | 'max';

export interface ExportPreset {
	id: 'iphone' | 'print' | 'high' | 'email';
	label: string;
	maxEdge: number | null;
	description: string;
}

export const exportPresets: readonly ExportPreset[] = [
	{ id: 'iphone', label: 'iPhone', maxEdge: 2532, description: '2,532 px longest edge' },
	{ id: 'print', label: 'Print', maxEdge: 6000, description: '6,000 px longest edge' },
	{ id: 'high', label: 'High Res', maxEdge: null, description: 'Best available resolution' },
	{ id: 'email', label: 'Low Res (Email)', maxEdge: 1600, description: '1,600 px longest edge' }
];

export const presetResolution = (preset: ExportPreset): ExportResolution => preset.maxEdge ?? 'max';

export type ExportFilterId = 'selected' | 'other' | 'print' | 'velmora' | 'social-media' | 'rejected' | 'good';
export type ExportDestination = 'local' | 'platform';

export interface ExportFilter {
	id: ExportFilterId;
	label: (brandName: string) => string;
	hint: (brandName: string) => string;
	destination: ExportDestination;
	matches: (item: LocalImportItem, brandName: string) => boolean;
}

// Tags are compared by slug, so the keyboard's "social-media" and a typed "Social Media"
// are one tag for the filters.
const hasTagSlug = (item: LocalImportItem, slug: string) => item.tags.some((tag) => tagSlug(tag) === slug);
const ratingOf = (item: LocalImportItem) => item.rating ?? 0;

export const exportFilters: readonly ExportFilter[] = [
	{ id: 'selected', label: () => 'Selected', hint: () => '4 stars and up', destination: 'local', matches: (item) => ratingOf(item) >= 4 },
	{ id: 'other', label: () => 'Other', hint: () => '3 stars or less', destination: 'local', matches: (item) => ratingOf(item) <= 3 },
	{ id: 'print', label: () => 'Print', hint: () => 'Tag Print', destination: 'local', matches: (item) => hasTagSlug(item, 'print') },
	{
		id: 'velmora',
		label: (brand) => brand,
		hint: (brand) => `Tag ${brand}`,
		destination: 'platform',
		// A blank brand name has the slug "tag", which must not match a tag called "Tag".
		matches: (item, brand) => brand.trim() !== '' && hasTagSlug(item, tagSlug(brand))
	},
	{
		id: 'social-media',
		label: () => 'Social Media',
		hint: () => 'Tag Social Media',
		destination: 'local',
		matches: (item) => hasTagSlug(item, 'social-media')
	},
	{ id: 'rejected', label: () => 'Rejected', hint: () => 'Red label', destination: 'local', matches: (item) => item.labelColor === 'red' },
	{ id: 'good', label: () => 'Good', hint: () => 'Green label', destination: 'local', matches: (item) => item.labelColor === 'green' }
];

/** The filter with the id; an unknown id gives the first. */
export function exportFilterById(id: string): ExportFilter {
	return exportFilters.find((filter) => filter.id === id) ?? exportFilters[0];
}

/**
 * The items a filter exports: not unsupported, and matching. A photo whose preview could not
 * be read is still offered: the export reads its file, and fails it there with its reason.
 */
export function exportCandidates(items: readonly LocalImportItem[], filterId: string, brandName: string): LocalImportItem[] {
	const filter = exportFilterById(filterId);
	return items.filter((item) => item.status !== 'unsupported' && filter.matches(item, brandName));
}

/** Folder-name slug: lower case ASCII letters and digits joined by "-", "untitled" when empty. */
export function folderSlug(text: string): string {
	const slug = text
		.toLocaleLowerCase()
		.normalize('NFKD')
		// Accents go with their marks, so "Été" reads "ete" rather than "e-te".
		.replace(/\p{M}/gu, '')
		.replace(/[^a-z0-9]+/g, '-')
		.replace(/^-+|-+$/g, '');
	return slug || 'untitled';
}

const exifDate = /^(\d{4}):(\d{2}):(\d{2})[ T](\d{2}):(\d{2}):(\d{2})/;

/** The item's capture date (metadata, local time), else its file time, else null. */
export function itemDate(item: LocalImportItem): Date | null {
	const original = item.meta?.exifData?.DateTimeOriginal;
	if (typeof original === 'string') {
		const match = exifDate.exec(original.trim());
		if (match) {
			const [year, month, day, hours, minutes, seconds] = match.slice(1).map(Number);
			const date = new Date(year, month - 1, day, hours, minutes, seconds);
			// Reject "2024:13:40" and the like, which Date would roll over into another month.
			if (date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day) return date;
		}
	}
	if (typeof item.lastModified === 'number' && Number.isFinite(item.lastModified)) return new Date(item.lastModified);
	return null;
}

/**
 * root/year/<source slug>-<month>/export/<filter>-<resolution>, with the year and month
 * most items share (the first to reach the highest count wins), else the current ones.
 */
export function exportFolderPath(
	root: string,
	items: readonly LocalImportItem[],
	sourceName: string,
	filterId: string,
	resolution: ExportResolution,
	now: () => Date = () => new Date()
): string {
	const counts = new Map<string, number>();
	let best: string | null = null;
	let bestCount = 0;
	for (const item of items) {
		const date = itemDate(item);
		if (!date) continue;
		const key = `${date.getFullYear()}|${String(date.getMonth() + 1).padStart(2, '0')}`;
		const count = (counts.get(key) ?? 0) + 1;
		counts.set(key, count);
		if (count > bestCount) {
			best = key;
			bestCount = count;
		}
	}
	const today = now();
	const [year, month] = best ? best.split('|') : [String(today.getFullYear()), String(today.getMonth() + 1).padStart(2, '0')];
	return [root.replace(/\/+$/, ''), year, `${folderSlug(sourceName)}-${month}`, 'export', `${filterId}-${resolution}`].join('/');
}
