// `planMediaPaste`: turns media ids pasted into a story (or a moment) into the actions
// that place them: into the selected media slot (a gallery when several), into a new
// wide block, or into the empty slots of the selected block, growing a grid while it
// has room. Pure: ids come from `newId`, nothing is sent.

import type { PushActionRecord } from '$lib/content/action-engine';
import { newContentId } from '$lib/content/content-id';

/** The largest number of slots a grid block holds. */
export const maxSlotsPerBlock = 4;

export interface PasteSlot {
	id: string;
	type?: string | null;
	primaryMediaId?: string | null;
	mediaIds?: readonly string[] | null;
	slots?: readonly PasteSlot[] | null;
}

export interface PasteBlock {
	id: string;
	type?: string | null;
	slots?: readonly PasteSlot[] | null;
}

export interface MediaPasteInput {
	stackId: string;
	uid: string;
	blocks: readonly PasteBlock[];
	selectedSlotId: string | null;
	selectedBlockId: string | null;
	mediaIds: readonly string[];
	/** Where a new block goes when nothing is selected. */
	insertIndex: number;
	/** Adds to a media slot instead of replacing its photo. */
	append?: boolean;
	newId?: () => string;
}

const slotsOf = (holder: { slots?: readonly PasteSlot[] | null }): readonly PasteSlot[] => holder.slots ?? [];

function containsSlot(slot: PasteSlot, slotId: string): boolean {
	return slot.id === slotId || slotsOf(slot).some((child) => child.id === slotId);
}

/** The media a slot holds, its nested slots included, in order and without repeats. */
function heldMedia(slot: PasteSlot): Set<string> {
	const held = new Set<string>();
	const visit = (each: PasteSlot) => {
		if (each.primaryMediaId) held.add(each.primaryMediaId);
		for (const id of each.mediaIds ?? []) held.add(id);
		for (const child of slotsOf(each)) visit(child);
	};
	visit(slot);
	return held;
}

export function planMediaPaste(input: MediaPasteInput): PushActionRecord[] {
	const { stackId, uid, mediaIds } = input;
	const newId = input.newId ?? newContentId;
	const actions: PushActionRecord[] = [];
	const items: Array<{ mediaId: string; slotId?: string }> = [];
	const push = (name: string, payload: Record<string, unknown>) => actions.push({ name, uid, payload: { ...payload, stackId } });
	const finish = (): PushActionRecord[] => {
		if (items.length > 0) push('media.attach-media', { items });
		return actions;
	};
	const makeGallery = (slotId: string, ids: readonly string[]) => {
		const subSlotIds = ids.map(() => newId());
		push('slot.gallery-create', { slotId, subSlotIds });
		ids.forEach((mediaId, index) => items.push({ mediaId, slotId: subSlotIds[index] }));
	};
	if (mediaIds.length === 0) return actions;

	const selectedSlotId = input.selectedSlotId;
	let block: PasteBlock | undefined =
		(input.selectedBlockId ? input.blocks.find((each) => each.id === input.selectedBlockId) : undefined) ??
		(selectedSlotId ? input.blocks.find((each) => slotsOf(each).some((slot) => containsSlot(slot, selectedSlotId))) : undefined);
	const slot = block && selectedSlotId ? slotsOf(block).find((each) => containsSlot(each, selectedSlotId)) : undefined;

	if (slot && (slot.type === 'empty' || slot.type === 'media' || slot.type === 'gallery')) {
		const held = heldMedia(slot);
		const fresh = [...new Set(mediaIds)].filter((id) => !held.has(id));
		if (slot.type !== 'gallery' && mediaIds.length === 1 && !(input.append && slot.type === 'media')) {
			items.push({ mediaId: mediaIds[0], slotId: slot.id });
		} else if (fresh.length > 0) {
			makeGallery(slot.id, fresh);
		}
		return finish();
	}

	if (!block) {
		const blockId = newId();
		const slotId = newId();
		push('block.add', { type: 'grid', presetName: 'wide', index: input.insertIndex, blockId, slotIds: [slotId] });
		if (mediaIds.length > 2) {
			makeGallery(slotId, mediaIds);
			return finish();
		}
		block = { id: blockId, type: 'grid', slots: [{ id: slotId, type: 'empty' }] };
	}

	const empty = slotsOf(block).filter((each) => each.type === 'empty').map((each) => each.id);
	let slotCount = slotsOf(block).length;
	for (const mediaId of mediaIds) {
		let slotId = empty.shift();
		if (slotId === undefined && block.type === 'grid' && slotCount < maxSlotsPerBlock) {
			slotId = newId();
			slotCount += 1;
			push('block.add-slot-at-anchor', { referenceBlockId: block.id, slotId, anchor: 'inside-after' });
		}
		items.push(slotId === undefined ? { mediaId } : { mediaId, slotId });
	}
	return finish();
}

/**
 * What copying from a story gives: the media of the selected slot (a gallery gives those
 * of its nested slots, in order), or with only a block selected, of all its slots.
 */
export function copiedMediaIds(blocks: readonly PasteBlock[], selectedSlotId: string | null, selectedBlockId: string | null): string[] {
	const ofSlot = (slot: PasteSlot): string[] => [...heldMedia(slot)];
	if (selectedSlotId) {
		for (const block of blocks) {
			for (const slot of slotsOf(block)) {
				if (slot.id === selectedSlotId) return ofSlot(slot);
				const nested = slotsOf(slot).find((child) => child.id === selectedSlotId);
				if (nested) return ofSlot(nested);
			}
		}
		return [];
	}
	const block = selectedBlockId ? blocks.find((each) => each.id === selectedBlockId) : undefined;
	return block ? [...new Set(slotsOf(block).flatMap(ofSlot))] : [];
}
