// `ReorderController`: drag-and-drop reordering of a list the caller owns. While a
// drag runs it keeps a working copy that lists show; only a drop that changed the
// order is committed. Main thread only; one drag at a time per controller.

export interface ReorderOptions<T> {
	getItems: () => readonly T[];
	getId?: (item: T) => string;
	mimeType?: string;
	onCommit: (items: T[], draggedId: string) => void;
	onCancel?: (originalItems: T[], draggedId: string) => void;
}

/** `items` with the item `id` moved to the place of `targetId`; the same order when either is absent. */
export function moveItem<T>(items: readonly T[], id: string, targetId: string, getId: (item: T) => string): T[] {
	const from = items.findIndex((item) => getId(item) === id);
	const to = items.findIndex((item) => getId(item) === targetId);
	const result = [...items];
	if (from === -1 || to === -1 || from === to) return result;
	const [moved] = result.splice(from, 1);
	result.splice(to, 0, moved);
	return result;
}

function sameOrder<T>(a: readonly T[], b: readonly T[], getId: (item: T) => string): boolean {
	return a.length === b.length && a.every((item, index) => getId(item) === getId(b[index]));
}

export class ReorderController<T> {
	#options: ReorderOptions<T>;
	#getId: (item: T) => string;
	#original: T[] = [];
	#working = $state<T[] | null>(null);
	#draggedId = $state<string | null>(null);

	constructor(options: ReorderOptions<T>) {
		this.#options = options;
		this.#getId = options.getId ?? ((item) => String((item as { id: unknown }).id));
	}

	get mimeType(): string {
		return this.#options.mimeType ?? 'application/x-reorder-item';
	}

	/** The working copy during a drag, else the caller's items. */
	get items(): readonly T[] {
		return this.#working ?? this.#options.getItems();
	}

	get draggedId(): string | null {
		return this.#draggedId;
	}

	dragStart(event: DragEvent, id: string): void {
		this.#original = [...this.#options.getItems()];
		this.#working = [...this.#original];
		this.#draggedId = id;
		if (event.dataTransfer) {
			event.dataTransfer.effectAllowed = 'move';
			event.dataTransfer.setData(this.mimeType, id);
		}
	}

	dragOver(event: DragEvent, targetId: string): void {
		if (this.#draggedId === null || this.#working === null) return;
		event.preventDefault();
		if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
		if (targetId === this.#draggedId) return;
		this.#working = moveItem(this.#working, this.#draggedId, targetId, this.#getId);
	}

	drop(event: DragEvent): void {
		if (this.#draggedId === null || this.#working === null) return;
		event.preventDefault();
		const [items, id] = [this.#working, this.#draggedId];
		this.#finish();
		if (!sameOrder(items, this.#original, this.#getId)) this.#options.onCommit(items, id);
	}

	/** Ends a drag that was not dropped on the list: the original order comes back. */
	cancel(): void {
		if (this.#draggedId === null) return;
		const id = this.#draggedId;
		this.#finish();
		this.#options.onCancel?.(this.#original, id);
	}

	/** Moves `id` to the place of `targetId` at once (keyboard reordering). */
	move(id: string, targetId: string): void {
		const items = this.#options.getItems();
		const moved = moveItem(items, id, targetId, this.#getId);
		if (!sameOrder(moved, items, this.#getId)) this.#options.onCommit(moved, id);
	}

	#finish(): void {
		this.#working = null;
		this.#draggedId = null;
	}
}
