/**
 * Finding media and asset references in stack content: which media a slot or
 * stack uses, whether any object of a content tree refers to a media id, and
 * the reading order of the draft's media that every media-moving action
 * recomputes. Pure functions; inputs are never changed.
 */
import type { ContentDraft, Slot, Stack } from './content-types';

/** Adds a slot's primary and other media ids, and its children's, to `into`. */
export function collectSlotMediaIds(slot: Slot, into: Set<string>): Set<string> {
	if (slot.primaryMediaId) into.add(slot.primaryMediaId);
	for (const id of slot.mediaIds ?? []) if (id) into.add(id);
	for (const child of slot.slots ?? []) collectSlotMediaIds(child, into);
	return into;
}

/** Every media id of a stack's space block, draft order and block slots, once each. */
export function collectStackMediaIds(stack: Pick<Stack, 'contentDraft' | 'spaceBlock'>): string[] {
	const ids = new Set<string>();
	for (const slot of stack.spaceBlock?.slots ?? []) collectSlotMediaIds(slot, ids);
	for (const id of stack.contentDraft?.mediaIds ?? []) if (id) ids.add(id);
	for (const block of stack.contentDraft?.blocks ?? []) {
		for (const slot of block.slots ?? []) collectSlotMediaIds(slot, ids);
	}
	return [...ids];
}

function isMediaKey(key: string): boolean {
	return key === 'mediaId' || key === 'mediaIds' || key.endsWith('MediaId') || key.endsWith('MediaIds');
}

function holdsMedia(value: unknown, mediaId: string): boolean {
	return value === mediaId || (Array.isArray(value) && value.includes(mediaId));
}

/** Whether any object in the tree holds the id under a media key. */
export function referencesMedia(tree: unknown, mediaId: string): boolean {
	if (Array.isArray(tree)) return tree.some((item) => referencesMedia(item, mediaId));
	if (!tree || typeof tree !== 'object') return false;
	for (const [key, value] of Object.entries(tree)) {
		if (isMediaKey(key) && holdsMedia(value, mediaId)) return true;
		if (value && typeof value === 'object' && referencesMedia(value, mediaId)) return true;
	}
	return false;
}

function findObject(tree: unknown, objectId: string): object | null {
	if (Array.isArray(tree)) {
		for (const item of tree) {
			const found = findObject(item, objectId);
			if (found) return found;
		}
		return null;
	}
	if (!tree || typeof tree !== 'object') return null;
	if ((tree as { id?: unknown }).id === objectId) return tree;
	for (const value of Object.values(tree)) {
		const found = findObject(value, objectId);
		if (found) return found;
	}
	return null;
}

/** Whether the object with `objectId` (or anything inside it) refers to the media id. */
export function objectReferencesMedia(tree: unknown, objectId: string, mediaId: string): boolean {
	const object = findObject(tree, objectId);
	return object !== null && referencesMedia(object, mediaId);
}

export interface AssetReference {
	objectId: string;
	assetId: string;
}

/** Every object with an id and a non-empty `properties.assetId`. */
export function collectAssetReferences(tree: unknown, into: AssetReference[] = []): AssetReference[] {
	if (Array.isArray(tree)) {
		for (const item of tree) collectAssetReferences(item, into);
		return into;
	}
	if (!tree || typeof tree !== 'object') return into;
	const record = tree as { id?: unknown; properties?: { assetId?: unknown } };
	const assetId = record.properties?.assetId;
	if (typeof record.id === 'string' && typeof assetId === 'string' && assetId) {
		into.push({ objectId: record.id, assetId });
	}
	for (const value of Object.values(tree)) collectAssetReferences(value, into);
	return into;
}

function galleryPrimary(gallery: Slot): string | null {
	const first = gallery.slots?.[0];
	return first && first.type === 'media' && first.primaryMediaId ? first.primaryMediaId : null;
}

/** The media slots and galleries of the draft in reading order, list children in their list's place. */
function mediaBearingSlots(draft: Pick<ContentDraft, 'blocks'>): Slot[] {
	const slots: Slot[] = [];
	for (const block of draft.blocks ?? []) {
		for (const slot of block.slots ?? []) {
			if (slot.type === 'list') {
				slots.push(...(slot.slots ?? []));
			} else if (slot.type === 'media' || slot.type === 'gallery') {
				slots.push(slot);
			}
		}
	}
	return slots;
}

/**
 * The media and gallery slots of the draft's blocks (a list's children in the
 * list's place), then any other slot whose id is in `extraIds`.
 */
export function collectMediaSlots(draft: Pick<ContentDraft, 'blocks'>, extraIds: Iterable<string> = []): Slot[] {
	const slots = mediaBearingSlots(draft);
	const wanted = new Set(extraIds);
	if (wanted.size === 0) return slots;
	const taken = new Set(slots);
	for (const block of draft.blocks ?? []) {
		for (const slot of block.slots ?? []) {
			for (const candidate of [slot, ...(slot.slots ?? [])]) {
				if (wanted.has(candidate.id) && !taken.has(candidate)) {
					taken.add(candidate);
					slots.push(candidate);
				}
			}
		}
	}
	return slots;
}

/**
 * The draft's media order: the distinct primary media of its media and gallery
 * slots as a reader meets them (a gallery counts by its first media child).
 */
export function contentMediaOrder(draft: Pick<ContentDraft, 'blocks'>): string[] {
	const ids = new Set<string>();
	for (const slot of mediaBearingSlots(draft)) {
		const primary = slot.type === 'gallery' ? galleryPrimary(slot) : slot.primaryMediaId;
		if (primary) ids.add(primary);
	}
	return [...ids];
}
