/**
 * The rich-text editors of the text slots on screen, by slot id, so a slot bar mounted
 * by the shell can reach the editor of the slot it belongs to. An editor registers when
 * it is created and unregisters when it goes. Page thread only.
 */
import type { Editor } from '@tiptap/core';
import { SvelteMap } from 'svelte/reactivity';

const editors = new SvelteMap<string, Editor>();

/** Registers the editor of a slot; the returned function removes it (if still the same one). */
export function registerSlotTextEditor(slotId: string, editor: Editor): () => void {
	editors.set(slotId, editor);
	return () => {
		if (editors.get(slotId) === editor) editors.delete(slotId);
	};
}

/** The live editor of a slot, or null. */
export function slotTextEditor(slotId: string): Editor | null {
	const editor = editors.get(slotId);
	return editor && !editor.isDestroyed ? editor : null;
}
