/**
 * The board canvas's pointer gestures in the page: a press on the empty canvas pans
 * (hand tool, Space) or draws a marquee, a press on a node selects it and may drag it.
 * This part holds only what needs the page: the pointer sessions, the frame loop of a
 * drag, hit tests against the page's marked elements, and moving the dragged nodes'
 * elements. What each gesture means is the model's (`board-canvas.svelte.ts`). Page
 * thread only.
 */
import { isInteractiveElement } from '$lib/ui/interaction';
import type { BoardCanvasModel } from './board-canvas.svelte';
import { startBoardDrag, type BoardDragPointer } from './board-drag-session';
import type { BoardDropTarget } from './board-drop-target';
import type { BoardNodeKind, PlacedNode } from './board-document';

const markedSelector = '[data-board-unsorted], [data-board-chrome], [data-board-drop-target], [data-board-surface], [data-board-canvas]';

export class BoardCanvasGestures {
	readonly #model: BoardCanvasModel;
	readonly #viewport: () => HTMLElement | null;
	#dragPointer: BoardDragPointer | null = null;
	#edgeFrame = 0;
	#pointerMoved = false;
	#draggedElements: HTMLElement[] = [];
	#marked: Element[] = [];
	#markedReadAt = -Infinity;

	constructor(model: BoardCanvasModel, viewport: () => HTMLElement | null) {
		this.#model = model;
		this.#viewport = viewport;
	}

	/** A press on the canvas outside the nodes. */
	pressCanvas(event: PointerEvent) {
		if (event.button !== 0 || isInteractiveElement(event.target)) return;
		if ((event.target as Element | null)?.closest('[data-board-node]')) return;
		event.preventDefault();
		this.#viewport()?.focus({ preventScroll: true });
		if (this.#model.handActive) this.#startPanning(event);
		else this.#startMarquee(event);
	}

	/** A press on a node. */
	pressNode(event: PointerEvent, item: PlacedNode) {
		if (event.button !== 0 || isInteractiveElement(event.target)) return;
		event.stopPropagation();
		event.preventDefault();
		const model = this.#model;
		this.#viewport()?.focus({ preventScroll: true });
		if (model.handActive) {
			this.#startPanning(event);
			return;
		}
		const toggle = event.metaKey || event.ctrlKey;
		const press = model.pressNode(item.id, { toggle, shift: event.shiftKey });
		if (!press) return;
		const modified = toggle || event.shiftKey || event.altKey;
		model.session = startBoardDrag(event, {
			onstart: (pointer) => {
				model.stopZoomAnimation();
				// Read while the layout is clean: after the drag's first changes these reads
				// would lay out the whole board before the first frame could.
				const viewRect = this.#viewport()?.getBoundingClientRect() ?? null;
				this.#readMarked();
				const worldStart = model.clientToWorld(event.clientX, event.clientY);
				model.beginItemDrag(press.nodes, worldStart, pointer.altKey || event.altKey, viewRect);
				this.#dragPointer = pointer;
				this.#draggedElements = this.#findDraggedElements();
				this.#pointerMoved = true;
				// The nodes follow from the next frame on: marking and raising a few hundred
				// nodes is a frame's work of its own on a large board.
				this.#edgeFrame = requestAnimationFrame((now) => this.#dragFrameLoop(now));
			},
			onmove: (pointer) => {
				this.#dragPointer = pointer;
				this.#pointerMoved = true;
			},
			ondrop: (pointer) => void this.#drop(pointer),
			onclick: () => model.clickNode(item.id, modified, press.wasSelected),
			oncancel: () => this.#endItemDrag()
		});
	}

	/** Stops the drag's frame loop: the canvas closes. */
	destroy() {
		cancelAnimationFrame(this.#edgeFrame);
	}

	#startPanning(event: PointerEvent) {
		const model = this.#model;
		const from = { x: event.clientX, y: event.clientY, panX: model.camera.panX, panY: model.camera.panY };
		let moved = 0;
		model.session = startBoardDrag(event, {
			threshold: 0,
			onstart: () => model.beginPan(),
			onmove: (pointer) => {
				moved = Math.max(moved, Math.hypot(pointer.clientX - from.x, pointer.clientY - from.y));
				model.panFrom(from, pointer.clientX - from.x, pointer.clientY - from.y);
			},
			ondrop: () => model.endPan(moved < 4),
			onclick: () => model.setSelection([]),
			oncancel: () => model.endPan(false)
		});
	}

	#startMarquee(event: PointerEvent) {
		const model = this.#model;
		model.pressMarquee(model.localPoint(event.clientX, event.clientY), event.shiftKey);
		model.session = startBoardDrag(event, {
			threshold: 1,
			onstart: () => model.beginMarquee(),
			onmove: (pointer) => model.marqueeTo(model.localPoint(pointer.clientX, pointer.clientY)),
			ondrop: () => model.endMarquee(false),
			onclick: () => model.setSelection([]),
			oncancel: () => model.endMarquee(true)
		});
	}

	/** Where the dragged items would land: by the canvas's geometry where only the canvas is under the pointer. */
	#dropTarget(pointer: BoardDragPointer, items: readonly { id: string; kind: BoardNodeKind }[]): BoardDropTarget {
		if (this.#onlyCanvasAt(pointer.clientX, pointer.clientY)) return this.#model.beneathDragged(pointer.clientX, pointer.clientY);
		return this.#model.dropTargetAt(
			pointer.clientX,
			pointer.clientY,
			items.map((item) => item.kind),
			items.map((item) => item.id)
		);
	}

	#readMarked() {
		const view = this.#viewport();
		if (!view) return;
		this.#marked = Array.from(document.querySelectorAll(markedSelector)).filter((element) => !element.contains(view) && !view.contains(element));
		this.#markedReadAt = performance.now();
	}

	/**
	 * Whether a screen point is over this canvas's view and clear of every marked element
	 * outside it (Unsorted, tool bars, path-bar entries, other surfaces). Only such marked
	 * elements change what a drop means, so there the canvas's own geometry answers, and
	 * the page's elements are not hit-tested on every frame.
	 */
	#onlyCanvasAt(x: number, y: number): boolean {
		const rect = this.#model.pinnedViewRect;
		if (!rect || !this.#viewport() || x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) return false;
		// The list is read again now and then during a drag, for panels that open meanwhile.
		if (performance.now() - this.#markedReadAt > 250) this.#readMarked();
		for (const element of this.#marked) {
			const box = element.getBoundingClientRect();
			if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) return false;
		}
		return true;
	}

	// Dragged nodes follow the pointer once per frame, not once per pointer event. The
	// drop target is read first, while the layout of the last frame is still clean, so
	// the hit test forces no style or layout work of its own.
	#followPointer() {
		const start = this.#model.dragStart;
		const pointer = this.#dragPointer;
		if (!start || !pointer) return;
		const target = this.#dropTarget(pointer, start);
		this.#model.dragTo(pointer, target);
		this.#moveDraggedElements();
	}

	/**
	 * Moves the dragged nodes' page elements by the drag so far, through their own
	 * `transform`, which the template never sets: one style write per node and frame,
	 * where a state would run every dragged node's template again on each frame, and
	 * a moved transform needs no layout and no new painting of the node.
	 */
	#moveDraggedElements() {
		if (this.#draggedElements.some((element) => !element.isConnected)) this.#draggedElements = this.#findDraggedElements();
		const { dx, dy } = this.#model.dragOffset;
		const offset = `translate(${dx}px, ${dy}px)`;
		for (const element of this.#draggedElements) element.style.transform = offset;
	}

	#findDraggedElements(): HTMLElement[] {
		const viewport = this.#viewport();
		if (!viewport) return [];
		const dragged = this.#model.draggedIds;
		return Array.from(viewport.querySelectorAll<HTMLElement>('[data-board-node]')).filter((element) => dragged.has(element.dataset.boardNode ?? ''));
	}

	#dragFrameLoop(previous: number) {
		this.#edgeFrame = requestAnimationFrame((now) => {
			const model = this.#model;
			if (model.dragMode !== 'dragging-items') return;
			if (this.#dragPointer && this.#viewport()) {
				const scrolled = model.edgeScroll(model.localPoint(this.#dragPointer.clientX, this.#dragPointer.clientY), now - previous);
				if (this.#pointerMoved || scrolled) this.#followPointer();
				this.#pointerMoved = false;
			}
			this.#dragFrameLoop(now);
		});
	}

	/** Lets go of the page's side of a drag: the frame loop, the moved elements, the marked list. */
	#releaseDrag() {
		cancelAnimationFrame(this.#edgeFrame);
		for (const element of this.#draggedElements) element.style.transform = '';
		this.#draggedElements = [];
		this.#dragPointer = null;
		this.#marked = [];
		this.#markedReadAt = -Infinity;
	}

	#endItemDrag() {
		this.#releaseDrag();
		this.#model.endItemDrag();
	}

	async #drop(pointer: BoardDragPointer) {
		const target = this.#dropTarget(pointer, this.#model.dragStart ?? []);
		this.#releaseDrag();
		await this.#model.dropItems(pointer, target);
	}
}
