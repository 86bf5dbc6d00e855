import type { Editor, FocusPosition } from '@tiptap/core';

/**
 * Focuses a freshly made editor at once and puts the caret at `position`. Tiptap's focus
 * command moves the focus only on the next frame; until then a key would still reach
 * whatever had the focus before (on a board, the selected node, which Backspace removes).
 */
export function focusEditorNow(editor: Editor, position: FocusPosition): void {
	editor.view.focus();
	editor.commands.focus(position);
}
