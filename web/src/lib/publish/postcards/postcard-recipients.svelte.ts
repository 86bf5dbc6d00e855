// The recipient list of the postcard view: one page of the audience members with a postal
// address, a search that waits for typing to pause, paging, and the chosen people (kept
// across searches and pages). Only the latest request may change the list: a new one
// cancels the one before. Page thread only.

import type { PostcardRecipient } from './postcard-address';
import { maxRecipients, selectAllState, toggleAllRows, toggleRecipient, type SelectAllState } from './recipient-selection';

export const searchDelayMs = 250;

export interface RecipientSource {
	listRecipients(
		query: { page?: number; query?: string; hasAddress?: boolean },
		signal?: AbortSignal
	): Promise<{ data: PostcardRecipient[]; meta: { page: number; totalPages: number } }>;
}

export type RecipientListStatus = 'loading' | 'ready' | 'failed';

export class RecipientList {
	#source: RecipientSource;
	#rows = $state<PostcardRecipient[]>([]);
	#page = $state(1);
	#totalPages = $state(0);
	#query = $state('');
	#loadedQuery = $state('');
	#status = $state<RecipientListStatus>('loading');
	#selection = $state<PostcardRecipient[]>([]);
	#controller: AbortController | null = null;
	#timer: ReturnType<typeof setTimeout> | null = null;
	#sequence = 0;

	constructor(source: RecipientSource) {
		this.#source = source;
	}

	get rows(): PostcardRecipient[] {
		return this.#rows;
	}
	get page(): number {
		return this.#page;
	}
	get totalPages(): number {
		return this.#totalPages;
	}
	get query(): string {
		return this.#query;
	}
	/** The search text of the rows shown (the typed text may be newer). */
	get loadedQuery(): string {
		return this.#loadedQuery;
	}
	get status(): RecipientListStatus {
		return this.#status;
	}
	get selection(): PostcardRecipient[] {
		return this.#selection;
	}
	get atLimit(): boolean {
		return this.#selection.length >= maxRecipients;
	}
	get selectAll(): SelectAllState {
		return selectAllState(this.#selection, this.#rows);
	}

	isSelected(id: string): boolean {
		return this.#selection.some((person) => person.id === id);
	}

	/** Loads a page for the current search, cancelling any request still running. */
	async load(page = 1): Promise<void> {
		this.#cancelTimer();
		this.#controller?.abort();
		const controller = new AbortController();
		this.#controller = controller;
		const sequence = ++this.#sequence;
		const query = this.#query.trim();
		this.#status = 'loading';
		try {
			const reply = await this.#source.listRecipients({ page, query, hasAddress: true }, controller.signal);
			if (sequence !== this.#sequence) return;
			this.#rows = reply.data;
			this.#page = reply.meta.page || page;
			this.#totalPages = reply.meta.totalPages;
			this.#loadedQuery = query;
			this.#status = 'ready';
		} catch {
			if (sequence !== this.#sequence) return;
			this.#status = 'failed';
		} finally {
			if (this.#controller === controller) this.#controller = null;
		}
	}

	/** Takes the typed search; page 1 of it loads once typing has paused. */
	search(text: string): void {
		this.#query = text;
		this.#cancelTimer();
		this.#timer = setTimeout(() => {
			this.#timer = null;
			void this.load(1);
		}, searchDelayMs);
	}

	next(): void {
		if (this.#page < this.#totalPages) void this.load(this.#page + 1);
	}

	previous(): void {
		if (this.#page > 1) void this.load(this.#page - 1);
	}

	toggle(person: PostcardRecipient): void {
		this.#selection = toggleRecipient(this.#selection, person);
	}

	toggleAll(): void {
		this.#selection = toggleAllRows(this.#selection, this.#rows);
	}

	clear(): void {
		this.#selection = [];
	}

	/** Stops the pending search and the running request (the view is closing). */
	dispose(): void {
		this.#cancelTimer();
		this.#sequence += 1;
		this.#controller?.abort();
		this.#controller = null;
	}

	#cancelTimer(): void {
		if (this.#timer !== null) clearTimeout(this.#timer);
		this.#timer = null;
	}
}
