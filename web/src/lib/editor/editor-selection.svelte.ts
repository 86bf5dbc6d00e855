// What is selected in the stack editors: a slot (with its block and stack), a block
// (keeping the stack) or a stack. Every change moves the active editor's generation, so
// the assistant's context revision follows the user's selection, even when the same
// value is set again. Cleared when the record stores reset and when a side panel closes.
// Page thread only.

import { registerInterfaceReset } from '$lib/api/record-stores.svelte';
import { subviewManager } from '$lib/frame/subview-manager.svelte';
import { bumpEditorGeneration } from './active-editor-registry';

class EditorSelection {
	slotId: string | null = $state(null);
	blockId: string | null = $state(null);
	stackId: string | null = $state(null);

	isSelected(id: string): boolean {
		return id === this.slotId || id === this.blockId || id === this.stackId;
	}

	selectSlot(slotId: string, blockId: string | null = null, stackId: string | null = null): void {
		bumpEditorGeneration();
		this.slotId = slotId;
		this.blockId = blockId;
		this.stackId = stackId;
	}

	selectBlock(blockId: string): void {
		bumpEditorGeneration();
		this.blockId = blockId;
		this.slotId = null;
	}

	selectStack(stackId: string): void {
		bumpEditorGeneration();
		this.stackId = stackId;
		this.slotId = null;
		this.blockId = null;
	}

	clearSelection(): void {
		bumpEditorGeneration();
		this.slotId = null;
		this.blockId = null;
		this.stackId = null;
	}

	/** Clears only the innermost level that is set: slot, else block, else stack. */
	deselectInnermost(): void {
		bumpEditorGeneration();
		if (this.slotId !== null) this.slotId = null;
		else if (this.blockId !== null) this.blockId = null;
		else this.stackId = null;
	}
}

export const editorSelection = new EditorSelection();

registerInterfaceReset(() => editorSelection.clearSelection());
subviewManager.onClosed(() => editorSelection.clearSelection());
