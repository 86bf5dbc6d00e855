// `accountProgress`: the signed-in account's current facts (GET /account/progress),
// shared by the pages that show them. A value belongs to one account and is kept for
// five seconds; loads in flight for the same account are shared; a load that was
// overtaken or outlived its account is dropped. Errors are swallowed: the facts are a
// hint, never a reason to fail a page. Page thread only.

import { apiRequest } from './app-client';
import type { Envelope } from './envelope';
import { recordStores } from './record-stores.svelte';

export const progressFreshMs = 5000;

interface ProgressValue {
	accountId: string;
	value: unknown;
	readAt: number;
}

interface Load {
	accountId: string;
	sequence: number;
	promise: Promise<void>;
}

class AccountProgress {
	#read: ProgressValue | null = $state(null);
	#load: Load | null = null;
	#sequence = 0;

	/** The value when it belongs to the signed-in account, else undefined. */
	get current(): unknown {
		const accountId = recordStores.session.account?.id;
		return this.#read && this.#read.accountId === accountId ? this.#read.value : undefined;
	}

	load(force = false): Promise<void> {
		const accountId = recordStores.session.account?.id;
		if (!accountId) {
			this.reset();
			return Promise.resolve();
		}
		if (!force) {
			if (this.#load?.accountId === accountId) return this.#load.promise;
			const read = this.#read;
			if (read?.accountId === accountId && Date.now() - read.readAt < progressFreshMs) return Promise.resolve();
		}
		const sequence = ++this.#sequence;
		const promise = this.#fetch(accountId, sequence);
		this.#load = { accountId, sequence, promise };
		return promise;
	}

	async #fetch(accountId: string, sequence: number): Promise<void> {
		try {
			const reply = await apiRequest<Envelope<unknown>>('/account/progress');
			if (sequence === this.#sequence && recordStores.session.account?.id === accountId) {
				this.#read = { accountId, value: reply?.data, readAt: Date.now() };
			}
		} catch {
			// A failed read keeps whatever was known.
		} finally {
			if (this.#load?.sequence === sequence) this.#load = null;
		}
	}

	/** Forgets the value and makes loads in flight drop their results. */
	reset(): void {
		this.#sequence += 1;
		this.#load = null;
		this.#read = null;
	}
}

export const accountProgress = new AccountProgress();
