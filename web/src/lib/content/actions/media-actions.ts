/**
 * The media group: attaching a media to a stack's draft or to one of its
 * slots, and detaching a media from everything in the draft and the board
 * layout. Runs on the page's single thread, or in Node.
 */
import { ActionValidationError, deepClone } from '../action';
import type { ActionDb } from '../action-db';
import type { ContentDraft, ContentScope, Slot, SpaceBlock, Stack, StackContentMutation } from '../content-types';
import { contentMediaOrder, collectSlotMediaIds } from '../media-references';
import { stripTags } from '../rich-text';
import { canvasLayoutDocument } from './canvas-layout';
import { canvasPositionKey } from './stack-actions';
import { ContentAction, findSlotIn, isRecord, textOf, type MediaRecord } from './content-action';

export const mediaOwnerMismatch = 'Media must belong to the story owner';

const mediaHoldingTypes = new Set(['media', 'gallery', 'empty']);

/** An article media's content applied to a slot. */
function applyArticle(slot: Slot, media: MediaRecord | null): void {
	const content = isRecord(media?.content) ? media!.content! : {};
	const text = (key: string) => (typeof content[key] === 'string' ? (content[key] as string) : '');
	const count = (key: string) => (content[key] === undefined || content[key] === null ? '0' : String(content[key]));
	slot.type = 'article';
	slot.text = text('text');
	slot.caption = stripTags(text('headline')).trim();
	slot.properties = {
		...slot.properties,
		headline: text('headline'),
		leadIn: text('leadIn'),
		wordCount: count('wordCount'),
		characterCount: count('characterCount'),
		readingTime: count('readingTime')
	};
}

/** Puts the media first in the slot and makes it the primary; an empty slot becomes a media slot. */
export function placeMedia(slot: Slot, mediaId: string): void {
	const others = (slot.mediaIds ?? []).filter((id) => id !== mediaId && id !== slot.primaryMediaId);
	slot.mediaIds = [mediaId, ...others];
	slot.primaryMediaId = mediaId;
	if (slot.type === 'empty') {
		slot.type = 'media';
		slot.slots = [];
	}
}

function usedAnywhere(draft: ContentDraft, spaceBlock: SpaceBlock | null, mediaId: string): boolean {
	if (draft.mediaIds.includes(mediaId)) return true;
	const slots = [...draft.blocks.flatMap((block) => block.slots ?? []), ...(spaceBlock?.slots ?? [])];
	return slots.some((slot) => collectSlotMediaIds(slot, new Set()).has(mediaId));
}

interface AttachItem {
	mediaId: string;
	slotId?: string;
}

export class AttachMediaAction extends ContentAction {
	private items(): AttachItem[] {
		if (Array.isArray(this.payload.items))
			return this.payload.items
				.filter(isRecord)
				.map((item) => ({ mediaId: textOf(item.mediaId), slotId: textOf(item.slotId) || undefined }))
				.filter((item) => item.mediaId);
		const mediaId = textOf(this.payload.mediaId);
		return mediaId ? [{ mediaId, slotId: textOf(this.payload.slotId) || undefined }] : [];
	}

	override async validate(db: ActionDb) {
		const stackId = textOf(this.payload.stackId);
		if (!stackId) return true;
		if (this.objectType !== 'stack' || stackId !== this.objectId) throw new ActionValidationError('Invalid media attachment target');
		const stack = await db.stack.doc(stackId);
		if (!stack) throw new ActionValidationError('Stack not found');
		// A single media is checked like a list of items, but only when its record
		// is here: a media uploaded a moment ago is not yet known locally, and the
		// service checks it.
		for (const item of this.items()) {
			const media = await this.mediaDoc(db, item.mediaId);
			if (media && media.uid !== undefined && media.uid !== stack.uid) throw new ActionValidationError(mediaOwnerMismatch);
		}
		return true;
	}

	override async handle(db: ActionDb) {
		if (!textOf(this.payload.stackId)) return this.operations;
		const stack = await this.readStack(db);
		const draft = deepClone(stack.contentDraft);
		draft.mediaIds ??= [];
		const spaceBlock = deepClone(stack.spaceBlock);
		const replaced = new Map<string, ContentScope>();
		for (const item of this.items()) {
			const media = await this.mediaDoc(db, item.mediaId);
			if (item.slotId) {
				this.attachToSlot(stack, draft, spaceBlock, item as Required<AttachItem>, media, replaced);
				draft.detachedMediaIds = (draft.detachedMediaIds ?? []).filter((id) => id !== item.mediaId);
			} else this.attachToRoot(stack, draft, item.mediaId);
		}
		const mutations: StackContentMutation[] = [];
		for (const [slotId, scope] of replaced) {
			const source = scope === 'spaceBlock' ? [spaceBlock!] : draft.blocks;
			const found = findSlotIn(source, slotId, scope)!;
			mutations.push({ op: 'replaceSlot', slotId, slot: found.slot, scope });
		}
		if (JSON.stringify(draft.mediaIds) !== JSON.stringify(stack.contentDraft.mediaIds ?? []))
			mutations.push({ op: 'setContentMediaIds', mediaIds: draft.mediaIds });
		if (JSON.stringify(draft.detachedMediaIds ?? []) !== JSON.stringify(stack.contentDraft.detachedMediaIds ?? []))
			mutations.push({ op: 'setContentDetachedMediaIds', detachedMediaIds: draft.detachedMediaIds ?? [] });
		await this.writeContent(db, mutations);
		return this.operations;
	}

	/** Into the draft's root: a stack laid out in blocks keeps it aside as detached. */
	private attachToRoot(stack: Stack, draft: ContentDraft, mediaId: string): void {
		const withoutIt = (draft.detachedMediaIds ?? []).filter((id) => id !== mediaId);
		if (draft.mediaIds.includes(mediaId)) draft.detachedMediaIds = withoutIt;
		else if (draft.blocks.length > 0 || stack.layout === 'print-zine') draft.detachedMediaIds = [...withoutIt, mediaId];
		else {
			draft.mediaIds.push(mediaId);
			draft.detachedMediaIds = withoutIt;
		}
	}

	private attachToSlot(
		stack: Stack,
		draft: ContentDraft,
		spaceBlock: SpaceBlock | null,
		item: Required<AttachItem>,
		media: MediaRecord | null,
		replaced: Map<string, ContentScope>
	): void {
		const inDraft = findSlotIn(draft.blocks, item.slotId, 'contentDraft');
		const found = inDraft ?? (spaceBlock ? findSlotIn([spaceBlock], item.slotId, 'spaceBlock') : null);
		if (!found) throw new ActionValidationError(`Slot not found in stack ${stack.id} or its spaceBlock: ${item.slotId}`);
		const { slot, topLevel, scope } = found;
		const parent = found.depth > 0 ? this.parentOf(found.block.slots, slot.id) : null;
		if (parent?.type === 'list' && media && media.type !== 'image') throw new ActionValidationError('List items only accept image media');
		const isAudio = media?.type === 'audio';
		const isArticle = media?.type === 'article';
		replaced.set(topLevel.id, scope);
		if (scope === 'spaceBlock') {
			if (isAudio && found.depth === 0 && mediaHoldingTypes.has(slot.type)) {
				slot.mediaIds = [...(slot.mediaIds ?? []).filter((id) => id !== item.mediaId), item.mediaId];
			} else {
				placeMedia(slot, item.mediaId);
				if (isArticle) applyArticle(slot, media);
			}
			return;
		}
		if (found.depth === 0 && mediaHoldingTypes.has(slot.type)) {
			if (isAudio) {
				slot.mediaIds = [...(slot.mediaIds ?? []).filter((id) => id !== item.mediaId), item.mediaId];
				return;
			}
			// Its place among the draft's media slots, counting the target itself even while it is empty.
			const mediaSlots = draft.blocks
				.flatMap((block) => block.slots ?? [])
				.filter((each) => each === slot || each.type === 'media' || each.type === 'gallery');
			const position = mediaSlots.findIndex((each) => each.id === slot.id);
			if (slot.primaryMediaId === item.mediaId) {
				const without = draft.mediaIds.filter((id) => id !== item.mediaId);
				without.splice(position >= 0 ? Math.min(position, without.length) : without.length, 0, item.mediaId);
				draft.mediaIds = without;
				return;
			}
			const old = slot.primaryMediaId;
			if (old) slot.mediaIds = (slot.mediaIds ?? []).filter((id) => id !== old);
			const without = draft.mediaIds.filter((id) => id !== old && id !== item.mediaId);
			without.splice(position >= 0 ? Math.min(position, without.length) : without.length, 0, item.mediaId);
			draft.mediaIds = without;
			placeMedia(slot, item.mediaId);
			if (old) slot.mediaIds = slot.mediaIds.filter((id) => id !== old);
			if (isArticle) applyArticle(slot, media);
			if (old && !usedAnywhere(draft, spaceBlock, old))
				draft.detachedMediaIds = [...(draft.detachedMediaIds ?? []).filter((id) => id !== old), old];
			return;
		}
		slot.mediaIds = [...(slot.mediaIds ?? []).filter((id) => id !== item.mediaId), item.mediaId];
		if (slot.type !== 'article') placeMedia(slot, item.mediaId);
		if (parent?.type === 'gallery' && parent.slots[0]?.id === slot.id) parent.primaryMediaId = slot.primaryMediaId;
		draft.mediaIds = contentMediaOrder(draft);
	}

	private parentOf(slots: Slot[], childId: string): Slot | null {
		for (const slot of slots) {
			if ((slot.slots ?? []).some((child) => child.id === childId)) return slot;
			const inner = this.parentOf(slot.slots ?? [], childId);
			if (inner) return inner;
		}
		return null;
	}
}

/** The slot without the media; a media slot losing its primary becomes empty. Says whether it changed. */
function removeMediaFrom(slot: Slot, mediaId: string): boolean {
	let changed = false;
	if ((slot.mediaIds ?? []).includes(mediaId)) {
		slot.mediaIds = slot.mediaIds.filter((id) => id !== mediaId);
		changed = true;
	}
	if (slot.primaryMediaId === mediaId) {
		slot.primaryMediaId = null;
		if (slot.type === 'media') slot.type = 'empty';
		changed = true;
	}
	for (const child of slot.slots ?? []) if (removeMediaFrom(child, mediaId)) changed = true;
	if (slot.type === 'gallery') {
		const first = slot.slots?.[0];
		slot.primaryMediaId = first?.type === 'media' && first.primaryMediaId ? first.primaryMediaId : null;
	}
	return changed;
}

export class DetachMediaAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const mediaId = textOf(this.payload.mediaId);
		if (!mediaId) throw new ActionValidationError('Media id is required');
		const draft = deepClone(stack.contentDraft);
		let changed = draft.mediaIds.includes(mediaId);
		draft.mediaIds = draft.mediaIds.filter((id) => id !== mediaId);
		for (const block of draft.blocks) for (const slot of block.slots ?? []) if (removeMediaFrom(slot, mediaId)) changed = true;
		const media = await this.mediaDoc(db, mediaId);
		if (changed && this.payload.addToDetachedMediaIds && media?.type !== 'audio')
			draft.detachedMediaIds = [...(draft.detachedMediaIds ?? []).filter((id) => id !== mediaId), mediaId];
		if (draft.blocks.length > 0) draft.mediaIds = contentMediaOrder(draft);
		const mutations: StackContentMutation[] = [{ op: 'replaceContentDraft', contentDraft: draft }];
		const properties = stack.properties ?? {};
		const removedIds = [mediaId];
		const layout = properties['canvas-layout-v1'];
		const document = canvasLayoutDocument();
		if (layout !== undefined && document) {
			const removal = document.removeMedia(layout, mediaId);
			if (removal) {
				mutations.push({ op: 'setStackProperties', properties: { 'canvas-layout-v1': removal.layout } });
				for (const id of removal.removedIds) if (!removedIds.includes(id)) removedIds.push(id);
			}
		}
		const keys = removedIds.map(canvasPositionKey).filter((key) => Object.hasOwn(properties, key));
		if (keys.length) mutations.push({ op: 'unsetStackProperties', keys });
		await this.writeContent(db, mutations);
		return this.operations;
	}
}

export const mediaActionClasses = {
	'media.attach-media': AttachMediaAction,
	'media.detach-media': DetachMediaAction
};
