// Undo history of the carousel editor: snapshots of whole documents, at most 100, where a
// run of records with the same coalescing key (one drag, a burst of nudges, typing) makes a
// single undo step. Pure; the snapshots are treated as immutable.

import type { CarouselDocument } from './document';

export const historyLimit = 100;

export class CarouselHistory {
	past: CarouselDocument[] = [];
	future: CarouselDocument[] = [];
	#coalescingKey: string | undefined;

	get canUndo(): boolean {
		return this.past.length > 0;
	}

	get canRedo(): boolean {
		return this.future.length > 0;
	}

	/** Keeps the document as it was before a change; skipped while the same gesture goes on. */
	record(document: CarouselDocument, coalescingKey?: string): void {
		if (coalescingKey !== undefined && coalescingKey === this.#coalescingKey) return;
		this.#coalescingKey = coalescingKey;
		this.past.push(document);
		if (this.past.length > historyLimit) this.past.shift();
		this.future = [];
	}

	endCoalescing(): void {
		this.#coalescingKey = undefined;
	}

	/** The document to go back to (the current one moves to the redo stack), or undefined. */
	undo(current: CarouselDocument): CarouselDocument | undefined {
		const previous = this.past.pop();
		if (!previous) return undefined;
		this.future.push(current);
		this.#coalescingKey = undefined;
		return previous;
	}

	redo(current: CarouselDocument): CarouselDocument | undefined {
		const next = this.future.pop();
		if (!next) return undefined;
		this.past.push(current);
		this.#coalescingKey = undefined;
		return next;
	}
}
