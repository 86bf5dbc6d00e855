import { describe, expect, it } from 'vitest';
import { barPosition, pageSlotBarPlacement, slotBarPlacement, type BarCorner, type SlotRect } from './bar-placement';

const window = { width: 1280, height: 800 };

function rect(top: number, left: number, width: number, height: number): SlotRect {
	return { top, left, width, height, right: left + width, bottom: top + height };
}

describe('slot bar placement (story and space)', () => {
	it.each<[string, SlotRect, BarCorner, BarCorner]>([
		['room at the top and left', rect(100, 100, 400, 300), 'bottom-right', 'top-left'],
		['left edge at the window edge: top-right', rect(100, 10, 400, 300), 'top-left', 'top-right'],
		['exactly 30 px from the top is not room', rect(30, 100, 400, 300), 'top-left', 'bottom-right'],
		['slot in the top 30 px puts the bar at the bottom', rect(10, 10, 400, 300), 'top-left', 'bottom-right'],
		['top within 30 px, left off-screen: bottom-right', rect(10, -100, 400, 300), 'top-left', 'bottom-right'],
		['right edge within 30 px of the window left and no room above: the previous corner', rect(10, -500, 520, 300), 'top-right', 'top-right'],
		['scrolled off the top, right edge off to the left: bottom-left', rect(-50, 40, -10, 300), 'top-left', 'bottom-left'],
		['no corner has room: the previous corner stays', rect(-50, -400, 420, 900), 'bottom-left', 'bottom-left'],
		['no corner has room at first: top-left', rect(-50, -400, 420, 900), 'top-left', 'top-left']
	])('%s', (_what, slot, previous, corner) => {
		expect(slotBarPlacement(slot, window, previous).corner).toBe(corner);
	});

	it.each([
		['as high as the window and clearly narrower', rect(0, 100, 500, 760), true],
		['height gap of exactly 50 px', rect(0, 100, 500, 750), false],
		['as wide as the window too', rect(0, 0, 1190, 800), false],
		['width gap of 101 px', rect(0, 0, 1179, 800), true]
	])('vertical: %s', (_what, slot, vertical) => {
		expect(slotBarPlacement(slot, window).vertical).toBe(vertical);
		expect(pageSlotBarPlacement(slot, window).vertical).toBe(vertical);
	});
});

describe('page slot bar placement', () => {
	it.each<[string, SlotRect, BarCorner]>([
		['top and left have room', rect(100, 100, 400, 300), 'top-left'],
		['only the top has room', rect(100, 10, 400, 300), 'top-right'],
		['only the left has room', rect(10, 100, 400, 300), 'bottom-left'],
		['neither: bottom-right, even with no room there', rect(-50, -400, 420, 900), 'bottom-right']
	])('%s', (_what, slot, corner) => {
		expect(pageSlotBarPlacement(slot, window).corner).toBe(corner);
	});
});

describe('bar position', () => {
	const bar = { width: 200, height: 40 };

	it('straddles the top edge near the left corner and the bottom edge near the right corner', () => {
		const slot = rect(100, 100, 400, 300);
		expect(barPosition({ corner: 'top-left', vertical: false }, slot, bar, window)).toEqual({ top: 80, left: 112 });
		expect(barPosition({ corner: 'bottom-right', vertical: false }, slot, bar, window)).toEqual({ top: 380, left: 288 });
	});

	it('stands beyond the edge over a text, covering none of it', () => {
		const slot = rect(100, 100, 400, 300);
		expect(barPosition({ corner: 'top-left', vertical: false }, slot, bar, window, true)).toEqual({ top: 54, left: 112 });
		expect(barPosition({ corner: 'bottom-right', vertical: false }, slot, bar, window, true)).toEqual({ top: 406, left: 288 });
		expect(barPosition({ corner: 'top-left', vertical: true }, rect(20, 300, 400, 780), { width: 40, height: 200 }, window, true)).toEqual({ top: 32, left: 254 });
	});

	it('stays inside the window when the slot runs off it', () => {
		const position = barPosition({ corner: 'bottom-right', vertical: false }, rect(-100, 1100, 600, 1000), bar, window);
		expect(position.top).toBe(752);
		expect(position.left).toBe(1072);
	});
});
