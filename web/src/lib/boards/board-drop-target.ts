/**
 * Where a board drag would land, read from the elements under a screen point.
 * Surfaces mark themselves with data attributes, so the canvas, the Unsorted
 * panel and the page's path bar need not know each other:
 * - `data-board-drop-target` (a board id) with optional `data-board-drop-accepts`
 *   (kinds separated by commas; none listed means every kind) and
 *   `data-board-node-id` when it is a node of a canvas;
 * - `data-board-surface` (a surface id) on a canvas and on the path-bar entries
 *   that belong to it;
 * - `data-board-unsorted` on the Unsorted panel and chip;
 * - `data-board-chrome` on tool bars, side bars and bottom controls;
 * - `data-board-drag-preview` and `data-board-dragged` on what moves with the pointer.
 * Page thread only.
 */
import { nodeSize, type BoardNodeKind, type PlacedNode } from './board-document';

export type BoardDropTarget =
	| { kind: 'board'; boardId: string; nodeId?: string }
	| { kind: 'unsorted' }
	| { kind: 'canvas' }
	| { kind: 'none' };

export interface DropTargetQuery {
	/** The surface (canvas) the drag belongs to. */
	surface: string;
	/** The kinds being dragged, checked against a target's accepted kinds. */
	kinds: readonly BoardNodeKind[];
	/** Node ids being dragged: a node never receives itself. */
	draggedIds?: readonly string[];
	/** The board the canvas shows: a node of that board is no target. */
	ownBoardId?: string;
	/**
	 * What lies beneath a dragged node of this surface's canvas, from the canvas's own
	 * geometry. Reading every element under the point walks all the canvas's nodes, which
	 * is too slow to do on each frame of a drag over a large board.
	 */
	beneathDragged?: (x: number, y: number) => BoardDropTarget;
}

function accepts(element: Element, kinds: readonly BoardNodeKind[]): boolean {
	const listed = (element.getAttribute('data-board-drop-accepts') ?? '').split(',').map((kind) => kind.trim()).filter(Boolean);
	return listed.length === 0 || kinds.every((kind) => listed.includes(kind));
}

/** The target under a screen point, skipping previews and dragged items. */
export function boardDropTargetAt(
	x: number,
	y: number,
	query: DropTargetQuery,
	root: Pick<Document, 'elementsFromPoint'> & Partial<Pick<Document, 'elementFromPoint'>> = document
): BoardDropTarget {
	if (query.beneathDragged && root.elementFromPoint) {
		const top = root.elementFromPoint(x, y);
		if (top?.closest('[data-board-dragged]') && top.closest('[data-board-surface]')?.getAttribute('data-board-surface') === query.surface) return query.beneathDragged(x, y);
	}
	for (const element of root.elementsFromPoint(x, y)) {
		if (element.closest('[data-board-drag-preview], [data-board-dragged]')) continue;
		const surfaceOf = element.closest('[data-board-surface]')?.getAttribute('data-board-surface') ?? null;
		const target = element.closest('[data-board-drop-target]');
		if (target) {
			const boardId = target.getAttribute('data-board-drop-target') ?? '';
			const nodeId = target.getAttribute('data-board-node-id') ?? undefined;
			const ours = surfaceOf === query.surface;
			const draggedSelf = nodeId !== undefined && (query.draggedIds ?? []).includes(nodeId);
			if (ours && boardId && boardId !== query.ownBoardId && !draggedSelf && accepts(target, query.kinds))
				return nodeId ? { kind: 'board', boardId, nodeId } : { kind: 'board', boardId };
		}
		if (element.closest('[data-board-unsorted]')) return { kind: 'unsorted' };
		if (element.closest('[data-board-chrome]')) return { kind: 'none' };
		if (surfaceOf === query.surface && element.closest('[data-board-canvas]')) return { kind: 'canvas' };
	}
	return { kind: 'none' };
}

/**
 * The board node of a canvas under a world point, from node geometry: the topmost by
 * layer (later in `items` on equal layers), skipping dragged nodes and nodes of the
 * canvas's own board.
 */
export function boardNodeAt(
	items: readonly PlacedNode[],
	point: { x: number; y: number },
	options: { draggedIds: ReadonlySet<string>; ownBoardId?: string; layer?: (id: string) => number }
): Extract<PlacedNode, { kind: 'board' }> | null {
	let found: Extract<PlacedNode, { kind: 'board' }> | null = null;
	let foundLayer = -Infinity;
	for (const item of items) {
		if (item.kind !== 'board' || options.draggedIds.has(item.id) || item.boardId === options.ownBoardId) continue;
		const { width, height } = nodeSize(item.kind);
		if (Math.abs(point.x - item.x) > width / 2 || Math.abs(point.y - item.y) > height / 2) continue;
		const layer = options.layer?.(item.id) ?? 1;
		if (layer >= foundLayer) {
			found = item;
			foundLayer = layer;
		}
	}
	return found;
}
