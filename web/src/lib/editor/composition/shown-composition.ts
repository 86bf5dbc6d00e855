/**
 * The composition a block shows in the current view (mobile or desktop), as a plain
 * copy that a toggle can change and push. Page thread only.
 */
import { recordStores } from '$lib/api/record-stores.svelte';
import type { Composition } from '$lib/content/content-types';
import type { CompositionType } from './composition';

export function shownComposition(blockId: string, compositionType: CompositionType): Composition {
	const block = recordStores.block[blockId];
	const stored = compositionType === 'm' ? block?.compositionM : block?.composition;
	return structuredClone(JSON.parse(JSON.stringify(stored ?? { slots: [] }))) as Composition;
}
