/**
 * The stack group: the stack's space block, its media lists, block and slot
 * order, board layout properties, stack properties and fields, and the
 * wizard's wholesale update. Also the property helpers that other views use
 * to read what these actions wrote. Runs on the page's single thread, or in
 * Node.
 */
import { ActionValidationError, deepClone } from '../action';
import type { ActionDb } from '../action-db';
import { newSlot } from '../blocks';
import { prototypeKeys } from '../clipboard-guard';
import { textLimits } from '../content-limits';
import { stackVisibilities } from '../content-schemas';
import type { Block, Composition, ContentDraft, Slot, SpaceBlock, StackContentMutation } from '../content-types';
import { distributeCompositionSlots } from '../grid';
import { darkContrastOf, isValidBackground, UpdateFactsAction } from './block-actions';
import { ContentAction, isRecord, textOf } from './content-action';

const canvasLayoutKey = 'canvas-layout-v1';
export const canvasPositionKey = (id: string) => `canvas-${id}-position`;

function normaliseLineBreaks(text: string): string {
	return text.replace(/\r\n?/g, '\n');
}

/** The newsletter intro as stored: line breaks normalised, trimmed; null when too long. */
function cleanNewsletterIntro(value: unknown): string | null {
	if (typeof value !== 'string') return null;
	const text = normaliseLineBreaks(value).trim();
	return text.length <= textLimits.newsletterIntro ? text : null;
}

/** A space's subheadline and intro, each "" when missing or over its limit. */
export function spaceTextOf(properties: Record<string, unknown> | null | undefined): { subheadline: string; intro: string } {
	const read = (key: string, limit: number) => {
		const value = typeof properties?.[key] === 'string' ? (properties[key] as string).trim() : '';
		return value.length <= limit ? value : '';
	};
	return { subheadline: read('subheadline', textLimits.spaceSubheadline), intro: read('intro', textLimits.spaceIntro) };
}

/** The story's newsletter intro, or its translation for the language when one was made from this intro. */
export function newsletterIntroFor(properties: Record<string, unknown> | null | undefined, language?: string): string {
	const intro = cleanNewsletterIntro(properties?.newsletterIntro) ?? '';
	if (!language) return intro;
	const code = language.split(/[-_]/)[0].toLowerCase();
	const translations = properties?.translations;
	const entry = isRecord(translations) && Object.hasOwn(translations, code) ? translations[code] : null;
	if (!isRecord(entry) || entry.newsletterIntroSource !== intro) return intro;
	const translated = typeof entry.newsletterIntro === 'string' ? entry.newsletterIntro.trim() : '';
	return translated ? translated : intro;
}

export function contributionsModeOf(properties: Record<string, unknown> | null | undefined): 'off' | 'moderated' {
	return properties?.contributions === 'moderated' ? 'moderated' : 'off';
}

function evenComposition(composition: Composition | undefined, count: number): Composition {
	const base: Composition = { gridColumnStart: 1, gridColumnEnd: 13, ...(composition ?? { slots: [] }) };
	return distributeCompositionSlots(base, count);
}

export class AddSlotToSpaceBlockAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		if (!stack.spaceBlock) throw new ActionValidationError('Space block not found in stack');
		const spaceBlock = deepClone(stack.spaceBlock);
		spaceBlock.slots = [...(spaceBlock.slots ?? []), newSlot({ id: this.payloadId('slotId'), sorting: spaceBlock.slots?.length ?? 0 })];
		spaceBlock.composition = evenComposition(spaceBlock.composition, spaceBlock.slots.length);
		spaceBlock.compositionM = evenComposition(spaceBlock.compositionM, spaceBlock.slots.length);
		await this.writeContent(db, [{ op: 'replaceSpaceBlock', spaceBlock }]);
		return this.operations;
	}
}

export class CreateSpaceBlockSlotAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		if (!stack.spaceBlock || (stack.spaceBlock.slots ?? []).length > 0) return this.operations;
		const spaceBlock = deepClone(stack.spaceBlock);
		spaceBlock.slots = [newSlot({ id: this.payloadId('slotId'), sorting: 0, level: 0 })];
		const full = (composition: Composition | undefined): Composition => ({
			...(composition ?? {}),
			slots: [{ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 1 }]
		});
		spaceBlock.composition = full(spaceBlock.composition);
		spaceBlock.compositionM = full(spaceBlock.compositionM);
		await this.writeContent(db, [{ op: 'replaceSpaceBlock', spaceBlock }]);
		return this.operations;
	}
}

export class DetachStackMediaAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const mediaIds = stack.contentDraft.mediaIds.filter((id) => id !== this.payload.mediaId);
		await this.writeContent(db, [{ op: 'setContentMediaIds', mediaIds }]);
		return this.operations;
	}
}

export class RemoveStackMediaAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const detachedMediaIds = (stack.contentDraft.detachedMediaIds ?? []).filter((id) => id !== this.payload.mediaId);
		await this.writeContent(db, [{ op: 'setContentDetachedMediaIds', detachedMediaIds }]);
		return this.operations;
	}
}

function stringList(value: unknown): string[] {
	return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

export class ReorderMediaAction extends ContentAction {
	override async handle(db: ActionDb) {
		await this.readStack(db);
		await this.writeContent(db, [{ op: 'setContentMediaIds', mediaIds: stringList(this.payload.mediaIds) }]);
		return this.operations;
	}
}

export class ReorderStackBlocksAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const ids = stringList(this.payload.blockIds);
		const blocks = stack.contentDraft.blocks ?? [];
		if (ids.length !== blocks.length || !blocks.every((block) => ids.includes(block.id))) return this.operations;
		await this.writeContent(db, [{ op: 'reorderBlocks', blockIds: ids }]);
		return this.operations;
	}
}

export class ReorderSlotsAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const ids = stringList(this.payload.slotIds);
		const byId = new Map<string, Slot>();
		for (const block of stack.contentDraft.blocks ?? []) for (const slot of block.slots ?? []) byId.set(slot.id, slot);
		const queue = ids.map((id) => byId.get(id)).filter((slot): slot is Slot => !!slot);
		const listed = new Set(ids);
		const mutations: StackContentMutation[] = [];
		for (const block of stack.contentDraft.blocks ?? []) {
			if (!(block.slots ?? []).some((slot) => listed.has(slot.id))) continue;
			const slots = block.slots.map((slot) => {
				if (!listed.has(slot.id)) return slot;
				const next = queue.shift();
				if (!next) throw new ActionValidationError('Slot Not Found');
				return next;
			});
			mutations.push({ op: 'setBlockFields', blockId: block.id, fields: { slots: deepClone(slots) } });
		}
		if (stack.spaceBlock) {
			const spaceBlock: SpaceBlock = deepClone(stack.spaceBlock);
			const first = (stack.contentDraft.blocks?.[0] as Block | undefined)?.slots?.[0];
			if ((spaceBlock.slots ?? []).length === 0 && first?.type === 'media')
				spaceBlock.slots = [{ ...deepClone(first), id: this.payloadId('spaceSlotId') }];
			mutations.push({ op: 'replaceSpaceBlock', spaceBlock });
		}
		await this.writeContent(db, mutations);
		return this.operations;
	}
}

export class ReorderStoriesAction extends ContentAction {
	override async handle(db: ActionDb) {
		const stackId = textOf(this.payload.stackId) || this.stackId;
		// The order lives with the stories themselves; the repository records nothing to undo.
		await db.stack.reorder?.(stringList(this.payload.storyIds), { uid: this.uid, objectId: stackId, objectType: 'stack' });
		return this.operations;
	}
}

export class SetCanvasLayoutAction extends ContentAction {
	override async handle(db: ActionDb) {
		await this.readStack(db);
		const mutations: StackContentMutation[] = [
			{ op: 'setStackProperties', properties: { [canvasLayoutKey]: deepClone(this.payload.layoutJson) } }
		];
		if (Array.isArray(this.payload.mediaIds)) mutations.push({ op: 'setContentMediaIds', mediaIds: stringList(this.payload.mediaIds) });
		await this.writeContent(db, mutations);
		return this.operations;
	}
}

export class SetCanvasPositionAction extends ContentAction {
	override async handle(db: ActionDb) {
		await this.readStack(db);
		const positions = isRecord(this.payload.positions) ? this.payload.positions : {};
		const properties: Record<string, string> = {};
		for (const [id, position] of Object.entries(positions)) {
			if (prototypeKeys.has(id) || !Array.isArray(position)) continue;
			properties[canvasPositionKey(id)] = `${position[0]}, ${position[1]}`;
		}
		await this.writeContent(db, Object.keys(properties).length ? [{ op: 'setStackProperties', properties }] : []);
		return this.operations;
	}
}

const refusedStackProperties = new Set(['printSettings', 'publishedPrintSettings', 'subheadline', 'intro', ...prototypeKeys]);

export class SetStackPropertyAction extends ContentAction {
	override async validate(db: ActionDb) {
		const property = textOf(this.payload.property);
		if (!property || refusedStackProperties.has(property)) return false;
		if (property === 'newsletterIntro' || property === 'contributions') {
			const stack = await this.readStack(db);
			if (property === 'newsletterIntro') return stack.type === 'story' && cleanNewsletterIntro(this.payload.value) !== null;
			return stack.type === 'space' && (this.payload.value === 'off' || this.payload.value === 'moderated');
		}
		return true;
	}

	override async handle(db: ActionDb) {
		await this.readStack(db);
		const property = textOf(this.payload.property);
		if (property === 'newsletterIntro') {
			const intro = cleanNewsletterIntro(this.payload.value);
			if (intro === null) throw new ActionValidationError('Invalid newsletter intro');
			await this.writeContent(db, [
				intro ? { op: 'setStackProperties', properties: { newsletterIntro: intro } } : { op: 'unsetStackProperties', keys: ['newsletterIntro'] }
			]);
			return this.operations;
		}
		await this.writeContent(db, [{ op: 'setStackProperties', properties: { [property]: deepClone(this.payload.value) } }]);
		return this.operations;
	}
}

const spaceTextLimits: Record<string, number> = { subheadline: textLimits.spaceSubheadline, intro: textLimits.spaceIntro };

export class SetSpaceTextPropertyAction extends ContentAction {
	override async validate(db: ActionDb) {
		const property = textOf(this.payload.property);
		if (!Object.hasOwn(spaceTextLimits, property) || typeof this.payload.text !== 'string') return false;
		if (this.payload.text.trim().length > spaceTextLimits[property]) return false;
		return (await this.readStack(db)).type === 'space';
	}

	override async handle(db: ActionDb) {
		await this.readStack(db);
		const property = textOf(this.payload.property);
		const text = textOf(this.payload.text).trim();
		if (!Object.hasOwn(spaceTextLimits, property) || text.length > spaceTextLimits[property])
			throw new ActionValidationError('Invalid Space text property');
		await this.writeContent(db, [
			text ? { op: 'setStackProperties', properties: { [property]: text } } : { op: 'unsetStackProperties', keys: [property] }
		]);
		return this.operations;
	}
}

const within = (value: unknown, range: { min: number; max: number }) =>
	typeof value === 'string' && value.length >= range.min && value.length <= range.max;

export class SetTitleAction extends ContentAction {
	override async validate() {
		return within(this.payload.text, textLimits.storyTitle);
	}

	override async handle(db: ActionDb) {
		await this.readStack(db);
		await this.writeContent(db, [{ op: 'setContentDraftFields', fields: { title: textOf(this.payload.text) } }]);
		return this.operations;
	}
}

export class SetSeoAction extends ContentAction {
	override async validate() {
		return within(this.payload.seoTitle, textLimits.seoTitle) && within(this.payload.seoDescription, textLimits.seoDescription);
	}

	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		await this.updateStack(db, stack, { seoTitle: this.payload.seoTitle, seoDescription: this.payload.seoDescription });
		return this.operations;
	}
}

export class SetVisibilityAction extends ContentAction {
	override async validate() {
		return (stackVisibilities as readonly unknown[]).includes(this.payload.visibility);
	}

	override async handle(db: ActionDb) {
		const stack = await this.readStack(db);
		const visibility = this.payload.visibility as string;
		const previous = stack.visibility ?? this.payload.previousVisibility;
		const fields: Record<string, unknown> = { visibility };
		if (visibility === 'paid' && previous !== 'paid' && stack.plumepassEnabled == null) fields.plumepassEnabled = true;
		await this.updateStack(db, stack, fields);
		return this.operations;
	}
}

export class SetStackBackgroundAction extends ContentAction {
	override async validate() {
		return isValidBackground(this.payload.background);
	}

	override async handle(db: ActionDb) {
		await this.readStack(db);
		const background = textOf(this.payload.background);
		await this.writeContent(db, [
			{ op: 'setContentDraftFields', fields: { background, darkContrast: darkContrastOf(background) } }
		]);
		return this.operations;
	}
}

export class SetCoverAction extends ContentAction {
	override async handle(db: ActionDb) {
		await this.readStack(db);
		const cover = isRecord(this.payload.cover) ? deepClone(this.payload.cover) : null;
		if (cover && typeof cover.background === 'string') cover.darkContrast = darkContrastOf(cover.background);
		await this.writeContent(db, [{ op: 'setContentDraftFields', fields: { cover } }]);
		return this.operations;
	}
}

export class UpdateFromWizardAction extends ContentAction {
	override async validate() {
		const story = this.payload.story;
		if (!isRecord(story) || story.id !== this.objectId) throw new ActionValidationError('Invalid story target');
		return true;
	}

	override async handle(db: ActionDb) {
		const story = this.payload.story as { id: string; contentDraft: ContentDraft; spaceBlock: SpaceBlock | null };
		this.stackId = story.id;
		await this.readStack(db);
		await this.writeContent(db, [
			{ op: 'replaceContentDraft', contentDraft: deepClone(story.contentDraft) },
			{ op: 'replaceSpaceBlock', spaceBlock: deepClone(story.spaceBlock ?? null) }
		]);
		return this.operations;
	}
}

export const stackActionClasses = {
	'stack.add-slot-to-space-block': AddSlotToSpaceBlockAction,
	'stack.create-space-block-slot': CreateSpaceBlockSlotAction,
	'stack.detach-media': DetachStackMediaAction,
	'stack.remove-media': RemoveStackMediaAction,
	'stack.reorder-media': ReorderMediaAction,
	'stack.reorder-blocks': ReorderStackBlocksAction,
	'stack.reorder-slots': ReorderSlotsAction,
	'stack.reorder-stories': ReorderStoriesAction,
	'stack.set-canvas-layout': SetCanvasLayoutAction,
	'stack.set-canvas-position': SetCanvasPositionAction,
	'stack.set-property': SetStackPropertyAction,
	'stack.set-space-text-property': SetSpaceTextPropertyAction,
	'stack.set-title': SetTitleAction,
	'stack.set-seo': SetSeoAction,
	'stack.set-visibility': SetVisibilityAction,
	'stack.set-background': SetStackBackgroundAction,
	'stack.set-cover': SetCoverAction,
	'stack.update-from-wizard': UpdateFromWizardAction,
	'block.update-facts': UpdateFactsAction
};
