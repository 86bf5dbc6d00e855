/**
 * The block group: adding blocks and slots, presets and compositions, block
 * fields and properties, removing and moving blocks. Each class reads the
 * stack, checks its payload (refusals are `ActionValidationError`s with the
 * texts editors show) and writes one list of content mutations. Runs on the
 * page's single thread, or in Node.
 */
import { ActionValidationError, deepClone } from '../action';
import type { ActionDb } from '../action-db';
import { newSlot } from '../blocks';
import { linkOf } from '../../links/links';
import { prototypeKeys } from '../clipboard-guard';
import { textLimits } from '../content-limits';
import type {
	Block,
	BlockType,
	Composition,
	ContentScope,
	Properties,
	Slot,
	Stack,
	StackContentMutation
} from '../content-types';
import { blockTypes } from '../content-types';
import { distributeCompositionSlots, fitCompositionToSlots } from '../grid';
import { contentMediaOrder } from '../media-references';
import { createBlockFromPreset, findPreset, storyBlockPresets } from '../presets';
import { headlineText } from '../rich-text';
import { ClientError, ContentAction, textOf } from './content-action';

const compositionKey = (type: unknown): 'composition' | 'compositionM' => (type === 'm' ? 'compositionM' : 'composition');

function isBlockType(value: unknown): value is BlockType {
	return typeof value === 'string' && (blockTypes as readonly string[]).includes(value);
}

/** Primaries of the slots, their children included. */
export function primariesOf(slots: readonly Slot[]): string[] {
	const ids: string[] = [];
	const walk = (list: readonly Slot[]) => {
		for (const slot of list) {
			if (slot.primaryMediaId && !ids.includes(slot.primaryMediaId)) ids.push(slot.primaryMediaId);
			walk(slot.slots ?? []);
		}
	};
	walk(slots);
	return ids;
}

function withDetached(stack: Stack, mediaIds: readonly string[]): string[] {
	const detached = [...(stack.contentDraft.detachedMediaIds ?? [])];
	for (const id of mediaIds) if (!detached.includes(id)) detached.push(id);
	return detached;
}

/** Relative luminance below 0.179 means a dark colour. "" is not dark. */
export function darkContrastOf(color: string): boolean {
	if (color === '') return false;
	if (!/^#[0-9a-fA-F]{6}$/.test(color)) throw new ActionValidationError(`Invalid hex color: ${color}`);
	const channel = (offset: number) => {
		const c = parseInt(color.slice(offset, offset + 2), 16) / 255;
		return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
	};
	const luminance = 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
	return luminance < 0.179;
}

/** Empty, or "#" and six hex digits within 7 characters. */
export function isValidBackground(value: unknown): boolean {
	return value === '' || (typeof value === 'string' && value.length <= 7 && /^#[0-9a-fA-F]{6}$/.test(value));
}

export const invalidButtonLink = 'Button links must start with http://, https:// or mailto:, or be a page path starting with /';

/**
 * A button link: http, https or mailto, or a root-relative path. Anything a
 * browser could run or send elsewhere ("javascript:", "//host", "/\host",
 * hidden whitespace) is refused.
 */
export function isSafeButtonLink(link: string): boolean {
	if (link === '') return true;
	if (/\s/.test(link)) return false;
	// eslint-disable-next-line no-control-regex
	if (/^mailto:/i.test(link)) return /^mailto:[^\\\u0000-\u001f\u007f-\u009f]+$/i.test(link);
	return linkOf(link) !== null;
}

export class AddBlockAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const preset = findPreset(textOf(this.payload.presetName), stack.type);
		if (!preset) throw new ActionValidationError(`Preset not found: ${textOf(this.payload.presetName)}`);
		const type = isBlockType(this.payload.type) ? this.payload.type : preset.type;
		const block = createBlockFromPreset(type, preset, {
			blockId: this.payloadId('blockId'),
			slotIds: this.payloadIds('slotIds', preset.slotCount)
		});
		const index = typeof this.payload.index === 'number' ? this.payload.index : undefined;
		await this.writeContent(db, [{ op: 'insertBlock', block, index }]);
		return this.operations;
	}
}

function withFittedCompositions(block: Block): Block {
	block.composition = fitCompositionToSlots(block, block.composition);
	block.compositionM = fitCompositionToSlots(block, block.compositionM);
	return block;
}

export class AddSlotAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const block = deepClone(this.findBlock(stack, textOf(this.payload.blockId)));
		block.slots.push(newSlot({ id: this.payloadId('slotId'), sorting: block.slots.length }));
		await this.writeContent(db, [{ op: 'replaceBlock', blockId: block.id, block: withFittedCompositions(block) }]);
		return this.operations;
	}
}

export class AddSlotAtAnchorAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const blocks = stack.contentDraft.blocks ?? [];
		const referenceIndex = blocks.findIndex((block) => block.id === this.payload.referenceBlockId);
		if (referenceIndex < 0) throw new ActionValidationError('Reference block not found in stack');
		const reference = blocks[referenceIndex];
		const anchor = this.payload.anchor;
		if (anchor === 'inside-before' || anchor === 'inside-after') {
			const block = deepClone(reference);
			const slot = newSlot({ id: this.payloadId('slotId') });
			if (anchor === 'inside-before') block.slots.unshift(slot);
			else block.slots.push(slot);
			block.slots.forEach((each, sorting) => (each.sorting = sorting));
			await this.writeContent(db, [{ op: 'replaceBlock', blockId: block.id, block: withFittedCompositions(block) }]);
			return this.operations;
		}
		if (anchor !== 'before' && anchor !== 'after') throw new ActionValidationError(`Invalid anchor: ${String(anchor)}`);
		const type = isBlockType(this.payload.blockType) ? this.payload.blockType : reference.type;
		const presetName = textOf(this.payload.presetName) || reference.presetName || 'wide';
		const preset =
			storyBlockPresets.find((candidate) => candidate.name === presetName && candidate.type === type) ??
			storyBlockPresets.find((candidate) => candidate.name === presetName) ??
			storyBlockPresets.find((candidate) => candidate.name === 'wide')!;
		const block = createBlockFromPreset(type, { ...preset, slotCount: 1, initialSlots: undefined }, {
			blockId: this.payloadId('blockId'),
			slotIds: [this.payloadId('slotId')]
		});
		block.presetName = presetName;
		withFittedCompositions(block);
		const index = anchor === 'before' ? referenceIndex : referenceIndex + 1;
		await this.writeContent(db, [{ op: 'insertBlock', block, index }]);
		return this.operations;
	}
}

export class SetTextPropertyAction extends ContentAction {
	override async validate() {
		const text = this.payload.text;
		if (typeof text !== 'string') return false;
		if (this.payload.property === 'headline' || this.payload.property === 'subheadline')
			return text.length <= textLimits.headlineMarkupChars && headlineText(text).length <= textLimits.blockTextVisibleChars;
		return text.length <= textLimits.blockTextVisibleChars;
	}

	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const block = this.findBlock(stack, textOf(this.payload.blockId));
		const property = textOf(this.payload.property);
		if (!property || prototypeKeys.has(property)) throw new ActionValidationError('Invalid block property');
		await this.writeContent(db, [
			{ op: 'setBlockProperties', blockId: block.id, properties: { [property]: textOf(this.payload.text) } }
		]);
		return this.operations;
	}
}

export const emptySlotsFirst = 'Please empty slots before setting composition';

function isEmptySlot(slot: Slot): boolean {
	return slot.type === 'empty' && !slot.primaryMediaId && (slot.mediaIds ?? []).length === 0 && (slot.slots ?? []).length === 0;
}

export class SetPresetAction extends ContentAction {
	override async validate(db: ActionDb) {
		const stack = await this.readStack(db);
		const block = this.findBlock(stack, textOf(this.payload.blockId));
		const preset = findPreset(textOf(this.payload.presetName), stack.type);
		if (!preset) throw new ActionValidationError(`Preset not found: ${textOf(this.payload.presetName)}`);
		const surplus = block.slots.length - preset.slotCount;
		if (surplus > block.slots.filter(isEmptySlot).length) throw new ClientError(emptySlotsFirst);
		return true;
	}

	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const original = this.findBlock(stack, textOf(this.payload.blockId));
		const preset = findPreset(textOf(this.payload.presetName), stack.type);
		if (!preset) throw new ActionValidationError(`Preset not found: ${textOf(this.payload.presetName)}`);
		const block = deepClone(original);
		let surplus = block.slots.length - preset.slotCount;
		if (surplus > 0) {
			block.slots = block.slots.filter((slot) => {
				if (surplus > 0 && isEmptySlot(slot)) {
					surplus--;
					return false;
				}
				return true;
			});
			if (surplus > 0) throw new ClientError(emptySlotsFirst);
		} else if (surplus < 0) {
			const ids = this.payloadIds('newSlotIds', -surplus);
			for (const id of ids) block.slots.push(newSlot({ id }));
		}
		block.slots.forEach((slot, sorting) => (slot.sorting = sorting));
		block.composition = deepClone(preset.composition);
		block.compositionM = deepClone(preset.compositionM ?? preset.composition);
		block.presetName = preset.name;
		block.type = preset.type;
		await this.writeContent(db, [{ op: 'replaceBlock', blockId: block.id, block }]);
		return this.operations;
	}
}

export class SetCompositionAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const block = this.findBlock(stack, textOf(this.payload.blockId));
		const composition = this.payload.composition as Composition;
		await this.writeContent(db, [
			{ op: 'setBlockComposition', blockId: block.id, compositionType: this.payload.compositionType === 'm' ? 'm' : 'l', composition }
		]);
		return this.operations;
	}
}

export class SetStackCompositionAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		if (!stack.spaceBlock) throw new ActionValidationError('Stack has no space block');
		await this.writeContent(db, [
			{
				op: 'setBlockComposition',
				blockId: stack.spaceBlock.id,
				compositionType: this.payload.compositionType === 'm' ? 'm' : 'l',
				composition: this.payload.composition as Composition,
				scope: 'spaceBlock'
			}
		]);
		return this.operations;
	}
}

/** Base of the classes that change one field of a block's chosen composition. */
abstract class CompositionFieldAction extends ContentAction {
	protected abstract compositionType(): 'l' | 'm';
	protected abstract change(composition: Composition): void;

	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const block = this.findBlock(stack, textOf(this.payload.blockId));
		const type = this.compositionType();
		const composition = deepClone(block[compositionKey(type)]);
		this.change(composition);
		await this.writeContent(db, [{ op: 'setBlockComposition', blockId: block.id, compositionType: type, composition }]);
		return this.operations;
	}
}

export class SetPaddingAction extends CompositionFieldAction {
	protected compositionType() {
		return this.payload.isMobile ? ('m' as const) : ('l' as const);
	}
	protected change(composition: Composition) {
		composition.padding = deepClone(this.payload.padding) as Composition['padding'];
	}
}

export class SetOffsetAction extends CompositionFieldAction {
	override async validate() {
		if (![-1, 0, 1].includes(this.payload.offset as number)) throw new ActionValidationError('Offset must be -1, 0, or 1');
		return true;
	}
	protected compositionType() {
		return this.payload.compositionType === 'm' ? ('m' as const) : ('l' as const);
	}
	protected change(composition: Composition) {
		composition.offset = this.payload.offset as -1 | 0 | 1;
	}
}

export class SetAlignmentAction extends CompositionFieldAction {
	override async validate() {
		return ['top', 'center', 'bottom'].includes(this.payload.alignment as string);
	}
	protected compositionType() {
		return this.payload.compositionType === 'm' ? ('m' as const) : ('l' as const);
	}
	protected change(composition: Composition) {
		composition.alignment = this.payload.alignment as Composition['alignment'];
	}
}

/** Fields a block-level write may not touch: they would corrupt the block or bypass slot checks. */
export const protectedBlockFields: ReadonlySet<string> = new Set(['id', 'slots', 'properties', ...prototypeKeys]);

export class SetBlockPropertyAction extends ContentAction {
	override async validate() {
		const property = textOf(this.payload.property);
		if (!property) throw new ActionValidationError('Block property is required');
		if (protectedBlockFields.has(property)) throw new ActionValidationError(`Block field ${property} cannot be set`);
		return true;
	}

	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const block = this.findBlock(stack, textOf(this.payload.blockId));
		const property = textOf(this.payload.property);
		await this.writeContent(db, [
			{ op: 'setBlockFields', blockId: block.id, fields: { [property]: deepClone(this.payload.value) } }
		]);
		return this.operations;
	}
}

export class SetBlockBackgroundAction extends ContentAction {
	override async validate() {
		return isValidBackground(this.payload.backgroundColor);
	}

	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const block = this.findBlock(stack, textOf(this.payload.blockId));
		const color = textOf(this.payload.backgroundColor);
		await this.writeContent(db, [
			{ op: 'setBlockFields', blockId: block.id, fields: { backgroundColor: color, darkContrast: darkContrastOf(color) } }
		]);
		return this.operations;
	}
}

export class SetCtaAction extends ContentAction {
	override async validate() {
		const { buttonText, buttonLink } = this.payload;
		if (buttonText !== undefined && typeof buttonText !== 'string') throw new ActionValidationError('Button text must be text');
		if (buttonLink !== undefined && (typeof buttonLink !== 'string' || !isSafeButtonLink(buttonLink.trim())))
			throw new ActionValidationError(invalidButtonLink);
		return true;
	}

	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const block = this.findBlock(stack, textOf(this.payload.blockId));
		const properties: Properties = {};
		if (typeof this.payload.buttonText === 'string') properties.buttonText = this.payload.buttonText;
		if (typeof this.payload.buttonLink === 'string') properties.buttonLink = this.payload.buttonLink.trim();
		if (Object.keys(properties).length === 0) return this.operations;
		await this.writeContent(db, [{ op: 'setBlockProperties', blockId: block.id, properties }]);
		return this.operations;
	}
}

export class SetStoryIndexAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const block = this.findBlock(stack, textOf(this.payload.blockId));
		await this.writeContent(db, [
			{
				op: 'setBlockProperties',
				blockId: block.id,
				properties: { spaceId: textOf(this.payload.spaceId), featuredOnly: this.payload.featuredOnly === true ? '1' : '' }
			}
		]);
		return this.operations;
	}
}

export class RemoveBlockAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const block = this.findBlock(stack, textOf(this.payload.blockId));
		const remaining = stack.contentDraft.blocks.filter((each) => each.id !== block.id);
		const removed = deepClone(block);
		await this.writeContent(db, [
			{ op: 'removeBlock', blockId: block.id },
			{ op: 'setContentMediaIds', mediaIds: contentMediaOrder({ blocks: remaining }) },
			{ op: 'setContentDetachedMediaIds', detachedMediaIds: withDetached(stack, primariesOf(block.slots)) }
		]);
		await this.releaseAssets(db, removed);
		return this.operations;
	}
}

export class RemoveSlotAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const blockId = textOf(this.payload.blockId);
		const slotId = textOf(this.payload.slotId);
		const inDraft = (stack.contentDraft.blocks ?? []).find((block) => block.id === blockId);
		const scope: ContentScope = inDraft ? 'contentDraft' : 'spaceBlock';
		const block = inDraft ?? (stack.spaceBlock?.id === blockId ? stack.spaceBlock : null);
		if (!block) throw new ActionValidationError(`Block with ID ${blockId} not found in stack ${this.stackId}`);
		const slot = (block.slots ?? []).find((each) => each.id === slotId);
		if (!slot) throw new ActionValidationError(`Slot with ID ${slotId} not found in stack ${this.stackId}`);
		const mutations: StackContentMutation[] = [];
		if (scope === 'contentDraft' && slot.primaryMediaId) {
			// The primary leaves the draft's media list although a gallery child or
			// another slot may still show it; editors rely on this, so it stays.
			const primary = slot.primaryMediaId;
			mutations.push(
				{ op: 'setContentMediaIds', mediaIds: stack.contentDraft.mediaIds.filter((id) => id !== primary) },
				{ op: 'setContentDetachedMediaIds', detachedMediaIds: withDetached(stack, [primary]) }
			);
		}
		mutations.push({ op: 'removeSlot', slotId, scope });
		const remaining = (block.slots ?? []).filter((each) => each.id !== slotId);
		if (scope === 'contentDraft') {
			if (remaining.length === 1) {
				for (const type of ['l', 'm'] as const) {
					const composition = { ...deepClone(block[compositionKey(type)] as Composition), offset: 0 as const, alignment: 'center' as const };
					mutations.push({ op: 'setBlockComposition', blockId, compositionType: type, composition });
				}
			}
		} else {
			for (const type of ['l', 'm'] as const) {
				const current = (block[compositionKey(type)] as Composition | undefined) ?? { gridColumnStart: 1, gridColumnEnd: 13, slots: [] };
				const composition = remaining.length ? distributeCompositionSlots({ gridColumnStart: 1, gridColumnEnd: 13, ...current }, remaining.length) : { ...current, slots: [] };
				mutations.push({ op: 'setBlockComposition', blockId, compositionType: type, composition, scope: 'spaceBlock' });
			}
		}
		const removed = deepClone(slot);
		await this.writeContent(db, mutations);
		if (scope === 'contentDraft') await this.releaseAssets(db, removed);
		return this.operations;
	}
}

export class MoveBlockAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const blocks = stack.contentDraft.blocks ?? [];
		const index = blocks.findIndex((block) => block.id === this.payload.blockId);
		const direction = this.payload.direction;
		if (blocks.length < 2 || index < 0 || (direction !== -1 && direction !== 1)) return this.operations;
		const target = index + direction;
		if (target < 0 || target >= blocks.length) return this.operations;
		const order = blocks.map((block) => block.id);
		[order[index], order[target]] = [order[target], order[index]];
		const reordered = order.map((id) => blocks.find((block) => block.id === id)!);
		await this.writeContent(db, [
			{ op: 'reorderBlocks', blockIds: order },
			{ op: 'setContentMediaIds', mediaIds: contentMediaOrder({ blocks: reordered }) }
		]);
		return this.operations;
	}
}

export class RearrangeBlocksAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const blocks = stack.contentDraft.blocks ?? [];
		if (blocks.length < 2) return this.operations;
		const ids = Array.isArray(this.payload.blockIds) ? (this.payload.blockIds as unknown[]) : [];
		const known = new Set(blocks.map((block) => block.id));
		if (ids.some((id) => typeof id !== 'string' || !known.has(id))) {
			console.warn(`RearrangeBlocksAction: unknown block ids for stack ${this.stackId}, skipping`);
			return this.operations;
		}
		if (ids.length !== blocks.length || new Set(ids).size !== blocks.length) {
			console.warn(
				`RearrangeBlocksAction: payload has ${ids.length} ids but stack ${this.stackId} has ${blocks.length} blocks, skipping`
			);
			return this.operations;
		}
		const reordered = (ids as string[]).map((id) => blocks.find((block) => block.id === id)!);
		await this.writeContent(db, [
			{ op: 'reorderBlocks', blockIds: ids as string[] },
			{ op: 'setContentMediaIds', mediaIds: contentMediaOrder({ blocks: reordered }) }
		]);
		return this.operations;
	}
}

export class UpdateFactsAction extends ContentAction {
	override async handle(db: ActionDb) {
		await this.readStack(db);
		const facts = Array.isArray(this.payload.facts) ? this.payload.facts.filter((fact) => typeof fact === 'string') : [];
		await this.writeContent(db, [{ op: 'setContentDraftFields', fields: { facts } }]);
		return this.operations;
	}
}

export const blockActionClasses = {
	'block.add': AddBlockAction,
	'block.add-slot': AddSlotAction,
	'block.add-slot-at-anchor': AddSlotAtAnchorAction,
	'block.set-text-property': SetTextPropertyAction,
	'block.set-preset': SetPresetAction,
	'block.set-composition': SetCompositionAction,
	'block.set-stack-composition': SetStackCompositionAction,
	'block.set-padding': SetPaddingAction,
	'block.set-offset': SetOffsetAction,
	'block.set-alignment': SetAlignmentAction,
	'block.set-property': SetBlockPropertyAction,
	'block.set-background': SetBlockBackgroundAction,
	'block.set-cta': SetCtaAction,
	'block.set-story-index': SetStoryIndexAction,
	'block.remove': RemoveBlockAction,
	'block.remove-slot': RemoveSlotAction,
	'block.move': MoveBlockAction,
	'block.rearrange': RearrangeBlocksAction
};

