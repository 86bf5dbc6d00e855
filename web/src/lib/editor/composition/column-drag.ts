/**
 * The drag of one column handle, apart from the DOM: the 5 px threshold, the line under
 * the pointer, the status-line lock and the grid guides while dragging, the cancel that
 * puts the range back, and the clean-up when the handle goes mid-drag. The component
 * feeds it pointer positions and reads back ranges. Page thread only.
 */
import {
	clampComposition,
	draggedRange,
	dragThresholdPx,
	lineAtPointer,
	type ColumnRange,
	type GridRect,
	type HandleSide
} from './composition';

export interface DragHooks {
	/** Shows or hides the column guides (the shared `gridEnabled` flag). */
	setGrid: (enabled: boolean) => void;
	lockStatus: () => void;
	unlockStatus: () => void;
	onmove: (range: ColumnRange) => void;
	onupdate: (range: ColumnRange) => void;
}

interface PointerState {
	pointerId: number;
	startX: number;
	side: HandleSide;
	grid: GridRect | null;
	dragging: boolean;
	atStart: ColumnRange;
	startLine: number;
}

export class ColumnDrag {
	#pointer: PointerState | null = null;
	#range: ColumnRange;
	#minWidth: number;

	constructor(
		range: ColumnRange,
		minWidth: number,
		private readonly hooks: DragHooks
	) {
		this.#range = range;
		this.#minWidth = minWidth;
	}

	get range(): ColumnRange {
		return this.#range;
	}

	get active(): boolean {
		return this.#pointer !== null;
	}

	get dragging(): boolean {
		return this.#pointer?.dragging ?? false;
	}

	/** A new range from outside; ignored while a pointer is down. */
	follow(range: ColumnRange, minWidth: number): void {
		if (this.#pointer) return;
		this.#range = range;
		this.#minWidth = minWidth;
	}

	/** Main-button press on a handle; returns whether the handle should capture the pointer. */
	down(pointerId: number, x: number, side: HandleSide, grid: GridRect | null, button = 0): boolean {
		if (button !== 0 || this.#pointer) return false;
		this.#pointer = {
			pointerId,
			startX: x,
			side,
			grid: grid && grid.width > 0 ? grid : null,
			dragging: false,
			atStart: this.#range,
			startLine: 0
		};
		return true;
	}

	move(pointerId: number, x: number): void {
		const pointer = this.#pointer;
		if (!pointer || pointer.pointerId !== pointerId || !pointer.grid) return;
		if (!pointer.dragging) {
			if (Math.abs(x - pointer.startX) <= dragThresholdPx) return;
			pointer.dragging = true;
			pointer.atStart = this.#range;
			pointer.startLine = lineAtPointer(pointer.startX, pointer.grid);
			this.hooks.setGrid(true);
			this.hooks.lockStatus();
		}
		const line = lineAtPointer(x, pointer.grid);
		this.#range = draggedRange(pointer.side, pointer.atStart, pointer.startLine, line, this.#minWidth);
		this.hooks.onmove(this.#range);
	}

	/** Pointer release; returns whether the pointer was this drag's (so the capture can go). */
	up(pointerId: number): boolean {
		const pointer = this.#pointer;
		if (!pointer || pointer.pointerId !== pointerId) return false;
		this.#pointer = null;
		this.hooks.unlockStatus();
		if (pointer.dragging) {
			this.hooks.setGrid(false);
			this.#range = this.#normalised(this.#range);
			this.hooks.onupdate(this.#range);
		}
		return true;
	}

	/** Escape or pointer cancel: the range at drag start comes back and is reported. */
	cancel(): void {
		const pointer = this.#pointer;
		this.hooks.unlockStatus();
		this.hooks.setGrid(false);
		this.#pointer = null;
		if (pointer) this.#range = pointer.atStart;
		this.#range = this.#normalised(this.#range);
		this.hooks.onupdate(this.#range);
	}

	/** A key's result: reported as a move and an update. */
	commitKey(range: ColumnRange): void {
		this.#range = this.#normalised(range);
		this.hooks.onmove(this.#range);
		this.hooks.onupdate(this.#range);
	}

	/** The handle is going: never leave the status line locked or the guides on. */
	dispose(): void {
		if (this.#pointer?.dragging) {
			this.hooks.unlockStatus();
			this.hooks.setGrid(false);
		} else if (this.#pointer) this.hooks.unlockStatus();
		this.#pointer = null;
	}

	#normalised(range: ColumnRange): ColumnRange {
		return clampComposition({ ...range, slots: new Array(this.#minWidth) });
	}
}
