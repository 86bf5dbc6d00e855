/**
 * The page-slot clipboard: a whole page slot (nested slots, media ids, properties) as a
 * plain-text JSON envelope, the parsing that treats pasted text as untrusted, the guard
 * that leaves copy and paste to the browser inside text fields, and the media-id walk
 * over a pasted slot. Pure apart from reading the event and the window's selection.
 */
import { parseClipboardSlot } from '$lib/content/clipboard-guard';

export const pageSlotFormat = 'velmora/page-slot';
export const pageSlotVersion = 1;
/** Longer clipboard texts are not looked at: no page slot comes near this size. */
export const maxPageSlotChars = 1_000_000;

export type PageSlot = Record<string, unknown>;

/** The clipboard text of a slot (written as "text/plain"). */
export function serializePageSlot(slot: PageSlot): string {
	return JSON.stringify({ format: pageSlotFormat, version: pageSlotVersion, slot });
}

/** The slot in a clipboard text, or null for anything that is not a page slot. */
export function parsePageSlot(text: unknown): PageSlot | null {
	if (typeof text !== 'string' || text.length > maxPageSlotChars) return null;
	let value: unknown;
	try {
		value = JSON.parse(text);
	} catch {
		return null;
	}
	if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
	const envelope = value as Record<string, unknown>;
	if (envelope.format !== pageSlotFormat || envelope.version !== pageSlotVersion) return null;
	const slot = envelope.slot;
	if (!slot || typeof slot !== 'object' || Array.isArray(slot)) return null;
	return slot as PageSlot;
}

/**
 * The pasted slot after the slot schema's checks (shape, prototype keys, cleaned text),
 * or null when it does not pass.
 */
export function checkedPastedSlot(slot: PageSlot): PageSlot | null {
	const checked = parseClipboardSlot(slot);
	return checked.ok ? (checked.slot as unknown as PageSlot) : null;
}

/** A slot holds nested slots one level deep; the walk never goes further. */
export const pastedSlotDepth = 2;

/** Every media id in a slot tree (primary and listed), first seen first; iterative and depth-bounded. */
export function pastedMediaIds(slot: PageSlot): string[] {
	const ids = new Set<string>();
	const pending: Array<{ slot: PageSlot; depth: number }> = [{ slot, depth: 1 }];
	while (pending.length > 0) {
		const { slot: current, depth } = pending.shift()!;
		if (typeof current.primaryMediaId === 'string' && current.primaryMediaId) ids.add(current.primaryMediaId);
		if (Array.isArray(current.mediaIds)) for (const id of current.mediaIds) if (typeof id === 'string' && id) ids.add(id);
		if (depth >= pastedSlotDepth || !Array.isArray(current.slots)) continue;
		for (const child of current.slots) {
			if (child && typeof child === 'object' && !Array.isArray(child)) pending.push({ slot: child as PageSlot, depth: depth + 1 });
		}
	}
	return [...ids];
}

const textFieldSelector = 'input, textarea, select, [contenteditable]:not([contenteditable="false"]), [role="textbox"]';

/**
 * Whether a copy or paste event belongs to the browser: already handled, aimed at (or
 * inside) a text field, or made while text is selected in the window.
 */
export function shouldIgnoreClipboardEvent(event: ClipboardEvent, selection: Selection | null = globalThis.getSelection?.() ?? null): boolean {
	if (event.defaultPrevented) return true;
	const target = event.target;
	const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
	if (element?.closest(textFieldSelector)) return true;
	if (selection && !selection.isCollapsed && selection.toString() !== '') return true;
	return false;
}
