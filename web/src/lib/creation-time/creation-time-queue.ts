/**
 * The per-page send queue of creation-time entries: batches of at most 50,
 * one drain at a time, retries with a doubling delay after a failure the
 * service may recover from, stale and overflowing entries dropped, and one
 * keepalive send when the page is left. Bound to one account id; the send
 * step is given. Page thread only (timers are the page's own).
 */
import { ValidationException } from '$lib/api/errors';

export interface CreationTimeTarget {
	objectType: string;
	objectId: string;
}

export interface CreationTimeEntry extends CreationTimeTarget {
	id: string;
	startedAt: string;
	endedAt: string;
}

export type FlushResult = 'synced' | 'pending';
export type SendEntries = (entries: CreationTimeEntry[], keepalive: boolean) => Promise<void>;

export const queueLimits = Object.freeze({
	batch: 50,
	keep: 240,
	keepMs: 3_600_000,
	flushIntervalMs: 30_000,
	retryDelayMs: 30_000,
	maxRetryDelayMs: 300_000
});

/** A failure with no reply, a timeout, rate limiting or a service failure: worth sending again. */
export function isRetryable(error: unknown): boolean {
	if (error instanceof ValidationException) return false;
	const status = (error as { status?: unknown } | null)?.status;
	if (typeof status !== 'number') return true;
	return status === 0 || status === 408 || status === 429 || status >= 500;
}

export class CreationTimeQueue {
	readonly uid: string;
	#entries: CreationTimeEntry[] = [];
	#keepalive = false;
	#retryAt = 0;
	#delay: number = queueLimits.retryDelayMs;
	#interval: ReturnType<typeof setInterval> | null = null;
	#drain: Promise<FlushResult> | null = null;
	#disposed = false;
	#pageExitDone = false;
	readonly #send: SendEntries;
	readonly #notify: (success: boolean) => void;
	readonly #now: () => number;

	constructor(uid: string, send: SendEntries, notify: (success: boolean) => void, now: () => number = Date.now) {
		this.uid = uid;
		this.#send = send;
		this.#notify = notify;
		this.#now = now;
	}

	get pending(): number {
		return this.#entries.length;
	}

	get retryDelay(): number {
		return this.#delay;
	}

	enqueue(entry: CreationTimeEntry, keepalive = false): void {
		if (this.#disposed) return;
		this.#entries.push(entry);
		this.#notify(false);
		if (keepalive) this.#keepalive = true;
		this.#interval ??= setInterval(() => void this.flush(), queueLimits.flushIntervalMs);
		void this.flush();
	}

	flush(): Promise<FlushResult> {
		this.#dropStale();
		if (this.#entries.length === 0 && !this.#drain) {
			this.#stopInterval();
			return Promise.resolve('synced');
		}
		if (this.#drain) return this.#drain;
		if (this.#now() < this.#retryAt) return Promise.resolve('pending');
		this.#drain = this.#drainAll().finally(() => (this.#drain = null));
		return this.#drain;
	}

	/** Leaving the page: once until it is shown again, the newest 50 entries go out with keepalive. */
	pageExit(): void {
		if (this.#pageExitDone || this.#disposed) return;
		this.#pageExitDone = true;
		const batch = this.#entries.slice(-queueLimits.batch);
		if (batch.length === 0) return;
		this.#send(batch, true).then(
			() => this.#remove(batch),
			() => undefined
		);
	}

	pageShown(): void {
		this.#pageExitDone = false;
	}

	/** Drops the pending entries and stops; later enqueues are ignored. */
	dispose(): void {
		this.#disposed = true;
		this.#entries = [];
		this.#stopInterval();
	}

	async #drainAll(): Promise<FlushResult> {
		let first = true;
		while (this.#entries.length > 0 && !this.#disposed) {
			const batch = this.#entries.slice(0, queueLimits.batch);
			const keepalive = first && this.#keepalive;
			first = false;
			let success: boolean;
			try {
				await this.#send(batch, keepalive);
				success = true;
			} catch (error) {
				if (isRetryable(error)) {
					this.#retryAt = this.#now() + this.#delay;
					this.#delay = Math.min(this.#delay * 2, queueLimits.maxRetryDelayMs);
					break;
				}
				success = false;
			}
			if (keepalive) this.#keepalive = false;
			this.#delay = queueLimits.retryDelayMs;
			this.#remove(batch);
			this.#notify(success);
		}
		if (this.#entries.length === 0) this.#stopInterval();
		return this.#entries.length > 0 ? 'pending' : 'synced';
	}

	#remove(batch: readonly CreationTimeEntry[]): void {
		const sent = new Set(batch);
		this.#entries = this.#entries.filter((entry) => !sent.has(entry));
	}

	#dropStale(): void {
		const oldest = this.#now() - queueLimits.keepMs;
		this.#entries = this.#entries.filter((entry) => Date.parse(entry.startedAt) >= oldest).slice(-queueLimits.keep);
	}

	#stopInterval(): void {
		if (this.#interval !== null) clearInterval(this.#interval);
		this.#interval = null;
	}
}
