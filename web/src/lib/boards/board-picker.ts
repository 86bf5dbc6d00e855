// The board picker's list rules: which boards it offers for a search, how a board is
// named and counted, and where its popover sits so it stays inside the window. Pure.

import type { BoardSummary } from './boards-api';

export function pickableBoards(boards: readonly BoardSummary[], search: string, excludeBoardId?: string): BoardSummary[] {
	const needle = search.trim().toLocaleLowerCase();
	return boards.filter(
		(board) =>
			board.type !== 'main' &&
			board.id !== excludeBoardId &&
			(needle === '' || (board.name || 'Untitled').toLocaleLowerCase().includes(needle))
	);
}

/**
 * The number of items the board holds: those placed on its canvas and those waiting in its
 * Unsorted list (where a photo added from the library lands), so a board that received two
 * photos never reads 0.
 */
export function heldItemCount(board: BoardSummary): number {
	const items = board.content?.items;
	const placed = Array.isArray(items) ? items.length : items && typeof items === 'object' ? Object.keys(items).length : 0;
	const unsorted = board.content?.unsorted;
	return placed + (Array.isArray(unsorted) ? unsorted.length : 0);
}

/** Popover size the placement keeps clear of the window's right and bottom edges. */
export const pickerClearance = { width: 280, height: 340 };

export function pickerPosition(x: number, y: number, windowWidth: number, windowHeight: number): { left: number; top: number } {
	return {
		left: Math.max(0, Math.min(x, windowWidth - pickerClearance.width)),
		top: Math.max(0, Math.min(y, windowHeight - pickerClearance.height))
	};
}
