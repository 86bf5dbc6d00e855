/**
 * The rich-text editors of the text slots on screen, by slot id, so a slot bar mounted
 * by the shell can reach the editor of the slot it belongs to. An editor registers when
 * it is created and unregisters when it goes. A slot just turned into text asks for the
 * focus of the editor it will get, so the user types straight into it. Page thread only.
 */
import type { Editor } from '@tiptap/core';
import { SvelteMap } from 'svelte/reactivity';

const editors = new SvelteMap<string, Editor>();
const focusWanted = new Set<string>();

/** Asks that the slot's text editor take the focus as soon as it exists (or at once when it does). */
export function focusSlotTextEditor(slotId: string): void {
	const editor = slotTextEditor(slotId);
	if (editor) editor.commands.focus('end');
	else focusWanted.add(slotId);
}

/** Registers the editor of a slot; the returned function removes it (if still the same one). */
export function registerSlotTextEditor(slotId: string, editor: Editor): () => void {
	editors.set(slotId, editor);
	if (focusWanted.delete(slotId)) editor.commands.focus('end');
	return () => {
		if (editors.get(slotId) === editor) editors.delete(slotId);
	};
}

/** The live editor of a slot, or null. */
export function slotTextEditor(slotId: string): Editor | null {
	const editor = editors.get(slotId);
	return editor && !editor.isDestroyed ? editor : null;
}
