/**
 * Keeps the signed URLs of a zine's saved replacements fresh while its
 * editor is open: fetches the list when the document's replacements change
 * or a URL is about to expire, marks entries whose images failed as
 * unavailable so the original is shown, and tells the user once that files
 * have expired. One per open editor; main thread only. The editor decides
 * when to call `refresh` (timer, focus, load, saves, preview, export).
 */
import { toasts, type ToastInput } from '$lib/toasts';
import { isAbortError, zineReplacements, type ZineReplacementsClient } from './zine-replacements-client';
import {
	expiredReplacementIds,
	hasLiveReplacement,
	nextRefreshTime,
	refreshFloorMs,
	type FetchedReplacements
} from './replacement-overrides';
import type { Replacement } from './zine-document';

export const expiredToastText =
	'Some high-resolution files have expired. We’re using the original photos. Upload high-resolution files again if you want to reprint.';
export const refreshFailedText = 'Could not refresh temporary files. Unavailable replacements use the original photo.';
export const refreshIntervalMs = 30_000;

export interface ReplacementRefreshDeps {
	stackId: string;
	/** The open document's replacements, read at each refresh. */
	replacements(): Record<string, Replacement> | undefined;
	/** Resolves once pending saves have gone out, so the list matches them. */
	settle?(): Promise<unknown>;
	client?: Pick<ZineReplacementsClient, 'list'>;
	notify?(toast: ToastInput): void;
	now?(): number;
}

const signatureOf = (replacements: Record<string, Replacement> | undefined) =>
	JSON.stringify(
		Object.entries(replacements ?? {})
			.map(([id, each]) => [id, each.objectKey, each.generation, each.expiresAt])
			.sort()
	);

export class ReplacementRefresher {
	#entries = $state<FetchedReplacements>({});
	#closed = false;
	#expiryNoted = false;
	#nextAt = 0;
	#signature: string | null = null;
	#running: Promise<void> | null = null;
	#controller = new AbortController();

	constructor(private readonly deps: ReplacementRefreshDeps) {}

	/** Fetched entries per media id; null marks one known to be unavailable. */
	get entries(): FetchedReplacements {
		return this.#entries;
	}

	get nextRefreshAt(): number {
		return this.#nextAt;
	}

	#now(): number {
		return this.deps.now?.() ?? Date.now();
	}

	#notify(toast: ToastInput): void {
		(this.deps.notify ?? ((input: ToastInput) => void toasts.push(input)))(toast);
	}

	#noteExpired(replacements: Record<string, Replacement> | undefined): void {
		if (this.#expiryNoted || expiredReplacementIds(replacements, this.#now()).length === 0) return;
		this.#expiryNoted = true;
		this.#notify({ type: 'info', message: expiredToastText, delay: 10_000 });
	}

	/**
	 * Fetches the list when due (or always with `force`). Never fails: a failed
	 * fetch shows a toast and allows the next try a minute later.
	 */
	async refresh(force = false): Promise<void> {
		if (this.#closed) return;
		this.#noteExpired(this.deps.replacements());
		if (this.#running) {
			// A refresh already under way may have read older replacements: repeat after it.
			await this.#running.catch(() => {});
			return this.refresh(force);
		}
		const replacements = this.deps.replacements();
		const signature = signatureOf(replacements);
		if (!force && signature === this.#signature && this.#now() < this.#nextAt) return;
		if (!hasLiveReplacement(replacements, this.#now())) {
			this.#entries = {};
			this.#signature = signature;
			this.#nextAt = 0;
			return;
		}
		this.#running = this.#fetch(signature).finally(() => (this.#running = null));
		return this.#running;
	}

	async #fetch(signature: string): Promise<void> {
		await this.deps.settle?.();
		if (this.#closed) return;
		try {
			const entries = await (this.deps.client ?? zineReplacements).list(this.deps.stackId, this.#controller.signal);
			if (this.#closed) return;
			this.#entries = entries;
			this.#nextAt = nextRefreshTime(this.#now(), this.deps.replacements(), entries);
		} catch (error) {
			if (this.#closed || isAbortError(error)) return;
			this.#notify({ type: 'error', message: refreshFailedText });
			this.#nextAt = this.#now() + refreshFloorMs;
		}
		this.#signature = signature;
	}

	/** An image of this replacement failed: show the original until the next list says otherwise. */
	markUnavailable(mediaId: string): void {
		if (this.#entries[mediaId] === null) return;
		this.#entries = { ...this.#entries, [mediaId]: null };
	}

	/**
	 * Refreshes every 30 seconds and when the window gains focus, until the
	 * returned stop (or `close`) is called.
	 */
	start(target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window): () => void {
		const tick = () => void this.refresh();
		const timer = setInterval(tick, refreshIntervalMs);
		target.addEventListener('focus', tick);
		const stop = () => {
			clearInterval(timer);
			target.removeEventListener('focus', tick);
		};
		this.#controller.signal.addEventListener('abort', stop, { once: true });
		return stop;
	}

	/** The editor closed: cancel the fetch under way and refresh nothing more. */
	close(): void {
		this.#closed = true;
		this.#controller.abort();
	}
}
