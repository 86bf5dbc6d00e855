/**
 * Moving and resizing a frame on a zine page, in page fractions: the drag of the whole
 * frame, the eight handles, the guides a frame edge snaps to, and the key nudges. Pure.
 */
import type { ZineFrame } from '../zine-document';

export type FrameHandle = 'move' | 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';

export const resizeHandles: readonly Exclude<FrameHandle, 'move'>[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

/** The smallest width and height a frame keeps. */
export const minFrameSize = 0.02;
/** How close (in screen pixels) an edge must come to a guide to snap. */
export const snapDistancePx = 8;

export interface DragContext {
	/** The page as drawn, in pixels (the snap distance is in pixels). */
	pageWidthPx: number;
	pageHeightPx: number;
	/** The white margin as a share of the page width and height. */
	marginX: number;
	marginY: number;
	snap: boolean;
}

export interface DragResult {
	frame: ZineFrame;
	/** The guides an edge snapped to, for drawing. */
	guidesX: number[];
	guidesY: number[];
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function guidesOf(margin: number): number[] {
	return [0, margin, 0.5, 1 - margin, 1];
}

/** The offset that brings the nearest of the candidates onto a guide within `limit`, or null. */
function snapOffset(candidates: readonly number[], guides: readonly number[], limit: number): { offset: number; guide: number } | null {
	let best: { offset: number; guide: number } | null = null;
	for (const candidate of candidates) {
		for (const guide of guides) {
			const offset = guide - candidate;
			if (Math.abs(offset) <= limit && (!best || Math.abs(offset) < Math.abs(best.offset))) best = { offset, guide };
		}
	}
	return best;
}

function moveFrame(start: ZineFrame, dx: number, dy: number, context: DragContext): DragResult {
	let x = clamp(start.x + dx, 0, 1 - start.w);
	let y = clamp(start.y + dy, 0, 1 - start.h);
	const guidesX: number[] = [];
	const guidesY: number[] = [];
	if (context.snap) {
		const sx = snapOffset([x, x + start.w / 2, x + start.w], guidesOf(context.marginX), snapDistancePx / context.pageWidthPx);
		if (sx && x + sx.offset >= 0 && x + sx.offset + start.w <= 1 + 1e-9) {
			x += sx.offset;
			guidesX.push(sx.guide);
		}
		const sy = snapOffset([y, y + start.h / 2, y + start.h], guidesOf(context.marginY), snapDistancePx / context.pageHeightPx);
		if (sy && y + sy.offset >= 0 && y + sy.offset + start.h <= 1 + 1e-9) {
			y += sy.offset;
			guidesY.push(sy.guide);
		}
	}
	return { frame: { x, y, w: start.w, h: start.h }, guidesX, guidesY };
}

/** One edge of one axis moves; the other stays. `side` -1 moves the low edge, 1 the high one. */
function moveEdge(low: number, size: number, delta: number, side: -1 | 1, guides: number[] | null, limit: number): { low: number; size: number; guide: number | null } {
	const high = low + size;
	let edge = side === 1 ? high + delta : low + delta;
	let guide: number | null = null;
	if (guides) {
		const snapped = snapOffset([edge], guides, limit);
		if (snapped) {
			edge += snapped.offset;
			guide = snapped.guide;
		}
	}
	edge = side === 1 ? clamp(edge, low + minFrameSize, 1) : clamp(edge, 0, high - minFrameSize);
	const kept = guide !== null && Math.abs(edge - guide) < 1e-12 ? guide : null;
	return side === 1 ? { low, size: edge - low, guide: kept } : { low: edge, size: high - edge, guide: kept };
}

function scaleFromCorner(start: ZineFrame, handle: 'nw' | 'ne' | 'se' | 'sw', dx: number, dy: number, context: DragContext): DragResult {
	const sideX: -1 | 1 = handle === 'ne' || handle === 'se' ? 1 : -1;
	const sideY: -1 | 1 = handle === 'sw' || handle === 'se' ? 1 : -1;
	const anchorX = sideX === 1 ? start.x : start.x + start.w;
	const anchorY = sideY === 1 ? start.y : start.y + start.h;
	const scaleX = (start.w + sideX * dx) / start.w;
	const scaleY = (start.h + sideY * dy) / start.h;
	let scale = Math.abs(scaleX - 1) >= Math.abs(scaleY - 1) ? scaleX : scaleY;
	const guidesX: number[] = [];
	const guidesY: number[] = [];
	if (context.snap) {
		const edgeX = anchorX + sideX * start.w * scale;
		const edgeY = anchorY + sideY * start.h * scale;
		const sx = snapOffset([edgeX], guidesOf(context.marginX), snapDistancePx / context.pageWidthPx);
		const sy = snapOffset([edgeY], guidesOf(context.marginY), snapDistancePx / context.pageHeightPx);
		const useX = sx && (!sy || Math.abs(sx.offset) * context.pageWidthPx <= Math.abs(sy.offset) * context.pageHeightPx);
		if (useX && sx) {
			scale = (sideX * (sx.guide - anchorX)) / start.w;
			guidesX.push(sx.guide);
		} else if (sy) {
			scale = (sideY * (sy.guide - anchorY)) / start.h;
			guidesY.push(sy.guide);
		}
	}
	const roomX = sideX === 1 ? 1 - anchorX : anchorX;
	const roomY = sideY === 1 ? 1 - anchorY : anchorY;
	const lowest = Math.max(minFrameSize / start.w, minFrameSize / start.h);
	const highest = Math.min(roomX / start.w, roomY / start.h);
	const limited = clamp(scale, lowest, Math.max(lowest, highest));
	if (limited !== scale) {
		guidesX.length = 0;
		guidesY.length = 0;
	}
	const w = start.w * limited;
	const h = start.h * limited;
	return {
		frame: { x: sideX === 1 ? anchorX : anchorX - w, y: sideY === 1 ? anchorY : anchorY - h, w, h },
		guidesX,
		guidesY
	};
}

/**
 * The frame after dragging `handle` by (dx, dy) page fractions from `start`: moves keep the
 * size and may snap the left edge, centre or right edge (and top, middle, bottom); corners
 * scale both sides by the larger relative change; edges move one side. The result stays
 * inside the page and at least `minFrameSize` wide and high.
 */
export function dragFrame(start: ZineFrame, handle: FrameHandle, dx: number, dy: number, context: DragContext): DragResult {
	if (handle === 'move') return moveFrame(start, dx, dy, context);
	if (handle === 'nw' || handle === 'ne' || handle === 'se' || handle === 'sw') return scaleFromCorner(start, handle, dx, dy, context);
	const frame = { ...start };
	const guidesX: number[] = [];
	const guidesY: number[] = [];
	if (handle === 'e' || handle === 'w') {
		const moved = moveEdge(start.x, start.w, dx, handle === 'e' ? 1 : -1, context.snap ? guidesOf(context.marginX) : null, snapDistancePx / context.pageWidthPx);
		frame.x = moved.low;
		frame.w = moved.size;
		if (moved.guide !== null) guidesX.push(moved.guide);
	} else {
		const moved = moveEdge(start.y, start.h, dy, handle === 's' ? 1 : -1, context.snap ? guidesOf(context.marginY) : null, snapDistancePx / context.pageHeightPx);
		frame.y = moved.low;
		frame.h = moved.size;
		if (moved.guide !== null) guidesY.push(moved.guide);
	}
	return { frame, guidesX, guidesY };
}

/** Arrow-key nudges: 0.002 of the page, 0.01 with Shift; never snapped. */
export function nudgeFrame(start: ZineFrame, handle: FrameHandle, key: string, shift: boolean, context: Omit<DragContext, 'snap'>): ZineFrame | null {
	const step = shift ? 0.01 : 0.002;
	const delta: Record<string, [number, number]> = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
	const move = delta[key];
	if (!move) return null;
	return dragFrame(start, handle, move[0], move[1], { ...context, snap: false }).frame;
}

export function sameFrame(a: ZineFrame | null | undefined, b: ZineFrame | null | undefined): boolean {
	if (!a || !b) return a === b;
	const near = (p: number, q: number) => Math.abs(p - q) < 1e-6;
	return near(a.x, b.x) && near(a.y, b.y) && near(a.w, b.w) && near(a.h, b.h);
}
