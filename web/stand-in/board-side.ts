// The stand-in's boards as board actions see them: a board repository over the state's
// board records that, unlike the interface's, can name the boards a user still holds
// on other unarchived boards (so removing a board node trashes an orphaned planning
// board here, not on the client). Single-threaded; the record map is the state's.

import { referencedBoardIds, parseBoardContent } from '../src/lib/boards/board-document';
import { MapBoardRepository, type BoardRecord } from '../src/lib/boards/board-repository';
import type { ServiceRecord } from './state';

export class StandInBoardRepository extends MapBoardRepository {
	constructor(records: () => Map<string, ServiceRecord>) {
		super(() => records() as unknown as Map<string, BoardRecord>, 'Boards are created through POST /board');
	}

	async heldBoardIds(uid: string, boardId: string): Promise<Set<string>> {
		const held = new Set<string>();
		for (const record of (await this.list({ uid, limit: Number.MAX_SAFE_INTEGER })))
			if (record.id !== boardId) for (const id of referencedBoardIds(parseBoardContent(record.content))) held.add(id);
		return held;
	}

	protected override changed(record: BoardRecord): void {
		record.updatedAt = Date.now();
	}
}
