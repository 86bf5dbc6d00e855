/**
 * Which uploads the story's upload list shows: those of this story (or of no object yet)
 * that go into no slot. Uploads into a slot show their progress in the slot itself.
 * Pure; page thread or tests.
 */
import { finishedUploadStatuses, type UploadItem } from '$lib/uploads/upload-types';

export function storyUploadList(drafts: readonly UploadItem[], stackId: string): UploadItem[] {
	return drafts
		.filter((draft) => {
			const record = draft.uploadDraft;
			if (!record || record.slotId) return false;
			if (!record.objectId) return true;
			return record.objectType === 'stack' && record.objectId === stackId;
		})
		.sort((a, b) => a.createdAt - b.createdAt);
}

/** Whether every one of these uploads has finished on the service (or its draft is gone). */
export function uploadsSettled(ids: readonly string[], draftOf: (id: string) => UploadItem | undefined): boolean {
	return ids.every((id) => {
		const draft = draftOf(id);
		return !draft || finishedUploadStatuses.has(String(draft.uploadDraft?.status ?? ''));
	});
}
