/**
 * Where the files chosen or dropped on an empty page slot go. The slot uploader sets
 * the handler once it is part of the build; until then the slot only offers the choice
 * and reports that uploads are not available here.
 */
export type PageSlotUpload = (files: File[], target: { slotId: string; blockId: string; stackId: string; mediaSelectionRequired: boolean }) => void;

let handler: PageSlotUpload | null = null;

export function setPageSlotUpload(next: PageSlotUpload | null): void {
	handler = next;
}

export function pageSlotUpload(): PageSlotUpload | null {
	return handler;
}
