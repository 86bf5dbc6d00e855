// Where elements really are on the strip: boxes in strip pixels, the part of an image the
// picture covers after fit and crop, rotated polygons, collisions with a clearance
// (separating axes), slide membership and the free rectangles around fixed boxes. Pure.

import {
	isImageElement,
	slideHeight,
	slideWidth,
	type CarouselElement,
	type ImageElement,
	type MediaMap
} from './document';

export interface Point {
	x: number;
	y: number;
}

export interface Rect {
	x: number;
	y: number;
	width: number;
	height: number;
}

export type Polygon = Point[];

/** An element's box in strip pixels (slide i starts at i × 1080). */
export function stripBox(element: Pick<CarouselElement, 'x' | 'y' | 'width' | 'height'>, slideIndex: number): Rect {
	return {
		x: (slideIndex + element.x) * slideWidth,
		y: element.y * slideHeight,
		width: element.width * slideWidth,
		height: element.height * slideHeight
	};
}

/** Where the picture is drawn inside a box (it may overflow it): fit, then crop zoom and shift. */
export function pictureRect(box: Rect, image: Pick<ImageElement, 'fit' | 'crop'>, natural: { width: number; height: number }): Rect {
	const ratioX = box.width / natural.width;
	const ratioY = box.height / natural.height;
	const base = image.fit === 'cover' ? Math.max(ratioX, ratioY) : Math.min(ratioX, ratioY);
	const scale = base * Math.max(image.crop?.scale ?? 1, 0);
	const width = natural.width * scale;
	const height = natural.height * scale;
	const overflowX = width - box.width;
	const overflowY = height - box.height;
	return {
		x: box.x - overflowX / 2 - (image.crop?.x ?? 0) * (overflowX / 2),
		y: box.y - overflowY / 2 - (image.crop?.y ?? 0) * (overflowY / 2),
		width,
		height
	};
}

export function intersect(a: Rect, b: Rect): Rect | null {
	const x = Math.max(a.x, b.x);
	const y = Math.max(a.y, b.y);
	const right = Math.min(a.x + a.width, b.x + b.width);
	const bottom = Math.min(a.y + a.height, b.y + b.height);
	return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null;
}

function rotate(rect: Rect, degrees: number, centre: Point): Polygon {
	const corners = [
		{ x: rect.x, y: rect.y },
		{ x: rect.x + rect.width, y: rect.y },
		{ x: rect.x + rect.width, y: rect.y + rect.height },
		{ x: rect.x, y: rect.y + rect.height }
	];
	if (!degrees) return corners;
	const angle = (degrees * Math.PI) / 180;
	const cos = Math.cos(angle);
	const sin = Math.sin(angle);
	return corners.map(({ x, y }) => ({
		x: centre.x + (x - centre.x) * cos - (y - centre.y) * sin,
		y: centre.y + (x - centre.x) * sin + (y - centre.y) * cos
	}));
}

/**
 * The visible polygon of an element in strip pixels, or null when nothing of it shows (an
 * image whose picture misses its box, opacity 0, an empty text without a background).
 */
export function visiblePolygon(element: CarouselElement, slideIndex: number, mediaMap?: MediaMap): Polygon | null {
	const box = stripBox(element, slideIndex);
	if (box.width <= 0 || box.height <= 0) return null;
	const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
	if (isImageElement(element)) {
		if (element.opacity <= 0) return null;
		const media = mediaMap?.get(element.mediaId);
		if (media && media.width > 0 && media.height > 0) {
			const shown = intersect(box, pictureRect(box, element, media));
			if (!shown) return null;
			return rotate(shown, element.rotation, centre);
		}
		return rotate(box, element.rotation, centre);
	}
	if (element.text.trim() === '' && !element.style.backgroundColor) return null;
	return rotate(box, element.rotation, centre);
}

function axesOf(polygon: Polygon): Point[] {
	return polygon.map((point, index) => {
		const next = polygon[(index + 1) % polygon.length];
		const length = Math.hypot(next.x - point.x, next.y - point.y) || 1;
		return { x: -(next.y - point.y) / length, y: (next.x - point.x) / length };
	});
}

function project(polygon: Polygon, axis: Point): [number, number] {
	let min = Infinity;
	let max = -Infinity;
	for (const point of polygon) {
		const value = point.x * axis.x + point.y * axis.y;
		min = Math.min(min, value);
		max = Math.max(max, value);
	}
	return [min, max];
}

/** True when no edge axis of either polygon separates them by at least the clearance. */
export function polygonsCollide(a: Polygon, b: Polygon, clearance = 0): boolean {
	for (const axis of [...axesOf(a), ...axesOf(b)]) {
		const [minA, maxA] = project(a, axis);
		const [minB, maxB] = project(b, axis);
		if (Math.max(minB - maxA, minA - maxB) >= clearance) return false;
	}
	return true;
}

export const rectPolygon = (rect: Rect): Polygon => rotate(rect, 0, { x: 0, y: 0 });

export const slideRect = (slideIndex: number): Rect => ({ x: slideIndex * slideWidth, y: 0, width: slideWidth, height: slideHeight });

export function polygonOnSlide(polygon: Polygon, slideIndex: number): boolean {
	return polygonsCollide(polygon, rectPolygon(slideRect(slideIndex)));
}

export function boundsOf(polygon: Polygon): Rect {
	const xs = polygon.map((point) => point.x);
	const ys = polygon.map((point) => point.y);
	const x = Math.min(...xs);
	const y = Math.min(...ys);
	return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

const edgeTolerance = 1e-6;

/** The sides (top, right, bottom, left) of the rectangle that the polygon's bounds pass. */
export function sidesPassed(polygon: Polygon, rect: Rect): Array<'top' | 'right' | 'bottom' | 'left'> {
	const bounds = boundsOf(polygon);
	const sides: Array<'top' | 'right' | 'bottom' | 'left'> = [];
	if (bounds.y < rect.y - edgeTolerance) sides.push('top');
	if (bounds.x + bounds.width > rect.x + rect.width + edgeTolerance) sides.push('right');
	if (bounds.y + bounds.height > rect.y + rect.height + edgeTolerance) sides.push('bottom');
	if (bounds.x < rect.x - edgeTolerance) sides.push('left');
	return sides;
}

export const polygonInRect = (polygon: Polygon, rect: Rect): boolean => sidesPassed(polygon, rect).length === 0;

/** The slide's safe area (inset by the margin) in strip pixels. */
export function safeRect(slideIndex: number, margin: number): Rect {
	return { x: slideIndex * slideWidth + margin, y: margin, width: slideWidth - 2 * margin, height: slideHeight - 2 * margin };
}

/**
 * The maximal empty rectangles of a container after taking out the obstacles: every
 * rectangle on the grid of their edges that meets no obstacle and cannot grow on any side.
 * Largest first; equal areas keep grid order.
 */
export function maximalEmptyRectangles(container: Rect, obstacles: readonly Rect[]): Rect[] {
	const clipped = obstacles.map((obstacle) => intersect(obstacle, container)).filter((rect): rect is Rect => rect !== null);
	const xs = [...new Set([container.x, container.x + container.width, ...clipped.flatMap((r) => [r.x, r.x + r.width])])].sort((a, b) => a - b);
	const ys = [...new Set([container.y, container.y + container.height, ...clipped.flatMap((r) => [r.y, r.y + r.height])])].sort((a, b) => a - b);
	const empty = (x0: number, y0: number, x1: number, y1: number) =>
		clipped.every((r) => r.x >= x1 || r.x + r.width <= x0 || r.y >= y1 || r.y + r.height <= y0);
	const found: Rect[] = [];
	for (let left = 0; left < xs.length; left++) {
		for (let right = left + 1; right < xs.length; right++) {
			for (let top = 0; top < ys.length; top++) {
				for (let bottom = top + 1; bottom < ys.length; bottom++) {
					const [x0, x1, y0, y1] = [xs[left], xs[right], ys[top], ys[bottom]];
					if (!empty(x0, y0, x1, y1)) continue;
					const grows =
						(left > 0 && empty(xs[left - 1], y0, x1, y1)) ||
						(right < xs.length - 1 && empty(x0, y0, xs[right + 1], y1)) ||
						(top > 0 && empty(x0, ys[top - 1], x1, y1)) ||
						(bottom < ys.length - 1 && empty(x0, y0, x1, ys[bottom + 1]));
					if (!grows) found.push({ x: x0, y: y0, width: x1 - x0, height: y1 - y0 });
				}
			}
		}
	}
	return found
		.map((rect, index) => ({ rect, index }))
		.sort((a, b) => b.rect.width * b.rect.height - a.rect.width * a.rect.height || a.index - b.index)
		.map(({ rect }) => rect);
}

export function enlarge(rect: Rect, by: number): Rect {
	return { x: rect.x - by, y: rect.y - by, width: rect.width + 2 * by, height: rect.height + 2 * by };
}

export const polygonArea = (polygon: Polygon): number =>
	Math.abs(polygon.reduce((sum, point, index) => {
		const next = polygon[(index + 1) % polygon.length];
		return sum + point.x * next.y - next.x * point.y;
	}, 0)) / 2;
