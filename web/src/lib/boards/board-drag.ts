/**
 * The arithmetic of dragging on the board canvas, without the DOM: how far a
 * selection may move before a node would leave the extent, where it lands on
 * drop (snapped by its first item, offsets kept), how fast the view scrolls
 * near its edges, where a side tool's node lands, whether an Alt-drag copies,
 * and where a drop in the Unsorted list goes. Pure.
 */
import { canvasExtent, nodeSize, snapPosition, type BoardNodeKind, type NodePosition, type PlacedNode } from './board-document';

export const edgeScrollZone = 56;
export const edgeScrollMaxStep = 14;

type Placed = Pick<PlacedNode, 'x' | 'y' | 'kind'>;

/** The largest part of (dx, dy) that keeps every node inside the extent. */
export function limitDragDelta(nodes: readonly Placed[], dx: number, dy: number): { dx: number; dy: number } {
	let low = { x: -Infinity, y: -Infinity };
	let high = { x: Infinity, y: Infinity };
	for (const node of nodes) {
		const { width, height } = nodeSize(node.kind);
		low = { x: Math.max(low.x, -canvasExtent + width / 2 - node.x), y: Math.max(low.y, -canvasExtent + height / 2 - node.y) };
		high = { x: Math.min(high.x, canvasExtent - width / 2 - node.x), y: Math.min(high.y, canvasExtent - height / 2 - node.y) };
	}
	return { dx: Math.min(high.x, Math.max(low.x, dx)), dy: Math.min(high.y, Math.max(low.y, dy)) };
}

/**
 * Drop positions: the first item snapped to a multiple of 5, the others keeping their
 * offsets to it, the whole set then shifted back inside the extent.
 */
export function snapDropPositions(positions: readonly (NodePosition & { kind: BoardNodeKind })[]): NodePosition[] {
	if (positions.length === 0) return [];
	const first = positions[0];
	const snapped = snapPosition(first.x, first.y);
	const shift = { dx: snapped.x - first.x, dy: snapped.y - first.y };
	const moved = positions.map((position) => ({ ...position, x: position.x + shift.dx, y: position.y + shift.dy }));
	const back = limitDragDelta(moved, 0, 0);
	return moved.map((position) => ({ id: position.id, x: Math.round(position.x + back.dx), y: Math.round(position.y + back.dy) }));
}

/**
 * How far the view scrolls this frame with the pointer near an edge: up to 14 px
 * deep in the 56 px zone, in proportion to the frame's length against 60 frames a
 * second (at most twice). Positive values move the view's content towards the pointer's edge.
 */
export function edgeScrollStep(pointer: { x: number; y: number }, view: { width: number; height: number }, frameMs: number): { dx: number; dy: number } {
	const scale = Math.min(2, Math.max(0, frameMs / (1000 / 60)));
	const axis = (position: number, size: number) => {
		if (position < edgeScrollZone) return ((edgeScrollZone - Math.max(0, position)) / edgeScrollZone) * edgeScrollMaxStep * scale;
		if (position > size - edgeScrollZone) return -((Math.min(size, position) - (size - edgeScrollZone)) / edgeScrollZone) * edgeScrollMaxStep * scale;
		return 0;
	};
	return { dx: axis(pointer.x, view.width), dy: axis(pointer.y, view.height) };
}

/** Where a side tool's node lands: snapped to 5 and kept inside the extent by half a 150 × 100 node. */
export function sideToolDropPoint(world: { x: number; y: number }): { x: number; y: number } {
	const snapped = snapPosition(world.x, world.y);
	return {
		x: Math.min(canvasExtent - 75, Math.max(-canvasExtent + 75, snapped.x)),
		y: Math.min(canvasExtent - 50, Math.max(-canvasExtent + 50, snapped.y))
	};
}

/** An Alt-drag copies only when copying is offered and every dragged item is a headline or a note. */
export function dragCopies(kinds: readonly BoardNodeKind[], altKey: boolean, copyOffered: boolean): boolean {
	return altKey && copyOffered && kinds.length > 0 && kinds.every((kind) => kind === 'headline' || kind === 'note');
}

/** The insertion index in the Unsorted list for a pointer at `y`: after every entry whose centre is above it. */
export function unsortedDropIndexAt(y: number, entries: readonly { top: number; height: number }[]): number {
	let index = 0;
	for (const entry of entries) if (entry.top + entry.height / 2 < y) index += 1;
	return index;
}
