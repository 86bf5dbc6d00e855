import { describe, expect, it } from 'vitest';
import { archivedBoardIdsOf, boardReferenceCounts, boardsOrphanedByRemoval, trashCountdownText } from './board-lists';
import type { BoardContent } from './board-document';

const hour = 3_600_000;
const link = (...boardIds: string[]) =>
	({ version: 1, items: Object.fromEntries(boardIds.map((id, index) => [`n${index}`, { kind: 'board', id: `n${index}`, x: 0, y: 0, boardId: id }])) }) as unknown as BoardContent;

describe('board lists', () => {
	it.each([
		[50, 'Deleted in 3 days'],
		[49, 'Deleted in 3 days'],
		[48, 'Deleted tomorrow'],
		[30, 'Deleted tomorrow'],
		[24, 'Deleted soon'],
		[-1, 'Deleted soon']
	])('%i hours left: %s', (hours, text) => {
		expect(trashCountdownText(hours * hour, 0)).toBe(text);
	});

	it('names the other boards an action archived', () => {
		const operations = [
			{ type: 'update', targetType: 'board', targetId: 'own', data: { archivedAt: 5 } },
			{ type: 'update', targetType: 'board', targetId: 'b2', data: { archivedAt: 5 } },
			{ type: 'update', targetType: 'board', targetId: 'b3', data: { archivedAt: null } },
			{ type: 'update', targetType: 'stack', targetId: 'b4', data: { archivedAt: 5 } }
		] as never;
		expect(archivedBoardIdsOf({ objectId: 'own', operations })).toEqual(['b2']);
	});

	it('orphans only planning boards no other unarchived board holds', () => {
		const board = { id: 'b1', archivedAt: null, content: link('p1', 'p2', 'main', 'unknown') };
		const all = [
			board,
			{ id: 'b2', archivedAt: null, content: link('p2') },
			{ id: 'b3', archivedAt: 9, content: link('p1') },
			{ id: 'p1', type: 'planning', archivedAt: null, content: link() },
			{ id: 'main', type: 'main', archivedAt: null, content: link() }
		];
		expect(boardsOrphanedByRemoval(['n0', 'n1', 'n2', 'n3'], board, all)).toEqual(['p1', 'unknown']);
		expect(Object.fromEntries(boardReferenceCounts(all))).toEqual({ p1: 1, p2: 2, main: 1, unknown: 1 });
	});
});
