/**
 * The page editor's rules without the views: the section templates of the picker and
 * their categories, which sections a page shows while the account has a site footer,
 * where a new section goes in the full block list and the actions that add it, the
 * button settings' checks, the story index's notes, the headline position, the order
 * after a move or a drag, and the preview address. Pure functions; the views and the
 * panels call them. Page thread only.
 */
import { isSafeButtonLink } from '$lib/content/actions/block-actions';
import { findPreset } from '$lib/content/presets';
import { draftPreviewAddress } from '$lib/links/links';

export type SectionCategory = 'features' | 'stories' | 'cta' | 'gallery' | 'footer';

export interface PageSectionTemplate {
	title: string;
	category: SectionCategory;
	preset: string;
	preview: string;
	/** The layer opened once the section exists. */
	opensAfterAdd?: 'featured-content';
	/** Left out of the picker until its section can be edited. */
	hidden?: boolean;
}

export const pageSectionTemplates: readonly PageSectionTemplate[] = [
	{ title: 'Blank', category: 'features', preset: 'page-grid-section', preview: 'empty' },
	{ title: 'Image', category: 'features', preset: 'page-grid-image-section', preview: 'image' },
	{ title: 'Text Section', category: 'features', preset: 'page-text-section', preview: 'text-section' },
	{ title: 'Rich Text', category: 'features', preset: 'page-grid-rich-text-section', preview: 'rich-text' },
	{ title: 'Image + Text', category: 'features', preset: 'page-grid-image-text-section', preview: 'image-text' },
	{ title: 'Text + Image', category: 'features', preset: 'page-grid-text-image-section', preview: 'text-image' },
	{ title: 'Featured Stories', category: 'stories', preset: 'page-featured-stories-section', preview: 'featured-stories', opensAfterAdd: 'featured-content' },
	{ title: 'Featured Spaces', category: 'stories', preset: 'page-featured-spaces-section', preview: 'featured-spaces' },
	{ title: 'Story Index', category: 'stories', preset: 'page-story-index-section', preview: 'story-index', opensAfterAdd: 'featured-content' },
	{ title: 'Call To Action', category: 'cta', preset: 'page-cta-section', preview: 'cta' },
	{ title: 'Kinematic Gallery', category: 'gallery', preset: 'page-kinetic-gallery-section', preview: 'gallery' },
	{ title: 'Classic Footer', category: 'footer', preset: 'page-footer-section', preview: 'footer-classic' },
	{ title: 'Studio Footer', category: 'footer', preset: 'page-footer-section-studio', preview: 'footer-studio' },
	{ title: 'Minimal Footer', category: 'footer', preset: 'page-footer-section-minimal', preview: 'footer-minimal' }
];

export type CategoryId = 'all' | SectionCategory;

export const sectionCategories: ReadonlyArray<{ id: CategoryId; label: string }> = [
	{ id: 'all', label: 'All sections' },
	{ id: 'features', label: 'Features' },
	{ id: 'stories', label: 'Stories' },
	{ id: 'cta', label: 'Call To Action' },
	{ id: 'gallery', label: 'Gallery' },
	{ id: 'footer', label: 'Footer' }
];

/** The categories the picker lists: no footer category while footers are not allowed, none left empty. */
export function pickerCategories(allowFooter: boolean): Array<{ id: CategoryId; label: string }> {
	return sectionCategories.filter(
		(category) =>
			(category.id !== 'footer' || allowFooter) &&
			(category.id === 'all' || pageSectionTemplates.some((template) => template.category === category.id && !template.hidden))
	);
}

/** The templates shown for a category. */
export function pickerTemplates(category: CategoryId, allowFooter: boolean): PageSectionTemplate[] {
	return pageSectionTemplates.filter(
		(template) =>
			!template.hidden &&
			(allowFooter || template.category !== 'footer') &&
			(category === 'all' || template.category === category)
	);
}

export const defaultSectionText =
	'<h2>Make something wonderful</h2><p>Use this space to introduce your idea and tell people what makes it special.</p>';

export interface SectionLike {
	id: string;
	type?: unknown;
	presetName?: unknown;
}

/** The sections a page shows: footer sections are hidden while the account has a site footer. */
export function visibleSections<T extends SectionLike>(blocks: readonly T[], hasSiteFooter: boolean): T[] {
	return hasSiteFooter ? blocks.filter((block) => block.type !== 'page-footer-section') : [...blocks];
}

/** Where a section chosen at visible index `index` goes in the full list: before that visible section, or at the end. */
export function insertionIndex(blocks: readonly SectionLike[], visible: readonly SectionLike[], index: number): number {
	const target = visible[index];
	if (!target) return blocks.length;
	const position = blocks.findIndex((block) => block.id === target.id);
	return position < 0 ? blocks.length : position;
}

export interface PushedAction {
	name: string;
	uid: string;
	payload: Record<string, unknown>;
	[key: string]: unknown;
}

export interface AddSectionDeps {
	uid: string;
	stackId: string;
	newId: () => string;
	/** Resolves truthy when the action was accepted. */
	push: (action: PushedAction) => Promise<unknown>;
	openLayer: (layer: { kind: string; title: string; payload: { blockId: string; stackId: string } }) => void;
}

/**
 * Adds the template's section at `fullIndex`, then fills its text slots with the default
 * text, one after another, and opens the template's panel. Nothing follows a refused add.
 * Throws "Preset not found: …" when the template names no page preset.
 */
export async function addPageSection(template: PageSectionTemplate, fullIndex: number, deps: AddSectionDeps): Promise<string | null> {
	const preset = findPreset(template.preset, 'page');
	if (!preset) throw new Error(`Preset not found: ${template.preset}`);
	const blockId = deps.newId();
	const slotIds = Array.from({ length: preset.slotCount }, () => deps.newId());
	const added = await deps.push({
		name: 'block.add',
		uid: deps.uid,
		payload: { presetName: preset.name, type: preset.type, stackId: deps.stackId, index: fullIndex, blockId, slotIds }
	});
	if (!added) return null;
	const textSlots = (preset.initialSlots ?? []).map((slot, position) => ({ slot, id: slotIds[position] })).filter(({ slot }) => slot.name === 'text');
	for (const { id } of textSlots) {
		await deps.push({ name: 'slot.setText', uid: deps.uid, payload: { stackId: deps.stackId, slotId: id, text: defaultSectionText } });
	}
	if (template.opensAfterAdd === 'featured-content') {
		deps.openLayer({ kind: 'featured-content', title: 'Featured Content Settings', payload: { blockId, stackId: deps.stackId } });
	}
	return blockId;
}

/** The full order after the visible sections were put in `visibleOrder`: hidden sections keep their positions. */
export function mergeVisibleOrder(fullIds: readonly string[], visibleIds: ReadonlySet<string>, visibleOrder: readonly string[]): string[] | null {
	const current = fullIds.filter((id) => visibleIds.has(id));
	if (current.length !== visibleOrder.length || !visibleOrder.every((id) => visibleIds.has(id)) || new Set(visibleOrder).size !== visibleOrder.length) {
		return null;
	}
	let next = 0;
	return fullIds.map((id) => (visibleIds.has(id) ? visibleOrder[next++] : id));
}

/** The visible order with `id` swapped with its neighbour in `direction`; null at either end. */
export function swapWithNeighbour(visibleOrder: readonly string[], id: string, direction: 1 | -1): string[] | null {
	const index = visibleOrder.indexOf(id);
	const other = index + direction;
	if (index < 0 || other < 0 || other >= visibleOrder.length) return null;
	const order = [...visibleOrder];
	[order[index], order[other]] = [order[other], order[index]];
	return order;
}

export const maxButtonTextLength = 50;
export const defaultButtonText = 'Register Here';

/** The button settings' messages, empty when they can be saved. */
export function buttonSettingsErrors(displayText: string, link: string): string[] {
	const errors: string[] = [];
	if (displayText.trim() === '') errors.push('Display text is required');
	else if (displayText.length > maxButtonTextLength) errors.push('Display text must be 50 characters or less');
	if (link.trim() !== '' && !isSafeButtonLink(link.trim())) errors.push('Please enter a valid URL');
	return errors;
}

/** The "block.set-cta" payload; an empty link is left out. */
export function ctaPayload(stackId: string, blockId: string, displayText: string, link: string): Record<string, unknown> {
	const buttonLink = link.trim();
	return { stackId, blockId, buttonText: displayText, ...(buttonLink ? { buttonLink } : {}) };
}

/** The link a section's button may carry: only one that passes the button rule, else none. */
export function buttonHref(link: unknown): string | undefined {
	if (typeof link !== 'string' || link.trim() === '') return undefined;
	return isSafeButtonLink(link.trim()) ? link.trim() : undefined;
}

export type StoryIndexState =
	| { status: 'loading' }
	| { status: 'failed' }
	| { status: 'loaded'; items: readonly unknown[]; spaceMissing: boolean };

/** The note a story index shows instead of (or without) its list; null when the list speaks for itself. */
export function storyIndexMessage(state: StoryIndexState, settings: { spaceId: string; featuredOnly: boolean }): string | null {
	if (state.status === 'loading') return 'Loading stories…';
	if (state.status === 'failed') return 'The Stories could not be loaded. Reload the editor to try again.';
	if (state.spaceMissing)
		return 'The selected Space no longer exists. Choose another source in the settings — until then this section is left out of the published Page.';
	if (state.items.length > 0) return null;
	return `No published public ${settings.featuredOnly ? 'featured ' : ''}Stories ${settings.spaceId ? 'in this Space' : 'yet'}. This section is left out of the published Page until there is one.`;
}

export const headlinePositions = [
	'top-left',
	'top-center',
	'top-right',
	'center-left',
	'center-center',
	'center-right',
	'bottom-left',
	'bottom-center',
	'bottom-right'
] as const;
export type HeadlinePosition = (typeof headlinePositions)[number];

export function headlinePositionOf(value: unknown): HeadlinePosition {
	return (headlinePositions as readonly unknown[]).includes(value) ? (value as HeadlinePosition) : 'center-center';
}

/** The flex placement of a headline section's text. */
export function headlinePlacement(position: HeadlinePosition): { justify: string; align: string; textAlign: string; bottom: boolean } {
	const [vertical, horizontal] = position.split('-');
	const flex = (part: string) => (part === 'top' || part === 'left' ? 'flex-start' : part === 'bottom' || part === 'right' ? 'flex-end' : 'center');
	return { justify: flex(vertical), align: flex(horizontal), textAlign: horizontal === 'center' ? 'center' : horizontal, bottom: vertical === 'bottom' };
}

/** The page's public address with `draft=1`: the site URL joined to the path by one slash, else the stack's URL. */
export function pagePreviewUrl(siteUrl: unknown, path: unknown, stackUrl: unknown): string | null {
	let base: string | null = null;
	if (typeof siteUrl === 'string' && siteUrl.trim() && typeof path === 'string') {
		base = `${siteUrl.trim().replace(/\/+$/, '')}/${path.replace(/^\/+/, '')}`;
	} else if (typeof stackUrl === 'string' && stackUrl.trim()) {
		base = stackUrl.trim();
	}
	return base ? (draftPreviewAddress(base) ?? null) : null;
}
