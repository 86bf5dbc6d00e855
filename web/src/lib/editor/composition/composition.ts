/**
 * The arithmetic of the block composition controls: normalising column ranges, the
 * line under the pointer, what a drag or a key does to a range, which actions an edit
 * becomes (mobile first when desktop widening passes the mobile width), the padding
 * steps and the indent variables of a slot cell. Pure: numbers and records in and out.
 */
import type { Composition, CompositionEntry } from '$lib/content/content-types';

export const columnCount = 12;
/** A drag starts only after the pointer moved more than this many pixels. */
export const dragThresholdPx = 5;

export interface ColumnRange {
	gridColumnStart: number;
	gridColumnEnd: number;
}

export type HandleSide = 'left' | 'right' | 'both';
export type CompositionType = 'l' | 'm';

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/**
 * A range that fits the grid and leaves at least one column per slot of the
 * composition (a composition without `slots` counts as one).
 */
export function clampComposition(
	composition: Partial<ColumnRange> & { slots?: readonly unknown[] },
	colCount = columnCount
): ColumnRange {
	const n = Math.max(2, colCount + 1);
	const w = Math.max(1, composition.slots?.length ?? 1);
	let start = finite(composition.gridColumnStart) && composition.gridColumnStart >= 1 ? Math.trunc(composition.gridColumnStart) : 1;
	let end = finite(composition.gridColumnEnd) && composition.gridColumnEnd >= 2 ? Math.trunc(composition.gridColumnEnd) : n;
	start = Math.min(Math.max(start, 1), Math.max(1, n - w));
	end = Math.min(Math.max(end, start + w), n);
	if (end - start < w) {
		start = Math.max(1, Math.min(start, n - w));
		end = Math.min(n, Math.max(start + w, end));
	}
	return { gridColumnStart: start, gridColumnEnd: end };
}

/** The grid block's clamp for one slot: at least one column, inside the grid. */
export function clampSlotRange(range: Partial<ColumnRange>, colCount = columnCount): ColumnRange {
	const n = colCount + 1;
	const start = Math.min(Math.max(finite(range.gridColumnStart) ? range.gridColumnStart : 1, 1), n - 1);
	const end = Math.min(Math.max(finite(range.gridColumnEnd) ? range.gridColumnEnd : n, start + 1), n);
	return { gridColumnStart: start, gridColumnEnd: end };
}

export interface GridRect {
	left: number;
	width: number;
}

/** The grid line nearest the pointer (halves round up). */
export function lineAtPointer(x: number, grid: GridRect, colCount = columnCount): number {
	return Math.round(((x - grid.left) / grid.width) * colCount + 1);
}

export interface LineBounds {
	min: number;
	max: number;
}

/** Where a dragged side may go, with `w` the minimum width. */
export function dragBounds(side: HandleSide, range: ColumnRange, w: number, colCount = columnCount): LineBounds {
	const n = colCount + 1;
	if (side === 'left') return { min: 1, max: Math.min(n, range.gridColumnEnd - w) };
	if (side === 'right') return { min: Math.max(1, range.gridColumnStart + w), max: n };
	return { min: 1, max: n };
}

const clamp = (value: number, bounds: LineBounds) => Math.min(Math.max(value, bounds.min), bounds.max);

/** The range while dragging `side` from `startLine` (over the range at drag start) to `line`. */
export function draggedRange(
	side: HandleSide,
	atStart: ColumnRange,
	startLine: number,
	pointerLine: number,
	w: number,
	colCount = columnCount
): ColumnRange {
	const n = colCount + 1;
	const line = clamp(pointerLine, dragBounds(side, atStart, w, colCount));
	if (side === 'left') return { gridColumnStart: line, gridColumnEnd: atStart.gridColumnEnd };
	if (side === 'right') return { gridColumnStart: atStart.gridColumnStart, gridColumnEnd: line };
	const delta = line - startLine;
	let start = Math.min(Math.max(atStart.gridColumnStart + delta, 1), n);
	const end = Math.min(Math.max(atStart.gridColumnEnd + delta, 1), n);
	if (end - start < w) start = end - w;
	return { gridColumnStart: start, gridColumnEnd: end };
}

export type HandleKeyResult = { range: ColumnRange } | { cancel: true } | null;

/** What a key does on a focused handle; null for keys the handle does not take. */
export function handleKeyRange(
	side: HandleSide,
	key: string,
	shift: boolean,
	range: ColumnRange,
	w: number,
	colCount = columnCount
): HandleKeyResult {
	const n = colCount + 1;
	const step = shift ? 4 : 1;
	const { gridColumnStart: start, gridColumnEnd: end } = range;
	if (key === 'Escape') return { cancel: true };
	if (side === 'left') {
		const max = Math.max(1, end - w);
		const set = (value: number) => ({ range: { gridColumnStart: Math.min(Math.max(value, 1), max), gridColumnEnd: end } });
		if (key === 'ArrowLeft') return set(start - step);
		if (key === 'ArrowRight') return set(start + step);
		if (key === 'Home') return set(1);
		if (key === 'End') return set(end - w);
		return null;
	}
	if (side === 'right') {
		const min = Math.max(1, start + w);
		const set = (value: number) => ({ range: { gridColumnStart: start, gridColumnEnd: Math.min(Math.max(value, min), n) } });
		if (key === 'ArrowLeft') return set(end - step);
		if (key === 'ArrowRight') return set(end + step);
		if (key === 'Home') return set(start + w);
		if (key === 'End') return set(n);
		return null;
	}
	const width = end - start;
	if (key === 'ArrowLeft') {
		const next = Math.max(1, start - step);
		return { range: { gridColumnStart: next, gridColumnEnd: next + width } };
	}
	if (key === 'ArrowRight') {
		const next = Math.min(n, end + step);
		return { range: { gridColumnStart: next - width, gridColumnEnd: next } };
	}
	if (key === 'Home') return { range: { gridColumnStart: 1, gridColumnEnd: 1 + width } };
	if (key === 'End') return { range: { gridColumnStart: n - width, gridColumnEnd: n } };
	return null;
}

/** What a key does to a single line between [min, max]; null for other keys. */
export function lineKey(key: string, shift: boolean, line: number, bounds: LineBounds): number | 'cancel' | null {
	const step = shift ? 4 : 1;
	if (key === 'Escape') return 'cancel';
	if (key === 'ArrowLeft') return clamp(line - step, bounds);
	if (key === 'ArrowRight') return clamp(line + step, bounds);
	if (key === 'Home') return bounds.min;
	if (key === 'End') return bounds.max;
	return null;
}

/** The most slots a block's layer order tells apart; cells stay below the page's raised parts. */
const maxCellLayer = 9;

/**
 * The stacking order a cell is drawn with, from its stored `zIndex` (the layer order the
 * user set): a whole number from 0 to 9. The document comes from the service, so a huge
 * value must not lift a slot over the window's footer or a dialog; a block never holds
 * enough slots for the cap to merge two of its layers.
 */
export function cellLayer(zIndex: unknown): number {
	if (typeof zIndex !== 'number' || !Number.isFinite(zIndex)) return defaultSlotCell.zIndex;
	return Math.min(maxCellLayer, Math.max(0, Math.round(zIndex)));
}

export const defaultSlotCell: Readonly<Required<Pick<CompositionEntry, 'gridColumnStart' | 'gridColumnEnd' | 'zIndex'>>> = {
	gridColumnStart: 2,
	gridColumnEnd: 6,
	zIndex: 1
};

export interface BlockCompositions {
	composition: Composition;
	compositionM: Composition;
}

export interface PlannedPush {
	compositionType: CompositionType;
	composition: Composition;
}

function copyOf(composition: Composition | undefined): Composition {
	return structuredClone({ ...(composition ?? {}), slots: composition?.slots ?? [] }) as Composition;
}

function span(entry: Partial<ColumnRange> | undefined): number {
	if (!entry || !finite(entry.gridColumnStart) || !finite(entry.gridColumnEnd)) return 0;
	return entry.gridColumnEnd - entry.gridColumnStart;
}

/**
 * The actions a committed slot range becomes, in push order. In the mobile view only the
 * mobile composition changes. On the desktop, a slot made wider than its mobile width
 * takes the mobile composition along, pushed first so that the narrower view never shows
 * a slot wider than the desktop one.
 */
export function planSlotRangeUpdate(
	block: BlockCompositions,
	mobileView: boolean,
	slotIndex: number,
	range: ColumnRange
): PlannedPush[] {
	const shown = copyOf(mobileView ? block.compositionM : block.composition);
	if (shown.slots.length === 0) shown.slots = copyOf(mobileView ? block.composition : block.compositionM).slots;
	shown.slots[slotIndex] = { ...(shown.slots[slotIndex] ?? {}), ...range };
	if (mobileView) return [{ compositionType: 'm', composition: shown }];
	const pushes: PlannedPush[] = [];
	const mobile = copyOf(block.compositionM);
	if (span(mobile.slots[slotIndex]) < span(range)) {
		mobile.slots[slotIndex] = { ...(mobile.slots[slotIndex] ?? {}), ...range };
		pushes.push({ compositionType: 'm', composition: mobile });
	}
	pushes.push({ compositionType: 'l', composition: shown });
	return pushes;
}

export const paddingSizes = ['0', 'xs', 's', 'm', 'l', 'xl'] as const;
export type EditorPaddingSize = (typeof paddingSizes)[number];

/** One step up or down; an unknown size counts as "0"; past either end nothing changes. */
export function stepPadding(size: unknown, direction: 1 | -1): EditorPaddingSize | null {
	const index = Math.max(0, paddingSizes.indexOf(size as EditorPaddingSize));
	const next = index + direction;
	return next < 0 || next >= paddingSizes.length ? null : paddingSizes[next];
}

const paddingPixels: Readonly<Record<EditorPaddingSize, number>> = { '0': 0, xs: 8, s: 24, m: 48, l: 96, xl: 160 };

/** The CSS length of a padding size, scaled with the editor's zoom. */
export function paddingLength(size: unknown): string {
	const pixels = paddingPixels[size as EditorPaddingSize] ?? 0;
	return `calc(${pixels}px * var(--zoom-padding, 1))`;
}

/** Height of a padding bar: never under 40 px so it stays easy to hit. */
export function paddingBarHeight(size: unknown): string {
	const pixels = paddingPixels[size as EditorPaddingSize] ?? 0;
	return `max(40px, calc(${pixels}px * var(--zoom-padding, 1)))`;
}

export type Alignment = 'top' | 'center' | 'bottom';
export function nextAlignment(current: unknown): Alignment {
	return current === 'top' ? 'center' : current === 'center' || current === undefined || current === null ? 'bottom' : 'top';
}

export function nextOffset(current: unknown): -1 | 0 | 1 {
	return current === 1 ? -1 : current === -1 ? 0 : 1;
}

/** The CSS variables of a slot cell that lay out its indent label and edge styling. */
export function slotCellVariables(range: ColumnRange, colCount = columnCount): Record<string, string> {
	const s = range.gridColumnEnd - range.gridColumnStart;
	const steps = s < 4 ? 0 : s < 6 ? 1 : 2;
	const gap = 'var(--grid-gap-x) * var(--zoom-padding, 1)';
	const column = `((100% - ${s - 1} * ${gap}) / ${s})`;
	return {
		'--indent-width': steps > 0 ? `calc(${steps} * ${column} + ${steps} * ${gap})` : '0px',
		'--indent-label-normal': s >= 6 ? 'inline-block' : 'none',
		'--indent-label-large': s >= 8 ? 'inline-block' : 'none',
		'--indent-display': steps > 0 ? 'flex' : 'none',
		'--slot-edge-start': range.gridColumnStart === 1 ? '1' : '0',
		'--slot-edge-end': range.gridColumnEnd === colCount + 1 ? '1' : '0'
	};
}

export function indentSteps(spanColumns: number): 0 | 1 | 2 {
	return spanColumns < 4 ? 0 : spanColumns < 6 ? 1 : 2;
}

/** Whether a text slot stands indented: the user indented it and its span leaves room for the label. */
export function isIndented(spanColumns: number, properties: Record<string, unknown>): boolean {
	return indentSteps(spanColumns) > 0 && Boolean(properties.indent) && properties.indent !== '0';
}
