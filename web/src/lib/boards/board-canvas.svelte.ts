/**
 * `BoardCanvasModel`: the state and commands of one board canvas, apart from its
 * page elements. It owns the camera (pan and zoom, the saved camera, framing a board
 * when it opens), the tool, the selection, the edit and open requests handed to node
 * views, what each node shows beyond its document entry (dragged, drop target, stacking,
 * landed position), which nodes are drawn and which are in or near the view, and what a
 * pan, a marquee or a drag of nodes does. It never writes the board: every change goes
 * to the page as a request through the canvas's callbacks (move, set content, remove,
 * add, copy, drop onto a board or into Unsorted).
 *
 * It reads the page only through the viewport's place on the screen, which the view
 * hands in; pointer capture, hit tests of page elements and moving dragged elements stay
 * with the view (`board-canvas-gestures.ts`). Page thread only.
 */
import { untrack } from 'svelte';
import { afterNextPaint } from '$lib/ui/after-next-paint';
import {
	alignColumns,
	alignToGridPositions,
	boardKeyCommand,
	clampPan,
	nodesBox,
	positionsForFiles as filePositions,
	readSavedCamera,
	screenToWorld,
	wheelZoom,
	writeSavedCamera,
	zoomAround,
	zoomStep,
	type BoardKeyPress,
	type Box,
	type Camera,
	type Point
} from './board-camera';
import type { BoardContextMenuRequest, BoardNodeState, EditSource, PublishedMode } from './board-canvas-types';
import { dragCopies, edgeScrollStep, limitDragDelta, sideToolDropPoint, snapDropPositions } from './board-drag';
import { boardDragRunning } from './board-drag-session';
import { boardDropTargetAt, boardNodeAt, type BoardDropTarget } from './board-drop-target';
import {
	groupMedia,
	moveNodes,
	nodeSize,
	samePlacedNode,
	ungroupMedia,
	type BoardContent,
	type BoardNodeKind,
	type NodePosition,
	type PlacedNode,
	type UnsortedNode
} from './board-document';
import { boxFromPoints, gridStep, marqueeSelection, pressSelection, topLeftItem } from './board-selection';
import type { TileMedia } from './media-item';
import { shownNameOr } from '$lib/ui/text';

/** What the canvas is given by its page, read live (the component's props). */
export interface BoardCanvasInputs {
	boardId: string;
	content: BoardContent;
	/** The board's media records by id (a node whose record is missing is not drawn). */
	media: Readonly<Record<string, TileMedia | undefined>>;
	/** The board's media have been read once. */
	mediaSettled?: boolean;
	/** Board ids with published stories. */
	publishedIds?: readonly string[];
	publishedMode?: PublishedMode;
	/** The id this canvas's drop targets (and the page's path bar entries) carry. */
	surface?: string;
	onmove?: (positions: NodePosition[]) => void;
	onsetcontent?: (content: BoardContent) => void;
	onremove?: (ids: string[]) => void;
	onquickcollect?: (ids: string[]) => void;
	onaddnode?: (kind: 'headline' | 'note' | 'board' | 'media', x: number, y: number) => void;
	ondroptoboard?: (boardId: string, ids: string[]) => void;
	ondroptounsorted?: (ids: string[], pointerY: number) => void;
	/** A drag is over the Unsorted panel at this pointer y, or left it (null). */
	ondragoverunsorted?: (pointerY: number | null) => void;
	/** Copies of dragged headlines and notes at these positions; returns the new ids (they become the selection). */
	oncopyitems?: (positions: NodePosition[]) => string[] | void | Promise<string[] | void>;
	onselectionchange?: (ids: string[]) => void;
	oncontextmenu?: (request: BoardContextMenuRequest) => void;
}

/** The viewport's place on the screen. */
export type ViewportRect = Pick<DOMRectReadOnly, 'left' | 'top' | 'right' | 'bottom'>;

/** What the model takes from its surroundings; tests hand in their own. */
export interface BoardCanvasEnvironment {
	/** The zoom, shared with the page (the component's bindable prop). */
	zoom: { get(): number; set(value: number): void };
	/** Where the viewport is now, or null before it is in the page. */
	viewportRect(): ViewportRect | null;
	frames?: { request(callback: FrameRequestCallback): number; cancel(handle: number): void; now(): number };
	afterNextPaint?: () => Promise<void>;
}

export type CanvasTool = 'hand' | 'select';
export type DragMode = 'idle' | 'panning' | 'selecting' | 'dragging-items';

/** A dragged node where the drag started. */
export interface DraggedNode {
	id: string;
	kind: BoardNodeKind;
	x: number;
	y: number;
}

/**
 * What a node shows beyond its document entry, each a state of its own: a drag, a drop
 * or a drop target changes the nodes it concerns, where one shared map would update
 * every node on the board.
 */
export class NodeMarks {
	dragged = $state(false);
	dropTarget = $state(false);
	z = $state(1);
	landed = $state.raw<Point | null>(null);
}

// How far the floor reaches past the content, for nodes dragged out of it.
const floorMargin = 1000;
// Only nodes in or near the view are in the page. The area is rounded out to 400-unit
// steps (a text key, so small pans leave it equal) and the list follows only when the
// view crosses a step. While the view narrows (zooming in) the area mounted before is
// kept as long as it covers the view and is at most `cullSlack` times as wide and as
// tall: taking nodes out of the page on every wheel step cost more than drawing them.
const cullStep = 400;
const cullSlack = 2.5;
// Where new items start on an empty board, and align to grid starts: past the side tools.
const startInset = { x: 95, y: 70 };

const defaultFrames = {
	request: (callback: FrameRequestCallback) => requestAnimationFrame(callback),
	cancel: (handle: number) => cancelAnimationFrame(handle),
	now: () => performance.now()
};

export class BoardCanvasModel {
	readonly #inputs: BoardCanvasInputs;
	readonly #zoom: BoardCanvasEnvironment['zoom'];
	readonly #viewportRect: () => ViewportRect | null;
	readonly #frames: NonNullable<BoardCanvasEnvironment['frames']>;
	readonly #afterNextPaint: () => Promise<void>;

	viewWidth = $state(0);
	viewHeight = $state(0);
	reducedMotion = $state(false);
	/** The running pointer session (set by the view), cancelled when the board changes. */
	session: { cancel(): void } | null = null;

	#panX = $state(0);
	#panY = $state(0);
	#tool = $state<CanvasTool>('select');
	#spaceHeld = $state(false);
	#selection = $state<string[]>([]);
	#editRequest = $state<{ id: string; source: EditSource } | null>(null);
	#openRequest = $state<string | null>(null);
	#dragMode = $state<DragMode>('idle');
	#draggedIds = $state.raw<ReadonlySet<string>>(new Set());
	#dragStart = $state.raw<DraggedNode[] | null>(null);
	// How far the dragged nodes have moved, in world units. Not a state: the view moves
	// the dragged nodes' page elements directly on each frame.
	#dragDelta = { dx: 0, dy: 0 };
	#dragWorldStart: Point = { x: 0, y: 0 };
	#copying = $state(false);
	#marquee = $state<{ from: Point; to: Point } | null>(null);
	#marqueeStart: { from: Point; before: string[]; base: string[] } | null = null;
	#hoverBoardNode: string | null = null;
	#unsortedPreview = $state<{ x: number; y: number } | null>(null);
	// Positions just dropped, shown until the page's next document arrives (no snap back in between).
	#landed: ReadonlyMap<string, Point> = new Map();
	readonly #marks = new Map<string, NodeMarks>();
	// A node's state object is handed on unchanged while what it says stays the same: a
	// new object for every node at each selection or drag change would update every node
	// view on the board.
	readonly #nodeStates = new Map<string, BoardNodeState>();
	#framed = $state(false);
	#framedBoard: string | null = null;
	#zCounter = 1000;
	#zoomAnimation: { target: number; frame: number } | null = null;
	#saveTimer: ReturnType<typeof setTimeout> | undefined;
	#emptyStartUsed = new Set<string>();
	// The view's place on the page, read once per item drag instead of on every frame.
	#pinnedRect: ViewportRect | null = null;
	#pendingMove: { boardId: string; positions: NodePosition[] } | null = null;
	#shownObjects = new Map<string, PlacedNode>();
	#placedBefore: PlacedNode[] = [];
	#lastCull = '';

	constructor(inputs: BoardCanvasInputs, environment: BoardCanvasEnvironment) {
		this.#inputs = inputs;
		this.#zoom = environment.zoom;
		this.#viewportRect = environment.viewportRect;
		this.#frames = environment.frames ?? defaultFrames;
		this.#afterNextPaint = environment.afterNextPaint ?? afterNextPaint;
	}

	// ---- what the page gives ----

	get boardId(): string {
		return this.#inputs.boardId;
	}
	get content(): BoardContent {
		return this.#inputs.content;
	}
	get media(): Readonly<Record<string, TileMedia | undefined>> {
		return this.#inputs.media;
	}
	/** Board ids with published stories. */
	get publishedIds(): readonly string[] {
		return this.#inputs.publishedIds ?? [];
	}
	get publishedMode(): PublishedMode {
		return this.#inputs.publishedMode ?? 'on';
	}
	get surface(): string {
		return this.#inputs.surface ?? 'board-canvas';
	}

	// ---- derived views ----

	readonly view = $derived({ width: this.viewWidth, height: this.viewHeight });
	readonly camera = $derived<Camera>({ panX: this.#panX, panY: this.#panY, zoom: this.zoom });
	readonly published = $derived(new Set(this.publishedIds));
	readonly selected = $derived(new Set(this.#selection));

	// A new document (after each saved change, a snapshot or a reload) brings new objects
	// for every node; handing the node views the objects they already show, where nothing
	// changed, keeps them from updating at all. A document that places every node as the
	// one before gives the very list before, so nothing that follows it runs again. Nodes
	// keep the document's order in the page: ordering them by position would move the
	// elements of every moved node, and restyle them, on each drop (stacking is by z).
	readonly placed = $derived.by(() => {
		const items = this.content.items;
		const ids = Object.keys(items);
		const kept = new Map<string, PlacedNode>();
		let unchanged = ids.length === this.#shownObjects.size;
		for (const id of ids) {
			const item = items[id];
			const before = this.#shownObjects.get(id);
			const same = before && samePlacedNode(before, item) ? before : item;
			if (same !== before) unchanged = false;
			kept.set(id, same);
		}
		this.#shownObjects = kept;
		if (unchanged) return this.#placedBefore;
		for (const known of [this.#marks, this.#nodeStates]) for (const id of known.keys()) if (!kept.has(id)) known.delete(id);
		this.#placedBefore = [...kept.values()];
		return this.#placedBefore;
	});
	readonly drawn = $derived(this.placed.filter((item) => this.isDrawn(item)));
	readonly box = $derived(nodesBox(this.placed));
	/** The empty floor under the whole content, in world units (see the plane's view). */
	readonly floor = $derived(
		this.box && {
			left: this.box.minX - floorMargin,
			top: this.box.minY - floorMargin,
			width: this.box.maxX - this.box.minX + 2 * floorMargin,
			height: this.box.maxY - this.box.minY + 2 * floorMargin
		}
	);
	readonly #cullKey = $derived.by(() => {
		if (this.viewWidth === 0 || this.viewHeight === 0) return (this.#lastCull = '');
		const low = screenToWorld({ x: 0, y: 0 }, this.camera, this.view);
		const high = screenToWorld({ x: this.viewWidth, y: this.viewHeight }, this.camera, this.view);
		const out = (value: number, round: (value: number) => number) => round(value / cullStep) * cullStep;
		const next = [out(low.x - 100, Math.floor), out(low.y - 100, Math.floor), out(high.x + 100, Math.ceil), out(high.y + 100, Math.ceil)];
		if (this.#lastCull) {
			const [minX, minY, maxX, maxY] = this.#lastCull.split(',').map(Number);
			const covers = minX <= next[0] && minY <= next[1] && maxX >= next[2] && maxY >= next[3];
			if (covers && maxX - minX <= cullSlack * (next[2] - next[0]) && maxY - minY <= cullSlack * (next[3] - next[1])) return this.#lastCull;
		}
		return (this.#lastCull = next.join(','));
	});
	/** The drawn nodes in or near the view (and every dragged one): those in the page. */
	readonly shown = $derived.by(() => {
		if (!this.#cullKey) return this.drawn;
		const [minX, minY, maxX, maxY] = this.#cullKey.split(',').map(Number);
		return this.drawn.filter((item) => {
			if (this.#draggedIds.has(item.id)) return true;
			const half = nodeSize(item.kind);
			return item.x + half.width / 2 >= minX && item.x - half.width / 2 <= maxX && item.y + half.height / 2 >= minY && item.y - half.height / 2 <= maxY;
		});
	});
	readonly hasBoardNodes = $derived(
		Object.values(this.content.items).some((item) => item.kind === 'board') || (this.content.unsorted ?? []).some((item) => item.kind === 'board')
	);
	readonly selectedNodes = $derived(this.#selection.map((id) => this.content.items[id]).filter((item): item is PlacedNode => item !== undefined));
	readonly selectedMedia = $derived(this.selectedNodes.filter((item) => item.kind === 'media'));
	readonly oneGroup = $derived(
		this.selectedNodes.length === 1 && this.#selection.length === 1 && this.selectedNodes[0].kind === 'group' ? this.selectedNodes[0] : null
	);
	readonly missingMedia = $derived(
		Object.values(this.content.items).some((item) => (item.kind === 'media' || item.kind === 'group') && this.media[item.id] === undefined)
	);
	/** The dot grid's step on screen. */
	readonly gridStep = $derived(gridStep(this.zoom));
	/** The world layer's origin on screen: the view's centre moved by the pan. */
	readonly origin = $derived({ x: this.viewWidth / 2 + this.#panX, y: this.viewHeight / 2 + this.#panY });

	get zoom(): number {
		return this.#zoom.get();
	}
	get tool(): CanvasTool {
		return this.#tool;
	}
	/** The hand tool is in use, chosen or while Space is held. */
	get handActive(): boolean {
		return this.#tool === 'hand' || this.#spaceHeld;
	}
	get selection(): readonly string[] {
		return this.#selection;
	}
	get dragMode(): DragMode {
		return this.#dragMode;
	}
	get draggedIds(): ReadonlySet<string> {
		return this.#draggedIds;
	}
	get dragStart(): readonly DraggedNode[] | null {
		return this.#dragStart;
	}
	/** How far the dragged nodes are moved now, in world units. */
	get dragOffset(): { dx: number; dy: number } {
		return this.#dragDelta;
	}
	get copying(): boolean {
		return this.#copying;
	}
	get marquee(): { from: Point; to: Point } | null {
		return this.#marquee;
	}
	/** Where the drag preview over the Unsorted panel shows (screen point), or null. */
	get unsortedPreview(): { x: number; y: number } | null {
		return this.#unsortedPreview;
	}
	/** The viewport's place as read when the running item drag started. */
	get pinnedViewRect(): ViewportRect | null {
		return this.#pinnedRect;
	}
	get canGroup(): boolean {
		return this.selectedMedia.length >= 2;
	}
	get canUngroup(): boolean {
		return this.oneGroup !== null;
	}

	isDrawn(item: PlacedNode): boolean {
		if (item.kind === 'media' || item.kind === 'group') return this.media[item.id] !== undefined;
		if (item.kind === 'board') return !(this.publishedMode === 'off' && this.published.has(item.boardId));
		return true;
	}

	// ---- what each node shows ----

	marksOf(id: string): NodeMarks {
		let found = this.#marks.get(id);
		if (!found) this.#marks.set(id, (found = new NodeMarks()));
		return found;
	}

	#setDragged(ids: ReadonlySet<string>) {
		for (const id of this.#draggedIds) if (!ids.has(id)) this.marksOf(id).dragged = false;
		for (const id of ids) this.marksOf(id).dragged = true;
		this.#draggedIds = ids;
	}

	#setLanded(positions: ReadonlyMap<string, Point>) {
		for (const id of this.#landed.keys()) if (!positions.has(id)) this.marksOf(id).landed = null;
		for (const [id, point] of positions) this.marksOf(id).landed = point;
		this.#landed = positions;
	}

	#setDropTarget(id: string | null) {
		if (id === this.#hoverBoardNode) return;
		if (this.#hoverBoardNode) this.marksOf(this.#hoverBoardNode).dropTarget = false;
		if (id) this.marksOf(id).dropTarget = true;
		this.#hoverBoardNode = id;
	}

	/** Brings the nodes forward in the given order, with z values from a counter that starts at 1,000. */
	#bringForward(ids: readonly string[]) {
		for (const id of ids) this.marksOf(id).z = this.#zCounter++;
	}

	/** The node's top-left corner in world units, where it is drawn when not dragged. */
	nodeCorner(item: PlacedNode): Point {
		const { width, height } = nodeSize(item.kind);
		const kept = this.marksOf(item.id).landed;
		const x = kept?.x ?? item.x;
		const y = kept?.y ?? item.y;
		return { x: x - width / 2, y: y - height / 2 };
	}

	/** What the node's view is told; the same object while nothing it says changed. */
	stateOf(item: PlacedNode): BoardNodeState {
		const id = item.id;
		const edit = this.#editRequest?.id === id ? this.#editRequest : null;
		const selectedNow = this.selected.has(id);
		const editSource = edit?.source ?? null;
		const spaceRequested = this.#openRequest === id;
		const dimmed = item.kind === 'board' && this.publishedMode === 'half' && this.published.has(item.boardId);
		const known = this.#nodeStates.get(id);
		if (
			known &&
			known.selected === selectedNow &&
			known.editRequested === (edit !== null) &&
			known.editSource === editSource &&
			known.spaceRequested === spaceRequested &&
			known.dimmed === dimmed
		)
			return known;
		const state: BoardNodeState = {
			selected: selectedNow,
			editRequested: edit !== null,
			editSource,
			spaceRequested,
			dimmed,
			clearEditRequest: () => {
				if (this.#editRequest?.id === id) this.#editRequest = null;
			},
			clearSpaceRequest: () => {
				if (this.#openRequest === id) this.#openRequest = null;
			}
		};
		this.#nodeStates.set(id, state);
		return state;
	}

	/** The node as an Unsorted entry (for the drag preview over the Unsorted panel). */
	unsortedShape(item: PlacedNode): UnsortedNode {
		if (item.kind === 'headline' || item.kind === 'note') return { kind: item.kind, id: item.id, text: item.text };
		if (item.kind === 'board') return { kind: 'board', id: item.id, boardId: item.boardId };
		return { kind: 'media', id: item.id };
	}

	/** The node's name in the drag preview, where the page renders no entry of its own. */
	entryLabel(item: PlacedNode): string {
		if (item.kind === 'headline') return shownNameOr(item.text, 'Headline');
		if (item.kind === 'note') return 'Note';
		if (item.kind === 'board') return 'Board';
		return shownNameOr(this.media[item.id]?.filename, 'Image');
	}

	// ---- camera ----

	setCamera(next: Camera) {
		this.#panX = next.panX;
		this.#panY = next.panY;
		this.#zoom.set(next.zoom);
	}

	/** The content's box, with the dragged nodes where they are dragged to now. */
	#dragBox(): Box | null {
		const start = this.#dragStart;
		if (this.#dragMode !== 'dragging-items' || !start) return this.box;
		let result = this.box;
		for (const node of start) {
			const { width, height } = nodeSize(node.kind);
			const x = node.x + this.#dragDelta.dx;
			const y = node.y + this.#dragDelta.dy;
			const part = { minX: x - width / 2, minY: y - height / 2, maxX: x + width / 2, maxY: y + height / 2 };
			result = result
				? { minX: Math.min(result.minX, part.minX), minY: Math.min(result.minY, part.minY), maxX: Math.max(result.maxX, part.maxX), maxY: Math.max(result.maxY, part.maxY) }
				: part;
		}
		return result;
	}

	/** A screen point in the viewport's own coordinates. */
	localPoint(clientX: number, clientY: number): Point {
		const rect = this.#pinnedRect ?? this.#viewportRect();
		return { x: clientX - (rect?.left ?? 0), y: clientY - (rect?.top ?? 0) };
	}

	/** The world point under a screen point. */
	clientToWorld(x: number, y: number): Point {
		return screenToWorld(this.localPoint(x, y), this.camera, this.view);
	}

	#zoomAt(target: number, screenPoint: Point) {
		this.setCamera(zoomAround(this.camera, this.view, screenPoint, target, this.#dragBox()));
	}

	stopZoomAnimation() {
		if (this.#zoomAnimation) this.#frames.cancel(this.#zoomAnimation.frame);
		this.#zoomAnimation = null;
	}

	/** Zooms to `target` around the view's centre: over 200 ms, or at once under reduced motion. */
	animateZoom(target: number) {
		this.stopZoomAnimation();
		const centre = { x: this.view.width / 2, y: this.view.height / 2 };
		if (this.reducedMotion) {
			this.#zoomAt(target, centre);
			return;
		}
		const start = this.zoom;
		const began = this.#frames.now();
		const animation = { target, frame: 0 };
		const frame = (now: number) => {
			const t = Math.min(1, (now - began) / 200);
			this.#zoomAt(start * Math.pow(target / start, 1 - Math.pow(1 - t, 3)), centre);
			if (t < 1 && this.#zoomAnimation === animation) animation.frame = this.#frames.request(frame);
			else if (this.#zoomAnimation === animation) this.#zoomAnimation = null;
		};
		this.#zoomAnimation = animation;
		animation.frame = this.#frames.request(frame);
	}

	/** One zoom level in or out, from the level a running zoom is heading for. */
	zoomBy(direction: 'in' | 'out') {
		this.animateZoom(zoomStep(this.#zoomAnimation?.target ?? this.zoom, direction));
	}

	/** Puts the top-left drawn node near the view's top-left corner, at the same zoom. */
	alignCanvas() {
		const top = topLeftItem(this.content, (item) => this.isDrawn(item));
		if (!top) {
			this.setCamera({ panX: 0, panY: 0, zoom: this.zoom });
			return;
		}
		const { width, height } = nodeSize(top.kind);
		const next = {
			zoom: this.zoom,
			panX: 20 - this.view.width / 2 - (top.x - width / 2) * this.zoom,
			panY: 20 - this.view.height / 2 - (top.y - height / 2) * this.zoom
		};
		this.setCamera(clampPan(next, this.view, this.box));
	}

	/** The wheel: pans, or zooms around the pointer with Cmd/Ctrl. False while a pan or marquee runs (the wheel is left alone). */
	wheel(wheel: { deltaX: number; deltaY: number; clientX: number; clientY: number; zoomKey: boolean }): boolean {
		if (this.#dragMode === 'panning' || this.#dragMode === 'selecting') return false;
		this.stopZoomAnimation();
		if (wheel.zoomKey) this.#zoomAt(wheelZoom(this.zoom, wheel.deltaY), this.localPoint(wheel.clientX, wheel.clientY));
		else this.setCamera(clampPan({ panX: this.#panX - wheel.deltaX, panY: this.#panY - wheel.deltaY, zoom: this.zoom }, this.view, this.#dragBox()));
		return true;
	}

	/** Whether the board can be framed now: the view has a size and the media are known. */
	get readyToFrame(): boolean {
		if (this.#framed || this.viewWidth === 0 || this.viewHeight === 0) return false;
		return this.#inputs.mediaSettled === true || !this.missingMedia;
	}

	/** Frames the board: its saved camera, else its top-left node. */
	frame() {
		const saved = readSavedCamera(globalThis.localStorage, this.boardId);
		if (saved) this.setCamera(clampPan(saved, this.view, this.box));
		else this.alignCanvas();
		this.#framed = true;
		this.#framedBoard = this.boardId;
	}

	saveCameraNow() {
		clearTimeout(this.#saveTimer);
		this.#saveTimer = undefined;
		if (this.#framed && this.#framedBoard) writeSavedCamera(globalThis.localStorage, this.#framedBoard, { panX: this.#panX, panY: this.#panY, zoom: this.zoom });
	}

	/** Saves the camera 300 ms after it last moved; reads the camera, so an effect calling it follows every move. */
	saveCameraSoon() {
		void this.camera;
		if (!this.#framed) return;
		clearTimeout(this.#saveTimer);
		this.#saveTimer = setTimeout(() => this.saveCameraNow(), 300);
	}

	/** Content without anything placed puts the camera back in the centre. */
	centreWhenEmpty() {
		if (!this.#framed || this.box) return;
		untrack(() => {
			if (this.#panX !== 0 || this.#panY !== 0) this.setCamera({ panX: 0, panY: 0, zoom: this.zoom });
		});
	}

	/** A document that places nodes anew replaces the positions kept since the last drop. */
	forgetLandedOnNewDocument() {
		void this.placed;
		untrack(() => {
			if (this.#landed.size > 0) this.#setLanded(new Map());
		});
	}

	/** The board changed: keep the old board's camera, forget its selection and framing. */
	showBoard(id: string) {
		if (this.#framedBoard === id) return;
		if (this.#framedBoard !== null) this.saveCameraNow();
		this.#framed = false;
		this.#framedBoard = null;
		this.session?.cancel();
		this.setSelection([]);
		this.#editRequest = null;
		this.#openRequest = null;
	}

	// ---- selection, requests and commands ----

	setSelection(ids: readonly string[]) {
		const next = [...new Set(ids)];
		if (next.length === this.#selection.length && next.every((id, index) => id === this.#selection[index])) return;
		this.#selection = next;
		this.#inputs.onselectionchange?.(next);
	}

	/** Asks the node's view to edit its text or name. */
	requestEdit(id: string, source: EditSource = 'key') {
		this.#editRequest = { id, source };
	}

	setTool(tool: CanvasTool) {
		this.#tool = tool;
	}

	/** Space held turns the hand tool on until it is let go (or the window loses focus). */
	holdSpace(held: boolean) {
		this.#spaceHeld = held;
	}

	/** World positions for new items; without a point, only on a still empty board (once per board). */
	positionsForFiles(count: number, point?: Point | null): Point[] {
		let start: Point;
		if (point) start = this.clientToWorld(point.x, point.y);
		else if (Object.keys(this.content.items).length === 0 && !this.#emptyStartUsed.has(this.boardId)) {
			this.#emptyStartUsed = new Set(this.#emptyStartUsed).add(this.boardId);
			const corner = screenToWorld({ x: 0, y: 0 }, this.camera, this.view);
			start = { x: corner.x + startInset.x, y: corner.y + startInset.y };
		} else return [];
		return filePositions(count, start, screenToWorld({ x: this.view.width, y: 0 }, this.camera, this.view).x);
	}

	/** Adds a node from a side tool at a screen point, or at the view's centre. */
	addFromSideTool(kind: 'headline' | 'note' | 'board', point: Point | null) {
		const world = point ? this.clientToWorld(point.x, point.y) : screenToWorld({ x: this.view.width / 2, y: this.view.height / 2 }, this.camera, this.view);
		const at = sideToolDropPoint(world);
		this.#inputs.onaddnode?.(kind, at.x, at.y);
	}

	/** Asks for media to add (the side tools' Media). */
	addMedia() {
		this.#inputs.onaddnode?.('media', 0, 0);
	}

	/** Groups the selected photos under the top-left one, which stays selected. */
	group() {
		const chosen = this.selectedMedia;
		if (chosen.length < 2) return;
		const anchor = chosen.reduce((best, item) => (item.y < best.y || (item.y === best.y && item.x < best.x) ? item : best));
		const others = chosen.filter((item) => item.id !== anchor.id).map((item) => item.id);
		this.#inputs.onsetcontent?.(groupMedia(this.content, anchor.id, others));
		this.setSelection([anchor.id]);
	}

	/** Splits the one selected group; its photos become the selection. */
	ungroup() {
		const target = this.oneGroup;
		if (!target || target.kind !== 'group') return;
		this.#inputs.onsetcontent?.(ungroupMedia(this.content, target.id));
		this.setSelection([target.id, ...target.children.map((child) => child.id)]);
	}

	/** Lays every node out in rows from the view's top-left corner, as many columns as fit. */
	alignToGrid() {
		const corner = screenToWorld({ x: 0, y: 0 }, this.camera, this.view);
		const positions = alignToGridPositions(this.content, { x: corner.x + startInset.x, y: corner.y + startInset.y }, alignColumns(this.view.width, this.zoom));
		const next = moveNodes(this.content, positions);
		if (next !== this.content) this.#inputs.onsetcontent?.(next);
	}

	removeSelection() {
		if (this.#selection.length > 0) this.#inputs.onremove?.([...this.#selection]);
	}

	quickCollectSelection() {
		if (this.#selection.length > 0) this.#inputs.onquickcollect?.([...this.#selection]);
	}

	/** The context menu for a node at a screen point (the node joins the selection if outside it); false when the page offers none. */
	openContextMenu(id: string, x: number, y: number): boolean {
		const open = this.#inputs.oncontextmenu;
		if (!open) return false;
		if (!this.selected.has(id)) this.setSelection([id]);
		open({ x, y, ids: [...this.#selection] });
		return true;
	}

	#contextMenuAtSelection() {
		const first = this.selectedNodes[0];
		const rect = this.#viewportRect();
		if (!first || !rect) return;
		this.#inputs.oncontextmenu?.({
			x: rect.left + this.view.width / 2 + this.#panX + first.x * this.zoom,
			y: rect.top + this.view.height / 2 + this.#panY + first.y * this.zoom,
			ids: [...this.#selection]
		});
	}

	/** Runs the key's command; false when the key means nothing to the canvas now. */
	keyDown(press: BoardKeyPress): boolean {
		const command = boardKeyCommand(press, {
			selectionCount: this.#selection.length,
			oneBoardNodeSelected: this.selectedNodes.length === 1 && this.#selection.length === 1 && this.selectedNodes[0].kind === 'board',
			oneGroupSelected: this.oneGroup !== null,
			mediaSelected: this.selectedMedia.length,
			dragging: this.#dragMode !== 'idle' || boardDragRunning()
		});
		if (!command) return false;
		switch (command) {
			case 'zoom-in':
				this.zoomBy('in');
				break;
			case 'zoom-out':
				this.zoomBy('out');
				break;
			case 'zoom-reset':
				this.animateZoom(1);
				break;
			case 'open-selected':
				this.#openRequest = this.#selection[0];
				break;
			case 'hand-while-held':
				this.#spaceHeld = true;
				break;
			case 'select-tool':
				this.#tool = 'select';
				break;
			case 'hand-tool':
				this.#tool = 'hand';
				break;
			case 'group':
				this.group();
				break;
			case 'ungroup':
				this.ungroup();
				break;
			case 'context-menu':
				this.#contextMenuAtSelection();
				break;
			case 'edit':
				this.requestEdit(this.#selection[0], 'key');
				break;
			case 'clear-selection':
				this.setSelection([]);
				break;
			case 'remove':
				this.removeSelection();
				break;
		}
		return true;
	}

	// ---- pan and marquee ----

	beginPan() {
		this.stopZoomAnimation();
		this.#dragMode = 'panning';
	}

	/** Pans from the camera a pan started at by a screen offset. */
	panFrom(start: { panX: number; panY: number }, dx: number, dy: number) {
		this.setCamera(clampPan({ panX: start.panX + dx, panY: start.panY + dy, zoom: this.zoom }, this.view, this.box));
	}

	/** Ends a pan; a pan that barely moved was a click on the empty canvas, which clears the selection. */
	endPan(clicked: boolean) {
		this.#dragMode = 'idle';
		if (clicked) this.setSelection([]);
	}

	/** A marquee pressed at a viewport point; with `additive` (Shift) it adds to the selection held now. */
	pressMarquee(from: Point, additive: boolean) {
		const before = [...this.#selection];
		this.#marqueeStart = { from, before, base: additive ? before : [] };
	}

	beginMarquee() {
		this.#dragMode = 'selecting';
	}

	/** The marquee reaches a viewport point: it selects the drawn nodes it touches. */
	marqueeTo(to: Point) {
		const start = this.#marqueeStart;
		if (!start) return;
		this.#marquee = { from: start.from, to };
		const worldBox = boxFromPoints(screenToWorld(start.from, this.camera, this.view), screenToWorld(to, this.camera, this.view));
		this.setSelection(marqueeSelection(this.content, worldBox, (item) => this.isDrawn(item), start.base));
	}

	/** Ends the marquee; cancelled, the selection held before it comes back. */
	endMarquee(cancelled: boolean) {
		this.#marquee = null;
		this.#dragMode = 'idle';
		if (cancelled && this.#marqueeStart) this.setSelection(this.#marqueeStart.before);
		this.#marqueeStart = null;
	}

	// ---- dragging nodes ----

	/**
	 * A press on a node changes the selection (Cmd/Ctrl toggles, Shift adds); it returns
	 * the drawn selected nodes a drag would take, or null when the node left the selection.
	 */
	pressNode(id: string, modifiers: { toggle: boolean; shift: boolean }): { wasSelected: boolean; nodes: PlacedNode[] } | null {
		const wasSelected = this.selected.has(id);
		const next = pressSelection(this.#selection, id, modifiers);
		this.setSelection(next);
		if (!next.includes(id)) return null;
		const nodes = next.map((found) => this.content.items[found]).filter((found): found is PlacedNode => found !== undefined && this.isDrawn(found));
		return { wasSelected, nodes };
	}

	/** A press on a node ended without a drag: a second click on a selected node edits it, or keeps it alone selected. */
	clickNode(id: string, modified: boolean, wasSelected: boolean) {
		if (modified || !wasSelected) return;
		if (this.#selection.length > 1) this.setSelection([id]);
		else this.requestEdit(id, 'pointer');
	}

	/**
	 * Starts dragging the nodes from a world point, at their landed positions where a drop
	 * is not yet in the document; with `altKey` headlines and notes are copied.
	 */
	beginItemDrag(nodes: readonly PlacedNode[], worldStart: Point, altKey: boolean, viewRect: ViewportRect | null) {
		this.stopZoomAnimation();
		this.#pinnedRect = viewRect;
		this.#dragStart = nodes.map((found) => ({ id: found.id, kind: found.kind, x: this.#landed.get(found.id)?.x ?? found.x, y: this.#landed.get(found.id)?.y ?? found.y }));
		this.#dragWorldStart = worldStart;
		this.#copying = dragCopies(
			nodes.map((found) => found.kind),
			altKey,
			this.#inputs.oncopyitems !== undefined
		);
		this.#bringForward(nodes.map((found) => found.id));
		this.#setDragged(new Set(nodes.map((found) => found.id)));
		this.#dragMode = 'dragging-items';
	}

	#deltaTo(world: Point) {
		return limitDragDelta(this.#dragStart ?? [], world.x - this.#dragWorldStart.x, world.y - this.#dragWorldStart.y);
	}

	/** The dragged nodes follow the pointer; what is under it is marked (a board node) or shown (the Unsorted preview). */
	dragTo(pointer: { clientX: number; clientY: number }, target: BoardDropTarget) {
		if (!this.#dragStart) return;
		this.#dragDelta = this.#deltaTo(this.clientToWorld(pointer.clientX, pointer.clientY));
		this.#setDropTarget(target.kind === 'board' && target.nodeId ? target.nodeId : null);
		if (target.kind === 'unsorted') {
			this.#unsortedPreview = { x: pointer.clientX, y: pointer.clientY };
			this.#inputs.ondragoverunsorted?.(pointer.clientY);
		} else if (this.#unsortedPreview) {
			this.#unsortedPreview = null;
			this.#inputs.ondragoverunsorted?.(null);
		}
	}

	/** Scrolls the view with the pointer near its edges during a drag; true when it moved. */
	edgeScroll(local: Point, frameMs: number): boolean {
		const scroll = edgeScrollStep(local, this.view, frameMs);
		if (scroll.dx === 0 && scroll.dy === 0) return false;
		this.setCamera(clampPan({ panX: this.#panX + scroll.dx, panY: this.#panY + scroll.dy, zoom: this.zoom }, this.view, this.#dragBox()));
		return true;
	}

	/** Ends a drag of nodes without a drop. */
	endItemDrag() {
		if (this.#unsortedPreview) this.#inputs.ondragoverunsorted?.(null);
		this.#unsortedPreview = null;
		this.#setDropTarget(null);
		this.#dragMode = 'idle';
		this.#setDragged(new Set());
		this.#dragDelta = { dx: 0, dy: 0 };
		this.#copying = false;
		this.#dragStart = null;
		this.#pinnedRect = null;
	}

	/**
	 * Drops the dragged nodes on what is under the pointer: on the canvas they move
	 * (snapped) or are copied, onto a board node or the Unsorted panel they go there and
	 * leave the selection.
	 */
	async dropItems(pointer: { clientX: number; clientY: number }, target: BoardDropTarget) {
		const start = this.#dragStart ?? [];
		// The release may come before the frame that would have applied the last move.
		const delta = this.#deltaTo(this.clientToWorld(pointer.clientX, pointer.clientY));
		const copies = this.#copying;
		const ids = start.map((item) => item.id);
		if (target.kind === 'canvas') {
			const positions = snapDropPositions(start.map((item) => ({ id: item.id, kind: item.kind, x: item.x + delta.dx, y: item.y + delta.dy })));
			if (!copies) this.#setLanded(new Map(positions.map((position) => [position.id, { x: position.x, y: position.y }])));
			this.endItemDrag();
			if (copies) {
				const made = await this.#inputs.oncopyitems?.(positions);
				if (Array.isArray(made) && made.length > 0) this.setSelection(made);
			} else if (positions.some((position, index) => position.x !== start[index].x || position.y !== start[index].y)) this.#moveAfterNextPaint(positions);
			else this.#setLanded(new Map());
			return;
		}
		this.endItemDrag();
		if (target.kind === 'unsorted') {
			this.#inputs.ondroptounsorted?.(ids, pointer.clientY);
			this.setSelection([]);
		} else if (target.kind === 'board') {
			this.#inputs.ondroptoboard?.(target.boardId, ids);
			this.setSelection([]);
		}
	}

	// A drop shows at once through the positions it landed at; the page hears of it once
	// that frame is painted, as taking a move in costs a large board a frame of its own.
	// A canvas closed before then still reports it. A move is only ever reported for the
	// board it was made on: node ids repeat across boards (a photo on two boards), so
	// after a switch to another board it would move that board's nodes.
	#moveAfterNextPaint(positions: NodePosition[]) {
		this.sendPendingMove();
		this.#pendingMove = { boardId: this.boardId, positions };
		void this.#afterNextPaint().then(() => this.sendPendingMove());
	}

	sendPendingMove() {
		const move = this.#pendingMove;
		this.#pendingMove = null;
		if (move && move.boardId === this.boardId) this.#inputs.onmove?.(move.positions);
	}

	// ---- drop targets ----

	/** The drop target under a screen point for a drag of these kinds. */
	dropTargetAt(x: number, y: number, kinds: readonly BoardNodeKind[], ids: readonly string[] = []): BoardDropTarget {
		return boardDropTargetAt(x, y, { surface: this.surface, kinds, draggedIds: ids, ownBoardId: this.boardId, beneathDragged: (bx, by) => this.beneathDragged(bx, by) });
	}

	/** Beneath a dragged node: a board node of this canvas by geometry, else the canvas. */
	beneathDragged(x: number, y: number): BoardDropTarget {
		const tiles = this.shown.filter((item) => item.kind === 'board').map((item) => ({ ...item, ...this.#landed.get(item.id) }));
		const found = boardNodeAt(tiles, this.clientToWorld(x, y), { draggedIds: this.#draggedIds, ownBoardId: this.boardId, layer: (id) => this.#marks.get(id)?.z ?? 1 });
		return found ? { kind: 'board', boardId: found.boardId, nodeId: found.id } : { kind: 'canvas' };
	}

	/** Sends a move still waiting for its paint, stops the zoom and saves the camera: the canvas closes. */
	close() {
		this.sendPendingMove();
		this.session?.cancel();
		this.stopZoomAnimation();
		this.saveCameraNow();
	}
}
