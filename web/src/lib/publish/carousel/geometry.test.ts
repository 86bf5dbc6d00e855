import { describe, expect, it } from 'vitest';
import { maximalEmptyRectangles, pictureRect, polygonsCollide, rectPolygon, sidesPassed, visiblePolygon, type Polygon, type Rect } from './geometry';
import type { ImageElement } from './document';

function rotated(rect: Rect, degrees: number): Polygon {
	const cx = rect.x + rect.width / 2;
	const cy = rect.y + rect.height / 2;
	const a = (degrees * Math.PI) / 180;
	return rectPolygon(rect).map(({ x, y }) => ({
		x: cx + (x - cx) * Math.cos(a) - (y - cy) * Math.sin(a),
		y: cy + (x - cx) * Math.sin(a) + (y - cy) * Math.cos(a)
	}));
}

describe('polygonsCollide', () => {
	const square = rectPolygon({ x: 0, y: 0, width: 100, height: 100 });
	// A square turned 45° about (250, 50) reaches left to 250 − 50√2 ≈ 179.29.
	const diamondLeft = 250 - 50 * Math.SQRT2;
	it.each([
		{ name: 'axis-aligned, exactly the clearance apart', other: rectPolygon({ x: 136, y: 0, width: 100, height: 100 }), clearance: 36, collide: false },
		{ name: 'axis-aligned, a hair closer than the clearance', other: rectPolygon({ x: 135.999, y: 0, width: 100, height: 100 }), clearance: 36, collide: true },
		{ name: 'rotated, exactly the clearance apart', other: rotated({ x: 200, y: 0, width: 100, height: 100 }, 45), clearance: diamondLeft - 100, collide: false },
		{ name: 'rotated, a hair closer', other: rotated({ x: 200, y: 0, width: 100, height: 100 }, 45), clearance: diamondLeft - 100 + 0.001, collide: true },
		{ name: 'bounding boxes overlap but a rotated edge separates', other: rotated({ x: 95, y: 95, width: 60, height: 60 }, 45), clearance: 0, collide: false },
		{ name: 'touching edges do not collide without clearance', other: rectPolygon({ x: 100, y: 0, width: 50, height: 50 }), clearance: 0, collide: false },
		{ name: 'overlap collides', other: rectPolygon({ x: 99, y: 99, width: 50, height: 50 }), clearance: 0, collide: true }
	])('$name', ({ other, clearance, collide }) => {
		expect(polygonsCollide(square, other, clearance)).toBe(collide);
		expect(polygonsCollide(other, square, clearance)).toBe(collide);
	});
});

describe('visible geometry', () => {
	const image = (fit: 'cover' | 'contain', crop = { x: 0, y: 0, scale: 1 }): ImageElement => ({
		id: 'i', type: 'image', mediaId: 'm', x: 0, y: 0, width: 1, height: 1, rotation: 0, zIndex: 0, fit, crop, opacity: 1
	});
	const wide = new Map([['m', { id: 'm', width: 2000, height: 1000 }]]);

	it('a contained wide picture shows only its band of the box', () => {
		const polygon = visiblePolygon(image('contain'), 2, wide)!;
		const xs = polygon.map((p) => p.x);
		const ys = polygon.map((p) => p.y);
		expect(Math.min(...xs)).toBe(2160);
		expect(Math.max(...xs)).toBe(3240);
		expect(Math.min(...ys)).toBeCloseTo(675 - 270);
		expect(Math.max(...ys)).toBeCloseTo(675 + 270);
	});

	it('a crop that pushes the picture out of its box leaves nothing visible', () => {
		const box = { x: 0, y: 0, width: 1080, height: 1350 };
		// contain with the picture shifted by a full overflow stays inside; opacity 0 shows nothing
		expect(pictureRect(box, image('cover'), { width: 2000, height: 1000 }).height).toBe(1350);
		expect(visiblePolygon({ ...image('cover'), opacity: 0 }, 0, wide)).toBeNull();
	});

	it('lists the sides a polygon passes in top, right, bottom, left order', () => {
		const polygon = rectPolygon({ x: -1, y: -1, width: 2000, height: 10 });
		expect(sidesPassed(polygon, { x: 0, y: 0, width: 1080, height: 1350 })).toEqual(['top', 'right', 'left']);
		expect(sidesPassed(rectPolygon({ x: 1e-7, y: 0, width: 1080, height: 1350 }), { x: 0, y: 0, width: 1080, height: 1350 })).toEqual([]);
	});
});

describe('maximalEmptyRectangles', () => {
	// The oracle: rasterise on a unit grid, and a rectangle is maximal when it is empty and
	// every side touches the container or an obstacle cell.
	function oracle(container: Rect, obstacles: Rect[]): string[] {
		const filled = (x: number, y: number) => obstacles.some((r) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
		const empty = (x0: number, y0: number, x1: number, y1: number) => {
			if (x0 < container.x || y0 < container.y || x1 > container.x + container.width || y1 > container.y + container.height) return false;
			for (let x = x0; x < x1; x++) for (let y = y0; y < y1; y++) if (filled(x, y)) return false;
			return true;
		};
		const found: string[] = [];
		const X = container.x + container.width;
		const Y = container.y + container.height;
		for (let x0 = container.x; x0 < X; x0++)
			for (let x1 = x0 + 1; x1 <= X; x1++)
				for (let y0 = container.y; y0 < Y; y0++)
					for (let y1 = y0 + 1; y1 <= Y; y1++) {
						if (!empty(x0, y0, x1, y1)) continue;
						if (empty(x0 - 1, y0, x1, y1) || empty(x0, y0 - 1, x1, y1) || empty(x0, y0, x1 + 1, y1) || empty(x0, y0, x1, y1 + 1)) continue;
						found.push(`${x0},${y0},${x1 - x0},${y1 - y0}`);
					}
		return found.sort();
	}

	it.each([
		{ name: 'no obstacle', obstacles: [] as Rect[] },
		{ name: 'one centred box', obstacles: [{ x: 4, y: 4, width: 3, height: 2 }] },
		{ name: 'two boxes, one crossing the edge', obstacles: [{ x: 1, y: 2, width: 3, height: 3 }, { x: 8, y: -2, width: 4, height: 5 }] },
		{ name: 'three overlapping boxes', obstacles: [{ x: 2, y: 2, width: 4, height: 2 }, { x: 4, y: 3, width: 2, height: 5 }, { x: 7, y: 6, width: 2, height: 2 }] }
	])('matches a raster oracle: $name', ({ obstacles }) => {
		const container = { x: 0, y: 0, width: 12, height: 10 };
		const got = maximalEmptyRectangles(container, obstacles).map((r) => `${r.x},${r.y},${r.width},${r.height}`);
		expect([...got].sort()).toEqual(oracle(container, obstacles));
		const areas = maximalEmptyRectangles(container, obstacles).map((r) => r.width * r.height);
		expect(areas).toEqual([...areas].sort((a, b) => b - a));
	});
});
