// What the stand-in keeps for the visual editor besides records: whether the account
// can take payments (switchable by a test) and a gate that holds the replies of edits
// so a flow can publish while an edit is still pending. One per state; reset with it.

import type { ServiceState } from './state';

interface EditorSide {
	chargesEnabled: boolean;
	held: { promise: Promise<void>; release: () => void } | null;
}

const sides = new WeakMap<ServiceState, EditorSide>();

export function editorSideOf(state: ServiceState): EditorSide {
	let side = sides.get(state);
	if (!side) {
		side = { chargesEnabled: false, held: null };
		sides.set(state, side);
	}
	return side;
}

/** Waits while edits are held; returns at once otherwise. */
export function actionReplyGate(state: ServiceState): Promise<void> {
	return editorSideOf(state).held?.promise ?? Promise.resolve();
}

export function holdActionReplies(state: ServiceState): void {
	const side = editorSideOf(state);
	if (side.held) return;
	let release!: () => void;
	const promise = new Promise<void>((resolve) => (release = resolve));
	side.held = { promise, release };
}

export function releaseActionReplies(state: ServiceState): void {
	const side = editorSideOf(state);
	side.held?.release();
	side.held = null;
}

/** Back to the start: payments off, held edits let go. */
export function resetEditorSide(state: ServiceState): void {
	releaseActionReplies(state);
	editorSideOf(state).chargesEnabled = false;
}
