import { describe, expect, it } from 'vitest';
import {
	boxesOverlap,
	clampVelocity,
	dragVelocity,
	driftVelocity,
	easeVelocity,
	headlineFontSize,
	headlineLimit,
	placeScatterImage,
	releaseVelocity,
	repeatToStrip,
	scaleBox,
	scatterLimits,
	seededRandom,
	stripMoves,
	stripTilePosition,
	stripTileSize,
	type Box
} from './kinetic-layout';

describe('scatter placement', () => {
	const sizes = [
		{ what: 'a wide desktop section', width: 1280, height: 720 },
		{ what: 'a narrow section', width: 420, height: 640 },
		{ what: 'a low strip-like section', width: 1600, height: 260 }
	];
	const ratios = [0.66, 1, 1.5];

	it.each(sizes)('fills $what inside its bounds without overlaps, seed after seed', ({ width, height }) => {
		for (let seed = 1; seed <= 40; seed++) {
			const random = seededRandom(seed);
			const active: Box[] = [];
			let regionIndex = 0;
			for (const ratio of ratios.concat(ratios)) {
				const placed = placeScatterImage({ size: { width, height }, ratio, firstFill: true, active, regionIndex, random });
				if (!placed) continue;
				const { box } = placed;
				const { margin, minWidth, maxWidth } = scatterLimits({ width, height }, ratio);
				expect(box.width).toBeGreaterThanOrEqual(minWidth - 1e-9);
				expect(box.width).toBeLessThanOrEqual(maxWidth + 1e-9);
				expect(box.x).toBeGreaterThanOrEqual(0);
				expect(box.x + box.width).toBeLessThanOrEqual(width + 1e-9);
				expect(box.y).toBeGreaterThanOrEqual(margin - 1e-9);
				expect(box.y + box.height).toBeLessThanOrEqual(Math.max(height - margin, margin + box.height) + 1e-9);
				expect(active.some((other) => boxesOverlap(box, other))).toBe(false);
				expect(placed.speed).toBeGreaterThanOrEqual(0.25);
				expect(Number.isInteger(placed.zIndex) && placed.zIndex >= 0 && placed.zIndex <= 9).toBe(true);
				active.push(box);
				regionIndex = placed.regionIndex;
			}
			// A section this size always has room for at least the first two.
			expect(active.length).toBeGreaterThanOrEqual(2);
		}
	});

	it('brings later images in from the right, within 15 % of the width', () => {
		const random = seededRandom(7);
		for (let round = 0; round < 50; round++) {
			const placed = placeScatterImage({ size: { width: 1000, height: 600 }, ratio: 0.75, firstFill: false, active: [], regionIndex: round, random })!;
			expect(placed.box.x).toBeGreaterThanOrEqual(1000);
			expect(placed.box.x).toBeLessThanOrEqual(1150);
		}
	});

	it('gives up when every region is taken, and the region walk moves two regions a try', () => {
		const size = { width: 1000, height: 600 };
		const everything = { x: -2000, y: -2000, width: 6000, height: 6000 };
		expect(placeScatterImage({ size, ratio: 0.75, firstFill: true, active: [everything], regionIndex: 0, random: seededRandom(1) })).toBeNull();
		const first = placeScatterImage({ size, ratio: 0.75, firstFill: true, active: [], regionIndex: 8, random: seededRandom(1) })!;
		expect(first.regionIndex).toBe(1);
	});

	it.each([
		{ what: 'a portrait in a low section is held by the usable height', size: { width: 1200, height: 300 }, ratio: 1.5, max: (300 - 18) / 1.5, min: (300 - 18) / 1.5 },
		{ what: 'a landscape in a wide section is held by base + 40 %', size: { width: 1000, height: 2000 }, ratio: 0.5, max: 200 + 400, min: 200 },
		{ what: 'a narrow section caps at its width', size: { width: 180, height: 2000 }, ratio: 0.5, max: 180, min: 180 }
	])('width range: $what', ({ size, ratio, max, min }) => {
		const limits = scatterLimits(size, ratio);
		expect(limits.maxWidth).toBeCloseTo(max, 6);
		expect(limits.minWidth).toBeCloseTo(min, 6);
	});

	it('scales a box to a new section size and keeps it inside vertically', () => {
		const scaled = scaleBox({ x: 100, y: 500, width: 200, height: 300 }, { width: 1000, height: 800 }, { width: 500, height: 400 });
		expect(scaled).toEqual({ x: 50, y: 250, width: 100, height: 150 });
		const tall = scaleBox({ x: 0, y: 700, width: 400, height: 600 }, { width: 800, height: 800 }, { width: 1600, height: 900 });
		expect(tall.height).toBe(900);
		expect(tall.y).toBe(0);
	});
});

describe('film strip', () => {
	it.each([
		{ what: 'one image repeats to five tiles', items: ['a'], tiles: ['a', 'a', 'a', 'a', 'a'] },
		{ what: 'two images repeat whole to six', items: ['a', 'b'], tiles: ['a', 'b', 'a', 'b', 'a', 'b'] },
		{ what: 'five images stay five', items: ['a', 'b', 'c', 'd', 'e'], tiles: ['a', 'b', 'c', 'd', 'e'] },
		{ what: 'no image gives no tile', items: [], tiles: [] }
	])('$what', ({ items, tiles }) => {
		expect(repeatToStrip(items)).toEqual(tiles);
	});

	it.each([
		{ what: 'a desktop section takes 29 %', size: { width: 1280, height: 720 }, tile: { width: 371.2, height: 460.8 } },
		{ what: 'a mid section holds 220 px', size: { width: 600, height: 720 }, tile: { width: 220, height: 308 } },
		{ what: 'a tiny section stops at 70 %', size: { width: 300, height: 200 }, tile: { width: 210, height: 128 } }
	])('tile size: $what', ({ size, tile }) => {
		const got = stripTileSize(size);
		expect(got.width).toBeCloseTo(tile.width, 6);
		expect(got.height).toBeCloseTo(tile.height, 6);
	});

	const section = { width: 1000, height: 500 };
	it.each([
		{ what: 'the first tile at rest', index: 0, offset: 0, x: 0 },
		{ what: 'a tile moved by the offset', index: 1, offset: 50, x: 250 },
		{ what: 'a negative offset wraps a tile round to the end', index: 0, offset: -300, x: 700 },
		{ what: 'a tile wrapped past the last full place shows on the left', index: 0, offset: -50, x: -50 },
		{ what: 'the last tile past the last full place moves a strip length left', index: 4, offset: 50, x: -150 },
		{ what: 'whole strip lengths of offset change nothing', index: 2, offset: 3 * 1000, x: 400 }
	])('wrap: $what', ({ index, offset, x }) => {
		// Five tiles of 200 px: the strip is 1000 px long.
		expect(stripTilePosition(index, 5, 200, offset, section, true).x).toBeCloseTo(x, 6);
	});

	it.each([
		{ what: 'at the left edge the shift is 36 % of the height', width: 1000, x: 0, amount: 180 },
		{ what: 'half way it is half that', width: 1000, x: 500, amount: 90 },
		{ what: 'at the right edge none', width: 1000, x: 1000, amount: 0 },
		{ what: 'left of the section it stops growing at −25 %', width: 400, x: -150, amount: 0.36 * 500 * 1.25 }
	])('vertical shift: $what, down for the bottom strip and up for the top one', ({ width, x, amount }) => {
		// Tile 0 of ten 300 px tiles is put at `x` by the offset (a negative one wraps it to the left).
		const count = x < 0 ? 5 : 10;
		const tile = x < 0 ? 200 : 300;
		const bottom = stripTilePosition(0, count, tile, x, { width, height: 500 }, true);
		const top = stripTilePosition(0, count, tile, x, { width, height: 500 }, false);
		expect(bottom.x).toBeCloseTo(x, 6);
		expect(bottom.shift).toBeCloseTo(amount, 6);
		expect(top.shift).toBeCloseTo(-amount, 6);
	});

	it.each([
		{ what: 'a fast flick right clamps at +4000', previous: 0, distance: 200, elapsed: 10, velocity: 4000 },
		{ what: 'a fast flick left clamps at −4000', previous: 0, distance: -200, elapsed: 10, velocity: -4000 },
		{ what: 'a slow move blends 80 % of the pointer with 20 % of before', previous: 100, distance: 10, elapsed: 20, velocity: 0.8 * 500 + 0.2 * 100 },
		{ what: 'a move with no time between keeps the velocity', previous: 300, distance: 10, elapsed: 0, velocity: 300 }
	])('drag velocity: $what', ({ previous, distance, elapsed, velocity }) => {
		expect(dragVelocity(previous, distance, elapsed)).toBeCloseTo(velocity, 6);
	});

	it.each([
		{ what: 'a release straight after the move keeps the throw', rest: 16, velocity: 1800 },
		{ what: 'a release at exactly 80 ms still throws', rest: 80, velocity: 1800 },
		{ what: 'a release after resting longer stops it', rest: 81, velocity: 0 }
	])('release: $what', ({ rest, velocity }) => {
		expect(releaseVelocity(1800, rest)).toBe(velocity);
	});

	it('eases a throw towards the drift with a 700 ms time constant, frames capped at 50 ms', () => {
		expect(easeVelocity(driftVelocity - 1000, true, 700)).toBeCloseTo(driftVelocity - 1000 * Math.exp(-50 / 700), 6);
		let velocity = 3000;
		for (let frame = 0; frame < 600; frame++) velocity = easeVelocity(velocity, false, 16);
		expect(Math.abs(velocity)).toBeLessThan(2);
		expect(stripMoves(false, velocity)).toBe(false);
		expect(stripMoves(true, 0)).toBe(true);
		expect(clampVelocity(-9000)).toBe(-4000);
	});
});

describe('headline fit', () => {
	it.each([
		{ what: 'a scatter headline fills 98 % of its container', container: 1000, text: 500, layout: 'scatter', height: 720, size: 196 },
		{ what: 'a strip headline stops at 30 % of the section height', container: 1000, text: 500, layout: 'strip-top', height: 400, size: 120 },
		{ what: 'a strip headline below the cap keeps its fit', container: 1000, text: 2000, layout: 'strip-bottom', height: 400, size: 49 },
		{ what: 'an empty headline is not sized', container: 1000, text: 0, layout: 'scatter', height: 720, size: null }
	])('$what', ({ container, text, layout, height, size }) => {
		const got = headlineFontSize(container, text, headlineLimit(layout, height));
		if (size === null) expect(got).toBeNull();
		else expect(got).toBeCloseTo(size, 6);
	});
});
