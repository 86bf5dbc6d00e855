/**
 * Galleries and kinetic galleries as content: a gallery's settings with their
 * defaults and allowed values, when it may use the horizontal strip, a
 * media's aspect ratio, the kinetic gallery's layout and headline limit, and
 * the collapsible text section. The actions that edit galleries are in
 * actions/gallery-actions.ts. Pure functions.
 */
import type { Block, Slot } from './content-types';

export interface GallerySettings {
	previewLayout: 'single' | 'strip';
	autoScroll: 'yes' | 'no';
	imageAlignment: 'top' | 'center' | 'bottom';
	openable: 'yes' | 'no';
	scrollable: 'yes' | 'no';
	automaticSwitch: 'none' | 'scroll' | 'loop';
	loopIntervalMs: 400 | 600 | 800 | 1200 | 2000;
	navigation: 'swipeable' | 'click';
}

export type GallerySettingKey = keyof GallerySettings;

export const gallerySettingValues: { readonly [K in GallerySettingKey]: readonly GallerySettings[K][] } = {
	previewLayout: ['single', 'strip'],
	autoScroll: ['yes', 'no'],
	imageAlignment: ['top', 'center', 'bottom'],
	openable: ['yes', 'no'],
	scrollable: ['yes', 'no'],
	automaticSwitch: ['none', 'scroll', 'loop'],
	loopIntervalMs: [400, 600, 800, 1200, 2000],
	navigation: ['swipeable', 'click']
};

export const gallerySettingKeys = Object.keys(gallerySettingValues) as GallerySettingKey[];

export const loopIntervalLabels: Readonly<Record<GallerySettings['loopIntervalMs'], string>> = {
	400: '0.4 seconds · Fast',
	600: '0.6 seconds · Brisk',
	800: '0.8 seconds · Default',
	1200: '1.2 seconds · Relaxed',
	2000: '2 seconds · Slow'
};

/**
 * The allowed value that equals the given one with types normalised (800 and
 * "800" are the same interval), or undefined.
 */
export function allowedGallerySetting<K extends GallerySettingKey>(key: K, value: unknown): GallerySettings[K] | undefined {
	if (value === undefined || value === null) return undefined;
	return gallerySettingValues[key].find((allowed) => String(allowed) === String(value));
}

export function gallerySettingsOf(slot: Pick<Slot, 'properties'>): GallerySettings {
	const properties = slot.properties ?? {};
	const read = <K extends GallerySettingKey>(key: K, fallback: GallerySettings[K]) =>
		allowedGallerySetting(key, properties[key]) ?? fallback;
	const scrollable = read('scrollable', 'no');
	return {
		previewLayout: read('previewLayout', 'single'),
		autoScroll: read('autoScroll', 'no'),
		imageAlignment: read('imageAlignment', 'top'),
		openable: read('openable', properties.openable === undefined && properties.mode === 'lightbox' ? 'yes' : 'no'),
		scrollable,
		automaticSwitch: read('automaticSwitch', scrollable === 'yes' ? 'scroll' : 'none'),
		loopIntervalMs: read('loopIntervalMs', 800),
		navigation: read('navigation', 'swipeable')
	};
}

/** A gallery may use the strip only as the only slot of a "grid" block. */
export function isStripEligible(gallery: Pick<Slot, 'id' | 'type'>, block: Pick<Block, 'type' | 'slots'>): boolean {
	return gallery.type === 'gallery' && block.type === 'grid' && block.slots.length === 1 && block.slots[0].id === gallery.id;
}

export function usesStripLayout(slot: Slot, block: Pick<Block, 'type' | 'slots'>): boolean {
	return gallerySettingsOf(slot).previewLayout === 'strip' && isStripEligible(slot, block);
}

/** The gallery's own primary: its first child's, when that child is a media slot with one. */
export function galleryPrimaryOf(gallery: Pick<Slot, 'slots'>): string | null {
	const first = gallery.slots?.[0];
	return first?.type === 'media' && first.primaryMediaId ? first.primaryMediaId : null;
}

export function mediaAspectRatio(media: { width?: unknown; height?: unknown; meta?: { width?: unknown; height?: unknown } | null } | null | undefined): number {
	const width = Number(media?.meta?.width ?? media?.width);
	const height = Number(media?.meta?.height ?? media?.height);
	return Number.isFinite(width) && Number.isFinite(height) && width > 0 && height > 0 ? width / height : 4 / 3;
}

export const galleryGridColumns = { wide: 12, phone: 12 } as const;

export const kineticGalleryBlockType = 'page-kinetic-gallery-section';
export const kineticGalleryMaxImages = 30;
export const kineticHeadlineMaxChars = 25;
export const kineticUploadEventName = 'page.kinetic-gallery.add-media';
export const kineticGalleryLayouts = ['scatter', 'strip-top', 'strip-bottom'] as const;
export type KineticGalleryLayout = (typeof kineticGalleryLayouts)[number];

export function kineticGalleryLayoutOf(block: Pick<Block, 'properties'>): KineticGalleryLayout {
	const layout = block.properties?.layout;
	return (kineticGalleryLayouts as readonly unknown[]).includes(layout) ? (layout as KineticGalleryLayout) : 'scatter';
}

/** Characters as a reader counts them: an emoji is one, not two UTF-16 units. */
export function codePointLength(text: string): number {
	return [...text].length;
}

export function isCollapsibleTextSection(block: Pick<Block, 'type' | 'properties'>): boolean {
	return block.type === 'page-text-section' && block.properties?.collapsible === 'true';
}
