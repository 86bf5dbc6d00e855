// `uploadIntoSlot`: files dropped or chosen on a slot of a story or space become uploads
// into that slot, or into a gallery of new nested slots, one per file. It decides the
// gallery, trims to a collection's room, pushes the gallery's creation before the
// uploads start and makes the first upload's thumbnail. The service attaches each
// finished media to its slot; watching for that is the slot uploader's work. Page thread.

import { ValidationException } from '$lib/api/errors';
import { pushAction, type PushActionRecord } from '$lib/content/action-engine';
import { newContentId } from '$lib/content/content-id';
import { toasts } from '$lib/toasts/toasts.svelte';
import { isPhotoType, isVideoType } from '$lib/uploads/upload-files';
import { createUploadThumbnail } from '$lib/uploads/upload-images';
import type { QueueHandle } from '$lib/uploads/upload-queue';
import { checkUploadLimits, uploadSelectedFiles, type UploadIntent, type UploadSelectedOptions } from '$lib/uploads/upload-selected-files';
import type { UploadItem, UploadThumbnail } from '$lib/uploads/upload-types';

export interface SlotTarget {
	id: string | null | undefined;
	type?: unknown;
	level?: unknown;
}

/** A collection that attaches its items itself once they are uploaded. */
export interface DeferredAttachment {
	currentItemCount: number;
	maxItems: number;
	/** Singular: "image" reads "images" for a room other than 1. */
	itemNoun: string;
	/** The completion the service runs for uploads into these slot ids. */
	intent: (slotIds: string[]) => UploadIntent | undefined;
}

export interface CreatedThumbnail {
	uploadId: string;
	slotId: string;
	thumbnail: UploadThumbnail;
}

export interface UploadIntoSlotInput {
	files: readonly File[];
	slot: SlotTarget;
	stackId: string;
	uid: string;
	allowMultipleDrop?: boolean;
	forceGallery?: boolean;
	deferredAttachment?: DeferredAttachment;
	createThumbnail?: boolean;
	onUploadIds?: (ids: string[]) => void;
	onThumbnailCreated?: (created: CreatedThumbnail) => void;
}

export interface SlotUploadResult {
	success: boolean;
	isGallery: boolean;
	/** The slots the files go to, one per file. */
	slotIds: string[];
	rootSlotId: string | null;
	uploads: UploadItem[];
	handle: QueueHandle | null;
	thumbnailUploadId: string | null;
}

export interface SlotUploadDeps {
	preCheck: (files: readonly File[]) => File[];
	upload: (files: readonly File[], options: UploadSelectedOptions, onError: (error: unknown) => void) => Promise<{ uploads: UploadItem[]; handle: QueueHandle | null }>;
	push: (record: PushActionRecord) => unknown;
	warn: (message: string) => void;
	showError: (message: string) => void;
	newId: () => string;
	thumbnail: (item: UploadItem, size: number) => Promise<UploadItem>;
	log: (message: string, error: unknown) => void;
}

const defaultDeps: SlotUploadDeps = {
	preCheck: (files) => checkUploadLimits(files),
	// The pipeline's own toast is replaced by the slot's wording below.
	upload: (files, options, onError) => uploadSelectedFiles(files, options, onError, { showError: () => {} }),
	push: (record) => pushAction(record),
	warn: (message) => toasts.push({ message, type: 'warning' }),
	showError: (message) => toasts.error(message),
	newId: newContentId,
	thumbnail: (item, size) => createUploadThumbnail(item, size),
	log: (message, error) => console.error(message, error)
};

/** Longest side of the thumbnail a slot shows until its media is ready. */
export const slotThumbnailSize = 1000;

function failureText(error: unknown): string {
	if (error instanceof ValidationException) {
		const messages = error.errors.map((entry) => entry.message).filter(Boolean);
		if (messages.length > 0) return messages.join(', ');
	}
	return error instanceof Error && error.message ? error.message : 'Upload failed';
}

/** "Only 1 more image can be added" / "Only 3 more images can be added". */
export function roomWarning(room: number, noun: string): string {
	return `Only ${room} more ${noun}${room === 1 ? '' : 's'} can be added`;
}

export function fullWarning(maxItems: number, noun: string): string {
	return `This collection supports up to ${maxItems} ${noun}`;
}

/** Whether the files make a gallery: only with multiple drop; a boolean `forceGallery` decides; else several files or a gallery slot. */
export function makesGallery(fileCount: number, slotType: unknown, allowMultipleDrop: boolean, forceGallery?: boolean): boolean {
	if (!allowMultipleDrop) return false;
	if (typeof forceGallery === 'boolean') return forceGallery;
	return fileCount > 1 || slotType === 'gallery';
}

/**
 * Uploads the files into the slot. Refusals (no slot, no room, the pre-check, no upload
 * created) give an unsuccessful result; failures of single files are toasts.
 */
export async function uploadIntoSlot(input: UploadIntoSlotInput, deps: Partial<SlotUploadDeps> = {}): Promise<SlotUploadResult> {
	const use = { ...defaultDeps, ...deps };
	const { slot, stackId, deferredAttachment } = input;
	const allowMultipleDrop = input.allowMultipleDrop ?? false;
	const refused = (slotIds: string[] = [], isGallery = false): SlotUploadResult => ({
		success: false,
		isGallery,
		slotIds,
		rootSlotId: slot.id ?? null,
		uploads: [],
		handle: null,
		thumbnailUploadId: null
	});
	if (!slot.id) return refused();
	let files = allowMultipleDrop ? [...input.files] : input.files.slice(0, 1);
	if (deferredAttachment) {
		const room = Math.max(0, deferredAttachment.maxItems - deferredAttachment.currentItemCount);
		if (room === 0) {
			use.warn(fullWarning(deferredAttachment.maxItems, deferredAttachment.itemNoun));
			return refused();
		}
		if (files.length > room) {
			use.warn(roomWarning(room, deferredAttachment.itemNoun));
			files = files.slice(0, room);
		}
	}
	files = use.preCheck(files);
	if (files.length === 0) return refused();

	const isGallery = makesGallery(files.length, slot.type, allowMultipleDrop, input.forceGallery);
	const slotIds = isGallery ? files.map(() => use.newId()) : [slot.id];
	if (isGallery && !deferredAttachment) {
		// The nested slots must exist before the service attaches media to them.
		void use.push({ name: 'slot.gallery-create', uid: input.uid, payload: { stackId, slotId: slot.id, subSlotIds: slotIds } });
	}
	const level = isGallery ? 1 : Number(slot.level ?? 0) || 0;
	const { uploads, handle } = await use.upload(
		files,
		{
			stackId,
			slotIds: isGallery ? slotIds : files.map(() => slot.id!),
			level,
			intent: deferredAttachment?.intent(slotIds)
		},
		(error) => use.showError(failureText(error))
	);
	if (uploads.length === 0) return refused(slotIds, isGallery);
	input.onUploadIds?.(uploads.map((upload) => upload.id));

	let thumbnailUploadId: string | null = null;
	if (input.createThumbnail ?? true) {
		const first = uploads.find((upload) => isPhotoType(upload.mimeType) || isVideoType(upload.mimeType));
		if (first) {
			thumbnailUploadId = first.id;
			const target = String(first.uploadDraft.slotId ?? first.uploadDraft.objectId ?? slotIds[0]);
			use.thumbnail(first, slotThumbnailSize).then(
				(made) => made.thumbnail && input.onThumbnailCreated?.({ uploadId: first.id, slotId: target, thumbnail: made.thumbnail }),
				(error) => use.log('Could not make the slot thumbnail', error)
			);
		}
	}
	return { success: true, isGallery, slotIds, rootSlotId: slot.id, uploads, handle, thumbnailUploadId };
}
