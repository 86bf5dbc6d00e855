/**
 * The four-square block's composition: its four slots sit in a square of two by two that
 * is placed on the 12-column grid by the block's own column range. Moving or resizing the
 * square changes that range only; the slots keep no ranges of their own. Pure: records in,
 * records out, inputs never changed.
 */
import type { Composition } from '$lib/content/content-types';
import { clampComposition, type ColumnRange, type CompositionType, type PlannedPush } from '../composition/composition';

/** Cells of the square; the square spans at least one column per cell. */
export const fourSquareCells = 4;

/** The column range of the square in a composition: the whole width when none is stored. */
export function fourSquareRange(composition: { gridColumnStart?: unknown; gridColumnEnd?: unknown } | undefined | null): ColumnRange {
	return clampComposition({
		gridColumnStart: composition?.gridColumnStart as number | undefined,
		gridColumnEnd: composition?.gridColumnEnd as number | undefined,
		slots: new Array(fourSquareCells)
	});
}

function copyOf(composition: Partial<Composition> | undefined | null): Composition {
	return structuredClone({ ...(composition ?? {}), slots: composition?.slots ?? [] }) as Composition;
}

const width = (range: ColumnRange) => range.gridColumnEnd - range.gridColumnStart;

/**
 * The actions a committed move of the square becomes, in push order; none when the range
 * did not change (a cancelled drag reports the range it started with). In the mobile view
 * only the mobile composition changes. On the desktop, a square made wider than the mobile
 * one takes the mobile composition along, pushed first, as slots of a grid do.
 */
export function planFourSquareMove(
	block: { composition?: Partial<Composition> | null; compositionM?: Partial<Composition> | null },
	mobileView: boolean,
	moved: ColumnRange
): PlannedPush[] {
	const type: CompositionType = mobileView ? 'm' : 'l';
	const shown = copyOf(mobileView ? block.compositionM : block.composition);
	const range = fourSquareRange(moved);
	const before = fourSquareRange(shown);
	if (before.gridColumnStart === range.gridColumnStart && before.gridColumnEnd === range.gridColumnEnd) return [];
	const pushes: PlannedPush[] = [];
	if (!mobileView) {
		const mobile = copyOf(block.compositionM);
		if (width(fourSquareRange(mobile)) < width(range)) pushes.push({ compositionType: 'm', composition: { ...mobile, ...range } });
	}
	pushes.push({ compositionType: type, composition: { ...shown, ...range } });
	return pushes;
}
