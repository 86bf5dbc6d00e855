/**
 * The photo story: a story composed from presets with companions, as the
 * photo-story app makes it. The reader refuses drafts that were edited beyond
 * what a composition can say; the writer rebuilds every block from the
 * composition, reusing slot ids where the same media or text sat before.
 * Pure functions.
 */
import { z } from 'zod';
import { deepClone } from '../action';
import { newContentId } from '../content-id';
import { readingTime, textLimits } from '../content-limits';
import type { Block, ContentDraft, PaddingSize, Slot } from '../content-types';
import { decodeEntitiesInText, encodeHtmlEntities } from '../entities';
import { storyBlockPresets } from '../presets';
import { sanitizeRichText, stripTags } from '../rich-text';
import { canonicalJson, paragraphHtml, plainTextOfRich, refuse, schemaProblem } from './document-text';
import type { WriteOptions } from './story-document';

export const photoLayouts = [
	'hero',
	'wide-full-width',
	'wide',
	'wide-left',
	'wide-right',
	'sided',
	'sided-with-offset',
	'block-with-text-left',
	'block-with-text-right'
] as const;
export type PhotoLayout = (typeof photoLayouts)[number];

const sidedLayouts: readonly string[] = ['sided', 'sided-with-offset'];
const withTextLayouts: readonly string[] = ['block-with-text-left', 'block-with-text-right'];

const itemId = z.string().regex(/^[A-Za-z0-9_-]{6,80}$/);
const spacing = z
	.enum(['s', 'm', 'l'])
	.optional()
	.describe('Space above and below this block: s = compact, m = normal (default), l = airy. Vary it to change the visual rhythm.');
const PhotoCompanion = z.strictObject({ mediaId: z.string().min(3).max(80), caption: z.string().max(2000) });
const TextCompanion = z.strictObject({ text: z.string().max(10000) });

const PhotoItem = z.strictObject({
	type: z.literal('photo'),
	id: itemId,
	spacing,
	mediaId: z.string().min(3).max(80),
	caption: z.string().max(2000),
	layout: z
		.enum(photoLayouts)
		.optional()
		.describe(
			'Native preset. Start with hero; use sided/sided-with-offset for two photos and block-with-text-left/right for narration beside a photo. Mobile stacks the slots.'
		),
	leadIn: z
		.string()
		.max(2000)
		.optional()
		.describe('Hero only: a short opening from the user’s narration. Put the remaining narration throughout the story.'),
	companion: z
		.union([PhotoCompanion, TextCompanion])
		.optional()
		.describe('Second slot: a photo for sided presets, or text for block-with-text-left/right. Each selected photo appears once across all slots.')
});
const TextItem = z.strictObject({ type: z.literal('text'), id: itemId, spacing, text: z.string().max(10000) });
const ArticleItem = z
	.strictObject({
		type: z.literal('article'),
		id: itemId,
		spacing,
		title: z.string().max(200),
		summary: z.string().max(2000),
		text: z.string().max(30000)
	})
	.describe('A short teaser in the story that opens the full article in a pop-up. Requires a title and body to save. Keep the block ID when converting a text block.');

const factText = z.string().trim().min(1).max(30);

export const PhotoStorySchema = z.strictObject({
	title: z.string().trim().min(1).max(200),
	facts: z
		.tuple([factText, factText])
		.optional()
		.describe(
			'Exactly two concise, grounded story facts, such as location and date. Use the user’s information or verified metadata; ask when missing, never invent. Omit only for an unfinished draft or to retain legacy facts.'
		),
	items: z.array(z.discriminatedUnion('type', [PhotoItem, TextItem, ArticleItem])).min(1).max(60)
});

export type PhotoStory = z.infer<typeof PhotoStorySchema>;
export type PhotoStoryItem = PhotoStory['items'][number];
type Photo = z.infer<typeof PhotoItem>;

const isPhotoCompanion = (companion: Photo['companion']): companion is z.infer<typeof PhotoCompanion> =>
	!!companion && 'mediaId' in companion;

/** Media ids of a composition in slot order. */
export function photoStoryMediaIds(story: PhotoStory): string[] {
	const ids: string[] = [];
	for (const item of story.items) {
		if (item.type !== 'photo') continue;
		const companion = isPhotoCompanion(item.companion) ? [item.companion.mediaId] : [];
		ids.push(...(item.layout === 'block-with-text-left' ? [...companion, item.mediaId] : [item.mediaId, ...companion]));
	}
	return ids;
}

/** The first broken composition rule, or null. */
export function photoStoryProblem(story: PhotoStory): string | null {
	const photos = photoStoryMediaIds(story);
	if (photos.length < 1 || photos.length > 30) return 'Choose 1–30 photos.';
	if (new Set(story.items.map((item) => item.id)).size !== story.items.length) return 'Item IDs must be unique.';
	if (new Set(photos).size !== photos.length) return 'Each photo must appear once.';
	const heroes = story.items.map((item, index) => (item.type === 'photo' && item.layout === 'hero' ? index : -1)).filter((index) => index >= 0);
	if (heroes.length > 1 || (heroes.length === 1 && heroes[0] !== 0) || (story.facts && heroes.length !== 1))
		return 'Start the story with one hero image.';
	let characters = 0;
	for (const item of story.items) {
		if (item.type === 'photo') {
			const layout = item.layout ?? 'wide-full-width';
			const companion = item.companion;
			const fits = sidedLayouts.includes(layout)
				? isPhotoCompanion(companion)
				: withTextLayouts.includes(layout)
					? !!companion && !isPhotoCompanion(companion)
					: !companion;
			if (!fits) return 'Choose a companion matching the photo layout.';
			if (item.leadIn !== undefined && layout !== 'hero') return 'Lead-in belongs to the hero.';
			characters += item.caption.length + (item.leadIn?.length ?? 0);
			if (companion) characters += isPhotoCompanion(companion) ? companion.caption.length : companion.text.length;
		} else if (item.type === 'article') {
			if (!item.title.trim() || !item.text.trim()) return 'Give each article a title and some text.';
			characters += item.title.length + item.summary.length + item.text.length;
		} else characters += item.text.length;
	}
	if (characters > 50000) return 'Story text is too long.';
	return null;
}

/** The stricter limits of a saved composition; null when it keeps them, else the refusal. */
export function photoStorySavingProblem(story: PhotoStory): string | null {
	const title = story.title.trim();
	if (title.length < textLimits.storyTitle.min || title.length > textLimits.storyTitle.max)
		return `The title must have ${textLimits.storyTitle.min} to ${textLimits.storyTitle.max} characters.`;
	for (const item of story.items) {
		if (item.type === 'photo') {
			if (item.caption.length > textLimits.storyPhotoCaption) return `Captions can have at most ${textLimits.storyPhotoCaption} characters.`;
			if (isPhotoCompanion(item.companion) && item.companion.caption.length > textLimits.storyPhotoCaption)
				return `Captions can have at most ${textLimits.storyPhotoCaption} characters.`;
			if ((item.leadIn?.length ?? 0) > textLimits.blockTextVisibleChars) return `The lead-in can have at most ${textLimits.blockTextVisibleChars} characters.`;
		}
		if (item.type === 'article' && item.title.length > 40) return 'Article titles can have at most 40 characters.';
		if (item.type === 'article' && item.text.length > 10000) return 'Article texts can have at most 10000 characters.';
	}
	return null;
}

export function parsePhotoStory(composition: unknown): PhotoStory {
	const parsed = PhotoStorySchema.safeParse(composition);
	if (!parsed.success) refuse(`Invalid photo story. ${schemaProblem(parsed.error)}`);
	const problem = photoStoryProblem(parsed.data);
	if (problem) refuse(problem);
	return parsed.data;
}

/** Paragraphs of text that holds only p and br tags; null when it holds anything else. */
function paragraphsOf(html: string): string | null {
	const tags = html.match(/<\/?([a-zA-Z0-9]+)[^>]*>/g) ?? [];
	if (tags.some((tag) => !/^<\/?(p|br)\s*\/?>$/i.test(tag))) return null;
	return html
		.split(/<\/p\s*>/i)
		.map((paragraph) => decodeEntitiesInText(paragraph.replace(/<br\s*\/?>/gi, '\n').replace(/<\/?p\s*>/gi, '')).trim())
		.filter((paragraph) => paragraph !== '')
		.join('\n\n');
}

const advanced = 'This story has advanced edits. Open it in the VL editor.';
const advancedText = 'This story has advanced text edits. Open it in the VL editor.';

function readText(html: string | null | undefined): string {
	const text = paragraphsOf(html ?? '');
	if (text === null) refuse(advancedText);
	return text;
}

function spacingOf(block: Block): 's' | 'm' | 'l' | undefined {
	const top = block.composition?.padding?.[0];
	if (!top) return undefined;
	if (block.type === 'hero' || top !== 'm') return top === 's' || top === 'm' || top === 'l' ? top : undefined;
	return undefined;
}

function itemOfBlock(block: Block): PhotoStoryItem {
	const slots = block.slots ?? [];
	if ((block.type !== 'grid' && block.type !== 'hero') || slots.length === 0 || slots.length > 2) refuse(advanced);
	const mainIndex = block.presetName === 'block-with-text-left' && slots.length === 2 ? 1 : 0;
	const main = slots[mainIndex];
	const other = slots.length === 2 ? slots[1 - mainIndex] : undefined;
	const spacing = spacingOf(block);
	const common = { id: block.id, ...(spacing ? { spacing } : {}) };
	if (main.type === 'media' && main.primaryMediaId) {
		const item: Photo = { type: 'photo', ...common, mediaId: main.primaryMediaId, caption: stripTags(main.caption ?? '') };
		if (block.presetName !== 'wide-full-width') item.layout = block.presetName as PhotoLayout;
		if (typeof block.properties?.leadIn === 'string' && block.properties.leadIn)
			item.leadIn = decodeEntitiesInText(block.properties.leadIn.replace(/<br\s*\/?>/gi, '\n'));
		if (other?.type === 'media' && other.primaryMediaId) item.companion = { mediaId: other.primaryMediaId, caption: stripTags(other.caption ?? '') };
		else if (other?.type === 'text') item.companion = { text: readText(other.text) };
		else if (other) refuse(advanced);
		return item;
	}
	if (other) refuse(advanced);
	if (main.type === 'text') return { type: 'text', ...common, text: readText(main.text) };
	if (main.type === 'article')
		return {
			type: 'article',
			...common,
			title: stripTags(String(main.properties?.headline ?? '')),
			summary: readText(String(main.properties?.leadIn ?? '')),
			text: readText(main.text)
		};
	return refuse(advanced);
}

/** The composition of a draft made by the photo-story app; refuses drafts edited beyond it. */
export function readPhotoStory(draft: ContentDraft): PhotoStory {
	const items = (draft.blocks ?? []).map(itemOfBlock);
	const facts = (draft.facts ?? []).map((fact) => stripTags(fact));
	const hasHero = items[0]?.type === 'photo' && items[0].layout === 'hero';
	const story = { title: plainTextOfRich(draft.title ?? ''), ...(facts.length === 2 && hasHero ? { facts } : {}), items };
	const parsed = PhotoStorySchema.safeParse(story);
	if (!parsed.success || photoStoryProblem(parsed.data)) refuse('This story has advanced content or layout edits. Open it in the VL editor.');
	const rewritten = writePhotoStory(draft, parsed.data);
	if (canonicalJson(rewritten.blocks) !== canonicalJson(draft.blocks ?? []))
		refuse('This story has advanced layout edits. Open it in the VL editor.');
	return parsed.data;
}

/** A caption as stored: its plain text, entity-encoded. */
function captionHtml(text: string): string {
	return encodeHtmlEntities(stripTags(text));
}

function photoSlot(id: string, mediaId: string, caption: string, sorting: number): Slot {
	return { id, type: 'media', sorting, level: 0, primaryMediaId: mediaId, mediaIds: [mediaId], caption, text: '', properties: {}, slots: [] };
}

function textSlot(id: string, text: string, sorting: number): Slot {
	return { id, type: 'text', sorting, level: 0, primaryMediaId: null, mediaIds: [], text: sanitizeRichText(paragraphHtml(text)), properties: {}, slots: [] };
}

/** Writes a composition into a draft: every block rebuilt, slot ids reused where the same content was. */
export function writePhotoStory(draft: ContentDraft, composition: PhotoStory, options: WriteOptions = {}): ContentDraft {
	const newId = options.newId ?? newContentId;
	const oldBlocks = new Map((draft.blocks ?? []).map((block) => [block.id, block]));
	const blocks = composition.items.map((item) => {
		const old = oldBlocks.get(item.id);
		const oldSlots = old?.slots ?? [];
		const used = new Set<string>();
		const reuse = (match: (slot: Slot) => boolean) => {
			const found = oldSlots.find((slot) => !used.has(slot.id) && match(slot)) ?? oldSlots.find((slot) => !used.has(slot.id));
			const id = found?.id ?? newId();
			used.add(id);
			return id;
		};
		const presetName = item.type === 'photo' ? (item.layout ?? 'wide-full-width') : 'wide';
		const preset = storyBlockPresets.find((candidate) => candidate.name === presetName)!;
		const padding: [PaddingSize, PaddingSize] | undefined =
			presetName === 'hero' && !item.spacing ? undefined : [item.spacing ?? 'm', item.spacing ?? 'm'];
		const withPadding = (composition: Block['composition']) => {
			const copy = deepClone(composition);
			delete copy.padding;
			return padding ? { ...copy, padding } : copy;
		};
		let slots: Slot[];
		const properties: Block['properties'] = {};
		if (item.type === 'photo') {
			const mainId = reuse((slot) => slot.type === 'media' && slot.primaryMediaId === item.mediaId);
			const main = (sorting: number) => photoSlot(mainId, item.mediaId, captionHtml(item.caption), sorting);
			slots = [main(0)];
			const companion = item.companion;
			if (companion && isPhotoCompanion(companion)) {
				slots.push(photoSlot(reuse((slot) => slot.type === 'media' && slot.primaryMediaId === companion.mediaId), companion.mediaId, captionHtml(companion.caption), 1));
			} else if (companion) {
				const text = textSlot(reuse((slot) => slot.type === 'text'), companion.text, 0);
				slots = item.layout === 'block-with-text-left' ? [text, main(1)] : [main(0), { ...text, sorting: 1 }];
			}
			if (presetName === 'hero' && item.leadIn)
				properties.leadIn = encodeHtmlEntities(item.leadIn.replace(/\r\n?/g, '\n')).replace(/\n/g, '<br>');
		} else if (item.type === 'text') {
			slots = [textSlot(reuse((slot) => slot.type === 'text'), item.text, 0)];
		} else {
			const plain = item.text;
			slots = [
				{
					id: reuse((slot) => slot.type === 'text' || slot.type === 'article'),
					type: 'article',
					sorting: 0,
					level: 0,
					primaryMediaId: null,
					mediaIds: [],
					caption: captionHtml(item.title),
					text: sanitizeRichText(paragraphHtml(item.text)),
					properties: {
						headline: encodeHtmlEntities(item.title),
						leadIn: paragraphHtml(item.summary),
						wordCount: String(plain.split(/\s+/).filter(Boolean).length),
						characterCount: String(plain.length),
						readingTime: readingTime(plain)
					},
					slots: []
				}
			];
		}
		const block: Block = {
			id: item.id,
			type: preset.type,
			presetName,
			composition: withPadding(preset.composition),
			compositionM: withPadding(preset.compositionM),
			properties,
			slots
		};
		return block;
	});
	const facts = composition.facts ? { facts: composition.facts.map((fact) => encodeHtmlEntities(stripTags(fact).trim())) } : {};
	return {
		...deepClone(draft),
		title: encodeHtmlEntities(composition.title.trim()),
		...facts,
		blocks,
		mediaIds: photoStoryMediaIds(composition),
		detachedMediaIds: []
	};
}
