// A rich-text field the focus has left keeps its selection in the document, and the web view
// types at the selection wherever it lies in editable text, even with nothing focused: after a
// press on a button that then goes away or is disabled (Publish while it publishes), the next
// keys would land in the title left before the press. Once the focus has gone to nothing, a
// selection in editable text is dropped; an editor keeps its own and puts it back when it is
// focused again, as do the fields that give the caret back after a save in place or a Stay.
// Held once for the whole app. Page thread only.

/** Whether `node` lies in editable rich text. */
function inEditableText(node: Node | null): boolean {
	const element = node instanceof Element ? node : (node?.parentElement ?? null);
	return element?.closest('[contenteditable]:not([contenteditable="false"])') != null;
}

/** Drops the selection a left rich-text field keeps once the focus has gone to nothing. Returns the function that stops. */
export function dropLeftSelections(target: Window = window): () => void {
	const focusOut = () => {
		// After the event: the focus may be on its way to another element.
		queueMicrotask(() => {
			const { activeElement, body } = target.document;
			if (activeElement && activeElement !== body) return;
			const selection = target.getSelection();
			if (selection && selection.rangeCount > 0 && inEditableText(selection.anchorNode)) selection.removeAllRanges();
		});
	};
	target.addEventListener('focusout', focusOut, true);
	return () => target.removeEventListener('focusout', focusOut, true);
}
