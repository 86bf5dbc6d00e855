// Keys typed into a text field that reach the page only after a click the user made later.
// The web view queues keys and pointer presses apart, and on a busy page it hands over the
// click first: by the time the keys come, the focus has left the field, and they would act
// on whatever takes keys there (a card's rating, label and tag shortcuts on the card just
// clicked, a board's Backspace, Enter and Space on the node just clicked, a carousel's or a
// zine's Delete on what was just selected) while the field's text stays cut. Every input
// event carries the time it was made, keys and pointer presses on one clock, so a key made
// before the press that took the focus away was typed for that field: it goes back to what
// the field edits (or into the field itself while it still holds the text it had), and no
// handler of the page sees it. Keys made after the press act as usual. A text field is an
// input that takes text, a text area, or a rich-text field (any editable element); a rich-text
// field's keys go only to what it names with `lateKeysInto` (its editor knows its markup),
// else they are dropped. A field that takes them itself is left again after each (a blur), as
// many save what is typed only when left. Of the shortcuts, Ctrl+Z and Ctrl+V go to the field
// too: Ctrl+Z takes back the field's last edit (a rich-text field's own undo; in a plain field
// the late key before it, the field's own history being out of reach), and Ctrl+V pastes there
// what the clipboard gives the paste the key still makes (its text only, into a plain field).
// Held once for the whole app. Page thread only.

/** What a field's late keys go to: the field's whole text with them, and the selection they left. */
export type LateText = (text: string, selection: { start: number; end: number }) => void;

/** What a late Ctrl+V brings: the clipboard's text, its markup ('' without any), and the paste itself. */
export interface PastedText {
	pasted: string;
	html: string;
	event?: ClipboardEvent;
}

/** What a rich-text field's late keys go to: each key, as it was typed, or what a late paste brought. */
export type LateKey = (key: TypedKey | PastedText) => void;

/** What of a key event says what it types. */
export type TypedKey = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'isComposing'>;

/** Whether `key` is Ctrl+Z (Cmd+Z), the undo of the field it is typed into. */
export function isUndoKey(key: TypedKey): boolean {
	return key.key === 'z' && (key.ctrlKey || key.metaKey) && !key.altKey && !key.isComposing;
}

/** Whether `key` is Ctrl+V (Cmd+V), whose paste goes to the field it is typed into. */
function isPasteKey(key: TypedKey): boolean {
	return key.key === 'v' && (key.ctrlKey || key.metaKey) && !key.altKey && !key.isComposing;
}

type TextField = HTMLInputElement | HTMLTextAreaElement;

interface FieldText {
	value: string;
	start: number;
	end: number;
}

/** The field a pointer press took the focus from, as it was then; a plain field's `earlier`: its texts before each late key. */
type LeftField = { madeAt: number } & (
	| { kind: 'plain'; field: TextField; text: FieldText; earlier: FieldText[]; take: LateText | null }
	| { kind: 'rich'; field: HTMLElement; take: LateKey | null }
);

const receivers = new WeakMap<Element, () => LateText>();
const keyReceivers = new WeakMap<Element, () => LateKey>();

/**
 * Sends the late keys of `field` to what `receiver` gives, asked as the pointer takes the
 * focus away (before the click can give the field another thing to edit, as the card
 * editor's fields get the next card), instead of into the field. As a Svelte attachment:
 * `{@attach lateKeysTo(receiver)}`.
 */
export function lateKeysTo(receiver: () => LateText): (field: TextField) => () => void {
	return (field) => {
		receivers.set(field, receiver);
		return () => {
			if (receivers.get(field) === receiver) receivers.delete(field);
		};
	};
}

/**
 * Sends the late keys of the rich-text field `field` (the editable element that takes the
 * focus) to what `receiver` gives, asked as the pointer takes the focus away, while the
 * field still shows the text and caret the keys were typed at. Returns the function that
 * stops.
 */
export function lateKeysInto(field: HTMLElement, receiver: () => LateKey): () => void {
	keyReceivers.set(field, receiver);
	return () => {
		if (keyReceivers.get(field) === receiver) keyReceivers.delete(field);
	};
}

const textInputTypes = new Set(['text', 'search', 'url', 'email', 'tel', 'password']);

function typingField(element: Element | null): TextField | HTMLElement | null {
	if (element instanceof HTMLTextAreaElement) return element;
	if (element instanceof HTMLInputElement) return textInputTypes.has(element.type) ? element : null;
	if (element instanceof HTMLElement && element.isContentEditable) return element;
	return null;
}

/** The code units of the character ending at `index` (1, or 2 for one outside the BMP). */
export function characterBefore(value: string, index: number): number {
	const code = value.charCodeAt(index - 1);
	return index >= 2 && code >= 0xdc00 && code <= 0xdfff ? 2 : 1;
}

/** The code units of the character starting at `index` (1, or 2 for one outside the BMP). */
export function characterAfter(value: string, index: number): number {
	const code = value.charCodeAt(index);
	return index + 1 < value.length && code >= 0xd800 && code <= 0xdbff ? 2 : 1;
}

/**
 * The text as the key would have left it in the field, or null for a key that would not
 * have changed it here (a shortcut, an arrow, a key of an input method: they are dropped).
 */
export function typedInto(text: FieldText, key: TypedKey, multiline: boolean): FieldText | null {
	if (key.isComposing || key.ctrlKey || key.metaKey || key.altKey) return null;
	const { value, start, end } = text;
	const replace = (from: number, to: number, inserted: string): FieldText => {
		const caret = from + inserted.length;
		return { value: value.slice(0, from) + inserted + value.slice(to), start: caret, end: caret };
	};
	if ([...key.key].length === 1) return replace(start, end, key.key);
	switch (key.key) {
		case 'Enter':
			return multiline ? replace(start, end, '\n') : null;
		case 'Backspace':
			if (start !== end) return replace(start, end, '');
			return start > 0 ? replace(start - characterBefore(value, start), start, '') : null;
		case 'Delete':
			if (start !== end) return replace(start, end, '');
			return end < value.length ? replace(end, end + characterAfter(value, end), '') : null;
		default:
			return null;
	}
}

/** The text as pasting `pasted` at its selection leaves it; a one-line field takes line breaks as spaces. */
export function pastedInto(text: FieldText, pasted: string, multiline: boolean): FieldText {
	const inserted = multiline ? pasted.replace(/\r\n?/g, '\n') : pasted.replace(/\r\n?|\n/g, ' ');
	const caret = text.start + inserted.length;
	return { value: text.value.slice(0, text.start) + inserted + text.value.slice(text.end), start: caret, end: caret };
}

/**
 * Holds the keys typed into a text field that arrive after the pointer press that took the
 * focus from it, and gives them to that field (see above). Returns the function that stops.
 */
export function holdLateKeys(target: Window = window): () => void {
	let pressedFrom: LeftField | null = null;
	let left: LeftField | null = null;

	const pointerDown = (event: PointerEvent) => {
		if (!event.isTrusted) return;
		const field = typingField(target.document.activeElement);
		if (!field || (event.target instanceof Node && field.contains(event.target))) return;
		if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) {
			const { value, selectionStart, selectionEnd } = field;
			pressedFrom = {
				kind: 'plain',
				field,
				madeAt: event.timeStamp,
				text: { value, start: selectionStart ?? value.length, end: selectionEnd ?? value.length },
				earlier: [],
				take: receivers.get(field)?.() ?? null
			};
		} else pressedFrom = { kind: 'rich', field, madeAt: event.timeStamp, take: keyReceivers.get(field)?.() ?? null };
	};
	// Only a press that did take the focus away leaves the field: one that kept it (a
	// button that keeps the caret where it is) lets the keys reach the field as usual. A
	// field that closed as it lost the focus is out of the page before its focusout, which
	// never comes here: the next focusout (the element the press focused, leaving too) finds
	// it gone.
	const focusOut = (event: FocusEvent) => {
		if (pressedFrom && (event.target === pressedFrom.field || !pressedFrom.field.isConnected)) left = pressedFrom;
		pressedFrom = null;
	};
	// The field a late Ctrl+V pastes into, until the paste that key makes (or its key-up).
	let pasteFor: LeftField | null = null;

	const takePlain = (field: Extract<LeftField, { kind: 'plain' }>, text: FieldText, undo: boolean) => {
		const before = field.text;
		if (!undo) field.earlier.push(before);
		field.text = text;
		if (field.take) field.take(text.value, text);
		else if (field.field.isConnected && field.field.value === before.value) {
			field.field.value = text.value;
			field.field.setSelectionRange(text.start, text.end);
			field.field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: undo ? 'historyUndo' : 'insertText' }));
			// Left once more, with the key: a field that saves as it is left saves it.
			if (target.document.activeElement !== field.field) field.field.dispatchEvent(new FocusEvent('blur'));
		}
	};
	const keyDown = (event: KeyboardEvent) => {
		if (!event.isTrusted) return;
		pasteFor = null;
		// A field the press took out of the page (its editor closed) left it without a focusout.
		if (pressedFrom && target.document.activeElement !== pressedFrom.field) left = pressedFrom;
		pressedFrom = null;
		if (!left) return;
		// Keys come in the order they were made: once one made after the press comes, every
		// key typed into the field has come.
		if (event.timeStamp >= left.madeAt) {
			left = null;
			return;
		}
		event.stopImmediatePropagation();
		// The paste is left to happen, as only it reads the clipboard; it goes to the field.
		if (isPasteKey(event)) {
			pasteFor = left;
			return;
		}
		event.preventDefault();
		if (left.kind === 'rich') {
			left.take?.(event);
			return;
		}
		if (isUndoKey(event)) {
			const previous = left.earlier.pop();
			if (previous) takePlain(left, previous, true);
			return;
		}
		const typed = typedInto(left.text, event, left.field instanceof HTMLTextAreaElement);
		if (typed) takePlain(left, typed, false);
	};
	// A browser offers a paste only where one can land, unless the page asks for it first (it
	// cancels the beforepaste): a late Ctrl+V asks, so it pastes whatever the click focused.
	const beforePaste = (event: Event) => {
		if (pasteFor) event.preventDefault();
	};
	const paste = (event: ClipboardEvent) => {
		const into = pasteFor;
		pasteFor = null;
		if (!into) return;
		event.preventDefault();
		event.stopImmediatePropagation();
		const pasted = event.clipboardData?.getData('text/plain') ?? '';
		if (into.kind === 'rich') into.take?.({ pasted, html: event.clipboardData?.getData('text/html') ?? '', event });
		else if (pasted) takePlain(into, pastedInto(into.text, pasted, into.field instanceof HTMLTextAreaElement), false);
	};
	const keyUp = () => {
		pasteFor = null;
	};
	const listeners = [
		['pointerdown', pointerDown],
		['focusout', focusOut],
		['keydown', keyDown],
		['keyup', keyUp],
		['beforepaste', beforePaste],
		['paste', paste]
	] as const;
	for (const [type, listener] of listeners) target.addEventListener(type, listener as EventListener, true);
	return () => {
		for (const [type, listener] of listeners) target.removeEventListener(type, listener as EventListener, true);
	};
}
