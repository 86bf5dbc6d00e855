/**
 * What a page of the zine shows on screen: its photo frames and text boxes as shares of
 * the page (of the spread for a photo across it), with the slot and layout position each
 * belongs to. Pure.
 */
import { frameRectOf, mergedSpreadOf, pagePhotoFrames, pageTextFrames, paperFormat, type Rect } from '../page-layouts';
import type { ZineDocument, ZineFrame, ZinePhoto, ZineText } from '../zine-document';

export interface PhotoBox {
	slot: number;
	position: number;
	photo: ZinePhoto | null;
	/** The layout's frame, as page fractions. */
	layoutFrame: ZineFrame;
	/** Where the photo shows: its own frame, else the layout's. */
	frame: ZineFrame;
}

export interface TextBox {
	index: number;
	position: number;
	text: ZineText;
	layoutFrame: ZineFrame;
	frame: ZineFrame;
}

const fraction = (rect: Rect, width: number, height: number): ZineFrame => ({
	x: rect.x / width,
	y: rect.y / height,
	w: rect.w / width,
	h: rect.h / height
});

export function pageSize(document: ZineDocument): { width: number; height: number } {
	const format = paperFormat(document);
	return { width: format.pageWidth, height: format.pageHeight };
}

/** The page's photo boxes; none on the pages of a merged spread (see `spreadPhotoBox`). */
export function photoBoxes(document: ZineDocument, pageIndex: number): PhotoBox[] {
	const page = document.pages[pageIndex];
	if (!page || mergedSpreadOf(document, pageIndex)) return [];
	const { width, height } = pageSize(document);
	return pagePhotoFrames(page, width, height, document.margin).map((rect, slot) => {
		const photo = page.slots[slot] ?? null;
		const layoutFrame = fraction(rect, width, height);
		return {
			slot,
			position: page.slotPositions?.[slot] ?? slot,
			photo,
			layoutFrame,
			frame: photo?.frame ? { ...photo.frame } : layoutFrame
		};
	});
}

/** The photo across the spread whose left page is `leftIndex`, as spread fractions, or null. */
export function spreadPhotoBox(document: ZineDocument, leftIndex: number): PhotoBox | null {
	const merged = mergedSpreadOf(document, leftIndex);
	if (!merged || merged.leftIndex !== leftIndex) return null;
	const photo = (merged.slot as ZinePhoto | null) ?? null;
	const whole = { x: 0, y: 0, w: 1, h: 1 };
	return { slot: 0, position: 0, photo, layoutFrame: whole, frame: photo?.frame ? { ...photo.frame } : whole };
}

export function textBoxes(document: ZineDocument, pageIndex: number): TextBox[] {
	const page = document.pages[pageIndex];
	if (!page?.texts) return [];
	const { width, height } = pageSize(document);
	const frames = pageTextFrames(page, width, height);
	return page.texts.map((text, index) => {
		const layoutRect = frames[index] ?? { x: 0, y: 0, w: width, h: height };
		const rect = frameRectOf(text, layoutRect, width, height);
		return { index, position: page.textPositions?.[index] ?? index, text, layoutFrame: fraction(layoutRect, width, height), frame: fraction(rect, width, height) };
	});
}

/** "Title", "Subtitle", "Credit" on a cover, else "Text". */
export function textLabel(layout: string, position: number): string {
	if (layout === 'cover') return ['Title', 'Subtitle', 'Credit'][position] ?? 'Text';
	return 'Text';
}

/** Where a text box of this page and position sits in the page's text list, or -1. */
export function textIndexOf(document: ZineDocument, pageId: string, position: number): { page: number; index: number } | null {
	const page = document.pages.findIndex((candidate) => candidate.id === pageId);
	if (page < 0) return null;
	const texts = document.pages[page].texts ?? [];
	const positions = document.pages[page].textPositions;
	const index = positions ? positions.indexOf(position) : position < texts.length ? position : -1;
	return index >= 0 && index < texts.length ? { page, index } : null;
}

/** What a photo's warning button says: a temporary replacement first, else a low resolution, else none. */
export function photoWarning(mediaId: string, replaced: ReadonlySet<string>, lowResolution: ReadonlySet<string>): string | null {
	if (replaced.has(mediaId)) return 'Temporary replacement';
	return lowResolution.has(mediaId) ? 'Low resolution' : null;
}
