/**
 * The slot group (its gallery actions live in gallery-actions.ts): pasting a
 * page slot, converting a slot to an article, headline or embed, products,
 * emptying, captions, properties, EXIF, video and audio settings, text and
 * articles. Runs on the page's single thread, or in Node.
 */
import { ActionValidationError, deepClone } from '../action';
import type { ActionDb } from '../action-db';
import { invalidClipboardSlot, parseClipboardSlot, hasPrototypeKey } from '../clipboard-guard';
import type { Properties, Slot, SlotScope, Stack, StackContentMutation } from '../content-types';
import { parseEmbedUrl, type EmbedLookup, embedPropertiesFor } from '../embeds';
import { collectAssetReferences, collectSlotMediaIds, contentMediaOrder } from '../media-references';
import { contentIdSchema } from '../slot-schema';
import { stripTags } from '../rich-text';
import { findSlotIn, ContentAction, isRecord, textOf, type ProductRecord } from './content-action';

function slotNotFound(slotId: string, stackId: string): ActionValidationError {
	return new ActionValidationError(`Slot with ID ${slotId} not found in stack ${stackId}`);
}

export class ConvertToArticleAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const { slot } = this.findSlot(stack, textOf(this.payload.slotId));
		const mediaId = textOf(this.payload.mediaId);
		if (!mediaId) throw new ActionValidationError('Media id is required');
		await this.attachMedia(db, { objectId: slot.id, objectType: 'slot', mediaId, sorting: 0, level: slot.level ?? 0 });
		await this.writeContent(db, [
			{
				op: 'setSlotFields',
				slotId: slot.id,
				fields: {
					type: 'article',
					caption: 'Untitled',
					text: '',
					properties: { headline: 'Untitled', leadIn: '', wordCount: '0', characterCount: '0', readingTime: '0' },
					primaryMediaId: mediaId,
					mediaIds: [mediaId]
				}
			}
		]);
		return this.operations;
	}
}

const maxHeadlineFromText = 30;

export class ConvertToHeadlineAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const { slot } = this.findSlot(stack, textOf(this.payload.slotId));
		const visible = stripTags(slot.text ?? '').trim();
		const text = visible && visible.length <= maxHeadlineFromText ? visible : 'Headline';
		await this.writeContent(db, [{ op: 'setSlotFields', slotId: slot.id, fields: { type: 'headline', text } }]);
		return this.operations;
	}
}

export class ConvertToEmbedAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const item = parseEmbedUrl(this.payload.url);
		if (!item) throw new ActionValidationError('The link is not a YouTube, Vimeo, Instagram or X page');
		const { slot } = this.findSlot(stack, textOf(this.payload.slotId));
		if (slot.type !== 'empty' && slot.type !== 'text') throw new ActionValidationError(`Slot ${slot.id} is not empty or text`);
		const lookup = isRecord(this.payload.lookup) ? (this.payload.lookup as EmbedLookup) : null;
		await this.writeContent(db, [
			{ op: 'setSlotFields', slotId: slot.id, fields: { type: 'embed', text: '', properties: embedPropertiesFor(item, lookup) } }
		]);
		return this.operations;
	}
}

export class SetProductAction extends ContentAction {
	override async handle(db: ActionDb) {
		const slotId = textOf(this.payload.slotId);
		if (!slotId) throw new ActionValidationError('Slot id is not set');
		const stack = await this.readStack(db);
		const { slot } = this.findSlot(stack, slotId);
		const products = db.repository('product') as { doc?(id: string): Promise<ProductRecord | null> } | undefined;
		const productId = textOf(this.payload.productId);
		const product = productId ? await products?.doc?.(productId) : null;
		if (!product) throw new ActionValidationError(`Product not found: ${productId}`);
		await this.writeContent(db, [
			{ op: 'setSlotFields', slotId: slot.id, fields: { type: 'product', productId, productUrl: product.url ?? null } }
		]);
		return this.operations;
	}
}

/** Every (slot id, media id) use inside a slot, its children included. */
function mediaUses(slot: Slot): { objectId: string; mediaId: string }[] {
	const uses: { objectId: string; mediaId: string }[] = [];
	const walk = (each: Slot) => {
		for (const mediaId of collectSlotMediaIds({ ...each, slots: [] }, new Set())) uses.push({ objectId: each.id, mediaId });
		for (const child of each.slots ?? []) walk(child);
	};
	walk(slot);
	return uses;
}

export class EmptySlotAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const slotId = textOf(this.payload.slotId);
		const found =
			findSlotIn(stack.contentDraft.blocks ?? [], slotId, 'contentDraft') ??
			(stack.spaceBlock ? findSlotIn([stack.spaceBlock], slotId, 'spaceBlock') : null);
		if (!found) throw slotNotFound(slotId, this.stackId);
		const { slot, scope } = found;
		const removed = deepClone(slot);
		const mutations: StackContentMutation[] = [];
		if (scope === 'contentDraft' && found.depth === 0) {
			// Every media of the slot leaves the draft's order, even one that another
			// slot still shows: editors re-add it when they place it again.
			const ids = collectSlotMediaIds(slot, new Set());
			const detached = [...(stack.contentDraft.detachedMediaIds ?? [])];
			for (const id of ids) if (!detached.includes(id)) detached.push(id);
			mutations.push(
				{ op: 'setContentMediaIds', mediaIds: stack.contentDraft.mediaIds.filter((id) => !ids.has(id)) },
				{ op: 'setContentDetachedMediaIds', detachedMediaIds: detached }
			);
		}
		mutations.push({
			op: 'setSlotFields',
			slotId,
			scope,
			fields: { type: 'empty', primaryMediaId: null, mediaIds: [], slots: [], properties: {}, caption: '', text: '' }
		});
		await this.writeContent(db, mutations);
		if (scope === 'contentDraft') {
			for (const use of mediaUses(removed)) await this.releaseMedia(db, use.objectId, use.mediaId);
			await this.releaseAssets(db, removed);
		}
		return this.operations;
	}
}

export class SetCaptionAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const { slot } = this.findSlot(stack, textOf(this.payload.slotId));
		await this.writeContent(db, [{ op: 'setSlotFields', slotId: slot.id, fields: { caption: textOf(this.payload.text) } }]);
		return this.operations;
	}
}

/** Base of the classes that set slot properties found by `slotId` at any depth. */
abstract class SlotPropertiesAction extends ContentAction {
	protected abstract properties(slot: Slot): Properties | null;

	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const { slot } = this.findSlot(stack, textOf(this.payload.slotId));
		const properties = this.properties(slot);
		if (properties && Object.keys(properties).length > 0)
			await this.writeContent(db, [{ op: 'setSlotProperties', slotId: slot.id, properties }]);
		return this.operations;
	}
}

export class SetMobileCropAction extends SlotPropertiesAction {
	protected properties() {
		return { mobileCrop: deepClone(this.payload.mobileCrop) as Properties[string] };
	}
}

export class SetSlotPropertyAction extends SlotPropertiesAction {
	protected properties() {
		const property = textOf(this.payload.property);
		if (!property) throw new ActionValidationError('Slot property is required');
		return { [property]: deepClone(this.payload.value) as Properties[string] };
	}
}

export class SetVideoPropertiesAction extends SlotPropertiesAction {
	protected properties(slot: Slot) {
		if (slot.type !== 'media') throw new ActionValidationError(`Slot ${slot.id} is not a media slot`);
		const sound = this.payload.sound;
		if (sound === undefined) return null;
		if (sound !== 'yes' && sound !== 'no')
			throw new ActionValidationError(`Invalid sound value: ${String(sound)}. Must be 'yes' or 'no'`);
		return { sound };
	}
}

export class SetAudioPropertiesAction extends SlotPropertiesAction {
	protected properties() {
		const properties: Properties = {};
		const volume = Number(this.payload.volume);
		if (this.payload.volume !== undefined && this.payload.volume !== null && this.payload.volume !== '' && Number.isFinite(volume))
			properties.volume = String(volume);
		for (const key of ['autoplay', 'loop', 'ambient'] as const)
			if (typeof this.payload[key] === 'boolean') properties[key] = this.payload[key] ? '1' : '0';
		return properties;
	}
}

const exifFlags = ['showExifCamera', 'showExifFocal', 'showExifExposure', 'showExifGPS'] as const;

export class SetExifSettingsAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const settings = isRecord(this.payload.settings) ? this.payload.settings : {};
		const properties: Properties = {};
		for (const flag of exifFlags) properties[flag] = settings[flag] ? '1' : '0';
		const targets: string[] = [];
		if (this.payload.applyToAll) {
			for (const block of stack.contentDraft.blocks ?? [])
				for (const slot of block.slots ?? [])
					for (const candidate of [slot, ...(slot.type === 'gallery' ? slot.slots ?? [] : [])])
						if (candidate.type === 'media' && candidate.primaryMediaId) targets.push(candidate.id);
		} else {
			targets.push(this.findSlot(stack, textOf(this.payload.slotId)).slot.id);
		}
		await this.writeContent(
			db,
			targets.map((slotId) => ({ op: 'setSlotProperties', slotId, properties, scope: 'any' as SlotScope }))
		);
		return this.operations;
	}
}

export class SetTextAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const { slot } = this.findSlot(stack, textOf(this.payload.slotId));
		if (!['empty', 'text', 'gallery', 'headline'].includes(slot.type))
			throw new ActionValidationError(`Slot ${slot.id} is not empty or text or gallery or headline`);
		const type = slot.type === 'empty' ? 'text' : slot.type;
		await this.writeContent(db, [{ op: 'setSlotFields', slotId: slot.id, fields: { type, text: textOf(this.payload.text) } }]);
		return this.operations;
	}
}

/** Minutes to read, from the editor's counts: the larger of words / 200 and characters / 900, at least 2. */
export function readingTimeFromCounts(words: number, characters: number): string {
	const minutes = Math.round(Math.max((Number.isFinite(words) ? words : 0) / 200, (Number.isFinite(characters) ? characters : 0) / 900));
	return String(Math.max(2, minutes));
}

export class UpdateArticleAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const { slot } = this.findSlot(stack, textOf(this.payload.slotId));
		if (slot.type !== 'article') throw new ActionValidationError(`Slot ${slot.id} is not an article`);
		const headline = textOf(this.payload.headline);
		const leadIn = textOf(this.payload.leadIn);
		const text = textOf(this.payload.text);
		const wordCount = String(this.payload.wordCount ?? '0');
		const characterCount = String(this.payload.characterCount ?? '0');
		const minutes = readingTimeFromCounts(Number(this.payload.wordCount), Number(this.payload.characterCount));
		if (slot.primaryMediaId) {
			const media = await this.mediaDoc(db, slot.primaryMediaId);
			const repository = this.media(db);
			if (repository) {
				const content = {
					headline,
					leadIn,
					text,
					wordCount: this.payload.wordCount ?? 0,
					characterCount: this.payload.characterCount ?? 0,
					json: deepClone(this.payload.json ?? null),
					readingTime: minutes
				};
				this.pushOperation(await repository.update(slot.primaryMediaId, { content }), { content: deepClone(media?.content ?? null) });
			}
		}
		const properties: Properties = { ...slot.properties, headline, leadIn, wordCount, characterCount, readingTime: minutes };
		delete properties.json;
		await this.writeContent(db, [
			{ op: 'setSlotFields', slotId: slot.id, fields: { properties, text, caption: stripTags(headline).trim() } }
		]);
		return this.operations;
	}
}

const pastableTypes = new Set(['text', 'headline', 'list', 'media', 'embed']);
const textBlockTypes = new Set(['grid', 'page-text-section']);

export class PastePageSlotAction extends ContentAction {
	override async validate(db: ActionDb) {
		if (textOf(this.payload.stackId) !== this.objectId) throw new ActionValidationError('Pasted slot must target the authorized page');
		const stack = await this.readStack(db);
		if (stack.type !== 'page') throw new ActionValidationError('Slots can only be pasted into pages');
		return true;
	}

	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const targetId = textOf(this.payload.slotId);
		const found = findSlotIn(stack.contentDraft.blocks ?? [], targetId, 'contentDraft');
		const target = found?.slot;
		if (
			!found ||
			found.depth !== 0 ||
			!target ||
			target.type !== 'empty' ||
			(target.text ?? '') !== '' ||
			(target.slots ?? []).length > 0 ||
			target.primaryMediaId ||
			(target.mediaIds ?? []).length > 0
		)
			throw new ActionValidationError('Select an empty slot to paste into');
		if (hasPrototypeKey(this.payload.slot)) throw new ActionValidationError(invalidClipboardSlot);
		const parsed = parseClipboardSlot(this.payload.slot);
		if (!parsed.ok) throw new ActionValidationError(invalidClipboardSlot);
		const pasted = parsed.slot;
		if (!pastableTypes.has(pasted.type)) throw new ActionValidationError('This slot type cannot be pasted into a page');
		if (pasted.type !== 'media' && !textBlockTypes.has(found.block.type as string))
			throw new ActionValidationError('This block requires a media slot');
		const childIds = this.pastedChildIds(stack, pasted.slots.length);
		const slot: Slot = {
			...(deepClone(pasted) as unknown as Slot),
			id: target.id,
			name: target.name,
			sorting: target.sorting,
			level: 0,
			properties: deepClone(pasted.properties ?? {}),
			slots: pasted.slots.map((child, index) => ({
				...(deepClone(child) as unknown as Slot),
				id: childIds[index],
				level: 1,
				properties: deepClone(child.properties ?? {})
			}))
		};
		const mediaIds = [...collectSlotMediaIds(slot, new Set())];
		const records = [];
		for (const mediaId of mediaIds) {
			const media = await this.mediaDoc(db, mediaId);
			if (!media) throw new ActionValidationError('Pasted media is no longer available');
			if (media.uid !== stack.uid) throw new ActionValidationError('Pasted media must belong to this account');
			records.push(media);
		}
		const assets = collectAssetReferences(slot);
		for (const asset of assets) {
			const owned = await this.assets(db)?.isOwnedLogo(asset.assetId, stack.uid);
			if (!owned) throw new ActionValidationError('Pasted logo must belong to this account');
		}
		const draft = deepClone(stack.contentDraft);
		const place = findSlotIn(draft.blocks, target.id, 'contentDraft')!;
		place.container[place.index] = slot;
		draft.mediaIds = contentMediaOrder(draft);
		await this.writeContent(db, [{ op: 'replaceContentDraft', contentDraft: draft }]);
		for (const media of records) await this.restoreMedia(db, media);
		for (const each of [slot, ...slot.slots])
			for (const mediaId of collectSlotMediaIds({ ...each, slots: [] }, new Set()))
				await this.attachMedia(db, { objectId: each.id, objectType: 'slot', mediaId, unused: false, level: each.level, sorting: each.sorting });
		for (const asset of assets) await this.attachAsset(db, asset);
		return this.operations;
	}

	private pastedChildIds(stack: Stack, count: number): string[] {
		const given = this.payload.childIds;
		if (given === undefined) return this.payloadIds('childIds', count);
		const used = new Set<string>();
		for (const block of stack.contentDraft.blocks ?? []) {
			used.add(block.id);
			const walk = (slots: Slot[]) => slots.forEach((slot) => (used.add(slot.id), walk(slot.slots ?? [])));
			walk(block.slots ?? []);
		}
		const ids = Array.isArray(given) ? given : [];
		const valid =
			ids.length === count &&
			new Set(ids).size === count &&
			ids.every((id) => typeof id === 'string' && contentIdSchema.safeParse(id).success && !used.has(id));
		if (!valid) throw new ActionValidationError('Invalid pasted item ids');
		return ids as string[];
	}
}

export const slotActionClasses = {
	'slot.paste-page': PastePageSlotAction,
	'slot.convert-to-article': ConvertToArticleAction,
	'slot.convert-to-headline': ConvertToHeadlineAction,
	'slot.convert-to-embed': ConvertToEmbedAction,
	'slot.set-product': SetProductAction,
	'slot.detach-media': EmptySlotAction,
	'slot.empty': EmptySlotAction,
	'slot.set-caption': SetCaptionAction,
	'slot.set-mobile-crop': SetMobileCropAction,
	'slot.set-property': SetSlotPropertyAction,
	'slot.set-exif-settings': SetExifSettingsAction,
	'slot.set-video-properties': SetVideoPropertiesAction,
	'slot.set-audio-properties': SetAudioPropertiesAction,
	'slot.setText': SetTextAction,
	'slot.update-article': UpdateArticleAction
};
