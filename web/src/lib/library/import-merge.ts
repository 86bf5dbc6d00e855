// The pure core of the local library: identity keys, the merge of a scan into the held
// items (with the carry-over of the user's work and the list of previews to release),
// the merge and order of sources, metadata folding and progress counts. No Svelte, no
// DOM, no native calls: data in, data out.

import type {
	AnnotationStatus,
	ExifData,
	ExportRecord,
	ImportSource,
	IptcFields,
	LocalImportItem
} from './types';

/** Recognises the same file across rescans, whose image ids differ. */
export function itemIdentityKey(item: Pick<LocalImportItem, 'filename' | 'size' | 'lastModified' | 'mimeType'>): string {
	return [item.filename, item.size, item.lastModified ?? '', item.mimeType].join(':');
}

/** Target, filter and resolution: a new export of the same kind replaces the record, as the native state does. */
export function exportRecordKey(record: ExportRecord): string {
	const resolution = typeof record.resolution === 'string' ? record.resolution : JSON.stringify(record.resolution ?? null);
	return [record.target, record.filter, resolution].join(':');
}

/** One record per key, the later list's record winning, in first-seen key order. */
export function mergeExportRecords(...lists: Array<ExportRecord[] | undefined>): ExportRecord[] {
	const byKey = new Map<string, ExportRecord>();
	for (const list of lists) for (const record of list ?? []) byKey.set(exportRecordKey(record), record);
	return [...byKey.values()];
}

/**
 * The status a successor inherits: an approval confirmed natively wins; a write or a
 * tagging run that was cut off by the rescan cannot be resumed, so it asks for review
 * (a write may have half happened) or starts over (tags were never written).
 */
export function carriedAnnotationStatus(previous: AnnotationStatus, incoming: AnnotationStatus): AnnotationStatus {
	if (incoming === 'confirmed') return 'confirmed';
	if (previous === 'writing') return 'needsReview';
	if (previous === 'tagging') return 'unconfirmed';
	return previous;
}

export interface ItemMerge {
	items: LocalImportItem[];
	/** The incoming items that were added (to queue their previews and metadata). */
	added: LocalImportItem[];
	/** Image ids whose object URLs are no longer shown by any item. */
	revokeIds: string[];
}

/** Merges incoming items, replacing the items of `replacedSourceIds` (see the store). */
export function mergeItemLists(
	current: readonly LocalImportItem[],
	incoming: readonly LocalImportItem[],
	replacedSourceIds: ReadonlySet<string> = new Set()
): ItemMerge {
	const replacedByKey = new Map<string, LocalImportItem>();
	const kept: LocalImportItem[] = [];
	const keptIds = new Set<string>();
	const keptKeys = new Set<string>();
	const keptUrls = new Set<string>();
	for (const item of current) {
		if (replacedSourceIds.has(item.sourceId)) {
			replacedByKey.set(itemIdentityKey(item), item);
			continue;
		}
		kept.push(item);
		keptIds.add(item.localId);
		keptKeys.add(itemIdentityKey(item));
		if (item.previewUrl) keptUrls.add(item.previewUrl);
	}

	const added: LocalImportItem[] = [];
	const revokeIds: string[] = [];
	const succeeded = new Set<LocalImportItem>();
	for (const item of incoming) {
		const key = itemIdentityKey(item);
		if (keptIds.has(item.localId) || keptKeys.has(key)) {
			// A duplicate: release its own preview, never one that a kept item shows.
			if (item.previewUrl && !keptUrls.has(item.previewUrl) && !keptIds.has(item.localId)) revokeIds.push(item.localId);
			continue;
		}
		const predecessor = replacedByKey.get(key);
		let next = item;
		if (predecessor && !succeeded.has(predecessor)) {
			succeeded.add(predecessor);
			const isDirty = item.annotationStatus === 'confirmed' ? false : predecessor.isDirty;
			next = {
				...item,
				caption: predecessor.caption,
				tags: predecessor.tags,
				rating: predecessor.rating,
				labelColor: predecessor.labelColor,
				// Credit and copyright edits live only here until they are approved.
				iptc: isDirty ? predecessor.iptc : item.iptc,
				annotationStatus: carriedAnnotationStatus(predecessor.annotationStatus, item.annotationStatus),
				isDirty,
				exports: predecessor.exports
			};
		}
		added.push(next);
		keptIds.add(next.localId);
		keptKeys.add(key);
	}
	// Replaced items hand on their work, not their preview: the successor's id differs, so
	// the adapter's cache (keyed by id) would never release the old URL.
	const addedIds = new Set(added.map((item) => item.localId));
	for (const item of replacedByKey.values()) {
		if (item.previewUrl && !addedIds.has(item.localId)) revokeIds.push(item.localId);
	}
	return { items: [...kept, ...added], added, revokeIds };
}

/** Folders before files, then by name in locale order. */
export function sortSources(sources: ImportSource[]): ImportSource[] {
	return sources.sort((a, b) => {
		if (a.kind !== b.kind) return a.kind === 'folder' ? -1 : 1;
		return a.name.localeCompare(b.name);
	});
}

/** Incoming fields replace kept ones by id; a kept `isSyncing` survives; warning and error are always the incoming ones. */
export function mergeSourceLists(current: readonly ImportSource[], incoming: readonly ImportSource[]): ImportSource[] {
	const byId = new Map(current.map((source) => [source.id, source]));
	for (const source of incoming) {
		const kept = byId.get(source.id);
		const merged: ImportSource = { ...kept, ...source, itemCount: source.itemCount ?? kept?.itemCount ?? 0 };
		if (kept && kept.isSyncing !== undefined) merged.isSyncing = kept.isSyncing;
		merged.warning = source.warning ?? null;
		merged.error = source.error ?? null;
		byId.set(source.id, merged);
	}
	return sortSources([...byId.values()]);
}

/** One file source per distinct source id of browser- or file-picked items. */
export function sourcesFromItems(items: readonly LocalImportItem[]): ImportSource[] {
	const groups = new Map<string, LocalImportItem[]>();
	for (const item of items) {
		const group = groups.get(item.sourceId);
		if (group) group.push(item);
		else groups.set(item.sourceId, [item]);
	}
	return [...groups.entries()].map(([id, group]) => ({
		id,
		name: id === '' ? 'Local selection' : group.length === 1 ? group[0].filename : `${group.length} files`,
		kind: 'file',
		path: null,
		itemCount: group.length,
		lastScanStatus: 'ok'
	}));
}

/** Each source's count becomes its number of items, or stays when it has none. */
export function countSourceItems(sources: readonly ImportSource[], items: readonly LocalImportItem[]): ImportSource[] {
	const counts = new Map<string, number>();
	for (const item of items) counts.set(item.sourceId, (counts.get(item.sourceId) ?? 0) + 1);
	return sources.map((source) => {
		const count = counts.get(source.id);
		return count === undefined || count === source.itemCount ? source : { ...source, itemCount: count };
	});
}

const trimmedText = (value: unknown): string | undefined => {
	if (typeof value !== 'string' && typeof value !== 'number') return undefined;
	const text = String(value).trim();
	return text === '' ? undefined : text;
};

function keywordsOf(value: unknown): string[] {
	if (Array.isArray(value)) return value.map((entry) => trimmedText(entry)).filter((entry): entry is string => entry !== undefined);
	const single = trimmedText(value);
	return single === undefined ? [] : [single];
}

const positiveNumber = (value: unknown): number | undefined =>
	typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : undefined;

/** A file's rating: a whole number 1–5; 0, -1 (rejected) and anything else are no rating. */
export function fileRating(value: unknown): number | null {
	const rating = typeof value === 'number' ? value : Number(trimmedText(value) ?? Number.NaN);
	return Number.isInteger(rating) && rating >= 1 && rating <= 5 ? rating : null;
}

/**
 * Folds a metadata object into the item. An item the user edited keeps its caption, tags
 * and rating, and its own IPTC fields over the file's (the file still fills the others).
 */
export function mergeExifIntoItem(item: LocalImportItem, exif: ExifData): LocalImportItem {
	const fileCaption = trimmedText(exif['Caption-Abstract']) ?? trimmedText(exif.Description);
	const keywords = keywordsOf(exif.Keywords ?? exif.Subject);
	const fromFile: IptcFields = {};
	if (fileCaption !== undefined) fromFile.caption = fileCaption;
	if (keywords.length > 0) fromFile.keywords = keywords;
	const headline = trimmedText(exif.Headline);
	if (headline !== undefined) fromFile.headline = headline;
	const credit = trimmedText(exif.Credit);
	if (credit !== undefined) fromFile.credit = credit;
	const copyright = trimmedText(exif.CopyrightNotice) ?? trimmedText(exif.Rights);
	if (copyright !== undefined) fromFile.copyrightNotice = copyright;
	const iptc = item.isDirty ? { ...fromFile, ...item.iptc } : { ...item.iptc, ...fromFile };

	const exifWidth = positiveNumber(exif.ImageWidth);
	const exifHeight = positiveNumber(exif.ImageHeight);
	const next: LocalImportItem = {
		...item,
		iptc,
		meta: {
			width: item.width ?? exifWidth ?? 0,
			height: item.height ?? exifHeight ?? 0,
			...item.meta,
			exifData: exif
		},
		width: item.width ?? exifWidth,
		height: item.height ?? exifHeight
	};
	if (!item.isDirty) {
		next.caption = item.caption.trim() !== '' ? item.caption : (fileCaption ?? item.caption);
		next.tags = item.tags.length > 0 ? item.tags : keywords;
		next.rating = item.rating ?? fileRating(exif.Rating);
	}
	return next;
}

export interface AnnotationProgress {
	total: number;
	done: number;
	needsReview: number;
	remaining: number;
	processed: number;
}

export function progressFor(items: readonly LocalImportItem[]): AnnotationProgress {
	const total = items.length;
	const done = items.filter((item) => item.annotationStatus === 'confirmed').length;
	const needsReview = items.filter((item) => item.annotationStatus === 'needsReview' || item.annotationStatus === 'failed').length;
	return { total, done, needsReview, remaining: Math.max(0, total - done - needsReview), processed: done + needsReview };
}
