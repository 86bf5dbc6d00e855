// Lets a `ControlLayer` find the selection bar it belongs to, to float above it and to
// tell a press on the bar's own buttons from a press outside.

import { getContext, setContext } from 'svelte';

const key = Symbol('vl-selection-bar');

export interface SelectionBarContext {
	readonly element: HTMLElement | undefined;
}

export function provideSelectionBar(context: SelectionBarContext): void {
	setContext(key, context);
}

export function selectionBar(): SelectionBarContext | undefined {
	return getContext<SelectionBarContext | undefined>(key);
}
