/**
 * The "Board" tab of a story made from a board: the linked board is loaded when the tab
 * opens; "Sync" reads the board again with all of the story's media and works out which
 * photo groups the board lacks; "Confirm" posts them in actions of at most 2,000 ids
 * (groups whole, in order). Service calls come in through the constructor; the page
 * thread only.
 */
import type { LinkedBoard } from './stack-settings-client';
import { boardSyncPlan, eligibleMedia, hasPendingMedia, photoGroups, syncBatches, type SyncMedia, type SyncPlan } from './stack-settings';

export interface BoardSyncDeps {
	board(boardId: string): Promise<LinkedBoard>;
	storyMedia(stackId: string): Promise<SyncMedia[]>;
	/** The story's draft blocks as they are now. */
	blocks(): readonly { slots?: unknown }[];
	addMediaGroups(boardId: string, groups: string[][]): Promise<void>;
}

export type BoardLoad = { state: 'loading' } | { state: 'failed' } | { state: 'loaded'; board: LinkedBoard };

export type SyncCheck =
	| { state: 'idle' }
	| { state: 'checking' }
	| { state: 'found'; plan: SyncPlan }
	| { state: 'nothing'; pending: boolean }
	| { state: 'failed' }
	| { state: 'syncing'; plan: SyncPlan }
	| { state: 'synced' }
	| { state: 'sync-failed' };

export class BoardSync {
	#deps: BoardSyncDeps;
	#boardId: string;
	#stackId: string;
	#load = $state<BoardLoad>({ state: 'loading' });
	#check = $state<SyncCheck>({ state: 'idle' });

	constructor(boardId: string, stackId: string, deps: BoardSyncDeps) {
		this.#boardId = boardId;
		this.#stackId = stackId;
		this.#deps = deps;
	}

	get load(): BoardLoad {
		return this.#load;
	}
	get check(): SyncCheck {
		return this.#check;
	}

	async loadBoard(): Promise<void> {
		this.#load = { state: 'loading' };
		try {
			this.#load = { state: 'loaded', board: await this.#deps.board(this.#boardId) };
		} catch {
			this.#load = { state: 'failed' };
		}
	}

	/** Reads board and media again and says what a sync would add. */
	async checkPhotos(): Promise<void> {
		if (this.#check.state === 'checking' || this.#check.state === 'syncing') return;
		this.#check = { state: 'checking' };
		try {
			const [board, media] = await Promise.all([this.#deps.board(this.#boardId), this.#deps.storyMedia(this.#stackId)]);
			this.#load = { state: 'loaded', board };
			const plan = boardSyncPlan(photoGroups(this.#deps.blocks(), eligibleMedia(media)), board.content);
			this.#check = plan.count > 0 ? { state: 'found', plan } : { state: 'nothing', pending: hasPendingMedia(media) };
		} catch {
			this.#check = { state: 'failed' };
		}
	}

	cancel(): void {
		if (this.#check.state !== 'syncing') this.#check = { state: 'idle' };
	}

	async confirm(): Promise<void> {
		const current = this.#check;
		// After a failure the user checks again, so batches that went through are not sent twice.
		if (current.state !== 'found') return;
		const plan = current.plan;
		this.#check = { state: 'syncing', plan };
		try {
			for (const groups of syncBatches(plan.groups)) await this.#deps.addMediaGroups(this.#boardId, groups);
			this.#check = { state: 'synced' };
		} catch {
			this.#check = { state: 'sync-failed' };
		}
	}
}
