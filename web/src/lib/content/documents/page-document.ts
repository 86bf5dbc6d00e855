/**
 * The page document: a page as a list of typed sections, for an assistant
 * that knows nothing of blocks and slots. The reader turns each block into a
 * section (or a "preserve" entry naming what it could not read); the writer
 * applies a document to a draft, writing only the fields that differ from
 * what was read, and refuses a document that would lose a section by
 * omission. Pure functions.
 */
import { z } from 'zod';
import { deepClone } from '../action';
import { newContentId } from '../content-id';
import type { Block, BlockType, ContentDraft, Properties, Slot } from '../content-types';
import { encodeHtmlEntities } from '../entities';
import { kineticGalleryLayoutOf, kineticGalleryLayouts } from '../galleries';
import { contentMediaOrder } from '../media-references';
import { createBlockFromPreset, footerPresetNames, footerStyleOf, footerStyles, pageSectionPresets } from '../presets';
import { sanitizeRichText, stripTags } from '../rich-text';
import { canonicalJson, documentId, hasEmbeddedMedia, plainTextOfRich, refuse, schemaProblem } from './document-text';
import type { WriteOptions } from './story-document';

const html = z
	.string()
	.max(20000)
	.describe(
		'Allowed HTML: p, h2, h3, strong, em, ul/ol/li, br and links to an https address or a site path. A button link is a link with the classes "rich-text-button" and "rich-text-button--primary" (or "rich-text-button--secondary"). Everything else is removed. An empty string leaves the area empty.'
	);

/** Empty, a site path ("/" not followed by "/" or "\"), or an absolute http(s) URL. */
export function isDocumentLink(link: string): boolean {
	if (link === '') return true;
	if (link.startsWith('/')) return !/^\/[/\\]/.test(link) && !/[\u0000-\u001f\u007f\s]/.test(link.slice(0, 2));
	try {
		const protocol = new URL(link).protocol;
		return protocol === 'http:' || protocol === 'https:';
	} catch {
		return false;
	}
}

const link = z.string().max(2000).refine(isDocumentLink, 'Use a site path such as /about or an absolute http(s) URL');
const mediaId = documentId
	.nullable()
	.describe('Media ID of an owned, ready image (from list_story_images or a finished upload), or null for an empty image placeholder.');
const sectionId = documentId
	.optional()
	.describe('Keep the ID of an existing section. Omit for a new section; the server creates its block and slot IDs.');
export const headlinePositions = ['top-left', 'top-center', 'top-right', 'center-left', 'center-center', 'center-right', 'bottom-left', 'bottom-center', 'bottom-right'] as const;

const sectionSchemas = [
	z.strictObject({ type: z.literal('hero'), id: sectionId, mediaId }).describe('Full-width opening image at the top of a page.'),
	z.strictObject({ type: z.literal('portrait'), id: sectionId, mediaId }).describe('Profile picture or portrait presentation.'),
	z
		.strictObject({ type: z.literal('headline'), id: sectionId, text: z.string().max(200), position: z.enum(headlinePositions).default('center-center') })
		.describe('One large headline, positioned within the section.'),
	z.strictObject({ type: z.literal('intro'), id: sectionId, html }).describe('Big, short introduction text that grabs attention (≤1,500 visible characters).'),
	z
		.strictObject({ type: z.literal('text'), id: sectionId, headline: z.string().max(200), html, collapsible: z.boolean().default(false) })
		.describe('Headline plus several paragraphs (≤3,000 visible characters). collapsible shows "Read more".'),
	z.strictObject({ type: z.literal('rich-text'), id: sectionId, html }).describe('A centered column of rich text (≤2,500 visible characters).'),
	z.strictObject({ type: z.literal('image'), id: sectionId, mediaId, caption: z.string().max(500).default('') }).describe('One centered image with an optional caption.'),
	z
		.strictObject({ type: z.literal('image-text'), id: sectionId, mediaId, html, imageSide: z.enum(['left', 'right']).default('left') })
		.describe('Image and rich text side by side (stacked on phones). ≤2,500 visible characters.'),
	z
		.strictObject({
			type: z.literal('call-to-action'),
			id: sectionId,
			mediaId: mediaId.default(null),
			headline: z.string().max(200),
			subheadline: z.string().max(200).default(''),
			html: html.default(''),
			buttonText: z.string().max(60),
			buttonLink: link
		})
		.describe('One important action: optional image, headline, short text (≤500 visible characters) and a button.'),
	z
		.strictObject({
			type: z.literal('gallery'),
			id: sectionId,
			headline: z.string().max(25).default(''),
			layout: z
				.enum(kineticGalleryLayouts)
				.default('scatter')
				.describe('scatter: images drift behind the headline. strip-top / strip-bottom: a draggable filmstrip at that edge.'),
			images: z.array(z.strictObject({ id: documentId.optional(), mediaId: documentId, caption: z.string().max(200).default('') })).max(30)
		})
		.describe('Animated image composition with a short centered headline (≤25 characters), up to 30 images. Not shown while empty.'),
	z
		.strictObject({
			type: z.literal('links'),
			id: sectionId,
			items: z.array(z.strictObject({ id: documentId.optional(), title: z.string().max(500), link, mediaId: mediaId.default(null) })).max(250)
		})
		.describe('A list of links, each with a title and an optional small image. Site paths open in place; URLs open in a new tab.'),
	z
		.strictObject({
			type: z.literal('events'),
			id: sectionId,
			title: z.string().max(200).default('Events'),
			items: z
				.array(
					z.strictObject({
						id: documentId.optional(),
						title: z.string().max(500),
						date: z
							.union([z.literal(''), z.string().regex(/^\d{4}-\d{2}-\d{2}$/)])
							.describe('YYYY-MM-DD. Sets the order and whether the event is past or upcoming.'),
						dateText: z.string().max(200).default('').describe('Optional text shown instead of the date, such as "12–14 March" or "Every Friday".'),
						location: z.string().max(200).default(''),
						locationFull: z.string().max(500).default('').describe('Full address shown on hover.'),
						subheadline: z.string().max(500).default(''),
						link,
						mediaId: mediaId.default(null)
					})
				)
				.max(250)
		})
		.describe('A programme of events. Upcoming events show first; recent past events are dimmed.'),
	z
		.strictObject({
			type: z.literal('featured-stories'),
			id: sectionId,
			headline: z.string().max(200).default(''),
			spaceId: documentId.describe('Space whose featured published stories are shown.')
		})
		.describe('Featured published stories of one space, resolved when the page is viewed.'),
	z
		.strictObject({ type: z.literal('featured-spaces'), id: sectionId, headline: z.string().max(200).default('') })
		.describe('Featured published spaces, resolved when the page is viewed.'),
	z
		.strictObject({
			type: z.literal('story-index'),
			id: sectionId,
			headline: z.string().max(200).default(''),
			spaceId: z.union([z.literal(''), documentId]).default('').describe('Empty lists stories of every space.'),
			featuredOnly: z.boolean().default(false)
		})
		.describe('A numbered list of up to 10 published stories, resolved when the page is viewed.'),
	z
		.strictObject({ type: z.literal('footer'), id: sectionId, style: z.enum(footerStyles).default('classic'), headline: z.string().max(200).default('') })
		.describe('Contact details and social links from the account profile. The profile, not this section, holds the details.'),
	z
		.strictObject({ type: z.literal('preserve'), id: documentId, label: z.string().optional() })
		.describe('An existing section this format cannot edit (for example a table or logo list). Keep it as-is; it may move or be removed.')
] as const;

const SectionSchema = z.discriminatedUnion('type', sectionSchemas);

export const PageDocumentSchema = z
	.strictObject({
		title: z.string().max(200).describe('Page title, used for navigation and search results.'),
		sections: z.array(SectionSchema).max(100),
		removeSectionIds: z
			.array(documentId)
			.max(100)
			.optional()
			.describe('IDs of existing sections to delete. Every existing section must appear either in sections or here, so nothing is lost by omission.')
	})
	.superRefine((document, context) => {
		const ids = [...document.sections.map((section) => section.id).filter(Boolean), ...(document.removeSectionIds ?? [])];
		if (new Set(ids).size !== ids.length)
			context.addIssue({ code: 'custom', message: 'Each section ID may appear once, either in sections or in removeSectionIds.' });
	});

export type PageSection = z.infer<typeof SectionSchema>;
export type PageDocument = z.infer<typeof PageDocumentSchema>;
type SectionType = PageSection['type'];
type Editable = Exclude<PageSection, { type: 'preserve' }>;

const preserve = (id: string, label: string): PageSection => ({ type: 'preserve', id, label });
const prop = (block: { properties?: Properties | null }, key: string) => {
	const value = block.properties?.[key];
	return typeof value === 'string' ? value : '';
};
const plain = (value: string) => plainTextOfRich(value);

/** The media of an image slot: its id, null when empty, undefined when it cannot be read. */
function imageOf(slot: Slot | undefined, available: ReadonlySet<string>): string | null | undefined {
	if (!slot) return null;
	if ((slot.slots ?? []).length > 0 || (slot.mediaIds ?? []).length > 1) return undefined;
	if (!slot.primaryMediaId) return (slot.mediaIds ?? []).length === 0 ? null : undefined;
	return available.has(slot.primaryMediaId) ? slot.primaryMediaId : undefined;
}

const holdsMedia = (slot: Slot) =>
	!!slot.primaryMediaId || (slot.mediaIds ?? []).length > 0 || (slot.slots ?? []).length > 0 || hasEmbeddedMedia(slot.text);

function listItemsOf(list: Slot, kind: 'links' | 'events', available: ReadonlySet<string>) {
	const items = [];
	for (const item of list.slots ?? []) {
		const media = imageOf({ ...item, slots: [] }, available);
		if (media === undefined) return null;
		const base = { id: item.id, title: item.caption ?? '', link: prop(item, 'link'), mediaId: media };
		items.push(
			kind === 'links'
				? base
				: {
						...base,
						date: prop(item, 'date'),
						dateText: prop(item, 'date_text'),
						location: prop(item, 'location'),
						locationFull: prop(item, 'location_full'),
						subheadline: prop(item, 'subheadline')
					}
		);
	}
	return items;
}

function gridSectionOf(block: Block, available: ReadonlySet<string>): PageSection {
	const slots = block.slots ?? [];
	if (slots.length > 2) return preserve(block.id, 'custom grid');
	if (slots.length === 2) {
		const imageIndex = slots.findIndex((slot) => slot.name === 'image' || slot.type === 'media');
		const image = slots[imageIndex];
		const text = slots[1 - imageIndex];
		const media = imageIndex >= 0 ? imageOf(image, available) : undefined;
		if (media === undefined || (image.caption ?? '') !== '' || !text || (text.type !== 'text' && text.type !== 'empty') || holdsMedia(text))
			return preserve(block.id, 'image and text grid');
		return { type: 'image-text', id: block.id, mediaId: media, html: text.text ?? '', imageSide: imageIndex === 0 ? 'left' : 'right' };
	}
	const slot = slots[0];
	if (!slot) return preserve(block.id, 'empty grid');
	if (slot.type === 'list') {
		const kind = prop(slot, 'listKind');
		if (kind === 'link-list' || kind === 'event-list') {
			const type = kind === 'link-list' ? 'links' : 'events';
			const items = listItemsOf(slot, type, available);
			if (!items) return preserve(block.id, `${type} with a video`);
			return type === 'links'
				? { type, id: block.id, items }
				: ({ type, id: block.id, title: prop(slot, 'listTitle') || 'Events', items } as PageSection);
		}
		if (kind === 'table') return preserve(block.id, 'table');
		if (kind === 'logo-list') return preserve(block.id, 'logo list');
		return preserve(block.id, 'list');
	}
	if (slot.type === 'media' && !hasEmbeddedMedia(slot.caption)) {
		const media = imageOf(slot, available);
		if (media !== undefined) return { type: 'image', id: block.id, mediaId: media, caption: plain(slot.caption ?? '') };
	}
	if (slot.type === 'empty' && block.presetName === 'page-grid-image-section' && !holdsMedia(slot))
		return { type: 'image', id: block.id, mediaId: null, caption: '' };
	if ((slot.type === 'text' || (block.presetName === 'page-grid-rich-text-section' && slot.type === 'empty')) && !holdsMedia(slot))
		return { type: 'rich-text', id: block.id, html: slot.text ?? '' };
	return preserve(block.id, slot.type === 'empty' ? 'empty grid' : `${slot.type} grid`);
}

function sectionOf(block: Block, available: ReadonlySet<string>): PageSection {
	const slots = block.slots ?? [];
	const named = (name: string) => slots.find((slot) => slot.name === name);
	switch (block.type) {
		case 'page-hero-section':
		case 'page-profile-picture-section': {
			const media = imageOf(named('image') ?? slots[0], available);
			if (media === undefined) return preserve(block.id, 'video or custom image');
			return { type: block.type === 'page-hero-section' ? 'hero' : 'portrait', id: block.id, mediaId: media };
		}
		case 'page-headline-section': {
			const position = prop(block, 'position');
			return {
				type: 'headline',
				id: block.id,
				text: plain(prop(block, 'headline')),
				position: (headlinePositions as readonly string[]).includes(position) ? (position as (typeof headlinePositions)[number]) : 'center-center'
			};
		}
		case 'page-lead-in-section': {
			const slot = slots[0];
			if (slot && holdsMedia(slot)) return preserve(block.id, 'introduction');
			return { type: 'intro', id: block.id, html: slot?.text ?? '' };
		}
		case 'page-text-section': {
			const slot = named('text') ?? slots.at(-1);
			if (slot && holdsMedia(slot)) return preserve(block.id, 'text');
			return { type: 'text', id: block.id, headline: plain(prop(block, 'headline')), html: slot?.text ?? '', collapsible: prop(block, 'collapsible') === 'true' };
		}
		case 'page-cta-section': {
			const media = imageOf(slots[0], available);
			const text = slots[1];
			if (media === undefined || (text && holdsMedia(text))) return preserve(block.id, 'call to action');
			return {
				type: 'call-to-action',
				id: block.id,
				mediaId: media,
				headline: plain(prop(block, 'headline')),
				subheadline: plain(prop(block, 'subheadline')),
				html: text?.text ?? '',
				buttonText: prop(block, 'buttonText') || 'Register Here',
				buttonLink: prop(block, 'buttonLink')
			};
		}
		case 'page-kinetic-gallery-section': {
			const root = slots[0];
			const images = (root?.slots ?? []).map((child) => ({ id: child.id, mediaId: child.primaryMediaId ?? '', caption: plain(child.caption ?? '') }));
			if (images.some((image) => !available.has(image.mediaId))) return preserve(block.id, 'gallery with a video');
			return { type: 'gallery', id: block.id, headline: stripTags(root?.text ?? ''), layout: kineticGalleryLayoutOf(block), images };
		}
		case 'page-featured-content-section': {
			const headline = plain(prop(block, 'headline'));
			if (block.presetName === 'page-story-index-section')
				return { type: 'story-index', id: block.id, headline, spaceId: prop(block, 'spaceId'), featuredOnly: prop(block, 'featuredOnly') === '1' };
			if (block.presetName === 'page-featured-spaces-section') return { type: 'featured-spaces', id: block.id, headline };
			return { type: 'featured-stories', id: block.id, headline, spaceId: prop(block, 'spaceId') };
		}
		case 'page-footer-section':
			return { type: 'footer', id: block.id, style: footerStyleOf(block.presetName), headline: plain(prop(block, 'headline')) };
		case 'grid':
			return gridSectionOf(block, available);
		default:
			return preserve(block.id, block.type);
	}
}

/** A section that does not pass its schema is kept as preserve with what it is. */
function checkedSectionOf(block: Block, available: ReadonlySet<string>): PageSection {
	const section = sectionOf(block, available);
	return SectionSchema.safeParse(section).success ? section : preserve(block.id, section.type);
}

/** The page document of a draft; images count only with media among `availableMediaIds`. */
export function readPageDocument(draft: ContentDraft, availableMediaIds: Iterable<string>): PageDocument {
	const available = new Set(availableMediaIds);
	return { title: plain(draft.title ?? ''), sections: (draft.blocks ?? []).map((block) => checkedSectionOf(block, available)) };
}

export function parsePageDocument(document: unknown): PageDocument {
	const parsed = PageDocumentSchema.safeParse(document);
	if (!parsed.success) refuse(`Invalid page document. ${schemaProblem(parsed.error)}`);
	return parsed.data;
}

/** Every media id a page document names. */
export function pageDocumentMediaIds(document: PageDocument): string[] {
	const ids: string[] = [];
	for (const section of document.sections) {
		if ('mediaId' in section && section.mediaId) ids.push(section.mediaId);
		if (section.type === 'gallery') ids.push(...section.images.map((image) => image.mediaId));
		if (section.type === 'links' || section.type === 'events') for (const item of section.items) if (item.mediaId) ids.push(item.mediaId);
	}
	return [...new Set(ids)];
}

const presetOf: Record<Exclude<SectionType, 'preserve'>, string> = {
	hero: 'page-hero-section',
	portrait: 'page-profile-picture-section',
	headline: 'page-headline-section',
	intro: 'page-lead-in-section',
	text: 'page-text-section',
	'rich-text': 'page-grid-rich-text-section',
	image: 'page-grid-image-section',
	'image-text': 'page-grid-image-text-section',
	'call-to-action': 'page-cta-section',
	gallery: 'page-kinetic-gallery-section',
	links: 'page-grid-section',
	events: 'page-grid-section',
	'featured-stories': 'page-featured-stories-section',
	'featured-spaces': 'page-featured-spaces-section',
	'story-index': 'page-story-index-section',
	footer: 'page-footer-section'
};

function newSectionBlock(section: Editable, newId: () => string): Block {
	const name = section.type === 'image-text' && section.imageSide === 'right' ? 'page-grid-text-image-section' : presetOf[section.type];
	const preset = pageSectionPresets.find((candidate) => candidate.name === name)!;
	const slotCount = preset.initialSlots ? 0 : preset.slotCount;
	const ids = { blockId: newId(), slotIds: Array.from({ length: Math.max(slotCount, countTemplates(preset.initialSlots)) }, newId) };
	return createBlockFromPreset(preset.type as BlockType, preset, ids);
}

function countTemplates(templates: readonly { slots?: unknown[] }[] | undefined): number {
	return (templates ?? []).reduce((sum, template) => sum + 1 + countTemplates(template.slots as never), 0);
}

function setImage(slot: Slot, media: string | null): void {
	slot.type = media ? 'media' : 'empty';
	slot.primaryMediaId = media;
	slot.mediaIds = media ? [media] : [];
}

function setText(slot: Slot, value: string): void {
	const clean = sanitizeRichText(value);
	const blank = stripTags(clean).trim() === '';
	slot.type = blank ? 'empty' : 'text';
	slot.text = blank ? '' : clean;
}

function ensureSlots(block: Block, count: number, newId: () => string): void {
	while (block.slots.length < count)
		block.slots.push({ id: newId(), type: 'empty', sorting: block.slots.length, level: 0, primaryMediaId: null, mediaIds: [], text: '', properties: {}, slots: [] });
}

function listItem(id: string, sorting: number, fields: { title: string; link: string; mediaId: string | null }, reused?: Slot): Slot {
	const item: Slot = reused
		? deepClone(reused)
		: { id, name: 'item', type: 'empty', sorting, level: 1, primaryMediaId: null, mediaIds: [], caption: '', text: '', properties: {}, slots: [] };
	item.sorting = sorting;
	item.caption = fields.title;
	setImage(item, fields.mediaId);
	item.properties = { ...(item.properties ?? {}), link: fields.link, linkType: fields.link.startsWith('/') ? 'internal' : 'external' };
	return item;
}

/** Writes one editable section into its block, field by field where it differs from `before`. */
function writeSection(block: Block, section: Editable, before: PageSection | undefined, newId: () => string): void {
	const old = before?.type === section.type ? (before as Record<string, unknown>) : undefined;
	const changed = (key: string) => !old || canonicalJson(old[key]) !== canonicalJson((section as Record<string, unknown>)[key]);
	const setProperty = (key: string, value: string) => (block.properties = { ...(block.properties ?? {}), [key]: value });
	const named = (name: string, fallback: number) => block.slots.find((slot) => slot.name === name) ?? block.slots[fallback];
	switch (section.type) {
		case 'hero':
		case 'portrait':
			ensureSlots(block, 1, newId);
			if (changed('mediaId')) setImage(named('image', 0), section.mediaId);
			return;
		case 'headline':
			if (changed('text')) setProperty('headline', encodeHtmlEntities(section.text));
			if (changed('position')) setProperty('position', section.position);
			return;
		case 'intro':
		case 'rich-text':
			ensureSlots(block, 1, newId);
			if (changed('html')) setText(block.slots[0], section.html);
			return;
		case 'text':
			ensureSlots(block, 2, newId);
			if (changed('headline')) setProperty('headline', encodeHtmlEntities(section.headline));
			if (changed('html')) setText(named('text', block.slots.length - 1), section.html);
			if (changed('collapsible')) setProperty('collapsible', section.collapsible ? 'true' : '');
			return;
		case 'image':
			ensureSlots(block, 1, newId);
			if (changed('mediaId')) setImage(block.slots[0], section.mediaId);
			if (changed('caption')) block.slots[0].caption = encodeHtmlEntities(section.caption);
			return;
		case 'image-text': {
			ensureSlots(block, 2, newId);
			let imageIndex = block.slots.findIndex((slot) => slot.name === 'image' || slot.type === 'media');
			if (imageIndex < 0) imageIndex = 0;
			if (old && changed('imageSide')) {
				const preset = pageSectionPresets.find((candidate) => candidate.name === (section.imageSide === 'left' ? 'page-grid-image-text-section' : 'page-grid-text-image-section'))!;
				block.slots = [block.slots[1], block.slots[0]].map((slot, sorting) => ({ ...slot, sorting }));
				block.presetName = preset.name;
				block.composition = { ...deepClone(preset.composition), ...(block.composition?.padding ? { padding: block.composition.padding } : {}) };
				block.compositionM = { ...deepClone(preset.compositionM), ...(block.compositionM?.padding ? { padding: block.compositionM.padding } : {}) };
				imageIndex = 1 - imageIndex;
			}
			if (changed('mediaId')) setImage(block.slots[imageIndex], section.mediaId);
			if (changed('html')) setText(block.slots[1 - imageIndex], section.html);
			return;
		}
		case 'call-to-action':
			ensureSlots(block, 2, newId);
			if (changed('mediaId')) setImage(block.slots[0], section.mediaId);
			if (changed('html')) setText(block.slots[1], section.html);
			if (changed('headline')) setProperty('headline', encodeHtmlEntities(section.headline));
			if (changed('subheadline')) setProperty('subheadline', encodeHtmlEntities(section.subheadline));
			if (changed('buttonText')) setProperty('buttonText', section.buttonText);
			if (changed('buttonLink')) setProperty('buttonLink', section.buttonLink);
			return;
		case 'gallery': {
			ensureSlots(block, 1, newId);
			const root = block.slots[0];
			if (changed('headline')) root.text = stripTags(section.headline);
			if (changed('layout')) setProperty('layout', section.layout);
			if (changed('images')) {
				const children = new Map((root.slots ?? []).map((child) => [child.id, child]));
				root.slots = section.images.map((image, sorting) => {
					const reused = image.id ? children.get(image.id) : undefined;
					const child: Slot = reused
						? deepClone(reused)
						: { id: newId(), type: 'media', sorting, level: 1, primaryMediaId: null, mediaIds: [], caption: '', text: '', properties: {}, slots: [] };
					child.sorting = sorting;
					setImage(child, image.mediaId);
					child.caption = encodeHtmlEntities(image.caption);
					return child;
				});
				root.type = root.slots.length > 0 ? 'gallery' : 'empty';
				root.primaryMediaId = root.slots[0]?.primaryMediaId ?? null;
				root.mediaIds = root.slots.map((child) => child.primaryMediaId!).filter(Boolean);
			}
			return;
		}
		case 'links':
		case 'events': {
			ensureSlots(block, 1, newId);
			const list = block.slots[0];
			const kind = section.type === 'links' ? 'link-list' : 'event-list';
			if (list.type !== 'list' || prop(list, 'listKind') !== kind) {
				Object.assign(list, { type: 'list', text: '', caption: '', primaryMediaId: null, mediaIds: [], properties: { listKind: kind }, slots: [] });
			}
			if (section.type === 'events' && changed('title')) list.properties = { ...list.properties, listTitle: section.title };
			if (changed('items')) {
				const children = new Map((list.slots ?? []).map((child) => [child.id, child]));
				list.slots = section.items.map((input, sorting) => {
					// Unknown ids get a new one: list item ids follow the lists' own id rule.
					const reused = input.id ? children.get(input.id) : undefined;
					const item = listItem(reused ? reused.id : newId(), sorting, input, reused);
					if (section.type === 'events') {
						const event = input as (typeof section.items)[number];
						item.properties = {
							...item.properties,
							date: event.date,
							date_text: event.dateText,
							location: event.location,
							location_full: event.locationFull,
							subheadline: event.subheadline
						};
					}
					return item;
				});
			}
			return;
		}
		case 'featured-stories':
		case 'featured-spaces':
		case 'story-index':
			if (changed('headline')) setProperty('headline', encodeHtmlEntities(section.headline));
			if ('spaceId' in section && changed('spaceId')) setProperty('spaceId', section.spaceId);
			if (section.type === 'story-index' && changed('featuredOnly')) setProperty('featuredOnly', section.featuredOnly ? '1' : '');
			return;
		case 'footer':
			if (changed('style')) block.presetName = footerPresetNames[section.style];
			if (changed('headline')) setProperty('headline', encodeHtmlEntities(section.headline));
			return;
	}
}

function mediaOf(blocks: readonly Block[]): Set<string> {
	const ids = new Set<string>();
	const walk = (slots: readonly Slot[]) => {
		for (const slot of slots) {
			for (const id of [slot.primaryMediaId, ...(slot.mediaIds ?? [])]) if (id) ids.add(id);
			walk(slot.slots ?? []);
		}
	};
	for (const block of blocks) walk(block.slots ?? []);
	return ids;
}

/**
 * Applies a page document to a draft. An unchanged document gives back the
 * draft itself. Refusals throw with the text the assistant sees; the draft is
 * never changed in place.
 */
export function writePageDocument(draft: ContentDraft, document: unknown, availableMediaIds: Iterable<string> = [], options: WriteOptions = {}): ContentDraft {
	const newId = options.newId ?? newContentId;
	const parsed = parsePageDocument(document);
	const available = new Set(availableMediaIds);
	const read = readPageDocument(draft, available);
	const readById = new Map(read.sections.map((section) => [section.id!, section]));
	const blocksById = new Map((draft.blocks ?? []).map((block) => [block.id, block]));
	const removed = parsed.removeSectionIds ?? [];
	for (const id of removed) if (!blocksById.has(id)) refuse(`Unknown section ${id}. Read the page again.`);
	const listed = new Set([...parsed.sections.map((section) => section.id).filter(Boolean), ...removed]);
	const missing = [...blocksById.keys()].filter((id) => !listed.has(id));
	if (missing.length > 0) refuse(`Sections ${missing.join(', ')} are missing. Keep every existing section, or list it in removeSectionIds to delete it.`);

	const blocks = parsed.sections.map((section) => {
		const before = section.id ? readById.get(section.id) : undefined;
		if (section.id && !before) {
			if (section.type === 'preserve') refuse('A preserve section must keep an existing section ID.');
			refuse(`Unknown section ${section.id}. Omit the ID for a new section.`);
		}
		if (section.type === 'preserve') return blocksById.get(section.id)!;
		if (before && before.type !== section.type) {
			if (before.type === 'preserve') refuse(`Section ${section.id} cannot be edited here. Keep it as preserve, or remove it and add a new section.`);
			refuse(`Section ${section.id} is a ${before.type} section. To change its type, remove it and add a new section.`);
		}
		const existing = before ? blocksById.get(section.id!)! : undefined;
		if (existing && canonicalJson(SectionSchema.parse(before)) === canonicalJson(section)) return existing;
		const block = existing ? deepClone(existing) : newSectionBlock(section, newId);
		writeSection(block, section, before ?? (existing ? undefined : checkedSectionOf(block, available)), newId);
		return block;
	});

	const unchanged = parsed.title === read.title && blocks.length === (draft.blocks ?? []).length && blocks.every((block, index) => block === draft.blocks[index]);
	if (unchanged) return draft;
	const next: ContentDraft = { ...deepClone(draft), title: parsed.title === read.title ? draft.title : encodeHtmlEntities(parsed.title), blocks: deepClone(blocks) };
	next.mediaIds = contentMediaOrder(next);
	const now = mediaOf(blocks);
	next.detachedMediaIds = [...new Set([...(draft.detachedMediaIds ?? []), ...mediaOf(draft.blocks ?? [])])].filter((id) => !now.has(id));
	return next;
}

/** Media relations of a draft keyed by slot and media: non-gallery slots at any depth, level = depth. */
export function pageMediaRelations(draft: ContentDraft | null | undefined): { objectId: string; mediaId: string; level: number }[] {
	const relations: { objectId: string; mediaId: string; level: number }[] = [];
	const walk = (slots: readonly Slot[], depth: number) => {
		for (const slot of slots) {
			if (slot.type !== 'gallery')
				for (const mediaId of new Set([slot.primaryMediaId, ...(slot.mediaIds ?? [])]))
					if (mediaId) relations.push({ objectId: slot.id, mediaId, level: depth });
			walk(slot.slots ?? [], depth + 1);
		}
	};
	for (const block of draft?.blocks ?? []) walk(block.slots ?? [], 0);
	return relations;
}
