// Context shared between a layer and its header, so the dialog is named by its heading and
// the header's Escape and close button ask before changes go (`./dialog-changes`).

import { getContext, setContext } from 'svelte';

const key = Symbol('vl-layer');

export interface LayerContext {
	headingId: string;
	/** Runs `close`, after asking when the layer holds changes that are not saved. */
	close(close: () => void): void;
}

export function provideLayerContext(context: LayerContext): void {
	setContext(key, context);
}

export function layerContext(): LayerContext | undefined {
	return getContext<LayerContext | undefined>(key);
}

let counter = 0;

export function nextLayerId(prefix: string): string {
	return `${prefix}-${counter++}`;
}
