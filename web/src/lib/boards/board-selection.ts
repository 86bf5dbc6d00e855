/**
 * Selection rules of the board canvas, without the DOM: the rectangle each
 * placed node is drawn in, which nodes a marquee touches (on geometry, so a
 * board of thousands of nodes needs no layout reads), and how a press on an
 * item changes the selection. Pure.
 */
import { nodeSize, type BoardContent, type PlacedNode } from './board-document';
import type { Box, Point } from './board-camera';

/** The world rectangle a placed node is drawn in (centred on its position). */
export function nodeBox(node: Pick<PlacedNode, 'x' | 'y' | 'kind'>): Box {
	const { width, height } = nodeSize(node.kind);
	return { minX: node.x - width / 2, minY: node.y - height / 2, maxX: node.x + width / 2, maxY: node.y + height / 2 };
}

/** The box spanned by two corner points, in any order. */
export function boxFromPoints(a: Point, b: Point): Box {
	return { minX: Math.min(a.x, b.x), minY: Math.min(a.y, b.y), maxX: Math.max(a.x, b.x), maxY: Math.max(a.y, b.y) };
}

function intersects(a: Box, b: Box): boolean {
	return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

/**
 * The drawn items whose rectangle meets the marquee, in document order; with
 * `base` (Shift held) they are added after the selection held at the start.
 */
export function marqueeSelection(document: BoardContent, marquee: Box, drawn: (node: PlacedNode) => boolean, base: readonly string[] = []): string[] {
	const selection = [...base];
	const seen = new Set(base);
	for (const node of Object.values(document.items)) {
		if (seen.has(node.id) || !drawn(node) || !intersects(nodeBox(node), marquee)) continue;
		selection.push(node.id);
		seen.add(node.id);
	}
	return selection;
}

export interface PressModifiers {
	/** Cmd on Mac, Ctrl elsewhere. */
	toggle: boolean;
	shift: boolean;
}

/** The selection after pressing an item: toggle, add, or make it the only one unless already selected. */
export function pressSelection(selection: readonly string[], id: string, modifiers: PressModifiers): string[] {
	if (modifiers.toggle) return selection.includes(id) ? selection.filter((other) => other !== id) : [...selection, id];
	if (modifiers.shift) return selection.includes(id) ? [...selection] : [...selection, id];
	return selection.includes(id) ? [...selection] : [id];
}

/** The item highest on the board (smallest y, then smallest x), or null. */
export function topLeftItem(document: BoardContent, drawn: (node: PlacedNode) => boolean = () => true): PlacedNode | null {
	let best: PlacedNode | null = null;
	for (const node of Object.values(document.items)) {
		if (!drawn(node)) continue;
		if (!best || node.y < best.y || (node.y === best.y && node.x < best.x)) best = node;
	}
	return best;
}

/** The background grid step on screen: 5 × zoom, doubled until it is at least 8 px. */
export function gridStep(zoom: number): number {
	let step = 5 * zoom;
	while (step < 8) step *= 2;
	return step;
}
