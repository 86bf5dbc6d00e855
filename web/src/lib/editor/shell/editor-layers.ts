/**
 * The editor layers: which panel belongs to each kind a side panel can be opened with,
 * in which editors it shows, and what it takes from the layer. A panel that is not built
 * yet has no loader; its kind keeps its row and its openers stay hidden, so no button
 * ever opens nothing. Pure data apart from the lazy imports.
 */
import type { Component } from 'svelte';
import type { EditorMode } from '../editor-mode';

/** Below this width the editor is covered by the resize notice. */
export const minimumEditorWidth = 900;

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type PanelModule = { default: Component<any> };
export type PanelLoader = () => Promise<PanelModule>;

export type LayerInputs =
	| 'slotDraft'
	| 'slotId'
	| 'payloadSlotId'
	| 'payloadId'
	| 'blockAndStack'
	| 'none'
	| 'block'
	| 'product'
	| 'publish'
	| 'stackId'
	| 'openStack'
	| 'stats'
	| 'media';

export interface EditorLayerRow {
	kind: string;
	/** The panel's component name, for the reader of this table. */
	panel: string;
	load: PanelLoader | null;
	inputs: LayerInputs;
	/** Shown only in the page editor. */
	pageOnly?: boolean;
	/** Whether the panel gets a close callback. */
	closes: boolean;
	/** The panel covers the editor instead of sitting at its side. */
	covers?: boolean;
	/** Whether the layer's payload has something to show; without it the layer stays empty. */
	shows?: (payload: unknown) => boolean;
}

function hasExifData(payload: unknown): boolean {
	const exif = (payload as { meta?: { exifData?: unknown } } | null | undefined)?.meta?.exifData;
	return Boolean(exif && typeof exif === 'object' && Object.keys(exif).length > 0);
}

export const editorLayers: readonly EditorLayerRow[] = [
	{ kind: 'article', panel: 'ArticleEditor', load: () => import('../article/ArticleEditor.svelte'), inputs: 'slotDraft', closes: false },
	{ kind: 'gallery', panel: 'GalleryLayer', load: () => import('../galleries/GalleryLayer.svelte'), inputs: 'slotId', closes: true },
	{ kind: 'gallery-settings', panel: 'GallerySettings', load: () => import('../galleries/GallerySettings.svelte'), inputs: 'payloadSlotId', closes: false },
	{ kind: 'footer', panel: 'SiteFooterSettings', load: () => import('../../site-footer/SiteFooterSettings.svelte'), inputs: 'payloadId', pageOnly: true, closes: true },
	{ kind: 'featured-content', panel: 'FeaturedContentSettings', load: () => import('../page/FeaturedContentSettings.svelte'), inputs: 'blockAndStack', pageOnly: true, closes: true },
	{ kind: 'button-action', panel: 'ButtonActionSettings', load: () => import('../page/ButtonActionSettings.svelte'), inputs: 'block', pageOnly: true, closes: true },
	{ kind: 'headline', panel: 'HeadlineSettings', load: () => import('../page/HeadlineSettings.svelte'), inputs: 'block', pageOnly: true, closes: true },
	{ kind: 'page-text-section', panel: 'TextSectionSettings', load: () => import('../page/TextSectionSettings.svelte'), inputs: 'block', pageOnly: true, closes: true },
	{ kind: 'kinetic-gallery-settings', panel: 'KineticGallerySettings', load: () => import('../kinetic/KineticGallerySettings.svelte'), inputs: 'block', pageOnly: true, closes: false },
	{ kind: 'page-list-settings', panel: 'PageListSettings', load: () => import('../../page-lists/PageListSettings.svelte'), inputs: 'block', pageOnly: true, closes: false },
	{ kind: 'product-select', panel: 'ProductSelect', load: () => import('../../shop/ProductSelectLayer.svelte'), inputs: 'payloadSlotId', closes: true },
	{ kind: 'create-product', panel: 'CreateProductDialog', load: () => import('../../shop/CreateProductLayer.svelte'), inputs: 'product', closes: true },
	{ kind: 'publish', panel: 'PublishLayer', load: () => import('../../publish/PublishLayer.svelte'), inputs: 'publish', closes: true },
	{ kind: 'cover', panel: 'CoverSubView', load: () => import('../cover/CoverSubView.svelte'), inputs: 'stackId', closes: true },
	{ kind: 'paywall', panel: 'PaywallSettings', load: () => import('../../publish/paywall/PaywallSettings.svelte'), inputs: 'openStack', closes: true },
	{
		kind: 'image',
		panel: 'ImageInfoLayer',
		load: () => import('../../boards/ImageInfoLayer.svelte'),
		inputs: 'media',
		closes: true,
		covers: true,
		shows: hasExifData
	},
	{ kind: 'story-stats', panel: 'StoryStats', load: () => import('../../creation-time/StoryStats.svelte'), inputs: 'stats', closes: true }
];

/** The live view after a story is published, when it is part of the build; else a toast says so. */
export const storyLiveLoader: PanelLoader = () => import('../../publish/StoryLive.svelte');

/** The settings dialog of the open stack, opened by the top bar's "Settings". */
export const stackSettingsLoader: PanelLoader = () => import('../../stack-settings/StackSettings.svelte');

/** The row that shows for a kind in an editor, or null (unknown kind, or a page-only kind elsewhere). */
export function layerFor(kind: string | null | undefined, mode: EditorMode): EditorLayerRow | null {
	const row = editorLayers.find((entry) => entry.kind === kind);
	if (!row || (row.pageOnly && mode !== 'page')) return null;
	return row;
}

/** Whether the row's panel shows for this payload (a row without a condition always does). */
export function layerShows(row: EditorLayerRow, payload: unknown): boolean {
	return row.shows ? row.shows(payload) : true;
}

/** Whether a layer can open (its panel is built): openers of other layers stay hidden. */
export function layerAvailable(kind: string, mode: EditorMode): boolean {
	return layerFor(kind, mode)?.load != null;
}
