// The model of a moment: where its text and photos live, what each photo place shows
// (a ready media, a running upload, a media still converting, or nothing), which photo
// is active, and how many more photos fit. Pure: records go in, decisions come out;
// nothing is sent or stored here.

import { isReady, type SlotMedia } from '../layout-slot/slot-media';

/** The most characters a moment's text may hold. */
export const momentTextLimit = 250;
/** The most photos a moment holds. */
export const momentPhotoLimit = 5;

export interface MomentSlot {
	id: string;
	type?: unknown;
	sorting?: unknown;
	level?: unknown;
	primaryMediaId?: unknown;
	mediaIds?: unknown;
	text?: unknown;
	properties?: Record<string, unknown> | null;
	slots?: unknown;
	[key: string]: unknown;
}

export interface MomentBlock {
	id: string;
	slots?: unknown;
	[key: string]: unknown;
}

/** An upload as far as the moment reads it. */
export interface MomentUpload {
	id: string;
	createdAt: number;
	uploadDraft: { status?: unknown; slotId?: unknown; objectType?: unknown; objectId?: unknown; mediaId?: unknown };
	thumbnail?: { width?: unknown; height?: unknown };
}

export type MomentItem =
	| { kind: 'ready'; id: string; slot: MomentSlot; media: SlotMedia }
	| { kind: 'uploading'; id: string; slot: MomentSlot; upload: MomentUpload }
	| { kind: 'processing'; id: string; slot: MomentSlot };

const slotsOf = (holder: { slots?: unknown } | null | undefined): MomentSlot[] =>
	Array.isArray(holder?.slots) ? (holder.slots as MomentSlot[]).filter((slot) => slot && typeof slot.id === 'string') : [];

/** The text slot (first slot of the first block) and the photo slot (first slot of the second). */
export function momentSlotsOf(blocks: readonly MomentBlock[]): { textSlot: MomentSlot | null; photoSlot: MomentSlot | null } {
	return { textSlot: slotsOf(blocks[0])[0] ?? null, photoSlot: slotsOf(blocks[1])[0] ?? null };
}

/** The media a slot shows: its primary media, else its first listed one. */
export function slotMediaId(slot: MomentSlot): string | null {
	if (typeof slot.primaryMediaId === 'string' && slot.primaryMediaId) return slot.primaryMediaId;
	const first = Array.isArray(slot.mediaIds) ? slot.mediaIds.find((id): id is string => typeof id === 'string' && id !== '') : undefined;
	return first ?? null;
}

function uploadSlotId(upload: MomentUpload): string | null {
	const draft = upload.uploadDraft;
	if (typeof draft.slotId === 'string' && draft.slotId) return draft.slotId;
	return draft.objectType === 'slot' && typeof draft.objectId === 'string' ? draft.objectId : null;
}

const isLive = (upload: MomentUpload) => upload.uploadDraft.status !== 'error' && upload.uploadDraft.status !== 'canceled';

/** The newest upload into the slot that has neither failed nor been cancelled. */
export function liveUploadInto(slotId: string, uploads: readonly MomentUpload[]): MomentUpload | null {
	let newest: MomentUpload | null = null;
	for (const upload of uploads) {
		if (uploadSlotId(upload) !== slotId || !isLive(upload)) continue;
		if (!newest || upload.createdAt > newest.createdAt) newest = upload;
	}
	return newest;
}

/**
 * What one photo place shows: its media once ready; else the newest live upload into it;
 * else "processing" while it holds a media that is not ready (or not yet known); else no item.
 */
export function momentItemOf(slot: MomentSlot, media: Readonly<Record<string, SlotMedia | undefined>>, uploads: readonly MomentUpload[]): MomentItem | null {
	const mediaId = slotMediaId(slot);
	const record = mediaId ? media[mediaId] : undefined;
	if (record && isReady(record)) return { kind: 'ready', id: slot.id, slot, media: record };
	const upload = liveUploadInto(slot.id, uploads);
	if (upload) return { kind: 'uploading', id: slot.id, slot, upload };
	if (mediaId) return { kind: 'processing', id: slot.id, slot };
	return null;
}

/** The photo items in slot order: one per nested slot of a gallery, else the slot's own. */
export function momentItems(photoSlot: MomentSlot | null, media: Readonly<Record<string, SlotMedia | undefined>>, uploads: readonly MomentUpload[]): MomentItem[] {
	if (!photoSlot) return [];
	const places = photoSlot.type === 'gallery' ? slotsOf(photoSlot) : [photoSlot];
	return places.map((slot) => momentItemOf(slot, media, uploads)).filter((item): item is MomentItem => item !== null);
}

/** The active item: the given one when it is among the items, else the first. */
export function activeItemIdOf(items: readonly { id: string }[], given: string | null | undefined): string | null {
	if (given && items.some((item) => item.id === given)) return given;
	return items[0]?.id ?? null;
}

/**
 * The active item after one is removed: unchanged unless the removed one was active;
 * then the next, else the previous, else none.
 */
export function activeAfterRemoval(items: readonly { id: string }[], activeId: string | null, removedId: string): string | null {
	const active = activeItemIdOf(items, activeId);
	if (active !== removedId) return active;
	const index = items.findIndex((item) => item.id === removedId);
	return items[index + 1]?.id ?? items[index - 1]?.id ?? null;
}

/** How many more photos fit. */
export function freePlaces(photoCount: number, max = momentPhotoLimit): number {
	return Math.max(0, max - photoCount);
}

/** Pasted media ids cut to the free places (repeats dropped first). */
export function cutToFreePlaces(mediaIds: readonly string[], photoCount: number, max = momentPhotoLimit): string[] {
	return [...new Set(mediaIds)].slice(0, freePlaces(photoCount, max));
}

export interface FilePlan {
	/** How many of the files are uploaded. */
	accepted: number;
	/** Some files were beyond the free places. */
	cut: boolean;
	gallery: boolean;
}

/**
 * Files chosen or dropped on the strip: cut to the free places (one without multiple
 * drop); they make a gallery when photos exist already, when several are given or when
 * the slot is a gallery.
 */
export function planFiles(fileCount: number, photoCount: number, slotType: unknown, allowMultipleDrop: boolean, max = momentPhotoLimit): FilePlan {
	const wanted = allowMultipleDrop ? fileCount : Math.min(fileCount, 1);
	const accepted = Math.min(wanted, freePlaces(photoCount, max));
	const gallery = allowMultipleDrop && accepted > 0 && (photoCount > 0 || accepted > 1 || slotType === 'gallery');
	return { accepted, cut: accepted < wanted, gallery };
}

export type MediaDrop = { refused: string } | { into: 'new-nested-slot' } | { into: 'slot' };

/** What a media item dropped from the app does: refused by type or limit, a new place in the gallery, or the slot itself. */
export function planMediaDrop(mediaType: unknown, allowVideo: boolean, photoCount: number, slotType: unknown, max = momentPhotoLimit): MediaDrop {
	const fits = mediaType === 'image' || (allowVideo && mediaType === 'video');
	if (!fits) return { refused: allowVideo ? 'That media type is not supported here.' : 'Moments support photos only.' };
	if (photoCount > 0 || slotType === 'gallery') {
		if (photoCount >= max) return { refused: mediaLimitText(max) };
		return { into: 'new-nested-slot' };
	}
	return { into: 'slot' };
}

export function mediaLimitText(max = momentPhotoLimit): string {
	return `You can add up to ${max} photos to this story.`;
}

/** The paste refusal and the hint under the photos. */
export function photoLimitText(max = momentPhotoLimit): string {
	return `Up to ${max} photos.`;
}

/**
 * The nested slots made for an upload that must go again: those no upload went to, and
 * those whose upload failed or was cancelled.
 */
export function slotsWithoutUpload(slotIds: readonly string[], uploads: readonly MomentUpload[]): string[] {
	return slotIds.filter((slotId) => !uploads.some((upload) => uploadSlotId(upload) === slotId && isLive(upload)));
}

/** The ratio (width ÷ height) a slide shows: from the media, else the upload's thumbnail, else 1. */
export function slideRatio(item: MomentItem, measured?: number): number {
	const valid = (width: unknown, height: unknown) => Number(width) > 0 && Number(height) > 0;
	if (item.kind === 'ready') {
		const media = item.media as { width?: unknown; height?: unknown; meta?: { width?: unknown; height?: unknown } };
		if (valid(media.width, media.height)) return Number(media.width) / Number(media.height);
		if (valid(media.meta?.width, media.meta?.height)) return Number(media.meta!.width) / Number(media.meta!.height);
	}
	if (item.kind === 'uploading') {
		const thumbnail = item.upload.thumbnail;
		if (valid(thumbnail?.width, thumbnail?.height)) return Number(thumbnail!.width) / Number(thumbnail!.height);
	}
	return measured && measured > 0 && Number.isFinite(measured) ? measured : 1;
}
