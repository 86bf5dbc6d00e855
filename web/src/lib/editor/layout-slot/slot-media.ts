// What a slot shows of its media: whether a media record is ready for display, whether a
// slot (or a nested one) refers to a media, which video rendition and poster suit the
// window, the sizes of a photo inside a gallery, and the progress the upload layer
// reads. Pure; any thread.

import { imageFormatOrder, renditionSrcset, type RenditionFormat } from '$lib/boards/renditions';
import type { UploadItem } from '$lib/uploads/upload-types';

export interface SlotMedia {
	id?: string;
	type?: unknown;
	formats?: Record<string, RenditionFormat> | null;
	expiresAt?: unknown;
	[key: string]: unknown;
}

export interface SlotMediaRefs {
	primaryMediaId?: unknown;
	mediaIds?: unknown;
	slots?: unknown;
}

/** Ready for display: a video with an MP4 format, an image with an image format, any other type. */
export function isReady(media: SlotMedia | null | undefined): boolean {
	if (!media) return false;
	const formats = media.formats ?? {};
	if (media.type === 'video') return Boolean(formats.mp4);
	if (media.type === 'image') return imageFormatOrder.some((name) => Boolean(formats[name]));
	return true;
}

/** Whether the slot or any slot nested in it holds the media. */
export function slotRefersToMedia(slot: SlotMediaRefs | null | undefined, mediaId: string): boolean {
	const pending: SlotMediaRefs[] = slot ? [slot] : [];
	// Nesting is shallow in practice; the bound keeps a malformed record from looping.
	for (let seen = 0; pending.length > 0 && seen < 1000; seen += 1) {
		const current = pending.pop()!;
		if (current.primaryMediaId === mediaId) return true;
		if (Array.isArray(current.mediaIds) && current.mediaIds.includes(mediaId)) return true;
		if (Array.isArray(current.slots)) pending.push(...(current.slots as SlotMediaRefs[]));
	}
	return false;
}

const widthsOf = (format: RenditionFormat | undefined) => (format?.widths ?? []).filter((width) => Number.isFinite(width));

/** The MP4 width for the window: the largest, or the largest not above 1024 or 768 px. */
export function mp4Width(widths: readonly number[], windowWidth: number, inGallery = false): number {
	if (inGallery) {
		const small = [720, 480].find((width) => widths.includes(width));
		if (small !== undefined) return small;
	}
	const cap = windowWidth > 1024 ? Infinity : windowWidth > 768 ? 1024 : 768;
	const fitting = widths.filter((width) => width <= cap);
	if (fitting.length > 0) return Math.max(...fitting);
	return widths[0] ?? 1080;
}

/** The WebP poster: 960 or 640 inside a gallery, else 1920, else the first listed. */
export function posterUrl(media: SlotMedia, inGallery = false): string | undefined {
	const webp = media.formats?.webp;
	const urls = webp?.urls ?? {};
	const wanted = inGallery ? [960, 640, 1920] : [1920];
	for (const width of wanted) if (urls[String(width)]) return urls[String(width)];
	const first = widthsOf(webp)[0];
	return first !== undefined ? urls[String(first)] : Object.values(urls)[0];
}

export type VideoView =
	| { kind: 'video'; src: string; width: number; poster?: string }
	| { kind: 'image'; srcset: string }
	| { kind: 'none' };

/** How a video media shows: its MP4 rendition, else its JPEG renditions as a photo, else nothing. */
export function videoView(media: SlotMedia, windowWidth: number, inGallery = false): VideoView {
	const formats = media.formats ?? {};
	if (formats.mp4) {
		const width = mp4Width(widthsOf(formats.mp4), windowWidth, inGallery);
		const src = formats.mp4.urls?.[String(width)] ?? '';
		return { kind: 'video', src, width, poster: posterUrl(media, inGallery) };
	}
	if (formats.jpeg) return { kind: 'image', srcset: renditionSrcset(media, 'jpeg') };
	return { kind: 'none' };
}

/** The sizes of a photo inside a gallery. */
export function galleryImageSizes(lazy: boolean): string {
	return `${lazy ? 'auto, ' : ''}(max-width: 600px) 80vw, 32vw`;
}

type ProgressUpload = Pick<UploadItem, 'uploadProgress'> & { uploadDraft: Pick<UploadItem['uploadDraft'], 'status' | 'processProgress' | 'fastPass'> };

const isComplete = (upload: ProgressUpload) => upload.uploadDraft.status === 'complete';
/** Still sending bytes: chosen or uploading, or waiting for the service with bytes left to send. */
function isTransferring(upload: ProgressUpload): boolean {
	const status = String(upload.uploadDraft.status ?? 'pending');
	return status === 'selected' || status === 'uploading' || (status === 'pending' && (upload.uploadProgress ?? 0) < 1);
}

/**
 * The layer's progress, 0 to 1: complete uploads count 1; while any upload is still
 * being sent the others count their transfer, afterwards their conversion.
 */
export function slotUploadProgress(uploads: readonly ProgressUpload[]): number {
	if (uploads.length === 0) return 0;
	const transferring = uploads.some(isTransferring);
	const sum = uploads.reduce((total, upload) => {
		if (isComplete(upload)) return total + 1;
		if (transferring) return total + (upload.uploadProgress ?? 0);
		return total + Math.min(100, Math.max(0, Number(upload.uploadDraft.processProgress ?? 0))) / 100;
	}, 0);
	return sum / uploads.length;
}

export interface UploadLayerText {
	/** "2 / 3" with more than one upload, else null. */
	count: string | null;
	label: string;
	queued: boolean;
}

export function slotUploadLayerText(uploads: readonly ProgressUpload[]): UploadLayerText {
	const done = uploads.filter(isComplete).length;
	const count = uploads.length > 1 ? `${done} / ${uploads.length}` : null;
	const percent = `${Math.round(slotUploadProgress(uploads) * 100)}%`;
	if (uploads.some(isTransferring)) {
		return { count, label: `Uploading... ${percent}`, queued: false };
	}
	const converting = uploads.some((upload) => !isComplete(upload) && Number(upload.uploadDraft.processProgress ?? 0) > 0);
	if (!converting && done < uploads.length) return { count, label: 'Queued for conversion...', queued: true };
	return { count, label: `Converting... ${percent}`, queued: false };
}
