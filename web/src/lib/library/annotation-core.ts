// The pure core of annotating local images: the contact sheet's geometry and label
// shortening, the grid items sent with a sheet, how the service's proposals merge with the
// user's own edits, the metadata an approval writes, the common tags and the run's texts.
// No Svelte, no DOM; any thread.

import { normaliseTag } from './annotation-edits';
import type { LocalImportItem } from './types';

export interface SheetSettings {
	columns: number;
	rows: number;
	cell: number;
}

export const sheetLabelBand = 58;
export const sheetMargin = 28;
export const sheetGap = 26;

export interface Rect {
	x: number;
	y: number;
	width: number;
	height: number;
}

export interface SheetLayout {
	width: number;
	height: number;
	/** Per drawn item: the whole cell (label band and image box) and its image box. */
	cells: Array<{ cell: Rect; label: Rect; image: Rect }>;
}

/** The sheet is sized for the full grid whatever the count; only `count` cells are laid out. */
export function sheetLayout(count: number, settings: SheetSettings): SheetLayout {
	const { columns, rows, cell } = settings;
	const width = sheetMargin * 2 + columns * cell + (columns - 1) * sheetGap;
	const height = sheetMargin * 2 + rows * (cell + sheetLabelBand) + (rows - 1) * sheetGap;
	const cells: SheetLayout['cells'] = [];
	for (let index = 0; index < Math.min(count, columns * rows); index += 1) {
		const column = index % columns;
		const row = Math.floor(index / columns);
		const x = sheetMargin + column * (cell + sheetGap);
		const y = sheetMargin + row * (cell + sheetLabelBand + sheetGap);
		cells.push({
			cell: { x, y, width: cell, height: cell + sheetLabelBand },
			label: { x, y, width: cell, height: sheetLabelBand },
			image: { x, y: y + sheetLabelBand, width: cell, height: cell }
		});
	}
	return { width, height, cells };
}

/** The text, or its longest prefix plus "..." that fits `maxWidth` (found by halving). */
export function shortenLabel(text: string, maxWidth: number, measure: (text: string) => number): string {
	if (measure(text) <= maxWidth) return text;
	let low = 0;
	let high = text.length;
	while (low < high) {
		const middle = Math.ceil((low + high) / 2);
		if (measure(`${text.slice(0, middle)}...`) <= maxWidth) low = middle;
		else high = middle - 1;
	}
	return `${text.slice(0, low)}...`;
}

/** Fits an image into the box without enlarging it, centred. */
export function fitInto(box: Rect, width: number, height: number): Rect {
	const scale = Math.min(1, box.width / width, box.height / height);
	const fitted = { width: Math.round(width * scale), height: Math.round(height * scale) };
	return { x: box.x + Math.round((box.width - fitted.width) / 2), y: box.y + Math.round((box.height - fitted.height) / 2), ...fitted };
}

export interface GridItem {
	slot: number;
	fileName: string;
	mediaId: string;
	capturedDate?: string;
	/** The preview drawn into the cell; never sent. */
	path?: string;
}

export const annotationMediaId = (item: Pick<LocalImportItem, 'localId'>) => `local-${item.localId}`;

export function gridItems(batch: readonly LocalImportItem[]): GridItem[] {
	return batch.map((item, index) => {
		const entry: GridItem = { slot: index + 1, fileName: item.filename, mediaId: annotationMediaId(item), path: item.previewUrl };
		if (typeof item.lastModified === 'number' && Number.isFinite(item.lastModified)) entry.capturedDate = new Date(item.lastModified).toISOString();
		return entry;
	});
}

export interface Annotation {
	mediaId: string;
	annotation?: string;
	tags?: string[];
	credit?: string;
}

/** One annotation from the service's reply, or null when it has no media id. */
export function readAnnotation(value: unknown): Annotation | null {
	if (!value || typeof value !== 'object') return null;
	const record = value as Record<string, unknown>;
	if (typeof record.mediaId !== 'string') return null;
	return {
		mediaId: record.mediaId,
		annotation: typeof record.annotation === 'string' ? record.annotation : undefined,
		tags: Array.isArray(record.tags) ? record.tags.filter((tag): tag is string => typeof tag === 'string').map(normaliseTag).filter(Boolean) : undefined,
		credit: typeof record.credit === 'string' ? record.credit : undefined
	};
}

/**
 * The item with a proposal merged in: the user's own non-blank caption, tags and credit
 * win when the item is dirty. Only items still "tagging" take a proposal, so an approval
 * made while the batch ran is never overwritten by its late reply.
 */
export function mergeAnnotation(item: LocalImportItem, annotation: Annotation): LocalImportItem {
	if (item.annotationStatus !== 'tagging') return item;
	const keepOwn = (own: string | undefined) => item.isDirty && (own ?? '').trim() !== '';
	const caption = keepOwn(item.caption) ? item.caption : (annotation.annotation ?? item.caption);
	const tags = item.isDirty && item.tags.length > 0 ? item.tags : (annotation.tags ?? item.tags);
	const credit = keepOwn(item.iptc?.credit) ? item.iptc?.credit : (annotation.credit ?? item.iptc?.credit);
	const iptc = credit && credit.trim() !== '' ? { ...item.iptc, credit } : item.iptc;
	return { ...item, caption, tags, iptc, annotationStatus: 'needsReview', error: null };
}

export interface ExifWriteInput {
	imageId: string;
	language: string;
	caption?: string;
	keywords?: string[];
	credit?: string;
	headline?: string;
	copyrightNotice?: string;
	rating?: number;
	label?: string;
}

/** The metadata an approval writes: only the fields with a value. */
export function exifWriteInput(item: LocalImportItem, language: string): ExifWriteInput {
	const input: ExifWriteInput = { imageId: item.localId, language };
	const text = (value: string | undefined) => (value ?? '').trim();
	if (text(item.caption)) input.caption = text(item.caption);
	if (item.tags.length > 0) input.keywords = [...item.tags];
	if (text(item.iptc?.credit)) input.credit = text(item.iptc?.credit);
	if (text(item.iptc?.headline)) input.headline = text(item.iptc?.headline);
	if (text(item.iptc?.copyrightNotice)) input.copyrightNotice = text(item.iptc?.copyrightNotice);
	if (typeof item.rating === 'number') input.rating = item.rating;
	if (item.labelColor) input.label = item.labelColor;
	return input;
}

const shortenedLabels: Record<string, string> = {
	caption: 'the caption',
	keywords: 'keywords',
	credit: 'the credit',
	headline: 'the headline',
	copyrightNotice: 'the copyright notice',
	location: 'the location'
};

/**
 * What a metadata write's reply says it cut short to fit the file's IPTC fields, which hold
 * fewer bytes than XMP ("the caption and keywords"); null when nothing was.
 */
export function shortenedFields(reply: unknown): string | null {
	const truncated = reply && typeof reply === 'object' ? (reply as { truncated?: unknown }).truncated : undefined;
	if (!Array.isArray(truncated)) return null;
	const fields = truncated.map((entry) => (entry && typeof entry === 'object' ? (entry as { field?: unknown }).field : undefined));
	const labels = [...new Set(fields.filter((field): field is string => typeof field === 'string').map((field) => shortenedLabels[field] ?? field))];
	if (labels.length === 0) return null;
	return new Intl.ListFormat('en', { type: 'conjunction' }).format(labels);
}

/** The settings' language, else the defaults' one, else "en". */
export function exifLanguage(settings: { exifLanguage?: unknown; defaults?: { exifLanguage?: unknown } } | null | undefined): string {
	for (const value of [settings?.exifLanguage, settings?.defaults?.exifLanguage]) {
		if (typeof value === 'string' && value.trim() !== '') return value.trim();
	}
	return 'en';
}

export interface CommonTag {
	tag: string;
	localCount: number;
	accountCount: number;
}

/** Local tags counted per lower-case form (first spelling kept), by count then name, at most 18. */
export function commonTags(items: readonly LocalImportItem[], accountCounts: Record<string, number>): CommonTag[] {
	const byKey = new Map<string, CommonTag>();
	for (const item of items) {
		for (const tag of item.tags) {
			const key = tag.toLocaleLowerCase();
			const entry = byKey.get(key);
			if (entry) entry.localCount += 1;
			else byKey.set(key, { tag, localCount: 1, accountCount: accountCounts[tag] ?? accountCounts[key] ?? 0 });
		}
	}
	return [...byKey.values()].sort((a, b) => b.localCount - a.localCount || a.tag.localeCompare(b.tag)).slice(0, 18);
}

const plural = (count: number, one: string, many: string) => (count === 1 ? one : many);

export function finishText(candidates: number, failedBatches: number, preparing = 0): { error?: string; notice?: string } {
	const left = preparing > 0 ? ` ${preparingText(preparing)}` : '';
	if (failedBatches > 0) {
		return { error: `Duduza finished with ${failedBatches} failed ${plural(failedBatches, 'batch', 'batches')}. Failed images remain visible for retry.${left}` };
	}
	return { notice: `Duduza finished for ${candidates} ${plural(candidates, 'image', 'images')}.${left}` };
}

/** Why a tagging run leaves out the photos whose previews are still being read, and how many. */
export function preparingText(count: number): string {
	return count === 1
		? '1 image is still being prepared and was left out: run Generate Tags again once its preview is ready.'
		: `${count} images are still being prepared and were left out: run Generate Tags again once their previews are ready.`;
}

/**
 * Whether the item holds the user's own edits (rating, label, caption, tags, credit) that
 * are not in its file: only an approval writes them (and clears the mark), so until then
 * they live in memory. An edit made after an approval is unwritten too.
 */
export const hasUnwrittenEdits = (item: Pick<LocalImportItem, 'isDirty'>): boolean => item.isDirty;

/** A count as the quit warning writes it, with thousands separators ("2,039"). */
const countText = (count: number) => count.toLocaleString('en-US');

/**
 * Whether the item holds a tagging run's proposal that is not approved and not in its file:
 * proposals live only in memory until an approval writes them, so quitting loses them. An
 * item with the user's own edits is named among the edits instead, and one whose caption and
 * tags are its file's (a reopened approval, a proposal the file already had) loses nothing.
 */
function holdsUnapprovedProposal(item: Pick<LocalImportItem, 'isDirty' | 'annotationStatus' | 'caption' | 'tags' | 'iptc'>): boolean {
	if (item.isDirty || (item.annotationStatus !== 'needsReview' && item.annotationStatus !== 'failed')) return false;
	const fileTags = item.iptc?.keywords ?? [];
	const sameTags = item.tags.length === fileTags.length && item.tags.every((tag, index) => tag === fileTags[index]);
	return item.caption.trim() !== (item.iptc?.caption ?? '').trim() || !sameTags;
}

/**
 * What quitting would lose of the library's work, one text each: the photos whose edits are
 * not written into their files, then the generated captions not approved; empty when nothing.
 */
export function unsavedLibraryWork(items: readonly LocalImportItem[]): string[] {
	const texts: string[] = [];
	const edited = items.filter(hasUnwrittenEdits).length;
	if (edited > 0)
		texts.push(
			edited === 1
				? '1 photo has edits that are not written into its file yet'
				: `${countText(edited)} photos have edits that are not written into their files yet`
		);
	const proposed = items.filter(holdsUnapprovedProposal).length;
	if (proposed > 0)
		texts.push(proposed === 1 ? '1 generated caption is not approved yet' : `${countText(proposed)} generated captions are not approved yet`);
	return texts;
}

export function leaveQuestion(unapproved: number): string {
	return `${unapproved} ${plural(unapproved, 'image is', 'images are')} not approved yet — finish annotating first?\n\nGo back anyway?`;
}

export function splitBatches<T>(list: readonly T[], size: number): T[][] {
	const batches: T[][] = [];
	for (let start = 0; start < list.length; start += size) batches.push(list.slice(start, start + size));
	return batches;
}
