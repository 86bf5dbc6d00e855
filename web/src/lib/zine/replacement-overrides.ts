/**
 * Temporary high-resolution replacements as the renderer sees them: which
 * saved or local replacement stands in for a library photo right now, the
 * media override that carries it, and when the signed URLs must be fetched
 * again. Pure functions over plain data and an explicit clock (milliseconds).
 */
import type { Replacement } from './zine-document';
import type { ZineMedia, ZineMediaMap } from './zine-print';

export interface FetchedPreview {
	url: string;
	urlExpiresAt: number | string;
	[key: string]: unknown;
}

/** A replacement as the service lists it, with signed URLs. */
export interface FetchedReplacement {
	objectKey: string;
	generation: string;
	url: string;
	urlExpiresAt: number | string;
	expiresAt: number | string;
	filename: string;
	width: number;
	height: number;
	preview?: FetchedPreview | null;
}

/** Per media id: the fetched entry, or null when it is known to be unavailable. */
export type FetchedReplacements = Record<string, FetchedReplacement | null>;

export interface UploadResult {
	stackId: string;
	mediaId: string;
	objectKey: string;
	filename: string;
}

/** A chosen file, before and while it is saved. */
export interface LocalReplacement {
	mediaId: string;
	file: File;
	fingerprint: { bits: string; aspect: number } | null;
	previewFile: File;
	width: number;
	height: number;
	/** Object URLs of the file and of its screen copy. */
	url: string;
	screenUrl: string;
	/** The document's replacement key for the media when the file was chosen, "" when none. */
	previousKey: string;
	saved?: Replacement;
	originalUpload?: UploadResult;
	previewUpload?: UploadResult;
}

export const refreshFloorMs = 60_000;
export const refreshCeilingMs = 23 * 60 * 60 * 1000;
export const expiryMarginMs = 60_000;

/** A time as milliseconds; the service may send numbers or ISO texts. Unreadable gives NaN. */
export function timeOf(value: number | string | null | undefined): number {
	if (typeof value === 'number') return value;
	if (typeof value === 'string') return /^\d+$/.test(value) ? Number(value) : Date.parse(value);
	return Number.NaN;
}

/** Whether a time has passed; an unreadable time counts as passed, so nothing stale is trusted. */
export function hasPassed(value: number | string | null | undefined, now: number): boolean {
	const time = timeOf(value);
	return !(time > now);
}

/** The key a replacement is known by: its object key and generation joined by ":"; "" when none. */
export function replacementKey(replacement: Pick<Replacement, 'objectKey' | 'generation'> | null | undefined): string {
	return replacement ? `${replacement.objectKey}:${replacement.generation}` : '';
}

export function documentReplacementKey(replacements: Record<string, Replacement> | undefined, mediaId: string): string {
	return replacementKey(replacements?.[mediaId]);
}

function singleRendition(width: number, url: string): ZineMedia['formats'] {
	return { jpeg: { widths: [width], urls: { [String(width)]: url } } };
}

function originalOf(mediaById: ZineMediaMap, mediaId: string): ZineMedia {
	return mediaById[mediaId] ?? { id: mediaId };
}

function savedOverride(original: ZineMedia, saved: Replacement, entry: FetchedReplacement, now: number): ZineMedia {
	const preview = entry.preview;
	const screenUrl = preview?.url && !hasPassed(preview.urlExpiresAt, now) ? preview.url : entry.url;
	return {
		...original,
		filename: entry.filename || saved.filename,
		width: entry.width,
		height: entry.height,
		thumbnail: entry.url,
		screenUrl,
		formats: singleRendition(entry.width, entry.url),
		temporaryReplacement: { expiresAt: Math.min(saved.expiresAt, timeOf(entry.urlExpiresAt)), original }
	};
}

function localOverride(original: ZineMedia, local: LocalReplacement): ZineMedia {
	const override: ZineMedia = {
		...original,
		filename: local.file.name,
		width: local.width,
		height: local.height,
		thumbnail: local.url,
		screenUrl: local.screenUrl,
		formats: singleRendition(local.width, local.url)
	};
	if (local.saved) override.temporaryReplacement = { expiresAt: local.saved.expiresAt, original };
	else delete override.temporaryReplacement;
	return override;
}

/** Whether a local file still stands for its photo under the document's current replacements. */
export function localReplacementApplies(local: LocalReplacement, documentReplacements: Record<string, Replacement> | undefined, now: number): boolean {
	const current = documentReplacementKey(documentReplacements, local.mediaId);
	if (!local.saved) return current === local.previousKey;
	return current === replacementKey(local.saved) && local.saved.expiresAt > now;
}

/**
 * The media overrides for rendering, per media id. A saved replacement is
 * used only when the fetched entry has its object key and generation and no
 * expiry (the document's, the entry's, its URL's) has passed; a local file
 * wins over a fetched entry while it still applies.
 */
export function replacementOverrides(
	documentReplacements: Record<string, Replacement> | undefined,
	fetchedEntries: FetchedReplacements,
	mediaById: ZineMediaMap,
	now: number,
	localReplacements: Iterable<LocalReplacement> = []
): Record<string, ZineMedia> {
	const overrides: Record<string, ZineMedia> = {};
	for (const [mediaId, saved] of Object.entries(documentReplacements ?? {})) {
		const entry = fetchedEntries[mediaId];
		if (!entry || entry.objectKey !== saved.objectKey || entry.generation !== saved.generation) continue;
		if (saved.expiresAt <= now || hasPassed(entry.expiresAt, now) || hasPassed(entry.urlExpiresAt, now)) continue;
		overrides[mediaId] = savedOverride(originalOf(mediaById, mediaId), saved, entry, now);
	}
	for (const local of localReplacements)
		if (localReplacementApplies(local, documentReplacements, now)) overrides[local.mediaId] = localOverride(originalOf(mediaById, local.mediaId), local);
	return overrides;
}

/**
 * Whether a live document replacement (its 30 days not over) has no override, so the
 * original photograph is drawn in its place: its entry is missing, stale, failed to
 * load, or its signed URL ran out. A local file standing in counts as an override.
 */
export function someReplacementUnavailable(
	documentReplacements: Record<string, Replacement> | undefined,
	overrides: Record<string, ZineMedia>,
	now: number
): boolean {
	return Object.entries(documentReplacements ?? {}).some(([mediaId, replacement]) => replacement.expiresAt > now && !overrides[mediaId]);
}

/** Document replacements whose 30 days have run out. */
export function expiredReplacementIds(documentReplacements: Record<string, Replacement> | undefined, now: number): string[] {
	return Object.entries(documentReplacements ?? {})
		.filter(([, replacement]) => replacement.expiresAt <= now)
		.map(([mediaId]) => mediaId);
}

export function hasLiveReplacement(documentReplacements: Record<string, Replacement> | undefined, now: number): boolean {
	return Object.values(documentReplacements ?? {}).some((replacement) => replacement.expiresAt > now);
}

/**
 * When to fetch the signed URLs again: a minute before the first URL or
 * record expires, but no later than 23 hours and no sooner than a minute
 * from now.
 */
export function nextRefreshTime(now: number, documentReplacements: Record<string, Replacement> | undefined, entries: FetchedReplacements): number {
	const expiries: number[] = Object.values(documentReplacements ?? {}).map((replacement) => replacement.expiresAt);
	for (const entry of Object.values(entries)) {
		if (!entry) continue;
		expiries.push(timeOf(entry.urlExpiresAt), timeOf(entry.expiresAt));
		if (entry.preview) expiries.push(timeOf(entry.preview.urlExpiresAt));
	}
	let earliest = now + refreshCeilingMs;
	for (const expiry of expiries) if (Number.isFinite(expiry)) earliest = Math.min(earliest, expiry - expiryMarginMs);
	return Math.max(now + refreshFloorMs, earliest);
}

/**
 * The media id whose fetched entry a failed image load condemns: the URL was
 * the override's print or screen URL and no local unsaved file stands for it.
 * Null when the failure is not a replacement's.
 */
export function failedReplacementMedia(
	overrides: Record<string, ZineMedia>,
	mediaId: string,
	failedUrl: string,
	localReplacements: Iterable<LocalReplacement> = []
): string | null {
	const override = overrides[mediaId];
	if (!override?.temporaryReplacement) return null;
	if (failedUrl !== override.thumbnail && failedUrl !== override.screenUrl) return null;
	for (const local of localReplacements) if (local.mediaId === mediaId && !local.saved) return null;
	return mediaId;
}
