/**
 * The board canvas's arithmetic, without the DOM: the camera (pan in screen
 * pixels from the view's centre, zoom), its steps and limits, zooming around a
 * point, the pan clamp, the saved camera, align-to-grid, where new files go,
 * and which command a key press means. The canvas component feeds it sizes
 * and events and applies what comes back. Pure, apart from the storage helpers,
 * which take the storage to use.
 */
import { canvasExtent, gridCellHeight, gridCellWidth, nodeSize, snapPosition, topLevelIdsByRows, type BoardContent, type NodePosition, type PlacedNode } from './board-document';

export interface Camera {
	panX: number;
	panY: number;
	zoom: number;
}

export interface ViewSize {
	width: number;
	height: number;
}

export interface Point {
	x: number;
	y: number;
}

export interface Box {
	minX: number;
	minY: number;
	maxX: number;
	maxY: number;
}

export const minZoom = 0.25;
export const maxZoom = 3;
export const zoomLevels: readonly number[] = [0.25, 0.33, 0.5, 0.67, 1, 1.5, 2, 3];
export const savedCameraPrefix = 'vl.board.camera.';
const contentMargin = 48;

export function clampZoom(zoom: number): number {
	return Math.min(maxZoom, Math.max(minZoom, zoom));
}

/** The next level above (in) or below (out) the current zoom; the current one at the ends. */
export function zoomStep(current: number, direction: 'in' | 'out'): number {
	if (direction === 'in') return zoomLevels.find((level) => level > current * 1.01) ?? clampZoom(current);
	return [...zoomLevels].reverse().find((level) => level < current * 0.99) ?? clampZoom(current);
}

/** Cmd/Ctrl + wheel: zoom × e^(−deltaY × 0.001), within the limits. */
export function wheelZoom(zoom: number, deltaY: number): number {
	return clampZoom(zoom * Math.exp(-deltaY * 0.001));
}

export function worldToScreen(point: Point, camera: Camera, view: ViewSize): Point {
	return { x: view.width / 2 + camera.panX + point.x * camera.zoom, y: view.height / 2 + camera.panY + point.y * camera.zoom };
}

export function screenToWorld(point: Point, camera: Camera, view: ViewSize): Point {
	return { x: (point.x - view.width / 2 - camera.panX) / camera.zoom, y: (point.y - view.height / 2 - camera.panY) / camera.zoom };
}

/** The drawn extent of placed nodes, or null for none. */
export function nodesBox(nodes: Iterable<PlacedNode>): Box | null {
	let box: Box | null = null;
	for (const node of nodes) {
		const { width, height } = nodeSize(node.kind);
		const minX = node.x - width / 2;
		const minY = node.y - height / 2;
		const maxX = node.x + width / 2;
		const maxY = node.y + height / 2;
		box = box
			? { minX: Math.min(box.minX, minX), minY: Math.min(box.minY, minY), maxX: Math.max(box.maxX, maxX), maxY: Math.max(box.maxY, maxY) }
			: { minX, minY, maxX, maxY };
	}
	return box;
}

function clampAxis(pan: number, zoom: number, viewSize: number, low: number | undefined, high: number | undefined): number {
	const limit = Math.max(0, canvasExtent * zoom - viewSize / 2);
	let value = Math.min(limit, Math.max(-limit, pan));
	if (low === undefined || high === undefined) return 0;
	// Keep part of the content in view: its screen span must reach `margin` into the view from either side.
	const margin = Math.min(contentMargin, viewSize / 2 - 1);
	const centre = viewSize / 2;
	const lowest = margin - centre - high * zoom;
	const highest = viewSize - margin - centre - low * zoom;
	value = Math.min(highest, Math.max(lowest, value));
	return value;
}

/** The pan kept inside the extent and, with content, near it; without content the camera centres. */
export function clampPan(camera: Camera, view: ViewSize, box: Box | null): Camera {
	return {
		zoom: camera.zoom,
		panX: clampAxis(camera.panX, camera.zoom, view.width, box?.minX, box?.maxX),
		panY: clampAxis(camera.panY, camera.zoom, view.height, box?.minY, box?.maxY)
	};
}

/** Zooms so that the world point under the screen point stays under it, then clamps the pan. */
export function zoomAround(camera: Camera, view: ViewSize, screenPoint: Point, zoom: number, box: Box | null): Camera {
	const world = screenToWorld(screenPoint, camera, view);
	const next = clampZoom(zoom);
	const moved = {
		zoom: next,
		panX: screenPoint.x - view.width / 2 - world.x * next,
		panY: screenPoint.y - view.height / 2 - world.y * next
	};
	return clampPan(moved, view, box);
}

/** The saved camera text read back, or null unless x, y and zoom are all finite numbers. */
export function parseSavedCamera(text: string | null | undefined): Camera | null {
	if (typeof text !== 'string') return null;
	let value: unknown;
	try {
		value = JSON.parse(text);
	} catch {
		return null;
	}
	if (!value || typeof value !== 'object') return null;
	const { x, y, zoom } = value as Record<string, unknown>;
	if (![x, y, zoom].every((part) => typeof part === 'number' && Number.isFinite(part))) return null;
	return { panX: x as number, panY: y as number, zoom: clampZoom(zoom as number) };
}

/** A camera that cannot be read (no storage, a refused read) counts as none. */
export function readSavedCamera(storage: Pick<Storage, 'getItem'> | null | undefined, boardId: string): Camera | null {
	try {
		return parseSavedCamera(storage?.getItem(savedCameraPrefix + boardId));
	} catch {
		return null;
	}
}

/** A camera that cannot be written (full or refused storage) is simply not kept. */
export function writeSavedCamera(storage: Pick<Storage, 'setItem'> | null | undefined, boardId: string, camera: Camera): void {
	try {
		storage?.setItem(savedCameraPrefix + boardId, JSON.stringify({ x: camera.panX, y: camera.panY, zoom: camera.zoom }));
	} catch {
		// Not kept; the canvas frames the board next time.
	}
}

/** Columns of align-to-grid: as many 170-wide cells as fit the view at this zoom, at least one. */
export function alignColumns(viewWidth: number, zoom: number): number {
	return Math.max(1, Math.floor((Math.max(150, Math.max(viewWidth, 190) / zoom - 40) + 20) / gridCellWidth));
}

/**
 * New positions of the placed top-level items, row by row from `origin` (a
 * world point); a headline starts a row of its own and the item after it the
 * next one.
 */
export function alignToGridPositions(document: BoardContent, origin: Point, columns: number): NodePosition[] {
	const positions: NodePosition[] = [];
	let column = 0;
	let row = 0;
	let breakAfter = false;
	for (const id of topLevelIdsByRows(document)) {
		const node = document.items[id];
		if ((node.kind === 'headline' || breakAfter || column >= columns) && column > 0) {
			row += 1;
			column = 0;
		}
		positions.push({ id, x: origin.x + column * gridCellWidth, y: origin.y + row * gridCellHeight });
		column += 1;
		breakAfter = node.kind === 'headline';
	}
	return positions;
}

/** Where `count` new files go from a world start point, in up to six columns, inside the extent. */
export function positionsForFiles(count: number, start: Point, viewRightWorldX: number): Point[] {
	if (count <= 0) return [];
	const snapped = snapPosition(start.x, start.y);
	let x = Math.min(canvasExtent - 75, Math.max(-canvasExtent + 75, snapped.x));
	const room = Math.floor((Math.min(viewRightWorldX - 20, canvasExtent) - x - 75) / gridCellWidth) + 1;
	const columns = Math.max(Math.ceil(count / 33), 1, Math.min(6, room));
	x = Math.min(x, 1925 - (columns - 1) * gridCellWidth);
	const rows = Math.ceil(count / columns);
	const y = Math.min(1950 - (rows - 1) * gridCellHeight, Math.max(-1950, snapped.y));
	return Array.from({ length: count }, (_, index) => ({
		x: x + (index % columns) * gridCellWidth,
		y: y + Math.floor(index / columns) * gridCellHeight
	}));
}

export type BoardKeyCommand =
	| 'zoom-in'
	| 'zoom-out'
	| 'zoom-reset'
	| 'open-selected'
	| 'hand-while-held'
	| 'select-tool'
	| 'hand-tool'
	| 'group'
	| 'ungroup'
	| 'context-menu'
	| 'edit'
	| 'clear-selection'
	| 'remove';

export interface BoardKeyPress {
	key: string;
	metaKey?: boolean;
	ctrlKey?: boolean;
	shiftKey?: boolean;
	/** The key landed in an input, a text area or editable content. */
	inTextField: boolean;
}

export interface BoardKeyContext {
	selectionCount: number;
	oneBoardNodeSelected: boolean;
	oneGroupSelected: boolean;
	mediaSelected: number;
	dragging: boolean;
}

/** Whether an event target takes typed text (keys there belong to the text, not the canvas). */
export function isTextField(target: { tagName?: string; isContentEditable?: boolean } | null | undefined): boolean {
	if (!target) return false;
	const tag = (target.tagName ?? '').toUpperCase();
	return tag === 'INPUT' || tag === 'TEXTAREA' || target.isContentEditable === true;
}

/** The canvas command a window key press means, or null (always null in text fields and during a drag). */
export function boardKeyCommand(press: BoardKeyPress, context: BoardKeyContext): BoardKeyCommand | null {
	if (press.inTextField || context.dragging) return null;
	const command = press.metaKey || press.ctrlKey;
	const key = press.key;
	if (command) {
		if (key === '+' || key === '=') return 'zoom-in';
		if (key === '-' || key === '_') return 'zoom-out';
		if (key === '0') return 'zoom-reset';
		if (key.toLowerCase() === 'g') {
			if (context.oneGroupSelected) return 'ungroup';
			return context.mediaSelected >= 2 ? 'group' : null;
		}
		return null;
	}
	if (key === ' ') return context.oneBoardNodeSelected ? 'open-selected' : 'hand-while-held';
	if (key === 'v' || key === 'V') return 'select-tool';
	if (key === 'h' || key === 'H') return 'hand-tool';
	if (key === 'ContextMenu' || (key === 'F10' && press.shiftKey && context.selectionCount > 0)) return 'context-menu';
	if ((key === 'Enter' || key === 'F2') && context.selectionCount === 1) return 'edit';
	if (key === 'Escape') return 'clear-selection';
	if ((key === 'Delete' || key === 'Backspace') && context.selectionCount > 0) return 'remove';
	return null;
}
