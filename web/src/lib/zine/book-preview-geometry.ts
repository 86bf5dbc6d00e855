/**
 * The arithmetic of the turning-book preview, kept apart from three.js and the
 * DOM so it runs anywhere: the scene size of a page, where the book sits, the
 * camera distance, the bent leaf's shape, the turn's easing, what a pointer
 * release means, which rendered pages to keep, the spoken spread labels and
 * the key that says whether the photos changed. Pure functions.
 */
import type { PaperFormat, Spread } from './page-layouts';
import { mediaImageUrl, type ZineMediaMap } from './zine-print';

/** Height of a page in scene units; the width follows the paper's proportions. */
export const scenePageHeight = 2.7;
/** The preview keeps at most this many rendered pages (canvases and textures). */
export const maxCachedPages = 12;
/** Spreads either side of the current one whose pages survive a trim. */
export const keptSpreadRadius = 2;
export const turnDurationMs = 740;
export const cameraFovDegrees = 30;

export function scenePageSize(format: Pick<PaperFormat, 'pageWidth' | 'pageHeight'>): { width: number; height: number } {
	return { width: (scenePageHeight * format.pageWidth) / format.pageHeight, height: scenePageHeight };
}

/** Cubic ease-in-out of the turn's progress 0…1. */
export function easeInOutCubic(progress: number): number {
	const p = Math.min(1, Math.max(0, progress));
	return p < 0.5 ? 4 * p * p * p : 1 - (-2 * p + 2) ** 3 / 2;
}

/**
 * How far the camera stands from the book so that the page's height (with a
 * little room) and two page widths (with room) both fit the view's aspect.
 */
export function cameraDistance(pageWidth: number, pageHeight: number, aspect: number): number {
	const halfTan = Math.tan(((cameraFovDegrees / 2) * Math.PI) / 180);
	return Math.max((1.22 * pageHeight) / (2 * halfTan), (2.22 * pageWidth) / (2 * halfTan * aspect));
}

/** The book's x so that a lone cover sits in the middle. */
export function bookOffset(spread: Spread, pageWidth: number): number {
	if (spread[0] === null) return -pageWidth / 2;
	if (spread[1] === null) return pageWidth / 2;
	return 0;
}

/**
 * A point of the turning leaf at angle θ (0 lying on the right, π on the
 * left): u is the fraction across the page from the spine, y the height from
 * the page's middle. The leaf bends along a circular arc whose curvature peaks
 * half-way; near zero curvature the flat formula takes over, which the arc
 * approaches continuously.
 */
export function leafPoint(u: number, y: number, theta: number, width: number, pageHeight: number): { x: number; z: number } {
	const k = 0.64 * Math.sin(theta);
	let x: number;
	let z: number;
	if (Math.abs(k) < 1e-5) {
		x = width * u * Math.cos(theta);
		z = width * u * Math.sin(theta);
	} else {
		const a = theta - k / 2;
		const b = a + k * u;
		x = (width * (Math.sin(b) - Math.sin(a))) / k;
		z = (width * (Math.cos(a) - Math.cos(b))) / k;
	}
	z += 0.035 * Math.sin(theta) * u * u * (y / pageHeight + 0.5);
	return { x, z };
}

/** Size in CSS pixels of the flat two-page view inside a container. */
export function flatViewSize(containerWidth: number, containerHeight: number, pageAspect: number): { width: number; height: number; pageWidth: number } {
	const height = Math.max(1, Math.min(0.86 * containerHeight, containerWidth / (2.22 * pageAspect)));
	const pageWidth = height * pageAspect;
	return { width: 2 * pageWidth, height, pageWidth };
}

export type GestureTurn = 'next' | 'previous' | null;

export interface PointerRelease {
	/** Release minus press, in CSS pixels. */
	dx: number;
	dy: number;
	/** Where the release happened, from the root's left edge, and the root's width. */
	x: number;
	width: number;
}

/**
 * What a primary-button release on the preview means. A long, mostly
 * vertical move is someone scrolling the dialog and turns nothing; a clear
 * sideways swipe turns like paper (leftward = forward); anything else is a
 * tap, forward on the right half and back on the left.
 */
export function classifyGesture({ dx, dy, x, width }: PointerRelease): GestureTurn {
	if (Math.hypot(dx, dy) > 50 && Math.abs(dy) > Math.abs(dx)) return null;
	if (Math.abs(dx) > 35) return dx < 0 ? 'next' : 'previous';
	return x >= width / 2 ? 'next' : 'previous';
}

/** The spread a turn aims at: rounded and clamped, or null when it is not a number. */
export function turnTarget(target: number, spreadCount: number): number | null {
	if (!Number.isFinite(target) || spreadCount < 1) return null;
	return Math.min(spreadCount - 1, Math.max(0, Math.round(target)));
}

/** Page indexes of the spreads from two before to two after the current one. */
export function keptPages(spreads: readonly Spread[], current: number): Set<number> {
	const kept = new Set<number>();
	for (let index = current - keptSpreadRadius; index <= current + keptSpreadRadius; index += 1)
		for (const page of spreads[index] ?? []) if (page !== null) kept.add(page);
	return kept;
}

/**
 * The cached pages to drop: none while the cache holds at most the limit,
 * else every page outside the spreads near the current one.
 */
export function pagesToDrop(cached: Iterable<number>, spreads: readonly Spread[], current: number, limit = maxCachedPages): number[] {
	const pages = [...cached];
	if (pages.length <= limit) return [];
	const kept = keptPages(spreads, current);
	return pages.filter((page) => !kept.has(page));
}

/** The spread as the dialog names it: "Front cover", "Back cover" or "Pages 2–3". */
export function spreadTitle(spread: Spread | undefined): string {
	if (!spread) return '';
	if (spread[0] === null) return 'Front cover';
	if (spread[1] === null) return 'Back cover';
	return `Pages ${spread[0] + 1}–${spread[1] + 1}`;
}

export const previewInstructions = 'Use the previous and next page buttons to turn pages.';

/** The preview's accessible label after a turn. */
export function spreadLabel(spread: Spread): string {
	const name = spread[0] === null ? 'Front cover' : spread[1] === null ? 'Back cover' : `Pages ${spread[0] + 1} and ${spread[1] + 1}`;
	return `${name}. ${previewInstructions}`;
}

/**
 * What the drawn pages depend on in the media map: each media's id, screen
 * URL and replacement expiry. A map whose key is unchanged draws the same.
 */
export function mediaKey(mediaById: ZineMediaMap): string {
	return JSON.stringify(
		Object.entries(mediaById)
			.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
			.map(([id, media]) => [id, mediaImageUrl(media, 1200, 'screen'), media?.temporaryReplacement?.expiresAt ?? null])
	);
}
