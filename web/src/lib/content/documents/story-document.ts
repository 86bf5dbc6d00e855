/**
 * The story document: a story as a list of photo, text and article items, for
 * an assistant that knows nothing of blocks and slots. The reader turns a draft
 * into the document; the writer applies a document to a draft, keeping what it
 * cannot express as "preserve" items. Pure functions.
 */
import { z } from 'zod';
import { deepClone } from '../action';
import { newSlot } from '../blocks';
import { newContentId } from '../content-id';
import { articleTextLimit, readingTime, textLimits } from '../content-limits';
import type { Block, ContentDraft, PaddingSize, Properties, Slot } from '../content-types';
import { encodeHtmlEntities } from '../entities';
import { createBlockFromPreset, storyBlockPresets } from '../presets';
import { stripTags } from '../rich-text';
import { canonicalJson, documentId, hasEmbeddedMedia, paragraphHtml, plainTextOfRich, refuse, schemaProblem } from './document-text';

export const storyItemLayouts = ['wide-full-width', 'wide', 'wide-left', 'wide-right'] as const;
export const storyItemSpacings = ['s', 'm', 'l'] as const;

const itemCommon = {
	id: documentId
		.optional()
		.describe('Keep the ID of an existing item. Omit for a new item; the server creates its block and slot IDs.'),
	layout: z
		.enum(storyItemLayouts)
		.optional()
		.describe('Optional layout change: full width, centered, left or right. Omit to preserve the existing layout.'),
	spacing: z
		.enum(storyItemSpacings)
		.optional()
		.describe('Optional space above and below: compact, normal or airy. Omit to preserve existing spacing.')
};

const StoryItemSchema = z.discriminatedUnion('type', [
	z.strictObject({ type: z.literal('photo'), ...itemCommon, mediaId: documentId, caption: z.string().max(2000) }),
	z.strictObject({ type: z.literal('text'), ...itemCommon, text: z.string().max(50000) }),
	z.strictObject({
		type: z.literal('article'),
		...itemCommon,
		title: z.string().max(200),
		summary: z.string().max(2000),
		text: z.string().max(50000)
	}),
	z
		.strictObject({ type: z.literal('preserve'), id: documentId })
		.describe('An existing advanced block. Keep this entry unchanged; it can move in the sequence but cannot be edited or omitted.')
]);

export const StoryDocumentSchema = z
	.strictObject({ title: z.string().max(200), items: z.array(StoryItemSchema).max(100) })
	.superRefine((document, context) => {
		const ids = document.items.map((item) => item.id).filter((id): id is string => !!id);
		if (new Set(ids).size !== ids.length) context.addIssue({ code: 'custom', message: 'Each existing item ID must appear at most once.' });
	});

export type StoryItem = z.infer<typeof StoryItemSchema>;
export type StoryDocument = z.infer<typeof StoryDocumentSchema>;

const within = (text: string, max: number) => text.length <= max;

/** The stricter limits a saved story document must keep; null when it does, else the refusal. */
export function storyDocumentSavingProblem(document: StoryDocument): string | null {
	const title = document.title.trim();
	if (title.length < textLimits.storyTitle.min || title.length > textLimits.storyTitle.max)
		return `The title must have ${textLimits.storyTitle.min} to ${textLimits.storyTitle.max} characters.`;
	for (const item of document.items) {
		if (item.type === 'photo' && !within(item.caption, textLimits.storyPhotoCaption))
			return `Photo captions can have at most ${textLimits.storyPhotoCaption} characters.`;
		if (item.type === 'text' && !within(item.text, articleTextLimit)) return `Texts can have at most ${articleTextLimit} characters.`;
		if (item.type === 'article' && !within(item.title, 40)) return 'Article titles can have at most 40 characters.';
		if (item.type === 'article' && !within(item.text, articleTextLimit))
			return `Article texts can have at most ${articleTextLimit} characters.`;
	}
	return null;
}

/** Whether a slot or block names a page asset. */
function hasAsset(record: { properties?: Properties | null; assetId?: unknown }): boolean {
	return !!record.assetId || !!record.properties?.assetId;
}

function itemOf(block: Block, available: ReadonlySet<string>): StoryItem {
	const preserve: StoryItem = { id: block.id, type: 'preserve' };
	const slots = block.slots ?? [];
	if ((block.type !== 'grid' && block.type !== 'article') || slots.length !== 1 || hasAsset(block)) return preserve;
	const slot = slots[0];
	if ((slot.slots ?? []).length > 0 || slot.productId || hasAsset(slot)) return preserve;
	const caption = slot.caption ?? '';
	const media = slot.mediaIds ?? [];
	let item: StoryItem = preserve;
	if (
		slot.type === 'media' &&
		slot.primaryMediaId &&
		available.has(slot.primaryMediaId) &&
		media.every((id) => id === slot.primaryMediaId) &&
		!slot.text &&
		!hasEmbeddedMedia(caption)
	) {
		item = { id: block.id, type: 'photo', mediaId: slot.primaryMediaId, caption: plainTextOfRich(caption) };
	} else if (slot.primaryMediaId || media.length > 0 || hasEmbeddedMedia(slot.text) || hasEmbeddedMedia(caption)) {
		return preserve;
	} else if (slot.type === 'text') {
		item = { id: block.id, type: 'text', text: plainTextOfRich(slot.text) };
	} else if (slot.type === 'article') {
		const headline = String(slot.properties?.headline ?? '');
		const leadIn = String(slot.properties?.leadIn ?? '');
		if (hasEmbeddedMedia(headline) || hasEmbeddedMedia(leadIn)) return preserve;
		item = {
			id: block.id,
			type: 'article',
			title: plainTextOfRich(headline || caption || ''),
			summary: plainTextOfRich(leadIn),
			text: plainTextOfRich(slot.text)
		};
	}
	return StoryItemSchema.safeParse(item).success ? item : preserve;
}

/** The story document of a draft; photos count only with media among `availableMediaIds`. */
export function readStoryDocument(draft: ContentDraft, availableMediaIds: Iterable<string>): StoryDocument {
	const available = new Set(availableMediaIds);
	return {
		title: plainTextOfRich(draft.title ?? ''),
		items: (draft.blocks ?? []).map((block) => itemOf(block, available))
	};
}

export function parseStoryDocument(document: unknown): StoryDocument {
	const parsed = StoryDocumentSchema.safeParse(document);
	if (!parsed.success) refuse(`Invalid story document. ${schemaProblem(parsed.error)}`);
	return parsed.data;
}

export interface WriteOptions {
	/** Ids of new blocks and slots, in the order they are made. */
	newId?: () => string;
}

function mediaOfBlocks(blocks: readonly Block[]): string[] {
	const ids: string[] = [];
	const walk = (slots: readonly Slot[]) => {
		for (const slot of slots) {
			for (const id of [slot.primaryMediaId, ...(slot.mediaIds ?? [])]) if (id && !ids.includes(id)) ids.push(id);
			walk(slot.slots ?? []);
		}
	};
	for (const block of blocks) walk(block.slots ?? []);
	return ids;
}

/** `mediaIds` and `detachedMediaIds` of a draft whose blocks changed from `oldBlocks` to `newBlocks`. */
export function mediaListsAfter(draft: ContentDraft, oldBlocks: readonly Block[], newBlocks: readonly Block[]) {
	const before = new Set(mediaOfBlocks(oldBlocks));
	const now = mediaOfBlocks(newBlocks);
	const kept = (draft.mediaIds ?? []).filter((id) => !before.has(id) && !now.includes(id));
	const detached = [...new Set([...(draft.detachedMediaIds ?? []), ...before])].filter((id) => !now.includes(id));
	return { mediaIds: [...now, ...kept], detachedMediaIds: detached };
}

const articleProperties = ['headline', 'leadIn', 'wordCount', 'characterCount', 'readingTime', 'json'];

function setPaddings(block: Block, spacing: PaddingSize): void {
	block.composition = { ...block.composition, padding: [spacing, spacing] };
	block.compositionM = { ...block.compositionM, padding: [spacing, spacing] };
}

/**
 * Applies a story document to a draft. An unchanged document gives back the
 * draft itself. Refusals throw with the text the assistant sees; the draft is
 * never changed in place.
 */
export function writeStoryDocument(
	draft: ContentDraft,
	document: unknown,
	layout = 'issue',
	availableMediaIds: Iterable<string> = [],
	options: WriteOptions = {}
): ContentDraft {
	const newId = options.newId ?? newContentId;
	const parsed = parseStoryDocument(document);
	const available = new Set(availableMediaIds);
	const read = readStoryDocument(draft, available);
	if (canonicalJson(parsed) === canonicalJson(StoryDocumentSchema.parse(read))) return draft;

	const readById = new Map(read.items.map((item) => [item.id!, item]));
	const blocksById = new Map((draft.blocks ?? []).map((block) => [block.id, block]));
	for (const item of read.items) {
		if (item.type !== 'preserve') continue;
		const kept = parsed.items.find((entry) => entry.id === item.id);
		if (kept?.type !== 'preserve') refuse('Keep preserved blocks unchanged. Edit or remove advanced blocks in Wrenfold.');
	}
	const fixedLayout = layout !== 'issue';
	if (fixedLayout) {
		const ids = parsed.items.map((item) => item.id);
		const blockIds = (draft.blocks ?? []).map((block) => block.id);
		if (ids.length !== blockIds.length || ids.some((id) => !id || !blocksById.has(id)) || new Set(ids).size !== ids.length)
			refuse('Add or remove blocks in Wrenfold for this story layout.');
		if (ids.some((id, index) => id !== blockIds[index])) refuse('Keep the block order for this story layout. Arrange it in Wrenfold.');
	}

	const blocks = parsed.items.map((item, index) => {
		const earlier = item.id ? readById.get(item.id) : undefined;
		if (item.id && !earlier) refuse('Unknown item ID. Read the latest story; omit IDs for new items.');
		if (item.type === 'preserve') return deepClone(blocksById.get(item.id)!);
		if (earlier?.type === 'preserve') refuse('This block must be preserved.');
		if (fixedLayout && earlier) {
			if (earlier.type !== item.type || item.layout || item.spacing) refuse('Change text or captions only for this story layout.');
			if (item.type === 'photo' && earlier.type === 'photo' && item.mediaId !== earlier.mediaId)
				refuse('Change photos in Wrenfold for this story layout.');
		}
		if (earlier && (earlier.type === 'photo') !== (item.type === 'photo'))
			refuse('Keep the photo and add text or an article beside it.');
		return buildBlock(item, earlier, earlier ? blocksById.get(item.id!)! : undefined, index, newId);
	});

	const lists = mediaListsAfter(draft, draft.blocks ?? [], blocks);
	const title = parsed.title === read.title ? draft.title : encodeHtmlEntities(parsed.title);
	return { ...deepClone(draft), title, blocks, ...lists };
}

function buildBlock(item: Exclude<StoryItem, { type: 'preserve' }>, earlier: StoryItem | undefined, existing: Block | undefined, _index: number, newId: () => string): Block {
	const presetName = item.layout ?? (item.type === 'photo' ? 'wide-full-width' : 'wide');
	const preset = storyBlockPresets.find((candidate) => candidate.name === presetName)!;
	let block: Block;
	if (!existing) {
		block = createBlockFromPreset('grid', { ...preset, slotCount: 1 }, { blockId: newId(), slotIds: [newId()] });
		block.slots = [newSlot({ id: block.slots[0].id, sorting: 0, level: 0 })];
	} else {
		block = deepClone(existing);
		if (item.layout) {
			const paddings = [block.composition?.padding, block.compositionM?.padding] as const;
			block.presetName = preset.name;
			block.composition = { ...deepClone(preset.composition), ...(paddings[0] ? { padding: paddings[0] } : {}) };
			block.compositionM = { ...deepClone(preset.compositionM), ...(paddings[1] ? { padding: paddings[1] } : {}) };
			block.composition.slots = block.composition.slots.slice(0, 1);
			block.compositionM.slots = block.compositionM.slots.slice(0, 1);
		}
	}
	if (item.spacing) setPaddings(block, item.spacing);
	const slot = block.slots[0];
	const wasArticle = slot.type === 'article';
	slot.type = item.type === 'photo' ? 'media' : item.type;
	if (item.type === 'photo') {
		const changed = !earlier || earlier.type !== 'photo' || earlier.mediaId !== item.mediaId || earlier.caption !== item.caption;
		slot.primaryMediaId = item.mediaId;
		slot.mediaIds = [item.mediaId];
		if (changed) slot.caption = encodeHtmlEntities(item.caption);
		return block;
	}
	const earlierText = earlier && earlier.type !== 'photo' && earlier.type !== 'preserve' ? earlier.text : undefined;
	const textChanged = earlierText !== item.text;
	if (textChanged) slot.text = paragraphHtml(item.text);
	if (item.type === 'article') {
		const before = earlier?.type === 'article' ? earlier : undefined;
		const properties: Properties = { ...(slot.properties ?? {}) };
		if (!before || before.title !== item.title) {
			properties.headline = encodeHtmlEntities(item.title);
			slot.caption = encodeHtmlEntities(item.title);
		}
		if (!before || before.summary !== item.summary) properties.leadIn = paragraphHtml(item.summary);
		if (textChanged || !before) {
			const plain = stripTags(slot.text);
			properties.wordCount = String(item.text.split(/\s+/).filter(Boolean).length);
			properties.characterCount = String(plain.length);
			properties.readingTime = readingTime(plain);
			delete properties.json;
		}
		slot.properties = properties;
	} else if (wasArticle) {
		const properties: Properties = { ...(slot.properties ?? {}) };
		for (const key of articleProperties) delete properties[key];
		slot.properties = properties;
		slot.caption = null;
	}
	return block;
}
