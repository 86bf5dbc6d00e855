// Saving what is being typed before the page goes away or the app quits. Every text field
// saves when it loses the focus (a rich-text field pushes its edit, an input sends its
// change), so leaving the field that holds the caret is how its text is saved, whatever
// kind of field it is. Page thread only; outside a page there is nothing typed.

/**
 * Leaves the field that holds the caret, so it saves as on any blur. Returns the element
 * left, or null when nothing held the focus.
 */
export function saveTypedText(doc: Document | undefined = globalThis.document): HTMLElement | null {
	const focused = doc?.activeElement;
	if (!doc || !(focused instanceof HTMLElement) || focused === doc.body) return null;
	focused.blur();
	return focused;
}

/**
 * What puts the caret or selection of `field` back as it is now. WebKit drops the selection
 * of an editable element when it loses the focus and puts the caret at its start when it
 * gets it back, so the next key would land in front of the text.
 */
function caretKeeper(field: HTMLElement): () => void {
	if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) {
		// Null for inputs without a caret (a checkbox, a number field).
		const { selectionStart: start, selectionEnd: end, selectionDirection: direction } = field;
		if (start === null || end === null) return () => {};
		return () => field.setSelectionRange(start, end, direction ?? undefined);
	}
	const selection = field.ownerDocument.getSelection();
	const range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
	if (!selection || !range || !field.contains(range.commonAncestorContainer)) return () => {};
	// A range of its own: it follows the text while the field saves, and the selection's own
	// range goes with the focus.
	const kept = range.cloneRange();
	return () => {
		if (!field.contains(kept.commonAncestorContainer)) return;
		selection.removeAllRanges();
		selection.addRange(kept);
	};
}

/**
 * Saves what is being typed and gives the field its caret back where it was, for a
 * question the user may answer by staying (a quit or a reload while edits are not saved):
 * typing goes on where it was, and a later blur saves what follows.
 */
export function saveTypedTextInPlace(doc: Document | undefined = globalThis.document): void {
	if (!doc) return;
	const focused = doc.activeElement;
	const restoreCaret = focused instanceof HTMLElement ? caretKeeper(focused) : () => {};
	const left = saveTypedText(doc);
	if (!left?.isConnected || doc.activeElement === left) return;
	left.focus({ preventScroll: true });
	// Before the page reads the selection again: a rich-text editor takes the caret it finds.
	if (doc.activeElement === left) restoreCaret();
}
