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
 * Saves what is being typed and gives the field its caret back, for a question the user
 * may answer by staying (a quit or a reload while edits are not saved): typing goes on
 * where it was, and a later blur saves what follows.
 */
export function saveTypedTextInPlace(doc: Document | undefined = globalThis.document): void {
	const left = saveTypedText(doc);
	if (left?.isConnected && doc?.activeElement !== left) left.focus({ preventScroll: true });
}
