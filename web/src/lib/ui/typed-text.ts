// Saving what is being typed before the page goes away or the app quits. Every text field
// saves when it loses the focus (a rich-text field pushes its edit, an input sends its
// change), so leaving the field that holds the caret is how its text is saved, whatever
// kind of field it is. Typed text that a blur does not save joins the same road by holding
// it here: a draft kept apart from its field until a panel closes or "Done" (it is handed to
// its save when asked), a dialog's fields before its Save, text over its limit, a save still
// waiting its turn in front of the edit engine (named until it gets there). The quit
// question, the window's question before it unloads and the guard on leaving a page all save
// through `saveTypedText` and name what `unsavedTypedText` lists. Page thread only; outside a
// page there is nothing typed.

/** Typed text that a blur of the focused field does not save, held by the editor that has it. */
export interface HeldText {
	/** Hands the typed text to its save now, as leaving its field would; the editor stays open. */
	save?(): void;
	/** What of it is not saved, nor on its way to the service, as a warning names it; null for nothing. */
	unsaved(): string | null;
	/** Resolves once the save it started has gone on its way (or could not). */
	settle?(): Promise<unknown>;
}

const held = new Set<HeldText>();

/** Holds typed text on the road every save takes; returns the function that lets it go. */
export function holdTypedText(text: HeldText): () => void {
	held.add(text);
	return () => {
		held.delete(text);
	};
}

/**
 * Names a save of typed text (or any edit) that waits its turn before it reaches the edit
 * engine, which names what it has and the service has not taken, until `handedOver`
 * settles. Otherwise quitting or reloading while it waits would lose it without a word.
 */
export function holdUntilHandedOver(handedOver: Promise<unknown>, unsaved: string): void {
	const release = holdTypedText({ unsaved: () => unsaved, settle: () => handedOver });
	void handedOver.then(release, release);
}

/** Each held editor's failure is logged, so one broken editor never hides the others' text. */
function eachHeld(use: (text: HeldText) => void): void {
	for (const text of [...held]) {
		try {
			use(text);
		} catch (error) {
			console.error('Could not save typed text', error);
		}
	}
}

/** The typed text that would be lost now, as warnings name it, in the order it was held. */
export function unsavedTypedText(): string[] {
	const texts: string[] = [];
	eachHeld((text) => {
		const unsaved = text.unsaved()?.trim();
		if (unsaved) texts.push(unsaved);
	});
	return texts;
}

/** Resolves once the saves the held editors started are on their way, or after `withinMs`. */
export async function settleTypedText(withinMs: number): Promise<void> {
	const settling: Promise<unknown>[] = [];
	eachHeld((text) => {
		if (text.settle) settling.push(text.settle().catch((error) => console.error('Could not save typed text', error)));
	});
	if (settling.length === 0) return;
	let timer: ReturnType<typeof setTimeout> | undefined;
	await Promise.race([Promise.all(settling), new Promise((resolve) => (timer = setTimeout(resolve, withinMs)))]);
	clearTimeout(timer);
}

/** When the last key or input reached the page (performance time). */
let lastTypedAt = Number.NEGATIVE_INFINITY;
const noteTyping = () => {
	lastTypedAt = performance.now();
};

/** Follows when keys and input reach the page, for `typingPaused`; returns the stop function. */
export function followTyping(target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'> = document): () => void {
	target.addEventListener('keydown', noteTyping, true);
	target.addEventListener('input', noteTyping, true);
	return () => {
		target.removeEventListener('keydown', noteTyping, true);
		target.removeEventListener('input', noteTyping, true);
	};
}

/**
 * Resolves once no key or input has reached the page for `pauseMs`, or after `withinMs`.
 * Keys typed just before a quit can still be on their way to the page when it is asked (the
 * window hands them over one after another, a busy page takes a while for each); while they
 * come they come back to back, so a pause says they are all in the fields.
 */
export async function typingPaused(pauseMs: number, withinMs: number): Promise<void> {
	const until = performance.now() + withinMs;
	for (let now = performance.now(); now < until; now = performance.now()) {
		const quiet = now - lastTypedAt;
		if (quiet >= pauseMs) return;
		await new Promise((resolve) => setTimeout(resolve, Math.min(pauseMs - quiet, until - now)));
	}
}

/**
 * Leaves the field that holds the caret, so it saves as on any blur, and hands every held
 * draft to its save. Returns the element left, or null when nothing held the focus.
 */
export function saveTypedText(doc: Document | undefined = globalThis.document): HTMLElement | null {
	const focused = doc?.activeElement;
	const left = doc && focused instanceof HTMLElement && focused !== doc.body ? focused : null;
	left?.blur();
	eachHeld((text) => text.save?.());
	return left;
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
