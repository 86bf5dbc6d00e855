// The open stack as the active editor: its snapshot for the assistant, and selection by
// id over the blocks of its draft and their nested slots. Page thread only.

import type { SlotRecord, StackRecord } from '$lib/api/records';
import type { ActiveEditorAdapter } from './active-editor-registry';

export interface StackEditorDependencies {
	stack(id: string): StackRecord | undefined;
	selection: {
		readonly slotId: string | null;
		readonly blockId: string | null;
		selectSlot(slotId: string, blockId: string | null, stackId: string | null): void;
		selectBlock(blockId: string): void;
		clearSelection(): void;
	};
	hasPendingActions(objectType?: string, objectId?: string): boolean;
}

export const stackEditorMessages = {
	oneAtATime: 'This editor selects one block or slot at a time',
	loading: 'The editor is still loading',
	notInStory: 'Selection is not in the open story'
} as const;

/** Whether the slot or one of its nested slots (parents first) has the id. */
function holdsSlot(slots: readonly SlotRecord[] | undefined, id: string): boolean {
	for (const slot of slots ?? []) {
		if (slot.id === id || holdsSlot(slot.slots, id)) return true;
	}
	return false;
}

export function stackEditorAdapter(stackId: string, deps: StackEditorDependencies): ActiveEditorAdapter {
	return {
		read() {
			const stack = deps.stack(stackId);
			if (!stack) return null;
			const selected = deps.selection.slotId ?? deps.selection.blockId;
			return {
				entityType: 'stack',
				id: stackId,
				revision: stack.versionDraft ?? 0,
				selectedIds: selected ? [selected] : [],
				pendingEdits: deps.hasPendingActions('stack', stackId)
			};
		},
		select(ids) {
			if (ids.length > 1) throw new Error(stackEditorMessages.oneAtATime);
			const stack = deps.stack(stackId);
			if (!stack) throw new Error(stackEditorMessages.loading);
			if (ids.length === 0) {
				deps.selection.clearSelection();
				return;
			}
			const [id] = ids;
			for (const block of stack.contentDraft?.blocks ?? []) {
				if (block.id === id) {
					deps.selection.selectBlock(id);
					return;
				}
				if (holdsSlot(block.slots, id)) {
					deps.selection.selectSlot(id, block.id, stackId);
					return;
				}
			}
			throw new Error(stackEditorMessages.notInStory);
		}
	};
}
