/**
 * Where a slot sits in a stack: its block (content block or the space block) and its
 * parent slot when nested, so the bars can decide what removing or reordering does.
 * Pure.
 */
import type { BlockRecord, SlotRecord, StackRecord } from '$lib/api/records';

export interface SlotPlace {
	slot: SlotRecord;
	block: BlockRecord;
	/** The slot's index among its block's slots (of its parent's, when nested). */
	index: number;
	parent: SlotRecord | null;
	isSpaceBlock: boolean;
}

/** The place of a slot in the stack's draft or space block, or null when it is not there. */
export function findSlotPlace(stack: StackRecord | null | undefined, slotId: string | null | undefined): SlotPlace | null {
	if (!stack || !slotId) return null;
	const blocks: Array<[BlockRecord, boolean]> = (stack.contentDraft?.blocks ?? []).map((block) => [block, false]);
	if (stack.spaceBlock) blocks.push([stack.spaceBlock, true]);
	for (const [block, isSpaceBlock] of blocks) {
		const slots = block.slots ?? [];
		for (const [index, slot] of slots.entries()) {
			if (slot.id === slotId) return { slot, block, index, parent: null, isSpaceBlock };
			const nested = (slot.slots ?? []).findIndex((child) => child.id === slotId);
			if (nested >= 0) return { slot: slot.slots![nested], block, index: nested, parent: slot, isSpaceBlock };
		}
	}
	return null;
}

/** The place of a block in the stack (content blocks first, then the space block). */
export function findBlock(stack: StackRecord | null | undefined, blockId: string | null | undefined): { block: BlockRecord; isSpaceBlock: boolean } | null {
	if (!stack || !blockId) return null;
	const block = (stack.contentDraft?.blocks ?? []).find((each) => each.id === blockId);
	if (block) return { block, isSpaceBlock: false };
	if (stack.spaceBlock?.id === blockId) return { block: stack.spaceBlock, isSpaceBlock: true };
	return null;
}

/** The slot's width in grid columns in the shown composition, 0 when it has none. */
export function slotSpan(block: BlockRecord, index: number, mobile: boolean): number {
	const composition = (mobile ? block.compositionM : block.composition) as { slots?: Array<{ gridColumnStart?: unknown; gridColumnEnd?: unknown }> } | undefined;
	const entry = composition?.slots?.[index];
	const start = Number(entry?.gridColumnStart);
	const end = Number(entry?.gridColumnEnd);
	return Number.isFinite(start) && Number.isFinite(end) && end > start ? end - start : 0;
}
