// `DelayTimer`: a restartable one-shot timer around one callback, for fields that act
// a moment after the user stops typing (slug suggestions of the create dialogs, the
// story editors' saves). Starting again replaces the pending run, so only the last
// start fires. Page thread only; the callback runs on a timer task.

export class DelayTimer {
	#callback: (() => void) | null;
	#handle: ReturnType<typeof setTimeout> | null = null;

	constructor(callback: () => void) {
		this.#callback = callback;
	}

	/** Stops the timer and forgets the callback: later starts do nothing. */
	dispose(): void {
		this.stop();
		this.#callback = null;
	}

	/** Cancels a pending run, then runs the callback once after `delay` ms. */
	start(delay: number): void {
		this.stop();
		if (!this.#callback) return;
		this.#handle = setTimeout(() => {
			this.#handle = null;
			this.#callback?.();
		}, delay);
	}

	stop(): void {
		if (this.#handle === null) return;
		clearTimeout(this.#handle);
		this.#handle = null;
	}
}
