/**
 * What the link tool of every text menu does with the address the user gives in the
 * link layer: an empty answer removes the link, an address that may not be a link is
 * refused with a text for the layer, anything else becomes the link over the selected
 * text (or the link around the caret). Changes wait for the editor's focus to come back
 * from the layer: a field saves on blur what changed since it was focused, so a change
 * made while the layer held the focus would never be saved. Page thread only.
 */
import type { Editor } from '@tiptap/core';
import { linkAddressToSet } from '../selection-bars/link-address';

export const refusedLinkText = 'This address cannot be a link.';

/**
 * Runs a change once the editor has its focus back (at once when it has it). The focus
 * is given back at once, not at the next frame as the editor's focus command does: a
 * click elsewhere before that frame would lose its focus to the editor again, which then
 * makes the change with no blur to follow and save it.
 */
export function whenFocused(editor: Editor, change: () => void): void {
	if (editor.isFocused) {
		change();
		return;
	}
	editor.once('focus', () => queueMicrotask(change));
	editor.view.focus();
}

/** The address of the link at the selection, or empty. */
export function currentLink(editor: Editor): string {
	const href = editor.getAttributes('link').href;
	return typeof href === 'string' ? href : '';
}

/**
 * Applies the layer's answer; null when it was applied, else the text to show in the
 * layer (nothing changes then).
 */
export function applyLinkAnswer(editor: Editor, answer: string, attributes: Record<string, unknown> = {}): string | null {
	if (answer.trim() === '') {
		whenFocused(editor, () => editor.chain().extendMarkRange('link').unsetLink().run());
		return null;
	}
	const href = linkAddressToSet(answer);
	if (!href) return refusedLinkText;
	whenFocused(editor, () => editor.chain().extendMarkRange('link').setLink({ href, ...attributes }).run());
	return null;
}
