// Context shared between a layer and its header, so the dialog is named by its heading.

import { getContext, setContext } from 'svelte';

const key = Symbol('vl-layer');

export interface LayerContext {
	headingId: string;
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
