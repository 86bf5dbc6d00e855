// The newsletter's recipient estimate for the audience the dialog shows. Each request
// takes a sequence number; an answer or failure for an older number is dropped, so
// quick audience changes never leave a stale count on screen. Page thread only.

import type { Estimate } from './publish-dialog';

export type CountSource = (visibility: string) => Promise<number>;

export class NewsletterEstimate {
	#estimate = $state<Estimate>({ kind: 'unknown' });
	#sequence = 0;
	readonly #count: CountSource;
	readonly #clock: () => number;

	constructor(count: CountSource, clock: () => number = Date.now) {
		this.#count = count;
		this.#clock = clock;
	}

	get current(): Estimate {
		return this.#estimate;
	}

	/** Asks for the audience's count; resolves once this request is answered or superseded. */
	async request(visibility: string): Promise<void> {
		const sequence = ++this.#sequence;
		this.#estimate = { kind: 'pending' };
		try {
			const count = await this.#count(visibility);
			if (sequence !== this.#sequence) return;
			this.#estimate = { kind: 'count', count: Number.isFinite(count) ? count : 0, at: this.#clock() };
		} catch (error) {
			if (sequence !== this.#sequence) return;
			console.warn('newsletter estimate failed', error);
			this.#estimate = { kind: 'unknown' };
		}
	}

	/** Drops any running request and forgets the estimate. */
	clear(): void {
		this.#sequence += 1;
		this.#estimate = { kind: 'unknown' };
	}
}
