/**
 * What the bars need to know about a slot's media records: their kinds, the photo for
 * the camera panel, its EXIF fields and size, and whether a video has sound. Records
 * differ in where they keep these (top level or `meta`), so every reader here looks in
 * both. Pure.
 */
import type { ServiceRecord } from '$lib/api/records';
import type { SlotLike } from './slot-rules';

type MediaLookup = (id: string) => ServiceRecord | undefined;

function ids(slot: SlotLike): string[] {
	const list = Array.isArray(slot.mediaIds) ? slot.mediaIds.filter((id): id is string => typeof id === 'string' && id !== '') : [];
	if (typeof slot.primaryMediaId === 'string' && slot.primaryMediaId && !list.includes(slot.primaryMediaId)) list.unshift(slot.primaryMediaId);
	return list;
}

/** The slot's own media records that are known, primary first. */
export function slotMedia(slot: SlotLike, media: MediaLookup): ServiceRecord[] {
	return ids(slot).map(media).filter((record): record is ServiceRecord => Boolean(record));
}

export function mediaKinds(records: readonly ServiceRecord[]): Set<string> {
	return new Set(records.map((record) => (typeof record.type === 'string' ? record.type : '')).filter(Boolean));
}

/** The photo of the camera panel: the slot's primary media, else that of its first nested slot. */
export function cameraPhoto(slot: SlotLike, media: MediaLookup): ServiceRecord | undefined {
	const own = typeof slot.primaryMediaId === 'string' ? media(slot.primaryMediaId) : undefined;
	if (own) return own;
	const first = slot.slots?.[0];
	return first && typeof first.primaryMediaId === 'string' ? media(first.primaryMediaId) : undefined;
}

function meta(record: ServiceRecord | undefined): Record<string, unknown> {
	const value = record?.meta;
	return value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
}

export function exifOf(record: ServiceRecord | undefined): Record<string, unknown> | null {
	const value = meta(record).exifData ?? meta(record).exif ?? record?.exif;
	return value && typeof value === 'object' ? (value as Record<string, unknown>) : null;
}

export function sizeOf(record: ServiceRecord | undefined): { width: unknown; height: unknown } {
	return { width: record?.width ?? meta(record).width, height: record?.height ?? meta(record).height };
}

/** Whether the record's metadata says the video has sound; undefined when it does not say. */
export function metadataHasSound(record: ServiceRecord | undefined): boolean | undefined {
	const value = record?.hasSound ?? meta(record).hasSound ?? record?.sound ?? meta(record).sound;
	return typeof value === 'boolean' ? value : undefined;
}
