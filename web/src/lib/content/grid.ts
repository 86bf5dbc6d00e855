/**
 * The 12-column grid of block compositions: spans, even distribution of a
 * composition's range among its slots, and refitting a composition when a
 * block gains or loses slots. Columns are grid lines 1 to 13, so an entry
 * 1–13 spans the whole width. Pure functions; inputs are never changed.
 */
import type { Block, Composition, CompositionEntry } from './content-types';

export const gridColumns = 12;
/** Columns that new entries are placed in: the last column stays free as a gutter. */
const placementColumns = 11;

export function compositionSpan(entry: Pick<CompositionEntry, 'gridColumnStart' | 'gridColumnEnd'>): number {
	return entry.gridColumnEnd - entry.gridColumnStart;
}

/**
 * Gives the composition `slotCount` entries that split its own column range
 * evenly. Throws when the composition has no range.
 */
export function distributeCompositionSlots(
	composition: Composition,
	slotCount: number = composition.slots.length
): Composition {
	const { gridColumnStart: start, gridColumnEnd: end } = composition;
	if (start === undefined || end === undefined) {
		throw new Error('Block composition must have gridColumnStart and gridColumnEnd');
	}
	const width = end - start;
	const slots: CompositionEntry[] = [];
	for (let index = 0; index < slotCount; index++) {
		slots.push({
			...(composition.slots[index]?.name !== undefined ? { name: composition.slots[index].name } : {}),
			gridColumnStart: Math.round(start + (index * width) / slotCount),
			gridColumnEnd: Math.round(start + ((index + 1) * width) / slotCount),
			zIndex: 1
		});
	}
	return { ...composition, slots };
}

/** Which of the placement columns (0-based) are taken or touch a taken one. */
function blockedColumns(entries: readonly CompositionEntry[]): boolean[] {
	const occupied = new Array<boolean>(placementColumns).fill(false);
	for (const entry of entries) {
		const first = Math.max(1, entry.gridColumnStart ?? 1);
		const last = Math.min(placementColumns, (entry.gridColumnEnd ?? gridColumns + 1) - 1);
		for (let column = first; column <= last; column++) occupied[column - 1] = true;
	}
	return occupied.map((taken, index) => taken || occupied[index - 1] === true || occupied[index + 1] === true);
}

/**
 * The longest free run (first on a tie), end exclusive. A run only counts when
 * a blocked column closes it: a run that reaches the last placement column is
 * never taken, so an empty composition or a left-aligned one is redistributed.
 */
function longestFreeRun(blocked: readonly boolean[]): { start: number; end: number } | null {
	let best: { start: number; end: number } | null = null;
	let runStart = -1;
	for (let index = 0; index < blocked.length; index++) {
		if (!blocked[index]) {
			if (runStart < 0) runStart = index;
			continue;
		}
		if (runStart >= 0 && (!best || index - runStart > best.end - best.start)) {
			best = { start: runStart, end: index };
		}
		runStart = -1;
	}
	return best;
}

/** Lays out every entry from column 1, one empty column between neighbours. */
function redistribute(entries: CompositionEntry[]): CompositionEntry[] {
	if (entries.length === 1) {
		return [{ ...entries[0], gridColumnStart: 1, gridColumnEnd: Math.min(3, gridColumns) }];
	}
	const count = entries.length;
	const free = placementColumns - (count - 1);
	const width = free > 0 ? Math.floor(free / count) : 1;
	const wider = free > 0 ? free % count : 0;
	let nextStart = 1;
	return entries.map((entry, index) => {
		const start = nextStart;
		const end = start + width + (index < wider ? 1 : 0);
		nextStart = end + 1;
		return { ...entry, gridColumnStart: start, gridColumnEnd: end };
	});
}

function withOneMoreEntry(entries: CompositionEntry[]): CompositionEntry[] {
	const run = longestFreeRun(blockedColumns(entries));
	if (run && run.end - run.start >= 2) {
		return [...entries, { gridColumnStart: run.start + 1, gridColumnEnd: run.end + 1, zIndex: 2 }];
	}
	return redistribute([...entries, { gridColumnStart: 1, gridColumnEnd: 2, zIndex: 2 }]);
}

/** The composition with exactly one entry per slot of the block. */
export function fitCompositionToSlots(block: Pick<Block, 'slots'>, composition: Composition): Composition {
	let entries = [...(composition.slots ?? [])];
	while (entries.length < block.slots.length) entries = withOneMoreEntry(entries);
	if (entries.length > block.slots.length) entries = entries.slice(0, block.slots.length);
	return { ...composition, slots: entries };
}
