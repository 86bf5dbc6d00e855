// `SlotReadiness`: after a media made by one of a slot's uploads changes, checks that the
// media is ready and that the slot refers to it; if not, it looks again on the next
// microtask, after 200 ms and after a further 1000 ms, and then asks for a reload of
// the stack rather than showing progress for ever (the upload then leaves the slot's
// list: the reloaded content decides what the slot shows). Timers are injected. Page thread.

import { actionEventNames } from '$lib/content/action-engine';

export const reloadReason = 'media-attached-but-slot-not-updated';
/** The waits between the checks after the microtask one. */
export const readinessDelaysMs = [200, 1000] as const;

export interface ReadinessDeps {
	/** Whether the media is ready and the slot refers to it. */
	settled: (mediaId: string) => boolean;
	/** The upload may leave the slot's list. */
	onSettled: (uploadId: string, mediaId: string) => void;
	/** The reload was requested; the reloaded content decides what the slot shows. */
	onGaveUp?: (uploadId: string, mediaId: string) => void;
	/** Where the reload request goes. */
	events: EventTarget;
	stackId: () => string;
	slotId: () => string;
	setTimer?: (run: () => void, ms: number) => unknown;
	clearTimer?: (timer: unknown) => void;
	microtask?: (run: () => void) => void;
	log?: (message: string) => void;
}

export class SlotReadiness {
	readonly #deps: ReadinessDeps;
	readonly #timers = new Set<unknown>();
	#generation = 0;

	constructor(deps: ReadinessDeps) {
		this.#deps = deps;
	}

	/** Checks now and, while not settled, at the later points; one reload request at the end. */
	check(uploadId: string, mediaId: string): void {
		const generation = this.#generation;
		const live = () => generation === this.#generation;
		const settledNow = () => {
			if (!this.#deps.settled(mediaId)) return false;
			this.#deps.onSettled(uploadId, mediaId);
			return true;
		};
		if (settledNow()) return;
		const setTimer = this.#deps.setTimer ?? ((run, ms) => setTimeout(run, ms));
		const after = (ms: number, next: () => void) => {
			const timer = setTimer(() => {
				this.#timers.delete(timer);
				if (live()) next();
			}, ms);
			this.#timers.add(timer);
		};
		const giveUp = () => {
			(this.#deps.log ?? console.warn)('Media completed, but slot never referenced it. Requesting stack reload.');
			this.#deps.events.dispatchEvent(
				new CustomEvent(actionEventNames.reloadRequested, {
					detail: { objectType: 'stack', objectId: this.#deps.stackId(), reason: reloadReason, mediaId, slotId: this.#deps.slotId() }
				})
			);
			this.#deps.onGaveUp?.(uploadId, mediaId);
		};
		(this.#deps.microtask ?? queueMicrotask)(() => {
			if (!live() || settledNow()) return;
			after(readinessDelaysMs[0], () => {
				if (settledNow()) return;
				after(readinessDelaysMs[1], () => {
					if (!settledNow()) giveUp();
				});
			});
		});
	}

	/** Drops every pending check (the slot is going away). */
	cancel(): void {
		this.#generation += 1;
		const clear = this.#deps.clearTimer ?? ((timer) => clearTimeout(timer as ReturnType<typeof setTimeout>));
		for (const timer of this.#timers) clear(timer);
		this.#timers.clear();
	}
}
