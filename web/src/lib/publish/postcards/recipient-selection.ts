// Choosing who gets the postcard: at most 100 people, kept across searches and pages in
// the order they were ticked, with the page's select-all box. Pure: each change returns
// a new selection.

export const maxRecipients = 100;

export interface Identified {
	id: string;
}

export type SelectAllState = 'none' | 'some' | 'all';

export function isSelected<T extends Identified>(selection: readonly T[], id: string): boolean {
	return selection.some((entry) => entry.id === id);
}

/** Ticks or unticks one person; a tick at the limit changes nothing. */
export function toggleRecipient<T extends Identified>(selection: readonly T[], person: T): T[] {
	if (isSelected(selection, person.id)) return selection.filter((entry) => entry.id !== person.id);
	if (selection.length >= maxRecipients) return [...selection];
	return [...selection, person];
}

/** How the page's select-all box shows: none, some (mixed) or all of its rows ticked. */
export function selectAllState<T extends Identified>(selection: readonly T[], rows: readonly T[]): SelectAllState {
	const ticked = rows.filter((row) => isSelected(selection, row.id)).length;
	if (ticked === 0) return 'none';
	return ticked === rows.length ? 'all' : 'some';
}

/**
 * The select-all box clicked: when every row of the page is ticked they are all unticked;
 * otherwise the page's unticked rows are added in order until the limit is reached.
 */
export function toggleAllRows<T extends Identified>(selection: readonly T[], rows: readonly T[]): T[] {
	if (rows.length > 0 && selectAllState(selection, rows) === 'all') {
		const onPage = new Set(rows.map((row) => row.id));
		return selection.filter((entry) => !onPage.has(entry.id));
	}
	const next = [...selection];
	for (const row of rows) {
		if (next.length >= maxRecipients) break;
		if (!isSelected(next, row.id)) next.push(row);
	}
	return next;
}
