// Whether the signed-in user has stories in work, which decides whether the sections
// menu lists "Create". Read once per account with a one-row summary list; unknown
// (undefined) until the answer, and also after a failure, so "Create" stays listed.
// A late answer for an account that is no longer signed in is dropped. Page thread only.

import { listStackSummaries } from '$lib/api/stack-lists';

type SummaryLister = typeof listStackSummaries;

export class StoriesInWork {
	#has = $state<boolean | undefined>(undefined);
	#checkedFor: string | null = null;
	#list: SummaryLister;

	constructor(list: SummaryLister = listStackSummaries) {
		this.#list = list;
	}

	get hasStoriesInWork(): boolean | undefined {
		return this.#has;
	}

	/** Reads the answer for `accountId` unless it was already asked for that account. */
	async ensureChecked(accountId: string | null | undefined): Promise<void> {
		if (!accountId || this.#checkedFor === accountId) return;
		this.#checkedFor = accountId;
		this.#has = undefined;
		try {
			const rows = await this.#list({ type: 'story', published: false, limit: 1 });
			if (this.#checkedFor === accountId) this.#has = rows.length > 0;
		} catch (error) {
			console.error('Sections: could not read stories in work', error);
		}
	}

	reset(): void {
		this.#has = undefined;
		this.#checkedFor = null;
	}
}

export const storiesInWork = new StoriesInWork();
