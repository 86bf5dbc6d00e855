// What a media tile needs to know of a record, whether it is a service media record or
// a local library item (recognised by its `localId`). Pure; any thread.

import { largestSrcsetUrl, renditionSrcset, type RenditionMedia } from './renditions';
import { shownName } from '$lib/ui/text';

export interface TileMedia {
	id?: string;
	localId?: string;
	filename?: string;
	type?: string;
	width?: number;
	height?: number;
	previewUrl?: string;
	rating?: number | null;
	meta?: { width?: number; height?: number; exifData?: Record<string, unknown> };
	thumbnail?: string;
	/** Service media: rendition addresses by format. */
	formats?: RenditionMedia['formats'];
	/** A precomputed srcset, used as it is. */
	srcset?: string;
	/** Articles: the headline (may hold markup, shown as text). */
	content?: { headline?: string | null } | null;
	sourceKey?: string;
}

/** The srcset a tile shows: the record's own, else the best rendition's, else "". */
export function tileSrcset(media: TileMedia): string {
	if (media.srcset) return media.srcset;
	try {
		return media.formats ? renditionSrcset(media) : '';
	} catch {
		return '';
	}
}

/** The address a dragged tile hands over: a local preview, the largest rendition, else the thumbnail. */
export function tileDragUrl(media: TileMedia): string | undefined {
	return media.previewUrl ?? largestSrcsetUrl(tileSrcset(media)) ?? media.thumbnail ?? undefined;
}

/** An article's headline as plain text. */
export function headlineText(media: TileMedia): string {
	const headline = media.content?.headline ?? '';
	return shownName(headline.replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ').replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>')).trim();
}

/** The tile's key and drag id: the media id, else the local id. */
export function tileId(media: TileMedia): string {
	return media.id ?? media.localId ?? '';
}

/** The stars shown: the record's rating, else the file's EXIF rating, within 0–5. */
export function tileRating(media: TileMedia): number {
	const raw = media.rating ?? media.meta?.exifData?.Rating;
	const value = typeof raw === 'number' ? raw : Number.parseInt(String(raw ?? ''), 10);
	return Number.isFinite(value) ? Math.max(0, Math.min(5, Math.round(value))) : 0;
}

/** Width over height from the record or its metadata; 1 when unknown. */
export function tileAspect(media: TileMedia): number {
	const width = media.width ?? media.meta?.width;
	const height = media.height ?? media.meta?.height;
	return width && height ? width / height : 1;
}

/** The tile id of a side panel's payload when it is a media record, else null. */
export function shownMediaId(payload: unknown): string | null {
	if (!payload || typeof payload !== 'object') return null;
	return tileId(payload as TileMedia) || null;
}

/**
 * The ids with `draggedId` moved to the place `targetId` holds, for rearranging a list by
 * dragging one tile over another; the same ids when either is missing or both are one.
 */
export function moveIdToPlaceOf(ids: readonly string[], draggedId: string, targetId: string): string[] {
	const from = ids.indexOf(draggedId);
	const to = ids.indexOf(targetId);
	if (from < 0 || to < 0 || from === to) return ids.slice();
	const next = ids.slice();
	next.splice(from, 1);
	next.splice(to, 0, draggedId);
	return next;
}
