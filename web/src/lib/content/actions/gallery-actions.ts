/**
 * Gallery actions of slots ("slot.gallery-…") and the kinetic gallery class
 * ("kinetic-gallery.…"). Children of a gallery are level-1 slots that each
 * hold one photograph; the gallery's primary follows its first child, and the
 * draft's media order follows the galleries. Runs on the page's single
 * thread, or in Node.
 */
import { ActionValidationError, deepClone } from '../action';
import type { ActionDb } from '../action-db';
import { newSlot } from '../blocks';
import type { Block, Composition, ContentDraft, Slot, StackContentMutation } from '../content-types';
import {
	allowedGallerySetting,
	codePointLength,
	galleryPrimaryOf,
	gallerySettingKeys,
	gallerySettingsOf,
	isStripEligible,
	kineticGalleryBlockType,
	kineticGalleryMaxImages,
	kineticHeadlineMaxChars
} from '../galleries';
import { contentMediaOrder } from '../media-references';
import { stripTags } from '../rich-text';
import { ContentAction, findSlotIn, isImage, mediaDimensions, textOf, type FoundSlot, type MediaRecord } from './content-action';

function notAGallery(id: string): ActionValidationError {
	return new ActionValidationError(`Slot ${id} is not a gallery`);
}

/** Sorting set to the index; positions rewritten too when any child had one. */
function resort(children: Slot[]): void {
	const positioned = children.some((child) => child.properties?.kineticGalleryPosition !== undefined);
	children.forEach((child, index) => {
		child.sorting = index;
		if (positioned) child.properties = { ...child.properties, kineticGalleryPosition: index };
	});
}

function orderAfter(draft: ContentDraft, gallery: Slot): string[] {
	const copy = deepClone(draft);
	const place = findSlotIn(copy.blocks, gallery.id, 'contentDraft');
	if (place) place.container[place.index] = gallery;
	return contentMediaOrder(copy);
}

abstract class GalleryAction extends ContentAction {
	/** The gallery that holds the child with this id. */
	protected galleryOfChild(blocks: Block[], childId: string): FoundSlot | null {
		const child = findSlotIn(blocks, childId, 'contentDraft');
		if (!child || child.depth === 0) return null;
		for (const block of blocks)
			for (const [index, slot] of (block.slots ?? []).entries())
				if ((slot.slots ?? []).some((each) => each.id === childId))
					return { slot, topLevel: slot, container: block.slots, index, block, scope: 'contentDraft', depth: 0 };
		return null;
	}

	protected async writeGallery(db: ActionDb, draft: ContentDraft, gallery: Slot, extra: StackContentMutation[] = []) {
		await this.writeContent(db, [
			{ op: 'replaceSlot', slotId: gallery.id, slot: gallery },
			{ op: 'setContentMediaIds', mediaIds: orderAfter(draft, gallery) },
			...extra
		]);
	}
}

export class GalleryCreateAction extends GalleryAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const { slot: original } = this.findSlot(stack, textOf(this.payload.slotId));
		const slot = deepClone(original);
		const count = Array.isArray(this.payload.subSlotIds)
			? this.payload.subSlotIds.length
			: Math.max(0, Math.floor(Number(this.payload.subSlotCount ?? 1)) || 0);
		const ids = this.payloadIds('subSlotIds', count);
		const newChildren = ids.map((id) => newSlot({ id, level: 1 }));
		const mutations: StackContentMutation[] = [];
		if (slot.type === 'gallery') {
			slot.slots = [...(slot.slots ?? []), ...newChildren];
		} else {
			const children: Slot[] = [];
			const primary = slot.primaryMediaId;
			if (primary) {
				children.push({ ...newSlot({ id: this.payloadId('firstMediaSlotId'), level: 1, type: 'media' }), primaryMediaId: primary, mediaIds: [primary] });
				// The photo moves into the gallery and out of the draft's own media list;
				// the next recomputation of the media order brings it back through the gallery.
				mutations.push({ op: 'setContentMediaIds', mediaIds: stack.contentDraft.mediaIds.filter((id) => id !== primary) });
			}
			children.push(...newChildren);
			const scrollable = slot.properties?.scrollable ?? (newChildren.length < 4 ? 'yes' : 'no');
			Object.assign(slot, {
				type: 'gallery',
				primaryMediaId: null,
				mediaIds: [],
				slots: children,
				properties: { ...slot.properties, scrollable }
			});
		}
		slot.slots.forEach((child, sorting) => (child.sorting = sorting));
		slot.primaryMediaId = galleryPrimaryOf(slot);
		await this.writeContent(db, [{ op: 'replaceSlot', slotId: slot.id, slot }, ...mutations]);
		return this.operations;
	}
}

export class GalleryAddAction extends GalleryAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const { slot: original } = this.findSlot(stack, textOf(this.payload.slotId));
		if (original.type !== 'gallery') throw notAGallery(original.id);
		const slot = deepClone(original);
		slot.slots = [...(slot.slots ?? []), newSlot({ id: this.payloadId('newSlotId'), level: 1, sorting: slot.slots?.length ?? 0 })];
		await this.writeContent(db, [{ op: 'replaceSlot', slotId: slot.id, slot }]);
		return this.operations;
	}
}

function entryColumns(composition: Composition, index: number, start: number, end: number): Composition {
	const slots = [...(composition.slots ?? [])];
	const entry = slots[index] ?? { gridColumnStart: 1, gridColumnEnd: 13 };
	slots[index] = { ...entry, gridColumnStart: start, gridColumnEnd: end, zIndex: entry.zIndex ?? 1 };
	return { ...composition, slots };
}

export class GallerySetSettingsAction extends GalleryAction {
	override async validate() {
		if (this.objectType !== 'stack' || textOf(this.payload.stackId) !== this.objectId)
			throw new ActionValidationError('Gallery settings must target the authorized stack');
		return true;
	}

	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const found = this.findSlot(stack, textOf(this.payload.slotId));
		const gallery = found.slot;
		if (gallery.type !== 'gallery') throw notAGallery(gallery.id);
		const current = gallerySettingsOf(gallery);
		const changed: Record<string, string | number> = {};
		for (const key of gallerySettingKeys) {
			if (!(key in this.payload)) continue;
			const value = allowedGallerySetting(key, this.payload[key]);
			if (value === undefined) throw new ActionValidationError(`Invalid ${key} value: ${String(this.payload[key])}`);
			if (String(current[key]) !== String(value)) changed[key] = value;
		}
		const eligible = found.depth === 0 && isStripEligible(gallery, found.block as Block);
		if (this.payload.previewLayout === 'strip' && !eligible)
			throw new ActionValidationError('Horizontal strip requires a gallery that is the only slot in a grid block');
		if (Object.keys(changed).length === 0) return this.operations;
		const mutations: StackContentMutation[] = [{ op: 'setSlotProperties', slotId: gallery.id, properties: changed }];
		if ('previewLayout' in changed && eligible) {
			const block = found.block as Block;
			const single = changed.previewLayout === 'single';
			mutations.push(
				{ op: 'setBlockComposition', blockId: block.id, compositionType: 'l', composition: entryColumns(block.composition, found.index, single ? 5 : 1, single ? 9 : 13) },
				{ op: 'setBlockComposition', blockId: block.id, compositionType: 'm', composition: entryColumns(block.compositionM, found.index, 1, 13) }
			);
		}
		await this.writeContent(db, mutations);
		return this.operations;
	}
}

export class GalleryMoveAction extends GalleryAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const childId = textOf(this.payload.slotId);
		const found = this.galleryOfChild(stack.contentDraft.blocks ?? [], childId);
		if (!found) throw new ActionValidationError(`Slot ${childId} not found in stack`);
		const gallery = deepClone(found.slot);
		const index = gallery.slots.findIndex((child) => child.id === childId);
		const target = index + Number(this.payload.direction);
		if (gallery.slots.length < 2 || (this.payload.direction !== 1 && this.payload.direction !== -1)) return this.operations;
		if (target < 0 || target >= gallery.slots.length) return this.operations;
		[gallery.slots[index], gallery.slots[target]] = [gallery.slots[target], gallery.slots[index]];
		gallery.slots.forEach((child, sorting) => (child.sorting = sorting));
		gallery.primaryMediaId = galleryPrimaryOf(gallery);
		await this.writeGallery(db, stack.contentDraft, gallery);
		return this.operations;
	}
}

export class GalleryReorderAction extends GalleryAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const { slot: original } = this.findSlot(stack, textOf(this.payload.slotId));
		const ids = Array.isArray(this.payload.slotIds) ? this.payload.slotIds : [];
		const children = original.slots ?? [];
		if (
			children.length < 2 ||
			ids.length !== children.length ||
			new Set(ids).size !== ids.length ||
			!children.every((child) => ids.includes(child.id))
		)
			return this.operations;
		const gallery = deepClone(original);
		gallery.slots = ids.map((id) => gallery.slots.find((child) => child.id === id)!);
		resort(gallery.slots);
		gallery.primaryMediaId = galleryPrimaryOf(gallery);
		await this.writeGallery(db, stack.contentDraft, gallery);
		for (const child of gallery.slots) {
			if (!child.primaryMediaId) continue;
			try {
				await this.attachMedia(db, { objectId: child.id, objectType: 'slot', mediaId: child.primaryMediaId, sorting: child.sorting, level: 1 });
			} catch (error) {
				if (!String((error as Error)?.message ?? error).startsWith('Media not found')) throw error;
			}
		}
		return this.operations;
	}
}

export class GalleryRemoveAction extends GalleryAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const childId = textOf(this.payload.slotId);
		const found = this.galleryOfChild(stack.contentDraft.blocks ?? [], childId);
		if (!found || (found.slot.slots ?? []).length === 0)
			throw new ActionValidationError(`Slot ${childId} is not a gallery or has no sub slots`);
		const gallery = deepClone(found.slot);
		const removed = gallery.slots.find((child) => child.id === childId)!;
		gallery.slots = gallery.slots.filter((child) => child.id !== childId);
		if (gallery.slots.length === 0) Object.assign(gallery, { type: 'empty', slots: [], primaryMediaId: null, mediaIds: [] });
		else {
			resort(gallery.slots);
			gallery.primaryMediaId = galleryPrimaryOf(gallery);
		}
		await this.writeGallery(db, stack.contentDraft, gallery);
		for (const mediaId of new Set([removed.primaryMediaId, ...(removed.mediaIds ?? [])]))
			if (mediaId) await this.releaseMedia(db, removed.id, mediaId);
		return this.operations;
	}
}

const maxPreviousIdPrefix = 119;

export class KineticGalleryAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const rootId = textOf(this.payload.gallerySlotId);
		const block = (stack.contentDraft.blocks ?? []).find(
			(each) => each.type === kineticGalleryBlockType && each.slots.length === 1 && each.slots[0].id === rootId && each.slots[0].name === 'gallery'
		);
		if (!block) throw new ActionValidationError('Kinetic Gallery root slot not found');
		if (this.name !== 'kinetic-gallery.add-media' && this.name !== 'kinetic-gallery.set-headline')
			throw new ActionValidationError(`Unsupported Kinetic Gallery action: ${this.name}`);
		const root = deepClone(block.slots[0]);
		if (!['empty', 'media', 'gallery'].includes(root.type)) throw new ActionValidationError('Invalid Kinetic Gallery root type');
		const attaches: { media: MediaRecord; child: Slot }[] = [];
		if (this.name === 'kinetic-gallery.set-headline') {
			const text = stripTags(textOf(this.payload.text));
			if (codePointLength(text) > kineticHeadlineMaxChars)
				throw new ActionValidationError(`Kinetic Gallery text cannot exceed ${kineticHeadlineMaxChars} characters`);
			root.text = text;
		} else {
			await this.addMedia(db, stack.uid, root, attaches);
		}
		const draft = deepClone(stack.contentDraft);
		const target = draft.blocks.find((each) => each.id === block.id)!;
		target.slots = [root];
		draft.mediaIds = contentMediaOrder(draft);
		await this.writeContent(db, [{ op: 'replaceContentDraft', contentDraft: draft }]);
		for (const { media } of attaches) await this.restoreMedia(db, media);
		for (const { child } of attaches)
			await this.attachMedia(db, { objectId: child.id, objectType: 'slot', mediaId: child.primaryMediaId, sorting: child.sorting, level: 1 });
		return this.operations;
	}

	private async checkedImage(db: ActionDb, uid: string, mediaId: string): Promise<MediaRecord> {
		const media = await this.mediaDoc(db, mediaId);
		if (!media || media.uid !== uid) throw new ActionValidationError('Media is not owned by the gallery owner');
		if (!isImage(media)) throw new ActionValidationError('Kinetic Galleries only accept images');
		const { width, height } = mediaDimensions(media);
		if (!(width > 0 && height > 0)) throw new ActionValidationError('Gallery images require positive dimensions');
		return media;
	}

	private async addMedia(db: ActionDb, uid: string, root: Slot, attaches: { media: MediaRecord; child: Slot }[]): Promise<void> {
		const mediaId = textOf(this.payload.mediaId);
		if (!mediaId) throw new ActionValidationError('Media id is required');
		const childId = this.payloadId('childSlotId');
		const children = (root.type === 'gallery' ? root.slots ?? [] : []).map((child, index) => ({
			...child,
			properties: { ...child.properties, kineticGalleryPosition: Number.isInteger(child.properties?.kineticGalleryPosition) ? child.properties.kineticGalleryPosition : index }
		}));
		const before = new Map(children.map((child, index) => [child.id, index]));
		const records = new Map<string, MediaRecord>();
		if (root.type === 'media' && root.primaryMediaId) {
			const previous = await this.checkedImage(db, uid, root.primaryMediaId);
			records.set(previous.id, previous);
			children.push({
				...newSlot({ id: `${childId.slice(0, maxPreviousIdPrefix)}.previous`, name: 'image', type: 'media', level: 1, sorting: 0 }),
				primaryMediaId: previous.id,
				mediaIds: [previous.id],
				properties: { kineticGalleryPosition: 0 }
			});
		}
		if (children.length >= kineticGalleryMaxImages)
			throw new ActionValidationError(`Kinetic Galleries support up to ${kineticGalleryMaxImages} images`);
		if (children.some((child) => child.id === childId)) throw new ActionValidationError('Gallery child id already exists');
		const media = await this.checkedImage(db, uid, mediaId);
		records.set(media.id, media);
		const index = this.payload.index;
		const position = Math.max(0, Number.isInteger(index) ? (index as number) : children.length);
		children.push({
			...newSlot({ id: childId, name: 'image', type: 'media', level: 1, sorting: position }),
			primaryMediaId: mediaId,
			mediaIds: [mediaId],
			properties: { kineticGalleryPosition: position }
		});
		// A stable sort: a new image given the position of an existing one goes after it.
		children.sort((a, b) => Number(a.properties.kineticGalleryPosition) - Number(b.properties.kineticGalleryPosition));
		Object.assign(root, { type: 'gallery', slots: children, mediaIds: [] });
		root.primaryMediaId = galleryPrimaryOf(root);
		children.forEach((child, sorting) => {
			const moved = before.get(child.id) !== sorting;
			child.sorting = sorting;
			const record = child.primaryMediaId ? (records.get(child.primaryMediaId) ?? null) : null;
			if ((moved || !before.has(child.id)) && child.primaryMediaId)
				attaches.push({ media: record ?? ({ id: child.primaryMediaId, expiresAt: null } as MediaRecord), child });
		});
	}
}

export const galleryActionClasses = {
	'slot.gallery-create': GalleryCreateAction,
	'slot.gallery-add': GalleryAddAction,
	'slot.gallery-set-settings': GallerySetSettingsAction,
	'slot.gallery-move': GalleryMoveAction,
	'slot.gallery-reorder': GalleryReorderAction,
	'slot.gallery-remove': GalleryRemoveAction,
	'kinetic-gallery.add-media': KineticGalleryAction,
	'kinetic-gallery.set-headline': KineticGalleryAction
};
