// The carousel editor's hand-editing rules: snapping a dragged or resized box to slide
// edges and to other elements, the size limits of a resize, where an element lands when
// a drag ends, the strip's drawing scale, the photo choice's status line and the export
// dialog's issue list. Works in strip pixels (slide i spans i × 1080 to (i + 1) × 1080);
// screen distances come in with the scale. Pure.

import { isImageElement, maxCarouselSlides, slideHeight, slideWidth, type CarouselDocument, type CarouselElement } from './document';
import { isBlockingIssue, type CarouselIssue } from './issues';
import type { DirectLayoutMode } from './sources';

export const snapThresholdScreenPx = 8;
export const dragStartScreenPx = 4;
export const minimumElementSize = 0.04;
export const maxImageSize = { width: maxCarouselSlides, height: 1.5 };
export const maxTextSize = { width: 1.5, height: 1.5 };
export const minimumStripScale = 0.12;
export const maximumStripScale = 0.4;
const minimumVisible = 0.05;

/** A box in strip pixels. */
export interface StripRect {
	x: number;
	y: number;
	width: number;
	height: number;
}

export interface SnapTarget {
	id: string;
	type: CarouselElement['type'];
	rect: StripRect;
}

export interface SnapResult {
	dx: number;
	dy: number;
	/** Strip coordinates of the lines snapped to, for drawing guides. */
	guides: { x: number | null; y: number | null };
}

/** The strip's drawing scale: the height left for slides over 1350, kept between 0.12 and 0.4. */
export function stripScale(availableHeight: number): number {
	const scale = availableHeight / slideHeight;
	if (!Number.isFinite(scale)) return minimumStripScale;
	return Math.min(maximumStripScale, Math.max(minimumStripScale, scale));
}

/** Every element of the strip as a snap target in strip pixels (rotation ignored, as the handles are). */
export function snapTargets(document: CarouselDocument): SnapTarget[] {
	return document.slides.flatMap((slide, slideIndex) =>
		slide.elements.map((element) => ({
			id: element.id,
			type: element.type,
			rect: { x: (slideIndex + element.x) * slideWidth, y: element.y * slideHeight, width: element.width * slideWidth, height: element.height * slideHeight }
		}))
	);
}

const overlaps = (start: number, end: number, otherStart: number, otherEnd: number) => start < otherEnd && otherStart < end;

/** The nearest line within the threshold: the offset that moves a moving line onto it. */
function nearest(moving: number[], lines: number[], threshold: number): { offset: number; line: number } | null {
	let best: { offset: number; line: number } | null = null;
	for (const line of lines) {
		for (const point of moving) {
			const offset = line - point;
			if (Math.abs(offset) <= threshold && (best === null || Math.abs(offset) < Math.abs(best.offset))) best = { offset, line };
		}
	}
	return best;
}

/**
 * Lines a box may snap to along one axis: the slide edges and centres, and the edges and
 * centres of other elements that overlap the box across that axis. Texts snap to images
 * and texts; images only to images.
 */
function linesFor(axis: 'x' | 'y', rect: StripRect, type: CarouselElement['type'], targets: readonly SnapTarget[], slideCount: number): number[] {
	const lines: number[] = [];
	if (axis === 'x') for (let index = 0; index <= slideCount; index++) lines.push(index * slideWidth, index < slideCount ? (index + 0.5) * slideWidth : index * slideWidth);
	else lines.push(0, slideHeight / 2, slideHeight);
	for (const target of targets) {
		if (type === 'image' && target.type !== 'image') continue;
		const across =
			axis === 'x'
				? overlaps(rect.y, rect.y + rect.height, target.rect.y, target.rect.y + target.rect.height)
				: overlaps(rect.x, rect.x + rect.width, target.rect.x, target.rect.x + target.rect.width);
		if (!across) continue;
		const start = axis === 'x' ? target.rect.x : target.rect.y;
		const size = axis === 'x' ? target.rect.width : target.rect.height;
		lines.push(start, start + size / 2, start + size);
	}
	return lines;
}

export interface SnapOptions {
	/** Strip pixels per screen pixel inverse: the strip's drawing scale. */
	scale: number;
	slideCount: number;
	/** Command/Control held: no snapping. */
	disabled?: boolean;
}

/** How far to shift a moved box so that its left, centre or right (top, middle, bottom) meets the nearest line. */
export function snapMove(rect: StripRect, type: CarouselElement['type'], others: readonly SnapTarget[], options: SnapOptions): SnapResult {
	if (options.disabled) return { dx: 0, dy: 0, guides: { x: null, y: null } };
	const threshold = snapThresholdScreenPx / options.scale;
	const x = nearest([rect.x, rect.x + rect.width / 2, rect.x + rect.width], linesFor('x', rect, type, others, options.slideCount), threshold);
	const y = nearest([rect.y, rect.y + rect.height / 2, rect.y + rect.height], linesFor('y', rect, type, others, options.slideCount), threshold);
	return { dx: x?.offset ?? 0, dy: y?.offset ?? 0, guides: { x: x?.line ?? null, y: y?.line ?? null } };
}

/** Like `snapMove` for a resize: only the right and bottom edges move. */
export function snapResize(rect: StripRect, type: CarouselElement['type'], others: readonly SnapTarget[], options: SnapOptions): SnapResult {
	if (options.disabled) return { dx: 0, dy: 0, guides: { x: null, y: null } };
	const threshold = snapThresholdScreenPx / options.scale;
	const x = nearest([rect.x + rect.width], linesFor('x', rect, type, others, options.slideCount), threshold);
	const y = nearest([rect.y + rect.height], linesFor('y', rect, type, others, options.slideCount), threshold);
	return { dx: x?.offset ?? 0, dy: y?.offset ?? 0, guides: { x: x?.line ?? null, y: y?.line ?? null } };
}

/** A resized size in slide fractions within the limits of the element's kind. */
export function clampSize(type: CarouselElement['type'], width: number, height: number): { width: number; height: number } {
	const limit = type === 'image' ? maxImageSize : maxTextSize;
	const clamp = (value: number, max: number) => (Number.isFinite(value) ? Math.min(max, Math.max(minimumElementSize, value)) : minimumElementSize);
	return { width: clamp(width, limit.width), height: clamp(height, limit.height) };
}

/** Shift locks the axis of the larger movement. */
export function lockAxis(dx: number, dy: number, shift: boolean): { dx: number; dy: number } {
	if (!shift) return { dx, dy };
	return Math.abs(dx) >= Math.abs(dy) ? { dx, dy: 0 } : { dx: 0, dy };
}

/** Whether a pointer has moved far enough (screen pixels) to start a drag. */
export const dragStarted = (dx: number, dy: number) => Math.hypot(dx, dy) >= dragStartScreenPx;

/**
 * Where a dragged element lands, from its box's strip position (slide fractions of the
 * strip). An image stays on the strip with at least 0.05 of it visible and belongs to the
 * slide in which its left part lies; a text stays on its own slide.
 */
export function releasePlacement(
	element: Pick<CarouselElement, 'type' | 'width' | 'height'>,
	stripX: number,
	y: number,
	slideCount: number,
	ownSlide: number
): { slideIndex: number; x: number; y: number } {
	const visibleY = Math.min(minimumVisible, element.height);
	const clampedY = Math.min(Math.max(y, visibleY - element.height), 1 - visibleY);
	if (element.type === 'text') {
		const visibleX = Math.min(minimumVisible, element.width);
		const local = stripX - ownSlide;
		return { slideIndex: ownSlide, x: Math.min(Math.max(local, visibleX - element.width), 1 - visibleX), y: clampedY };
	}
	const visibleX = Math.min(minimumVisible, element.width);
	const clampedX = Math.min(Math.max(stripX, visibleX - element.width), slideCount - visibleX);
	const slideIndex = Math.min(slideCount - 1, Math.max(0, Math.floor(Math.max(clampedX, 0))));
	return { slideIndex, x: clampedX - slideIndex, y: clampedY };
}

// ---- photo choice ----

export type ChoiceMode = 'images' | 'storytelling';

export interface PhotoChoice {
	mode: ChoiceMode;
	mediaIds: string[];
	arrangement: DirectLayoutMode;
	padding: boolean;
}

export const selectionTexts = {
	none: 'Select the images for your carousel.',
	over: 'Over the 20-slide limit, remove images to continue.',
	wouldExceed: 'Adding this image would exceed 20 slides',
	noDimensions: 'Image dimensions are unavailable',
	storyMax: 'Choose at most 20 photos for Storytelling.',
	storyNone: 'Choose and order your photos, or generate a text-only story.'
} as const;

/** "3 images · 2 of 20 slides", with " · limit reached" when nothing more fits. */
export function imagesOnlyStatus(count: number, slideCount: number, overLimit: boolean, full: boolean): string {
	if (count === 0) return selectionTexts.none;
	if (overLimit) return selectionTexts.over;
	return `${count} ${count === 1 ? 'image' : 'images'} · ${slideCount} of 20 slides${full ? ' · limit reached' : ''}`;
}

export function storytellingStatus(count: number): string {
	if (count === 0) return selectionTexts.storyNone;
	if (count > maxCarouselSlides) return selectionTexts.storyMax;
	return `${count} ${count === 1 ? 'photo' : 'photos'} · AI will use every photo in this order.`;
}

/** Moves one entry of a list by an offset within its bounds (a new list). */
export function moveInList<T>(list: readonly T[], index: number, offset: number): T[] {
	const target = index + offset;
	if (index < 0 || index >= list.length || target < 0 || target >= list.length || offset === 0) return [...list];
	const next = [...list];
	const [item] = next.splice(index, 1);
	next.splice(target, 0, item);
	return next;
}

// ---- export dialog ----

export const issueExcerptLength = 20;

/** The first 20 characters of a text, then "…" when there was more. */
export function issueExcerpt(text: string): string {
	const characters = [...text.replace(/\s+/g, ' ').trim()];
	return characters.length > issueExcerptLength ? `${characters.slice(0, issueExcerptLength).join('')}…` : characters.join('');
}

/** Blocking issues first, the order otherwise kept. */
export function orderIssues(issues: readonly CarouselIssue[]): CarouselIssue[] {
	return [...issues.filter(isBlockingIssue), ...issues.filter((issue) => !isBlockingIssue(issue))];
}

export type ExportButton = { label: 'Export' | 'Export anyway'; disabled: false } | { label: 'Export'; disabled: true; hint: 'Resolve the blocking issues first' };

export function exportButton(issues: readonly CarouselIssue[]): ExportButton {
	if (issues.some(isBlockingIssue)) return { label: 'Export', disabled: true, hint: 'Resolve the blocking issues first' };
	return { label: issues.length > 0 ? 'Export anyway' : 'Export', disabled: false };
}

/** The photos the picker lists as used, with how many times each appears. */
export function mediaUseCounts(document: CarouselDocument): Map<string, number> {
	const counts = new Map<string, number>();
	for (const slide of document.slides) for (const element of slide.elements) if (isImageElement(element)) counts.set(element.mediaId, (counts.get(element.mediaId) ?? 0) + 1);
	return counts;
}

/** The photos of a carousel in beat order (by slide, then left to right), once each. */
export function photosInOrder(document: CarouselDocument): string[] {
	const seen = new Set<string>();
	document.slides.forEach((slide) => {
		[...slide.elements]
			.filter(isImageElement)
			.sort((a, b) => a.x - b.x)
			.forEach((image) => seen.add(image.mediaId));
	});
	return [...seen];
}
