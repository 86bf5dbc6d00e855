/**
 * Wiring boards into the page's action engine: the local board repository
 * (over `boardDocStore`) on the local data layer, the board action classes
 * and subject, and the client side of the board subject (versions, replays,
 * snapshots and reloads of the stored boards). Page thread only.
 */
import { executeOperations } from '../content/action';
import type { ActionDb } from '../content/action-db';
import { registerClientActionSubject, type ClientActionSubject } from '../content/action-engine';
import type { ActionRecord } from '../content/content-types';
import { registerBoardActions, setBoardMediaPreloader } from './board-actions';
import { boardDocStore, type BoardDocStore } from './board-doc-store.svelte';
import { parseBoardContent } from './board-document';
import { installBoardRepository, MapBoardRepository, type BoardRecord } from './board-repository';

/** The interface's board repository: the boards of `boardDocStore`; it cannot create boards. */
export class LocalBoardRepository extends MapBoardRepository {
	readonly partial = true;

	constructor(private readonly store: BoardDocStore = boardDocStore) {
		super(() => store.boards);
	}

	protected override changed(record: BoardRecord): void {
		this.store.touch(record);
	}
}

export interface RegisterBoardsOptions {
	db: ActionDb;
	/** Reads a board from the service (GET "/board/{id}"). */
	loadBoard(id: string): Promise<BoardRecord>;
	/** Reads media the page has not loaded into its media store, so a fresh upload can be added. */
	loadMedia?(ids: string[]): Promise<void>;
	store?: BoardDocStore;
}

/** The client side of the board subject over a store of boards. */
export function boardClientSubject(
	db: ActionDb,
	loadBoard: (id: string) => Promise<BoardRecord>,
	store: BoardDocStore = boardDocStore
): ClientActionSubject {
	return {
		currentVersion: (id) => store.get(id)?.version,
		holds: (id) => store.get(id) !== undefined,
		setVersion(id, version) {
			const stored = store.get(id);
			if (!stored) return;
			stored.version = version;
			store.touch(stored);
		},
		applyOperations: (operations) => executeOperations(db, operations),
		applySnapshot(action: ActionRecord) {
			const stored = store.get(action.objectId);
			const content = (action.contentJson as { content?: unknown } | null)?.content;
			if (!stored || content === undefined) return;
			stored.content = parseBoardContent(content);
			store.touch(stored);
		},
		async reload(id, stillValid) {
			const seen = store.get(id);
			const fresh = await loadBoard(id);
			if (stillValid() && store.get(id) === seen) store.storeBoard(fresh, true);
		}
	};
}

let classesRegistered = false;

export function registerBoards({ db, loadBoard, loadMedia, store = boardDocStore }: RegisterBoardsOptions): void {
	installBoardRepository(db, new LocalBoardRepository(store));
	if (loadMedia) setBoardMediaPreloader(db, loadMedia);
	if (!classesRegistered) {
		registerBoardActions();
		classesRegistered = true;
	}
	registerClientActionSubject('board', boardClientSubject(db, loadBoard, store));
}
