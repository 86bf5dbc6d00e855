// `uploadDrafts`: the uploads of this page by upload id, shared by the library, the
// editors and the print zine, with the helpers that fold the service's upload records
// into them. A draft stays until a view removes it or the interface state is reset.
// Page thread only.

import { recordStores, registerInterfaceReset } from '$lib/api/record-stores.svelte';
import type { ServiceRecord } from '$lib/api/records';
import { appPath } from '$lib/links/links';
import { finishedUploadStatuses, type UploadItem, type UploadRecord } from './upload-types';

export class UploadDraftStore {
	#items = $state<Record<string, UploadItem>>({});

	/** The stored (reactive) draft of an upload id. */
	get(id: string): UploadItem | undefined {
		return this.#items[id];
	}

	has(id: string): boolean {
		return id in this.#items;
	}

	/** Stores the item under its id and returns the stored one, which later writes must use. */
	set(item: UploadItem): UploadItem {
		this.#items[item.id] = item;
		return this.#items[item.id];
	}

	delete(id: string): void {
		delete this.#items[id];
	}

	values(): UploadItem[] {
		return Object.values(this.#items);
	}

	get size(): number {
		return Object.keys(this.#items).length;
	}

	reset(): void {
		for (const id of Object.keys(this.#items)) delete this.#items[id];
	}
}

export const uploadDrafts = new UploadDraftStore();
registerInterfaceReset(() => uploadDrafts.reset());

/** Whether an upload still takes a place among those in flight. */
export function isUploadInFlight(item: Pick<UploadItem, 'uploadDraft'>): boolean {
	return !finishedUploadStatuses.has(String(item.uploadDraft?.status ?? ''));
}

/** Merges an upload record into the `upload` records and into its draft, when there is one. */
export function mergeUploadRecord(record: UploadRecord): void {
	if (!record?.id) return;
	const stored = recordStores.upload[record.id];
	if (stored) Object.assign(stored, record);
	else recordStores.upload[record.id] = { ...record } as ServiceRecord;
	const draft = uploadDrafts.get(record.id);
	if (draft) Object.assign(draft.uploadDraft, record);
}

/** Copies the transfer progress of an item into its stored draft. */
export function setUploadProgress(item: Pick<UploadItem, 'id' | 'uploadProgress' | 'uploadLoaded' | 'uploadTotal'>): void {
	const draft = uploadDrafts.get(item.id);
	if (!draft) return;
	draft.uploadProgress = item.uploadProgress;
	draft.uploadLoaded = item.uploadLoaded;
	draft.uploadTotal = item.uploadTotal;
}

/** The drafts the service is still converting (not recognised as already held). */
export function inProgressUploads(drafts: readonly UploadItem[]): UploadItem[] {
	return drafts.filter((draft) => draft.uploadDraft && !draft.uploadDraft.fastPass);
}

export function slotUploadsInProgress(drafts: readonly UploadItem[]): UploadItem[] {
	return inProgressUploads(drafts).filter((draft) => Boolean(draft.uploadDraft.slotId));
}

/**
 * Whether a processed action is the service attaching media to a slot of a stack that
 * one of these uploads was sent into: the second half of the user's own drop, not
 * another client's edit.
 */
export function attachesOwnUpload(
	action: { name?: unknown; objectId?: unknown; payload?: unknown },
	drafts: readonly Pick<UploadItem, 'uploadDraft'>[]
): boolean {
	if (action.name !== 'media.attach-media') return false;
	const payload = (action.payload ?? {}) as { slotId?: unknown; items?: unknown };
	const items = Array.isArray(payload.items) ? (payload.items as Array<{ slotId?: unknown }>) : [payload];
	const slotIds = items.map((item) => item?.slotId).filter((id): id is string => typeof id === 'string' && id !== '');
	if (slotIds.length === 0) return false;
	return slotIds.every((slotId) =>
		drafts.some((draft) => draft.uploadDraft?.slotId === slotId && (draft.uploadDraft.stackId ?? action.objectId) === action.objectId)
	);
}

/** Removes the drafts of one subject (object type and id), or every draft without one. */
export function removeUploadDrafts(subject?: { objectType: string; objectId: string }): void {
	for (const draft of uploadDrafts.values()) {
		if (!subject || (draft.uploadDraft?.objectType === subject.objectType && draft.uploadDraft?.objectId === subject.objectId)) {
			uploadDrafts.delete(draft.id);
		}
	}
}

export function removeFastPassDrafts(): void {
	for (const draft of uploadDrafts.values()) if (draft.uploadDraft?.fastPass) uploadDrafts.delete(draft.id);
}

/** Media the service provides as examples. */
export function isSampleMedia(media: { sourceKey?: unknown } | null | undefined): boolean {
	return typeof media?.sourceKey === 'string' && media.sourceKey.startsWith('sample:');
}

/** The story's path with the sidebar opened. */
/** The story's in-app path with the side panel open, or null when its path is not one. */
export function storyPathWithSidebar(stack: { path?: unknown }): string | null {
	const path = appPath(stack.path);
	return path ? `${path}${path.includes('?') ? '&' : '?'}sidebar=1` : null;
}

export function hasSidebarFlag(query: URLSearchParams | string): boolean {
	return (typeof query === 'string' ? new URLSearchParams(query) : query).has('sidebar');
}
