// Where a carousel's photos come from: the ready images of a story (with its cover and
// thumbnail as two extra entries), and a carousel laid out directly from chosen photos,
// either one per slide or running along the strip. Pure.

import { collectSlotMediaIds } from '$lib/content/media-references';
import type { ContentDraft } from '$lib/content/content-types';
import { defaultDesign, maxCarouselSlides, newCarouselId, slideHeight, slideWidth, type CarouselDocument, type CarouselMedia, type CarouselSlide, type ImageElement } from './document';

export const storyCoverId = '@story/cover';
export const storyThumbnailId = '@story/thumbnail';
export const noReadyImagesText = 'This story has no ready images with usable dimensions.';

export interface MediaRecordLike {
	id: string;
	type?: string;
	isReady?: boolean;
	width?: number | null;
	height?: number | null;
	url?: string | null;
	thumbnailUrl?: string | null;
	srcset?: Array<{ width: number; url: string }>;
}

export interface StoryLike {
	layout?: string;
	contentDraft: ContentDraft & {
		coverMediaId?: string | null;
		coverImageUrl?: string | null;
		thumbnailMediaId?: string | null;
		thumbnailSize?: { width: number; height: number } | null;
	};
	thumbnailUrl?: string | null;
}

const isHttpUrl = (value: unknown): value is string => {
	if (typeof value !== 'string') return false;
	try {
		const url = new URL(value);
		return url.protocol === 'http:' || url.protocol === 'https:';
	} catch {
		return false;
	}
};

const readyImage = (record: MediaRecordLike | undefined): record is MediaRecordLike =>
	record !== undefined && (record.type ?? 'image') === 'image' && record.isReady !== false;

function asCarouselMedia(record: MediaRecordLike, id = record.id): CarouselMedia {
	return {
		id,
		width: Number(record.width ?? 0),
		height: Number(record.height ?? 0),
		url: record.url ?? undefined,
		thumbnailUrl: record.thumbnailUrl ?? undefined,
		srcset: record.srcset
	};
}

/**
 * The story's ready images in reading order (a moment's block slots first) and the media map
 * with "@story/cover" and "@story/thumbnail". Their sizes may be 0 when only an address is
 * known; the page learns them by loading the image.
 */
export function carouselMediaOf(story: StoryLike, records: readonly MediaRecordLike[]): { mediaIds: string[]; mediaMap: Map<string, CarouselMedia> } {
	const byId = new Map(records.map((record) => [record.id, record]));
	const ids = new Set<string>();
	const draft = story.contentDraft;
	if (story.layout === 'moment') for (const block of draft.blocks ?? []) for (const slot of block.slots ?? []) collectSlotMediaIds(slot, ids);
	for (const id of draft.mediaIds ?? []) ids.add(id);
	for (const id of draft.detachedMediaIds ?? []) ids.add(id);
	const mediaIds = [...ids].filter((id) => readyImage(byId.get(id)));
	const mediaMap = new Map(mediaIds.map((id) => [id, asCarouselMedia(byId.get(id)!)]));

	const cover = draft.coverMediaId ? byId.get(draft.coverMediaId) : undefined;
	if (readyImage(cover)) mediaMap.set(storyCoverId, asCarouselMedia(cover, storyCoverId));
	else if (isHttpUrl(draft.coverImageUrl)) mediaMap.set(storyCoverId, { id: storyCoverId, width: 0, height: 0, url: draft.coverImageUrl });
	const thumbnail = draft.thumbnailMediaId ? byId.get(draft.thumbnailMediaId) : undefined;
	if (readyImage(thumbnail)) mediaMap.set(storyThumbnailId, asCarouselMedia(thumbnail, storyThumbnailId));
	else if (isHttpUrl(story.thumbnailUrl)) {
		mediaMap.set(storyThumbnailId, { id: storyThumbnailId, width: draft.thumbnailSize?.width ?? 0, height: draft.thumbnailSize?.height ?? 0, url: story.thumbnailUrl });
	}
	return { mediaIds, mediaMap };
}

export type DirectLayoutMode = 'continuous' | 'per-slide';

export interface DirectLayout {
	document: CarouselDocument;
	/** Photos left out: unusable sizes, too narrow, or past the 20-slide strip. */
	omitted: number;
	slideCount: number;
}

const usable = (media: CarouselMedia) => Number.isFinite(media.width) && Number.isFinite(media.height) && media.width > 0 && media.height > 0;
const minimumContinuousWidth = 0.02;
const maxImagesPerSlide = 60;

interface Placement {
	media: CarouselMedia;
	slide: number;
	box: { x: number; y: number; width: number; height: number };
}

function plan(images: readonly CarouselMedia[], mode: DirectLayoutMode, padding: boolean): { placements: Placement[]; omitted: number; slideCount: number } {
	const placements: Placement[] = [];
	let omitted = 0;
	if (mode === 'per-slide') {
		for (const media of images) {
			if (!usable(media) || placements.length >= maxCarouselSlides) {
				omitted += 1;
				continue;
			}
			const inset = padding ? 0.05 : 0;
			placements.push({ media, slide: placements.length, box: { x: inset, y: inset, width: 1 - 2 * inset, height: 1 - 2 * inset } });
		}
		return { placements, omitted, slideCount: placements.length };
	}
	let position = 0;
	let full = false;
	const perSlide = new Map<number, number>();
	for (const media of images) {
		if (full || !usable(media)) {
			omitted += 1;
			continue;
		}
		const width = (media.width / media.height) * (slideHeight / slideWidth);
		if (width < minimumContinuousWidth) {
			omitted += 1;
			continue;
		}
		if (position + width > maxCarouselSlides + 1e-9) {
			// The photo that crosses the limit and everything after it stay out.
			full = true;
			omitted += 1;
			continue;
		}
		const slide = Math.floor(position + 1e-9);
		if ((perSlide.get(slide) ?? 0) >= maxImagesPerSlide) {
			omitted += 1;
			continue;
		}
		perSlide.set(slide, (perSlide.get(slide) ?? 0) + 1);
		placements.push({ media, slide, box: { x: position - slide, y: 0, width, height: 1 } });
		position += width;
	}
	return { placements, omitted, slideCount: Math.min(maxCarouselSlides, Math.ceil(position - 1e-9)) };
}

/** How many slides a selection makes and whether it stays within the limit (nothing omitted). */
export function countDirectSlides(images: readonly CarouselMedia[], mode: DirectLayoutMode, padding = false): { slideCount: number; overLimit: boolean } {
	const { slideCount, omitted } = plan(images, mode, padding);
	return { slideCount, overLimit: omitted > 0 };
}

/** A carousel of the chosen photos. Throws the no-ready-images text when none can be placed. */
export function layoutFromImages(images: readonly CarouselMedia[], mode: DirectLayoutMode, options: { padding?: boolean } = {}): DirectLayout {
	const { placements, omitted, slideCount } = plan(images, mode, options.padding ?? false);
	if (placements.length === 0) throw new Error(noReadyImagesText);
	const slides: CarouselSlide[] = Array.from({ length: slideCount }, (_, index) => ({
		id: newCarouselId(),
		role: index === 0 ? 'cover' : 'image',
		background: { type: 'solid', color: 'paper' },
		elements: []
	}));
	placements.forEach((placement, zIndex) => {
		const image: ImageElement = {
			id: newCarouselId(),
			type: 'image',
			mediaId: placement.media.id,
			...placement.box,
			rotation: 0,
			zIndex,
			fit: mode === 'per-slide' ? 'contain' : 'cover',
			crop: { x: 0, y: 0, scale: 1 },
			opacity: 1
		};
		slides[placement.slide].elements.push(image);
	});
	return {
		document: { version: 1, aspectRatio: '4:5', width: slideWidth, height: slideHeight, design: defaultDesign(), slides },
		omitted,
		slideCount
	};
}
