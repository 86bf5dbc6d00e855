/**
 * The boards this page holds (`boardDocStore`) and the queue of board changes
 * shown before the service has answered: each entry carries projections (board
 * id + a function over the document) that `projectedBoard` lays over the stored
 * board at once, and the task that sends the change. Tasks run one at a time in
 * queue order; an entry leaves the queue when its task ends. `clearBoardDocs`
 * (on an account change) empties both, and tasks of the cleared queue that have
 * not started fail with "Editor session changed". Page thread only.
 */
import { SvelteMap } from 'svelte/reactivity';
import { registerInterfaceReset } from '$lib/api/record-stores.svelte';
import type { BoardContent } from './board-document';
import { readableBoardRecord, type BoardRecord } from './board-repository';

export interface BoardProjection {
	key: string;
	apply(content: BoardContent): BoardContent;
}

interface QueueEntry {
	projections: readonly BoardProjection[];
}

export const editorSessionChanged = 'Editor session changed';

export class BoardDocStore {
	readonly boards = new SvelteMap<string, BoardRecord>();
	/** Copies of records changed in place, so readers of `projectedBoard` see a new object per change. */
	#views = new Map<string, BoardRecord>();
	/**
	 * The last projected record per board. Several readers ask for it on every change, and
	 * on a large board laying the pending changes over the document again costs each of
	 * them a copy of it: the result stands until the queue or the record changes.
	 */
	#projected = new Map<string, { changes: number; source: BoardRecord; record: BoardRecord }>();
	#queue: QueueEntry[] = [];
	#generation = 0;
	#changes = $state(0);
	#tail: Promise<unknown> = Promise.resolve();

	/** Raised by every enqueue, completion and clear. */
	get changes(): number {
		return this.#changes;
	}

	get(id: string): BoardRecord | undefined {
		void this.#changes;
		return this.boards.get(id);
	}

	/** Stores the record unless a stored one is newer (an equal version replaces); `force` always stores. */
	storeBoard(given: BoardRecord, force = false): BoardRecord {
		// Every board from the service passes here: views read it in the shape they rely on.
		const record = readableBoardRecord(given);
		const stored = this.boards.get(record.id);
		if (stored && !force && (Number(stored.version) || 0) > (Number(record.version) || 0)) return stored;
		this.#views.delete(record.id);
		this.#projected.delete(record.id);
		this.boards.set(record.id, record);
		return record;
	}

	/** Tells readers that a stored record changed in place. */
	touch(record: BoardRecord): void {
		if (this.boards.get(record.id) !== record) return;
		this.#views.set(record.id, { ...record });
		this.boards.set(record.id, record);
		this.#changes += 1;
	}

	projectedBoard(id: string): BoardRecord | null {
		void this.#changes;
		const stored = this.boards.get(id);
		if (!stored) return null;
		const record = this.#views.get(id) ?? stored;
		const known = this.#projected.get(id);
		if (known && known.changes === this.#changes && known.source === record) return known.record;
		let content = record.content;
		for (const entry of this.#queue)
			for (const projection of entry.projections) if (projection.key === id) content = projection.apply(content);
		const projected = content === record.content ? record : { ...record, content };
		this.#projected.set(id, { changes: this.#changes, source: record, record: projected });
		return projected;
	}

	hasPendingBoardChange(id: string): boolean {
		void this.#changes;
		return this.#queue.some((entry) => entry.projections.some((projection) => projection.key === id));
	}

	/**
	 * Shows the projections at once and runs the task after every earlier one;
	 * resolves or fails with the task. Fails with "Editor session changed" when
	 * the queue was cleared before the task could start.
	 */
	enqueueBoardChange<T>(projections: readonly BoardProjection[], task: () => Promise<T>): Promise<T> {
		const generation = this.#generation;
		const entry: QueueEntry = { projections };
		this.#queue.push(entry);
		this.#changes += 1;
		const run = this.#tail.then(() => {
			if (generation !== this.#generation) throw new Error(editorSessionChanged);
			return task();
		});
		this.#tail = run.catch(() => undefined);
		const leave = () => {
			const index = this.#queue.indexOf(entry);
			if (index >= 0) this.#queue.splice(index, 1);
			this.#changes += 1;
		};
		return run.then(
			(value) => {
				leave();
				return value;
			},
			(error: unknown) => {
				leave();
				throw error;
			}
		);
	}

	clearBoardDocs(): void {
		this.#generation += 1;
		this.#queue = [];
		this.#tail = Promise.resolve();
		this.#views.clear();
		this.#projected.clear();
		this.boards.clear();
		this.#changes += 1;
	}
}

export const boardDocStore = new BoardDocStore();

export function clearBoardDocs(): void {
	boardDocStore.clearBoardDocs();
}

registerInterfaceReset(clearBoardDocs);
