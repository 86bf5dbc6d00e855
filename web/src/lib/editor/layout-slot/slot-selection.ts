// When a click selects a slot, and what the selection control of a selected slot sends.
// Pure; any thread.

import type { PushActionRecord } from '$lib/content/action-engine';

/** Elements whose clicks belong to themselves, not to the slot around them. */
export const interactiveSelector = 'button, a, input, textarea, select, summary, [contenteditable=""], [contenteditable="true"], [role="button"]';
/** The selection bar floats over the slot; its clicks never select. */
export const selectionBarSelector = '.slot-selection-bar';

export function isInteractiveTarget(target: EventTarget | null): boolean {
	const element = target as Element | null;
	if (!element || typeof element.closest !== 'function') return false;
	return Boolean(element.closest(interactiveSelector) || element.closest(selectionBarSelector));
}

export interface SelectRule {
	permitted: boolean;
	exists: boolean;
	uploading: boolean;
	selected: boolean;
}

export const maySelect = (rule: SelectRule) => rule.permitted && rule.exists && !rule.uploading && !rule.selected;

export type SlotControlEvent = 'remove' | 'backward' | 'forward';

export interface ControlTarget {
	slot: { id: string; type?: unknown; level?: unknown };
	stackId: string;
	blockId: string | null;
	uid: string;
}

/**
 * The action of the selection control: removing a filled slot empties it; removing an
 * empty one takes it out of its gallery or its block; moving goes through the gallery.
 */
export function slotControlAction(event: SlotControlEvent, target: ControlTarget): PushActionRecord {
	const { slot, stackId, blockId, uid } = target;
	if (event === 'remove') {
		const empty = slot.type === 'empty' || slot.type === undefined || slot.type === null;
		if (!empty) return { name: 'slot.empty', uid, payload: { stackId, slotId: slot.id } };
		if (Number(slot.level ?? 0) > 0) return { name: 'slot.gallery-remove', uid, payload: { stackId, slotId: slot.id } };
		return { name: 'block.remove-slot', uid, payload: { stackId, blockId, slotId: slot.id } };
	}
	return { name: 'slot.gallery-move', uid, payload: { stackId, slotId: slot.id, direction: event === 'backward' ? -1 : 1 } };
}
