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

/** Whether `element` is a field text is typed in: a text input, a text area or rich text. */
function isTextField(element: Element | null | undefined): element is HTMLElement {
	if (element instanceof HTMLTextAreaElement) return true;
	if (element instanceof HTMLInputElement) return element.selectionStart !== null;
	return element instanceof HTMLElement && element.isContentEditable;
}

/** How fields that closed as the focus left them open again, by the field that closed. */
const reopeners = new WeakMap<HTMLElement, () => void>();

/**
 * Lets a question about leaving that the user answers by staying open `field` again with
 * `reopen` (which gives the new field the focus, and the text, caret and selection the
 * closed one had), for an editor whose field closes as the focus leaves it. Called as it
 * closes; a field that opens again is a new one.
 */
export function reopenWhenStaying(field: HTMLElement, reopen: () => void): void {
	reopeners.set(field, reopen);
}

/** A text input or text area as leaving closed it: its text and selection. */
export interface ClosedField {
	text: string;
	start: number;
	end: number;
	direction: 'forward' | 'backward' | 'none';
}

type PlainField = HTMLInputElement | HTMLTextAreaElement;

/** The text and selection of `field` as it closes. */
export function closedField(field: PlainField): ClosedField {
	return {
		text: field.value,
		start: field.selectionStart ?? field.value.length,
		end: field.selectionEnd ?? field.value.length,
		direction: field.selectionDirection ?? 'none'
	};
}

/**
 * `reopenWhenStaying` for a text input or text area that closes as the focus leaves it:
 * `reopen` opens a new field with the text and selection this one closed with (and hands
 * them to `focusOpenedField`). Called as it closes.
 */
export function reopenFieldWhenStaying(field: PlainField, reopen: (closed: ClosedField) => void): void {
	const closed = closedField(field);
	reopenWhenStaying(field, () => reopen(closed));
}

/**
 * Puts the caret in a field just opened: with the selection it closed with when it opens
 * again after staying, else with all its text selected, ready to be typed over.
 */
export function focusOpenedField(field: PlainField, closed?: ClosedField): void {
	field.focus();
	if (closed) field.setSelectionRange(closed.start, closed.end, closed.direction);
	else field.select();
}

/** The field that held the caret when the pointer was last pressed outside it, and its caret then. */
let pressedAway: { field: HTMLElement; restoreCaret: () => void } | null = null;

/**
 * Remembers, at each press of the pointer, the text field the press takes the focus from
 * and its caret or selection (a link takes the focus on the press, before the page is
 * left), so a question about leaving can give both back when the user stays. Returns the
 * stop function.
 */
export function followPressesAway(doc: Document = document): () => void {
	const remember = (event: Event) => {
		const focused = doc.activeElement;
		const away = isTextField(focused) && !(event.target instanceof Node && focused.contains(event.target));
		pressedAway = away ? { field: focused, restoreCaret: caretKeeper(focused) } : null;
	};
	doc.addEventListener('pointerdown', remember, true);
	return () => {
		doc.removeEventListener('pointerdown', remember, true);
		pressedAway = null;
	};
}

/**
 * Saves what is typed, as `saveTypedText` does, and returns what gives the field that held
 * the caret (or that a press of the pointer just took it from, see `followPressesAway`) its
 * focus and caret back, for a question the user answers by staying; null when no field
 * held it. A field that closed as it lost the focus opens again (see `reopenWhenStaying`).
 * The field gets them back only while the focus is in no other text field.
 */
export function saveTypedTextKeepingCaret(doc: Document | undefined = globalThis.document): (() => void) | null {
	if (!doc) return null;
	const focused = doc.activeElement;
	const kept = isTextField(focused) ? { field: focused, restoreCaret: caretKeeper(focused) } : pressedAway;
	saveTypedText(doc);
	if (!kept) return null;
	return () => {
		const { field, restoreCaret } = kept;
		if (isTextField(doc.activeElement)) return;
		if (!field.isConnected) {
			reopeners.get(field)?.();
			return;
		}
		field.focus({ preventScroll: true });
		// Before the page reads the selection again: a rich-text editor takes the caret it finds.
		if (doc.activeElement === field) restoreCaret();
	};
}

/** Set while `saveTypedTextInPlace` takes the focus off a field that it gives back at once. */
let savingInPlace = false;

/**
 * Whether the field losing the focus now is only saving in place: an editor that closes its
 * box when its field loses the focus keeps it open then (its text is saved and the caret
 * comes back), so keys still on their way land in it and not nowhere.
 */
export function blurSavesInPlace(): boolean {
	return savingInPlace;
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
	savingInPlace = true;
	let left: HTMLElement | null;
	try {
		left = saveTypedText(doc);
	} finally {
		savingInPlace = false;
	}
	if (!left?.isConnected || doc.activeElement === left) return;
	left.focus({ preventScroll: true });
	// Before the page reads the selection again: a rich-text editor takes the caret it finds.
	if (doc.activeElement === left) restoreCaret();
}
