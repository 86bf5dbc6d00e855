/**
 * Where a slot's selection bar sits: at which corner of the slot, and whether it stands
 * upright beside a slot that fills the window's height. Two rules live here side by side:
 * the story and space bar keeps its last corner when no corner has room, the page bar
 * falls back to bottom-right. Pure; the bars measure and call these on scroll and resize.
 */

export type BarCorner = 'top-left' | 'top-right' | 'bottom-right' | 'bottom-left';

export interface BarPlacement {
	corner: BarCorner;
	vertical: boolean;
}

/** The slot's rectangle in window coordinates (a DOMRect fits). */
export interface SlotRect {
	top: number;
	left: number;
	right: number;
	bottom: number;
	width: number;
	height: number;
}

export interface WindowSize {
	width: number;
	height: number;
}

/** Room a corner needs between the slot's edge and the window's edge. */
export const cornerRoomPx = 30;

/** Upright when the slot is nearly as high as the window but clearly narrower. */
export function isVerticalBar(rect: SlotRect, window: WindowSize): boolean {
	return window.height - rect.height < 50 && window.width - rect.width > 100;
}

/** The story and space rule: the first corner with room, else the corner it had. */
export function slotBarPlacement(rect: SlotRect, window: WindowSize, previous: BarCorner = 'top-left'): BarPlacement {
	const top = rect.top > cornerRoomPx;
	const left = rect.left > cornerRoomPx;
	const right = rect.right > cornerRoomPx;
	const bottom = window.height - rect.bottom > cornerRoomPx;
	let corner = previous;
	if (top && left) corner = 'top-left';
	else if (top && right) corner = 'top-right';
	else if (bottom && right) corner = 'bottom-right';
	else if (bottom && left) corner = 'bottom-left';
	return { corner, vertical: isVerticalBar(rect, window) };
}

/** The page rule: top-left, else top-right, else bottom-left, else bottom-right. */
export function pageSlotBarPlacement(rect: SlotRect, window: WindowSize): BarPlacement {
	const top = rect.top > cornerRoomPx;
	const left = rect.left > cornerRoomPx;
	const corner: BarCorner = top && left ? 'top-left' : top ? 'top-right' : left ? 'bottom-left' : 'bottom-right';
	return { corner, vertical: isVerticalBar(rect, window) };
}

export interface BarSize {
	width: number;
	height: number;
}

/** Gap kept between the bar and the window's edges. */
const windowMarginPx = 8;
/** How far the bar sits in from the slot's corner along the edge it straddles. */
const cornerInsetPx = 12;

/** Gap between the slot and a bar that stands outside it. */
const outsideGapPx = 6;

/**
 * The bar's top-left point in window coordinates: it straddles the slot's top or bottom
 * edge (its left or right edge when upright) near the corner, or, `outside` (over a text
 * the user writes in), stands just beyond that edge so it covers none of the text; it
 * never leaves the window.
 */
export function barPosition(placement: BarPlacement, rect: SlotRect, bar: BarSize, window: WindowSize, outside = false): { top: number; left: number } {
	const atTop = placement.corner.startsWith('top');
	const atLeft = placement.corner.endsWith('left');
	let top: number;
	let left: number;
	if (placement.vertical) {
		const edge = atLeft ? rect.left : rect.right;
		left = outside ? (atLeft ? edge - bar.width - outsideGapPx : edge + outsideGapPx) : edge - bar.width / 2;
		top = atTop ? rect.top + cornerInsetPx : rect.bottom - cornerInsetPx - bar.height;
	} else {
		const edge = atTop ? rect.top : rect.bottom;
		top = outside ? (atTop ? edge - bar.height - outsideGapPx : edge + outsideGapPx) : edge - bar.height / 2;
		left = atLeft ? rect.left + cornerInsetPx : rect.right - cornerInsetPx - bar.width;
	}
	const clamp = (value: number, size: number, limit: number) =>
		Math.max(windowMarginPx, Math.min(value, limit - size - windowMarginPx));
	return { top: clamp(top, bar.height, window.height), left: clamp(left, bar.width, window.width) };
}
