/**
 * Setting a slot's mobile crop, shared by the bar's control and the inline form: the
 * slot's own (reactive) properties change at once, so the photo follows, and the value
 * is pushed. Properties are text: "-1" stands for automatic. Page thread only.
 */
import { pushAction } from '$lib/content/action-engine';
import { mobileCropText, propertiesOf, type SlotLike } from './slot-rules';

/** Changes the slot's crop locally only (while a slider moves). */
export function setLocalMobileCrop(slot: SlotLike, text: string): void {
	const properties = propertiesOf(slot);
	if (slot.properties === properties) properties.mobileCrop = text;
	else slot.properties = { mobileCrop: text };
}

/** Sets the crop (null for automatic) locally and pushes it. */
export function commitMobileCrop(slot: SlotLike, stackId: string, uid: string, next: number | null): void {
	const text = next === null ? '-1' : mobileCropText(next);
	setLocalMobileCrop(slot, text);
	void pushAction({ name: 'slot.set-mobile-crop', uid, payload: { stackId, slotId: slot.id, mobileCrop: text } });
}
