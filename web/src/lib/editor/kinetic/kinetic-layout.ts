/**
 * The kinetic gallery's geometry without the DOM: where the next scattered image goes,
 * the film strip's tiles, its velocity under drift, drag and throw, and the headline's
 * fitted size. The engine and the strip measure the page and call these; tests call
 * them with a seeded `random`. Pure functions, any thread.
 */

/** Returns a number in [0, 1), like `Math.random`. */
export type Random = () => number;

export interface Size {
	width: number;
	height: number;
}

export interface Box {
	x: number;
	y: number;
	width: number;
	height: number;
}

/** The ratio (height ÷ width) an image without usable dimensions gets. */
export const defaultImageRatio = 0.75;
/** Tries per placement before giving up for this spawn. */
export const placementTries = 50;
/** The pause before another spawn when no place was free. */
export const placementRetryMs = 150;
/** The most images that drift at once. */
export const maxActiveImages = 4;

/** A deterministic `Random` (mulberry32), for tests and benchmarks. */
export function seededRandom(seed: number): Random {
	let state = seed >>> 0;
	return () => {
		state = (state + 0x6d2b79f5) >>> 0;
		let t = state;
		t = Math.imul(t ^ (t >>> 15), t | 1);
		t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
		return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
	};
}

export function ratioOf(width: unknown, height: unknown): number {
	const w = Number(width);
	const h = Number(height);
	return Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0 ? h / w : defaultImageRatio;
}

export interface ScatterLimits {
	margin: number;
	usableHeight: number;
	minWidth: number;
	maxWidth: number;
}

/** The margin and the width range of an image of `ratio` in a section of `size`. */
export function scatterLimits(size: Size, ratio: number): ScatterLimits {
	const margin = Math.min(24, size.height * 0.03);
	const usableHeight = Math.max(1, size.height - 2 * margin);
	const base = Math.max(200, size.width * 0.2);
	const maxWidth = Math.min(size.width, base + size.width * 0.4, usableHeight / ratio);
	const minWidth = Math.min(maxWidth, base);
	return { margin, usableHeight, minWidth, maxWidth };
}

export function boxesOverlap(a: Box, b: Box): boolean {
	return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

export interface ScatterPlacement {
	box: Box;
	/** Pixels per frame at 60 frames a second. */
	speed: number;
	zIndex: number;
	/** The region the next placement continues from. */
	regionIndex: number;
}

export interface ScatterRequest {
	size: Size;
	ratio: number;
	/** The first fill places inside the section; later images enter from the right. */
	firstFill: boolean;
	active: readonly Box[];
	regionIndex: number;
	random: Random;
}

/**
 * The next image's box: regions of a 3 × 3 grid are visited two apart so images spread
 * out; the first candidate that overlaps no active image wins. Null when none of the
 * tries found a free place (the caller retries later).
 */
export function placeScatterImage(request: ScatterRequest): ScatterPlacement | null {
	const { size, ratio, random } = request;
	const { margin, minWidth, maxWidth } = scatterLimits(size, ratio);
	const columnWidth = size.width / 3;
	const rowHeight = size.height / 3;
	let region = request.regionIndex;
	for (let attempt = 0; attempt < placementTries; attempt++) {
		region = (region + 2) % 9;
		const column = Math.floor(region / 3);
		const row = region % 3;
		const width = minWidth + random() * (maxWidth - minWidth);
		const height = width * ratio;
		let x: number;
		if (request.firstFill) {
			x = column * columnWidth + random() * Math.max(0, columnWidth - width);
			x = Math.min(Math.max(0, x), Math.max(0, size.width - width));
		} else {
			x = size.width + random() * size.width * 0.15;
		}
		const y = Math.min(Math.max(row * rowHeight + random() * rowHeight, margin), Math.max(margin, size.height - margin - height));
		const box = { x, y, width, height };
		if (request.active.some((other) => boxesOverlap(box, other))) continue;
		return {
			box,
			speed: Math.max(0.25, 1 - width / size.width),
			zIndex: Math.floor(random() * 10),
			regionIndex: region
		};
	}
	return null;
}

/** Seconds for an image at `x` to leave on the left at `speed` pixels per 60th of a second. */
export function driftSeconds(box: Pick<Box, 'x' | 'width'>, speed: number): number {
	return (box.x + box.width) / (speed * 60);
}

/** A box scaled from one section size to another, kept inside vertically. */
export function scaleBox(box: Box, from: Size, to: Size): Box {
	const sx = from.width > 0 ? to.width / from.width : 1;
	const sy = from.height > 0 ? to.height / from.height : 1;
	const width = box.width * sx;
	const height = Math.min(box.height * sx, to.height);
	const y = Math.min(Math.max(0, box.y * sy), Math.max(0, to.height - height));
	return { x: box.x * sx, y, width, height };
}

// The film strip.

export const minimumStripTiles = 5;
export const driftVelocity = -40;
export const velocityTimeConstantMs = 700;
export const maxFrameMs = 50;
export const maxThrowVelocity = 4000;
export const throwReleaseMs = 80;
export const dragThreshold = 6;
export const stillSpeed = 2;

/** The items repeated whole until there are at least five tiles. */
export function repeatToStrip<T>(items: readonly T[]): T[] {
	if (items.length === 0) return [];
	const tiles: T[] = [];
	while (tiles.length < minimumStripTiles) tiles.push(...items);
	return tiles;
}

/** Tile size: 29 % of the width but at least 220 px, never over 70 % (the 70 % wins); height within 64 % of the section. */
export function stripTileSize(section: Size): Size {
	const width = Math.max(section.width * 0.29, Math.min(220, section.width * 0.7));
	return { width, height: Math.min(section.height * 0.64, 1.4 * width) };
}

export interface TilePosition {
	x: number;
	/** Positive moves the tile down. */
	shift: number;
}

/** Where tile `index` of `count` sits for the strip's `offset`, and how far it is shifted off the edge. */
export function stripTilePosition(index: number, count: number, tileWidth: number, offset: number, section: Size, bottom: boolean): TilePosition {
	const length = count * tileWidth;
	let x = (((index * tileWidth + offset) % length) + length) % length;
	if (x > (count - 1) * tileWidth) x -= length;
	const progress = section.width > 0 ? Math.min(Math.max(x / section.width, -0.25), 1) : 0;
	const amount = section.height * 0.36 * (1 - progress);
	return { x, shift: bottom ? amount : -amount };
}

export function clampVelocity(velocity: number): number {
	return Math.min(maxThrowVelocity, Math.max(-maxThrowVelocity, velocity));
}

/** The velocity after a frame of `frameMs`, eased towards the drift (or rest). */
export function easeVelocity(velocity: number, drifting: boolean, frameMs: number): number {
	const target = drifting ? driftVelocity : 0;
	const step = Math.min(Math.max(0, frameMs), maxFrameMs);
	return target + (velocity - target) * Math.exp(-step / velocityTimeConstantMs);
}

/** The velocity after a drag move of `distance` px over `elapsedMs`. */
export function dragVelocity(previous: number, distance: number, elapsedMs: number): number {
	if (elapsedMs <= 0) return previous;
	return clampVelocity(0.8 * ((distance / elapsedMs) * 1000) + 0.2 * previous);
}

/** The velocity a release leaves: none when the pointer rested longer than the release window. */
export function releaseVelocity(velocity: number, msSinceLastMove: number): number {
	return msSinceLastMove > throwReleaseMs ? 0 : velocity;
}

export function stripMoves(drifting: boolean, velocity: number): boolean {
	return drifting || Math.abs(velocity) >= stillSpeed;
}

// The headline.

export const headlineFitShare = 0.98;

/**
 * The headline's font size in px: the text measured at 100 px fills 98 % of its
 * container, at most `limit` (30 % of the section's height for strips). Null when the
 * text has no width to measure.
 */
export function headlineFontSize(containerWidth: number, textWidthAt100: number, limit = Number.POSITIVE_INFINITY): number | null {
	if (!(textWidthAt100 > 0) || !(containerWidth > 0)) return null;
	return Math.min(limit, (100 * headlineFitShare * containerWidth) / textWidthAt100);
}

export function headlineLimit(layout: string, sectionHeight: number): number {
	return layout === 'strip-top' || layout === 'strip-bottom' ? sectionHeight * 0.3 : Number.POSITIVE_INFINITY;
}
