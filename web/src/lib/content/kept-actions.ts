/**
 * The record of an own edit kept until the service has taken it, and how a list of them
 * is written to and read back from a text store. The action engine keeps every edit it
 * sends in such a store, so a reload of the window (or an editor left while saves fail)
 * loses nothing the user typed. What is read back is untrusted: it is parsed into typed
 * records here, anything that does not fit is dropped, and rich text is cleaned again
 * before it is sent. Pure.
 */
import { hasPrototypeKey } from './clipboard-guard';
import { sanitizeRichText } from './rich-text';

/** An own edit on its way to the service: the wire record of POST /action and its owner. */
export interface KeptAction {
	id: string;
	uid: string;
	name: string;
	objectType: string;
	objectId: string;
	payload: Record<string, unknown>;
	senderId: string;
	/** The subject version the edit was based on. */
	clientVersion: number;
}

/** At most this many edits are kept; beyond it the oldest are dropped on writing. */
export const maxKeptActions = 500;
/** At most this many characters of kept edits are read back. */
export const maxKeptText = 4 * 1024 * 1024;

const maxIdLength = 200;
const objectTypes = new Set(['stack', 'board']);

const isShortText = (value: unknown): value is string => typeof value === 'string' && value !== '' && value.length <= maxIdLength;

function isPlainObject(value: unknown): value is Record<string, unknown> {
	if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
	const prototype = Object.getPrototypeOf(value);
	return prototype === Object.prototype || prototype === null;
}

/**
 * A kept edit from an untrusted value, or null. Its subject must be a stack or a board,
 * its name one the page knows, a payload that names its stack or board must name the
 * same one, and like pasted data it may hold no prototype key at any depth.
 */
export function keptActionOf(value: unknown, isKnownName: (name: string) => boolean): KeptAction | null {
	if (!isPlainObject(value)) return null;
	const { id, uid, name, objectType, objectId, payload, senderId, clientVersion } = value;
	if (!isShortText(id) || !isShortText(uid) || !isShortText(objectId) || !isShortText(senderId)) return null;
	if (!isShortText(name) || !isKnownName(name)) return null;
	if (typeof objectType !== 'string' || !objectTypes.has(objectType)) return null;
	if (!isPlainObject(payload) || hasPrototypeKey(payload)) return null;
	const named = payload[`${objectType}Id`];
	if (named !== undefined && named !== objectId) return null;
	if (typeof clientVersion !== 'number' || !Number.isSafeInteger(clientVersion) || clientVersion < 0) return null;
	return { id, uid, name, objectType, objectId, payload, senderId, clientVersion };
}

/** The kept edits a stored text holds, oldest first, each id once; none for a missing or broken text. */
export function readKeptActions(text: string | null | undefined, isKnownName: (name: string) => boolean): KeptAction[] {
	if (!text || text.length > maxKeptText) return [];
	let parsed: unknown;
	try {
		parsed = JSON.parse(text);
	} catch {
		return [];
	}
	if (!Array.isArray(parsed)) return [];
	const seen = new Set<string>();
	const kept: KeptAction[] = [];
	for (const entry of parsed.slice(-maxKeptActions)) {
		const action = keptActionOf(entry, isKnownName);
		if (!action || seen.has(action.id)) continue;
		seen.add(action.id);
		kept.push(action);
	}
	return kept;
}

/**
 * The payload keys of an edit whose texts may be rich text, shown as HTML: a slot's text (a
 * text slot, a headline, a moment's text), a block's headline or subheadline, an article's
 * title, lead-in and body, and a board node's text (a note's, or a headline's under the
 * same action name). Other saves (titles, captions, a story's lead-in, the newsletter intro)
 * are plain text and sent as typed.
 */
function richTextKeysOf(action: KeptAction): readonly string[] {
	switch (action.name) {
		case 'slot.setText':
		case 'board.set-node-text':
			return ['text'];
		case 'slot.update-article':
			return ['headline', 'leadIn', 'text'];
		case 'block.set-text-property': {
			const property = action.payload.property;
			return property === 'headline' || property === 'subheadline' ? ['text'] : [];
		}
		default:
			return [];
	}
}

/** Edits that add board nodes with their texts: a note's is rich text, a headline's plain. */
const boardNodeAdds = new Set(['board.add-items', 'board.add-unsorted']);

/** A board node with its text cleaned when it is a note's; the node itself otherwise. */
const withCleanNote = (node: unknown): unknown => (isPlainObject(node) && node.kind === 'note' ? withCleanTexts(node, ['text']) : node);

/** A list of board nodes with each note's text cleaned; the list itself when none changed (or it is none). */
function withCleanNoteList(nodes: unknown): unknown {
	if (!Array.isArray(nodes)) return nodes;
	const cleaned = nodes.map(withCleanNote);
	return cleaned.some((node, index) => node !== nodes[index]) ? cleaned : nodes;
}

/** Board nodes by id with each note's text cleaned; the record itself when none changed (or it is none). */
function withCleanNoteRecord(nodes: unknown): unknown {
	if (!isPlainObject(nodes)) return nodes;
	let cleaned = nodes;
	for (const [id, node] of Object.entries(nodes)) {
		const next = withCleanNote(node);
		if (next === node) continue;
		if (cleaned === nodes) cleaned = { ...nodes };
		cleaned[id] = next;
	}
	return cleaned;
}

/** The record with `key` set to `value`; the record itself when it holds that value already. */
const withValue = (record: Record<string, unknown>, key: string, value: unknown): Record<string, unknown> =>
	record[key] === value ? record : { ...record, [key]: value };

// Where HTML would begin markup: a tag, an end tag, a comment or a declaration, whether
// or not a ">" ever closes it.
const markupStart = /<[a-zA-Z/!?]/;

/** The record with the texts under `keys` cleaned where HTML would begin markup; the record itself when none is. */
function withCleanTexts(record: Record<string, unknown>, keys: readonly string[]): Record<string, unknown> {
	let cleaned = record;
	for (const key of keys) {
		const text = record[key];
		if (typeof text !== 'string' || !markupStart.test(text)) continue;
		if (cleaned === record) cleaned = { ...record };
		cleaned[key] = sanitizeRichText(text);
	}
	return cleaned;
}

/**
 * A kept edit as it is sent again: every text that may be rich text is cleaned as the text
 * fields clean what is typed, since what storage gives back need not be what this page
 * wrote, and whatever its shape: a tag left open at the end ("<img src=x onerror=…") is a
 * tag as soon as the text is set into other HTML. A text in which HTML would begin no
 * markup stays as it is (a gallery's title saves plain text under the same action name as
 * a text slot, and cleaning would turn its "&" into "&amp;").
 */
export function replayedAction(action: KeptAction): KeptAction {
	let payload = withCleanTexts(action.payload, richTextKeysOf(action));
	if (boardNodeAdds.has(action.name)) payload = withValue(payload, 'items', withCleanNoteList(payload.items));
	// A board's whole content: its placed nodes by id, and its unsorted list.
	const { content } = payload;
	if (action.name === 'board.set-content' && isPlainObject(content)) {
		const cleaned = withValue(withValue(content, 'items', withCleanNoteRecord(content.items)), 'unsorted', withCleanNoteList(content.unsorted));
		payload = withValue(payload, 'content', cleaned);
	}
	return payload === action.payload ? action : { ...action, payload };
}

/** The text that stores these edits (the newest `maxKeptActions`). */
export function writeKeptActions(actions: readonly KeptAction[]): string {
	return JSON.stringify(actions.slice(-maxKeptActions));
}

/** The part of web storage the kept edits need. */
export type TextStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/**
 * Kept edits in web storage under `key()` (none while it gives null: nobody signed in).
 * An edit kept again replaces its earlier copy in place. A storage that refuses a write
 * throws; the engine logs it and the edit still goes out from this page.
 */
export function storedKeptActions(storage: TextStorage, key: () => string | null, isKnownName: (name: string) => boolean) {
	const read = (at: string) => readKeptActions(storage.getItem(at), isKnownName);
	const write = (at: string, actions: KeptAction[]) => (actions.length === 0 ? storage.removeItem(at) : storage.setItem(at, writeKeptActions(actions)));
	return {
		keep(action: KeptAction): void {
			const at = key();
			if (!at) return;
			const actions = read(at);
			const index = actions.findIndex((kept) => kept.id === action.id);
			if (index === -1) actions.push(action);
			else actions[index] = action;
			write(at, actions);
		},
		forget(actionId: string): void {
			const at = key();
			if (!at) return;
			const actions = read(at);
			const rest = actions.filter((kept) => kept.id !== actionId);
			if (rest.length !== actions.length) write(at, rest);
		},
		/** The kept edits as they are sent again, oldest first. */
		list(): KeptAction[] {
			const at = key();
			return at ? read(at).map(replayedAction) : [];
		}
	};
}
