/**
 * What board lists and the trash show about boards: the countdown wording of
 * a trashed board, the boards an action moved to the trash, the boards that
 * removing items would orphan, and how often each board is referenced. Pure.
 */
import type { ActionRecord } from '../content/content-types';
import { parseBoardContent, referencedBoardIds, removeBoardNodes, removedBoardReferences } from './board-document';
import type { BoardRecord } from './board-repository';

const hourMs = 3_600_000;
const dayMs = 24 * hourMs;

export function trashCountdownText(deletesAt: number, now: number): string {
	const left = deletesAt - now;
	if (left > 2 * dayMs) return `Deleted in ${Math.ceil(left / dayMs)} days`;
	if (left > dayMs) return 'Deleted tomorrow';
	return 'Deleted soon';
}

/** Boards other than its own that the action's updates archived. */
export function archivedBoardIdsOf(action: Pick<ActionRecord, 'objectId' | 'operations'>): string[] {
	const ids: string[] = [];
	for (const operation of action.operations ?? []) {
		const data = operation.data as { archivedAt?: unknown } | undefined;
		if (operation.type !== 'update' || operation.targetType !== 'board' || operation.targetId === action.objectId) continue;
		if (data?.archivedAt != null && !ids.includes(operation.targetId)) ids.push(operation.targetId);
	}
	return ids;
}

type ListedBoard = Pick<BoardRecord, 'id' | 'content' | 'archivedAt'> & { type?: string };

/** Planning boards (or of unknown type) that would lose their last reference among the loaded, unarchived boards. */
export function boardsOrphanedByRemoval(itemIds: readonly string[], board: ListedBoard, allBoards: readonly ListedBoard[]): string[] {
	const before = parseBoardContent(board.content);
	const removed = removedBoardReferences(before, removeBoardNodes(before, itemIds), board.id);
	const held = new Set<string>();
	for (const other of allBoards)
		if (other.id !== board.id && other.archivedAt == null)
			for (const id of referencedBoardIds(parseBoardContent(other.content))) held.add(id);
	const types = new Map(allBoards.map((other) => [other.id, other.type]));
	return removed.filter((id) => !held.has(id) && (types.get(id) ?? 'planning') === 'planning');
}

export function boardReferenceCounts(boards: readonly ListedBoard[]): Map<string, number> {
	const counts = new Map<string, number>();
	for (const board of boards) {
		if (board.archivedAt != null) continue;
		for (const id of referencedBoardIds(parseBoardContent(board.content))) counts.set(id, (counts.get(id) ?? 0) + 1);
	}
	return counts;
}
