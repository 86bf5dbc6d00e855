// The late keys of a rich-text field (see late-keys.ts) typed into its document: at the
// caret or selection the field had when the pointer took the focus away, as one transaction
// each, so the markup around them stays. While the editor lives they go into it (it shows
// them and reports the change as for any typing); once it is gone (its field closed as the
// focus left) they go on in the document it had, for the field's owner to save. Ctrl+Z is
// the editor's undo, in the document the keys go to; a late paste goes through the editor's
// own paste (its markup and its rules), or, once the editor is gone, as its text typed. The
// transaction itself needs no page; the editor's part runs on the page thread only.

import type { Editor } from '@tiptap/core';
import { undo } from '@tiptap/pm/history';
import { TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { canSplit } from '@tiptap/pm/transform';
import { characterAfter, characterBefore, isUndoKey, lateKeysInto, type PastedText, type TypedKey } from './late-keys';

/**
 * What `key` typed at the selection of `state` does to its document (Ctrl+Z undoes, when the
 * state keeps a history), or null for a key that changes nothing there (another shortcut, an
 * arrow, a key of an input method, Enter in a one-line field, Backspace at the start of a
 * block: joining blocks is left to keys typed in place).
 */
export function typedIntoState(state: EditorState, key: TypedKey, multiline: boolean): Transaction | null {
	if (isUndoKey(key)) {
		let undone: Transaction | null = null;
		undo(state, (tr) => (undone = tr));
		return undone;
	}
	if (key.isComposing || key.ctrlKey || key.metaKey || key.altKey) return null;
	const { from, to, empty, $from } = state.selection;
	if ([...key.key].length === 1) return state.tr.insertText(key.key, from, to);
	switch (key.key) {
		case 'Enter': {
			if (!multiline) return null;
			const tr = state.tr.deleteSelection();
			const at = tr.selection.from;
			if (!canSplit(tr.doc, at)) return null;
			tr.split(at);
			return tr.setSelection(TextSelection.near(tr.doc.resolve(tr.mapping.map(at, 1))));
		}
		case 'Backspace': {
			if (!empty) return state.tr.deleteSelection();
			if ($from.parentOffset === 0) return null;
			const before = $from.parent.textBetween(Math.max(0, $from.parentOffset - 2), $from.parentOffset, undefined, '\ufffc');
			return state.tr.delete(from - Math.min(characterBefore(before, before.length), $from.parentOffset), from);
		}
		case 'Delete': {
			if (!empty) return state.tr.deleteSelection();
			const size = $from.parent.content.size;
			if ($from.parentOffset === size) return null;
			const after = $from.parent.textBetween($from.parentOffset, Math.min(size, $from.parentOffset + 2), undefined, '\ufffc');
			return state.tr.delete(from, from + Math.min(characterAfter(after, 0), size - $from.parentOffset));
		}
		default:
			return null;
	}
}

/** The state after `pasted` is typed at the selection of `state`, a line break as Enter (a space in a one-line field). */
export function pastedIntoState(state: EditorState, pasted: string, multiline: boolean): EditorState {
	let next = state;
	for (const character of pasted.replace(/\r\n?/g, '\n')) {
		const key = character === '\n' ? (multiline ? 'Enter' : ' ') : character;
		const tr = typedIntoState(next, { key, ctrlKey: false, metaKey: false, altKey: false, isComposing: false }, multiline);
		if (tr) next = next.apply(tr);
	}
	return next;
}

const isPaste = (input: TypedKey | PastedText): input is PastedText => 'pasted' in input;

/**
 * Sends the late keys of `editor`'s field into its document (see above). `typed` gets the
 * state after each key that changed it, and whether the editor still shows it; a key that
 * finds the editor's document changed since the press (another edit came first) is dropped.
 * Returns the function that stops.
 */
export function lateKeysIntoEditor(editor: Editor, multiline: boolean, typed?: (state: EditorState, shown: boolean) => void): () => void {
	return lateKeysInto(editor.view.dom, () => {
		let state = editor.state;
		return (input) => {
			if (editor.isDestroyed) {
				const next = isPaste(input) ? pastedIntoState(state, input.pasted, multiline) : state.apply(typedIntoState(state, input, multiline) ?? state.tr);
				if (next.doc.eq(state.doc)) return;
				state = next;
				typed?.(state, false);
				return;
			}
			if (!editor.state.doc.eq(state.doc)) return;
			if (isPaste(input)) {
				if (input.html) editor.view.pasteHTML(input.html, input.event);
				else if (input.pasted) editor.view.pasteText(input.pasted, input.event);
			} else {
				const tr = typedIntoState(state, input, multiline);
				if (tr) editor.view.dispatch(tr);
			}
			if (editor.state.doc.eq(state.doc)) return;
			state = editor.state;
			typed?.(state, true);
		};
	});
}
