/**
 * Block presets: the named starting layouts that new blocks are made from
 * (story blocks, special blocks and page sections), their menu icons and
 * titles, which presets each stack layout offers, and building a block from a
 * preset. Also the footer styles and story-index settings that presets imply.
 * Pure data and functions.
 */
import { newBlock } from './blocks';
import { newContentId } from './content-id';
import type {
	Block,
	BlockType,
	Composition,
	CompositionEntry,
	PaddingSize,
	Properties,
	Slot,
	SlotType,
	StackType
} from './content-types';
import { isSpaceLayout } from './space-layouts';

export interface SlotTemplate {
	name: string;
	type?: SlotType;
	properties?: Properties;
	slots?: SlotTemplate[];
}

export interface Preset {
	name: string;
	type: BlockType;
	slotCount: number;
	initialSlots?: SlotTemplate[];
	composition: Composition;
	compositionM: Composition;
	properties?: Properties;
	wizard: boolean;
}

export interface PresetIcon {
	name: string;
	icon: string;
	title: string;
}

type EntrySpec = [start: number, end: number, name?: string, zIndex?: number];

function entries(specs: EntrySpec[]): CompositionEntry[] {
	return specs.map(([start, end, name, zIndex]) => ({
		gridColumnStart: start,
		gridColumnEnd: end,
		zIndex: zIndex ?? 1,
		...(name ? { name } : {})
	}));
}

// Every preset composition spans the whole grid; its entries place the slots.
function composition(padding: PaddingSize | null, specs: EntrySpec[], extra: Partial<Composition> = {}): Composition {
	return {
		gridColumnStart: 1,
		gridColumnEnd: 13,
		...(padding ? { padding: [padding, padding] as [PaddingSize, PaddingSize] } : {}),
		...extra,
		slots: entries(specs)
	};
}

const full: EntrySpec = [1, 13];

export const storyBlockPresets: readonly Preset[] = [
	{ name: 'hero', type: 'hero', slotCount: 1, composition: composition(null, [full]), compositionM: composition(null, [full]), wizard: true },
	{ name: 'wide-full-width', type: 'grid', slotCount: 1, composition: composition('m', [full]), compositionM: composition('m', [full]), wizard: true },
	{ name: 'wide', type: 'grid', slotCount: 1, composition: composition('m', [[3, 11]]), compositionM: composition('m', [full]), wizard: true },
	{ name: 'wide-left', type: 'grid', slotCount: 1, composition: composition('m', [[1, 9]]), compositionM: composition('m', [full]), wizard: true },
	{ name: 'wide-right', type: 'grid', slotCount: 1, composition: composition('m', [[4, 13]]), compositionM: composition('m', [full]), wizard: true },
	{ name: 'foursquare', type: 'foursquare', slotCount: 4, composition: composition('m', []), compositionM: composition(null, []), wizard: false },
	{ name: 'spacy', type: 'grid', slotCount: 1, composition: composition('l', [[5, 9]]), compositionM: composition(null, [full]), wizard: true },
	{ name: 'wide-with-padding', type: 'grid', slotCount: 1, composition: composition('m', [[3, 11]]), compositionM: composition(null, [full]), wizard: true },
	{ name: 'sided', type: 'grid', slotCount: 2, composition: composition('m', [[2, 5], [6, 13]]), compositionM: composition('m', [full, full]), wizard: false },
	{ name: 'sided-with-offset', type: 'grid', slotCount: 2, composition: composition('m', [[1, 4], [5, 11]], { offset: 1 }), compositionM: composition('m', [full, full]), wizard: false },
	{ name: 'block-with-text-left', type: 'grid', slotCount: 2, composition: composition('m', [[2, 5], [6, 13]], { offset: 0 }), compositionM: composition('m', [full, full]), wizard: false },
	{ name: 'block-with-text-right', type: 'grid', slotCount: 2, composition: composition('m', [[2, 5], [6, 13]], { offset: 0 }), compositionM: composition('m', [full, full]), wizard: false }
];

/** The order in which new story blocks cycle through presets. */
export const storyPresetOrder: readonly string[] = [
	'wide',
	'wide-full-width',
	'wide-left',
	'wide-right',
	'wide-left',
	'wide-right',
	'wide-full-width',
	'wide'
];

export const storyPresetIcons: readonly PresetIcon[] = [
	{ name: 'wide-with-padding', icon: 'block-grid-wide', title: 'Wide Block' },
	{ name: 'wide-left', icon: 'block-grid-left', title: 'Left Aligned' },
	{ name: 'wide-right', icon: 'block-grid-right', title: 'Right Aligned' },
	{ name: 'wide-full-width', icon: 'block-grid-full-width', title: 'Full Width' },
	{ name: 'sided-with-offset', icon: 'block-grid-sided', title: 'Two Column' },
	{ name: 'spacy', icon: 'block-grid-spacy', title: 'Centered' },
	{ name: 'foursquare', icon: 'block-foursquare', title: 'Four Square' },
	{ name: 'block-with-text-left', icon: 'block-with-text-left', title: 'Image & Text Left' },
	{ name: 'block-with-text-right', icon: 'block-with-text-right', title: 'Image & Text Right' }
];

function specialPreset(name: 'subscribe' | 'paywall' | 'gift'): Preset {
	return { name, type: name, slotCount: 0, composition: composition(null, [full]), compositionM: composition(null, [full]), wizard: false };
}

export const specialBlockPresets: readonly Preset[] = [specialPreset('subscribe'), specialPreset('paywall'), specialPreset('gift')];

export const specialPresetIcons: readonly PresetIcon[] = [
	{ name: 'subscribe', icon: 'email-unread', title: 'Subscribe' },
	{ name: 'paywall', icon: 'finance', title: 'Paywall' },
	{ name: 'gift', icon: 'redeem', title: 'Gift' }
];

function pageSection(
	name: string,
	type: BlockType,
	slots: { count: number } | { initial: SlotTemplate[] },
	wide: Composition,
	phone: Composition = wide,
	wizard = true
): Preset {
	const preset: Preset = 'initial' in slots
		? { name, type, slotCount: countTemplates(slots.initial), initialSlots: slots.initial, composition: wide, compositionM: phone, wizard }
		: { name, type, slotCount: slots.count, composition: wide, compositionM: phone, wizard };
	return preset;
}

function countTemplates(templates: readonly SlotTemplate[]): number {
	return templates.reduce((count, template) => count + 1 + countTemplates(template.slots ?? []), 0);
}

const footerComposition = composition('m', [[1, 13, 'headline']]);

export const pageSectionPresets: readonly Preset[] = [
	pageSection('page-hero-section', 'page-hero-section', { count: 1 }, composition('0', [[1, 13, 'image']])),
	pageSection('page-profile-picture-section', 'page-profile-picture-section', { count: 1 }, composition('0', [[1, 13, 'image']])),
	pageSection('page-kinetic-gallery-section', 'page-kinetic-gallery-section', { initial: [{ name: 'gallery', type: 'gallery' }] }, composition('0', [[1, 13, 'gallery']])),
	pageSection('page-grid-section', 'grid', { initial: [{ name: 'content' }] }, composition('m', [[2, 12, 'content']]), composition('m', [[1, 13, 'content']])),
	pageSection('page-grid-image-section', 'grid', { initial: [{ name: 'image' }] }, composition('m', [[2, 12, 'image']]), composition('m', [[1, 13, 'image']])),
	pageSection('page-grid-rich-text-section', 'grid', { initial: [{ name: 'text', type: 'text' }] }, composition('m', [[2, 12, 'text']]), composition('m', [[1, 13, 'text']])),
	pageSection(
		'page-grid-image-text-section',
		'grid',
		{ initial: [{ name: 'image' }, { name: 'text', type: 'text' }] },
		composition('m', [[2, 7, 'image'], [7, 12, 'text']]),
		composition('m', [[1, 13, 'image'], [1, 13, 'text']])
	),
	pageSection(
		'page-grid-text-image-section',
		'grid',
		{ initial: [{ name: 'text', type: 'text' }, { name: 'image' }] },
		composition('m', [[2, 7, 'text'], [7, 12, 'image']]),
		composition('m', [[1, 13, 'text'], [1, 13, 'image']])
	),
	pageSection('page-text-section', 'page-text-section', { count: 2 }, composition('m', [[1, 13, 'headline'], [1, 13, 'text', 2]])),
	pageSection('page-lead-in-section', 'page-lead-in-section', { count: 1 }, composition('0', [[1, 13, 'text']])),
	// Two slots but three entries: the text entry stays unused until a third
	// slot is added to the section.
	pageSection('page-cta-section', 'page-cta-section', { count: 2 }, composition('l', [[1, 13, 'image'], [1, 13, 'headline', 2], [1, 13, 'text', 2]])),
	pageSection('page-footer-section', 'page-footer-section', { count: 1 }, footerComposition, footerComposition, false),
	pageSection('page-footer-section-studio', 'page-footer-section', { count: 1 }, footerComposition, footerComposition, false),
	pageSection('page-footer-section-minimal', 'page-footer-section', { count: 1 }, footerComposition, footerComposition, false),
	pageSection('page-featured-stories-section', 'page-featured-content-section', { count: 0 }, composition('m', [])),
	pageSection('page-featured-spaces-section', 'page-featured-content-section', { count: 0 }, composition('m', [])),
	pageSection('page-story-index-section', 'page-featured-content-section', { count: 0 }, composition('m', [])),
	pageSection('page-headline-section', 'page-headline-section', { count: 0 }, composition('m', []))
];

export const pageSectionIcons: readonly PresetIcon[] = [
	{ name: 'page-hero-section', icon: 'page-icon-hero', title: 'Hero Section' },
	{ name: 'page-profile-picture-section', icon: 'page-icon-picture', title: 'Profile Picture Section' },
	{ name: 'page-grid-section', icon: 'block-grid-wide', title: 'Grid' },
	{ name: 'page-kinetic-gallery-section', icon: 'page-icon-image', title: 'Kinetic Gallery' },
	{ name: 'page-text-section', icon: 'page-icon-text', title: 'Text Section' },
	{ name: 'page-lead-in-section', icon: 'page-icon-intro', title: 'Introduction Section' },
	{ name: 'page-cta-section', icon: 'page-icon-cta', title: 'Call to Action' },
	{ name: 'page-footer-section', icon: 'page-icon-contact', title: 'Footer' },
	{ name: 'page-featured-stories-section', icon: 'page-icon-featured', title: 'Featured Stories' },
	{ name: 'page-featured-spaces-section', icon: 'page-icon-spaces', title: 'Featured Spaces' },
	{ name: 'page-story-index-section', icon: 'page-icon-featured', title: 'Story Index' },
	{ name: 'page-headline-section', icon: 'page-icon-headline', title: 'Headline' }
];

export interface LayoutPresets {
	presets: readonly Preset[];
	presetIcons: readonly PresetIcon[];
	presetOrder: readonly string[];
}

const noPresets: LayoutPresets = { presets: [], presetIcons: [], presetOrder: [] };
const storyLayoutPresets: LayoutPresets = { presets: storyBlockPresets, presetIcons: storyPresetIcons, presetOrder: storyPresetOrder };

export const layoutPresets: Readonly<Record<string, LayoutPresets>> = {
	'print-zine': noPresets,
	issue: storyLayoutPresets,
	moment: storyLayoutPresets,
	article: storyLayoutPresets,
	newsletter: storyLayoutPresets,
	space: noPresets,
	page: { presets: pageSectionPresets, presetIcons: pageSectionIcons, presetOrder: pageSectionPresets.map((preset) => preset.name) }
};

/**
 * The presets a stack layout offers. The layout's own entry comes first, so the
 * "newsletter" story layout keeps its presets although a space layout has the
 * same name; other space layouts offer none; anything unknown offers the
 * story presets.
 */
export function presetsForLayout(layout: string): LayoutPresets {
	if (Object.hasOwn(layoutPresets, layout)) return layoutPresets[layout];
	if (isSpaceLayout(layout)) return layoutPresets.space;
	return layoutPresets.issue;
}

/** A preset by name as a stack of this type may use it, or null. */
export function findPreset(name: string, stackType: StackType | string): Preset | null {
	const candidates = stackType === 'page' ? [...pageSectionPresets, ...storyBlockPresets] : storyBlockPresets;
	return candidates.find((preset) => preset.name === name) ?? null;
}

export interface PresetBlockIds {
	blockId?: string;
	slotIds?: readonly string[];
}

function copy<T>(value: T): T {
	return structuredClone(value);
}

/**
 * Builds a block of `type` from a preset. Ids come from `slotIds` in order
 * (new ones when they run out). Throws when a preset's templates do not add up
 * to its slot count.
 */
export function createBlockFromPreset(type: BlockType, preset: Preset, ids: PresetBlockIds = {}): Block {
	const slotIds = [...(ids.slotIds ?? [])];
	const nextId = () => slotIds.shift() || newContentId();
	let slots: Slot[];
	if (preset.initialSlots) {
		let made = 0;
		const build = (templates: readonly SlotTemplate[], level: 0 | 1): Slot[] =>
			templates.map((template, sorting) => {
				made++;
				const slot: Slot = {
					id: nextId(),
					name: template.name,
					type: template.type ?? 'empty',
					sorting,
					level,
					primaryMediaId: null,
					mediaIds: [],
					properties: copy(template.properties ?? {}),
					text: '',
					slots: []
				};
				slot.slots = build(template.slots ?? [], 1);
				return slot;
			});
		slots = build(preset.initialSlots, 0);
		if (made !== preset.slotCount) throw new Error(`Preset ${preset.name} has an invalid slotCount`);
	} else {
		slots = Array.from({ length: preset.slotCount }, (_, sorting) => ({
			id: nextId(),
			name: preset.composition.slots[sorting]?.name ?? null,
			type: 'empty' as const,
			sorting,
			level: 0 as const,
			primaryMediaId: null,
			mediaIds: [],
			properties: {},
			text: '',
			slots: []
		}));
	}
	return newBlock({
		id: ids.blockId,
		type,
		presetName: preset.name,
		composition: copy(preset.composition),
		compositionM: copy(preset.compositionM),
		properties: copy(preset.properties ?? {}),
		slots
	});
}

export type FooterStyle = 'classic' | 'studio' | 'minimal';
export const footerStyles: readonly FooterStyle[] = ['classic', 'studio', 'minimal'];

export const footerPresetNames: Readonly<Record<FooterStyle, string>> = {
	classic: 'page-footer-section',
	studio: 'page-footer-section-studio',
	minimal: 'page-footer-section-minimal'
};

/** The footer style of a preset name (a block's `presetName` or a preset's name). */
export function footerStyleOf(presetName: string | null | undefined): FooterStyle {
	if (presetName === footerPresetNames.studio) return 'studio';
	if (presetName === footerPresetNames.minimal) return 'minimal';
	return 'classic';
}

export interface FooterSettings {
	footerStyle: FooterStyle;
	headline: string;
}

/** Reads {style, headline} footer settings; null when the style is not a footer style. */
export function readFooterSettings(value: { style?: unknown; headline?: unknown } | null | undefined): FooterSettings | null {
	const style = value?.style;
	if (typeof style !== 'string' || !(footerStyles as readonly string[]).includes(style)) return null;
	return { footerStyle: style as FooterStyle, headline: typeof value?.headline === 'string' ? value.headline : '' };
}

export interface StoryIndexSettings {
	spaceId: string;
	featuredOnly: boolean;
}

export function storyIndexSettingsOf(block: Pick<Block, 'properties'>): StoryIndexSettings {
	const spaceId = block.properties?.spaceId;
	return { spaceId: typeof spaceId === 'string' ? spaceId : '', featuredOnly: block.properties?.featuredOnly === '1' };
}

export function storyIndexProperties(settings: StoryIndexSettings): Properties {
	return { spaceId: settings.spaceId, featuredOnly: settings.featuredOnly ? '1' : '' };
}
