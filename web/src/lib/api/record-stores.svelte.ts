// The service records on screen, in reactive maps keyed by record id, plus the resets
// that empty them when the account changes or an editing page closes.
//
// Identity matters: a record is stored once and every holder (components, repositories,
// the `block` and `slot` maps, the stack's own `contentDraft`) sees that one object.
// Svelte wraps what is written into a `$state` object in a proxy, so the object a
// caller passed in is not the stored one: every store function returns the stored
// record, and callers keep that. Page thread only.

import { statusLine } from '$lib/frame/status-line.svelte';
import { subviewManager } from '$lib/frame/subview-manager.svelte';
import { topBarRegistry } from '$lib/frame/top-bar-registry.svelte';
import type {
	Account,
	ActionRecord,
	BlockRecord,
	ContentDraft,
	MediaRelation,
	ServiceRecord,
	SlotRecord,
	StackRecord
} from './records';

export interface RecordStores {
	session: { account: Account | null };
	account: Record<string, Account>;
	stack: Record<string, StackRecord>;
	action: Record<string, ActionRecord>;
	block: Record<string, BlockRecord>;
	slot: Record<string, SlotRecord>;
	product: Record<string, ServiceRecord>;
	media: Record<string, ServiceRecord>;
	mediaRelation: Record<string, MediaRelation>;
	upload: Record<string, ServiceRecord>;
}

export const recordStores: RecordStores = $state({
	session: { account: null },
	account: {},
	stack: {},
	action: {},
	block: {},
	slot: {},
	product: {},
	media: {},
	mediaRelation: {},
	upload: {}
});

/** Key of a media relation: account id, object id and media id joined by "_". */
export function mediaRelationKey(relation: Pick<MediaRelation, 'uid' | 'objectId' | 'mediaId'>): string {
	return `${relation.uid}_${relation.objectId}_${relation.mediaId}`;
}

const pendingPatches = new Map<string, Partial<ContentDraft>>();

function indexSlots(slots: SlotRecord[] | undefined, nested: boolean): void {
	(slots ?? []).forEach((slot, position) => {
		slot.sorting = position;
		slot.slots ??= [];
		recordStores.slot[slot.id] = slot;
		// One level of nesting is indexed; deeper slots stay inside their parent.
		if (nested) indexSlots(slot.slots, false);
	});
}

function indexBlock(block: BlockRecord): void {
	recordStores.block[block.id] = block;
	indexSlots(block.slots, true);
}

/**
 * Stores a stack (laying a pending content patch over it) and indexes its blocks and
 * slots, shared with its `contentDraft`. Returns the stored record.
 */
export function storeStack(stack: StackRecord): StackRecord {
	const patch = pendingPatches.get(stack.id);
	let record = stack;
	if (patch) {
		record = { ...stack, contentDraft: { ...stack.contentDraft, ...patch } };
		pendingPatches.delete(stack.id);
	}
	recordStores.stack[stack.id] = record;
	return indexStoredStack(recordStores.stack[stack.id]);
}

/**
 * Indexes the blocks and slots of a stack that is already stored (after its content
 * changed in place), without replacing the record or applying a pending patch.
 */
export function indexStoredStack(stored: StackRecord): StackRecord {
	for (const block of stored.contentDraft?.blocks ?? []) indexBlock(block);
	if (stored.spaceBlock) {
		recordStores.block[stored.spaceBlock.id] = stored.spaceBlock;
		indexSlots(stored.spaceBlock.slots, false);
	}
	return stored;
}

/**
 * Lays content fields over a stored stack's `contentDraft` now and keeps them until
 * the next `storeStack` of that stack, so an older copy cannot undo them. A stack that
 * is not stored is left alone and nothing is remembered.
 */
export function patchStackContentDraft(stackId: string, partial: Partial<ContentDraft>): void {
	const stored = recordStores.stack[stackId];
	if (!stored) return;
	stored.contentDraft ??= {};
	Object.assign(stored.contentDraft, partial);
	pendingPatches.set(stackId, { ...pendingPatches.get(stackId), ...partial });
}

let generation = 0;
const resetHooks = new Set<() => void>();

/** The current reset generation; loads compare it before and after awaiting. */
export function resetGeneration(): number {
	return generation;
}

/**
 * Registers state that `resetInterfaceState` must clear (editor selection, upload
 * drafts, file drag, …). Returns the function that removes the registration.
 */
export function registerInterfaceReset(reset: () => void): () => void {
	resetHooks.add(reset);
	return () => resetHooks.delete(reset);
}

/** Clears the interface state that belongs to one page or account; records stay. */
export function resetInterfaceState(): void {
	generation += 1;
	statusLine.reset();
	topBarRegistry.reset();
	topBarRegistry.scaleViewEnabled = false;
	subviewManager.dismiss();
	for (const reset of resetHooks) {
		try {
			reset();
		} catch (error) {
			console.error('Interface reset failed', error);
		}
	}
}

const clearedOnReset = ['stack', 'action', 'block', 'slot', 'product', 'media', 'mediaRelation', 'upload'] as const;

/** Empties every record map except accounts and the session, then resets the interface state. */
export function storeReset(): void {
	// Emptied in place: holders of a map keep seeing the live one.
	for (const name of clearedOnReset) {
		const map = recordStores[name] as Record<string, unknown>;
		for (const id of Object.keys(map)) delete map[id];
	}
	pendingPatches.clear();
	resetInterfaceState();
}

let scopeOwner: symbol | null = null;

/**
 * Claims the page scope for a page that owns editing state. Returns the release
 * function, which empties the stores only if this page still holds the scope.
 */
export function claimPageScope(): () => void {
	if (scopeOwner !== null) resetInterfaceState();
	const claim = Symbol('page scope');
	scopeOwner = claim;
	return () => {
		if (scopeOwner !== claim) return;
		storeReset();
		scopeOwner = null;
	};
}
