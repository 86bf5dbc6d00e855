/**
 * A list page's data kept fresh: loaded through `LiveRefresh` at start and again on
 * stack changes (other than edits), reconnection, focus and visibility. The loading
 * state shows only until the first list arrives; a failure keeps the last list and
 * shows its text. Page thread only.
 */
import { LiveRefresh } from '$lib/api/live-refresh';
import { getRealtimeClient } from '$lib/api/realtime';
import { failureText } from '$lib/boards/board-page-client';

export class LiveList<T> {
	value = $state<T | null>(null);
	error = $state<string | null>(null);
	#loading = $state(true);
	#stop: (() => void) | null = null;

	constructor(
		private readonly load: () => Promise<T>,
		private readonly failure: string
	) {}

	get loading(): boolean {
		return this.#loading && this.value === null;
	}

	start(): () => void {
		this.#stop = LiveRefresh(
			getRealtimeClient(),
			(change) => change.entityType === 'stack' && change.category !== 'edited',
			(isCurrent) => this.#run(isCurrent),
			true
		);
		return () => this.stop();
	}

	stop(): void {
		this.#stop?.();
		this.#stop = null;
	}

	async reload(): Promise<void> {
		await this.#run(() => true);
	}

	async #run(isCurrent: () => boolean): Promise<void> {
		try {
			const value = await this.load();
			if (!isCurrent()) return;
			this.value = value;
			this.error = null;
		} catch (error) {
			console.error('list load failed', error);
			if (isCurrent()) this.error = failureText(error, this.failure);
		} finally {
			this.#loading = false;
		}
	}
}
