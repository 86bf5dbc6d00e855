/**
 * The gallery's auto-advance timer: calls `advance` every interval while its element is
 * on screen and nobody is pointing at it, typing in it, hiding the tab or asking for
 * less motion. Also the helper that finds the next photo that has loaded. Page thread
 * only; every listener and observer goes away with `destroy`.
 */
import { mayPlay } from './gallery-view';

export const INTERVAL_MS = 800;

export interface AutoAdvanceOptions {
	/** Called once each time the timer starts, before the first advance. */
	onStart?: () => void;
	paused?: boolean;
	intervalMs?: number;
}

const reducedMotionQuery = '(prefers-reduced-motion: reduce)';

export class AutoAdvance {
	#element: HTMLElement;
	#advance: () => void;
	#onStart: (() => void) | undefined;
	#paused: boolean;
	#intervalMs: number;
	#inView = false;
	#hovered = false;
	#timer: ReturnType<typeof setInterval> | null = null;
	#observer: IntersectionObserver | null = null;
	#motion: MediaQueryList | null = null;
	#stops: Array<() => void> = [];

	constructor(element: HTMLElement, advance: () => void, { onStart, paused = false, intervalMs = INTERVAL_MS }: AutoAdvanceOptions = {}) {
		this.#element = element;
		this.#advance = advance;
		this.#onStart = onStart;
		this.#paused = paused;
		this.#intervalMs = intervalMs;
		const sync = () => this.sync();
		const listen = (target: EventTarget, type: string, handler: () => void) => {
			target.addEventListener(type, handler);
			this.#stops.push(() => target.removeEventListener(type, handler));
		};
		listen(element, 'pointerenter', () => {
			this.#hovered = true;
			this.sync();
		});
		listen(element, 'pointerleave', () => {
			this.#hovered = false;
			this.sync();
		});
		listen(element, 'focusin', sync);
		// focusout fires before the focus lands elsewhere; read the result a turn later.
		listen(element, 'focusout', () => queueMicrotask(sync));
		listen(document, 'visibilitychange', sync);
		if (typeof matchMedia === 'function') {
			this.#motion = matchMedia(reducedMotionQuery);
			listen(this.#motion, 'change', sync);
		}
		if (typeof IntersectionObserver === 'function') {
			this.#observer = new IntersectionObserver((entries) => {
				const entry = entries[entries.length - 1];
				if (entry) this.#inView = entry.isIntersecting;
				this.sync();
			});
			this.#observer.observe(element);
		} else {
			// Without the observer there is no way to learn the element left the screen.
			this.#inView = true;
		}
		this.sync();
	}

	get running(): boolean {
		return this.#timer !== null;
	}

	update({ paused, intervalMs }: { paused?: boolean; intervalMs?: number }): void {
		if (paused !== undefined) this.#paused = paused;
		if (intervalMs !== undefined && intervalMs !== this.#intervalMs) {
			this.#intervalMs = intervalMs;
			this.#stop();
		}
		this.sync();
	}

	/** Starts or stops the timer to match the element's current state. */
	sync(): void {
		const run = mayPlay({
			inView: this.#inView,
			paused: this.#paused,
			pageVisible: typeof document === 'undefined' || document.visibilityState !== 'hidden',
			reducedMotion: this.#motion?.matches ?? false,
			hovered: this.#hovered,
			focused: this.#element.contains(document.activeElement) && document.activeElement !== document.body
		});
		if (!run) this.#stop();
		else if (this.#timer === null) {
			this.#onStart?.();
			this.#timer = setInterval(() => this.#advance(), this.#intervalMs);
		}
	}

	destroy(): void {
		this.#stop();
		this.#observer?.disconnect();
		this.#observer = null;
		for (const stop of this.#stops.splice(0)) stop();
	}

	#stop(): void {
		if (this.#timer !== null) clearInterval(this.#timer);
		this.#timer = null;
	}
}

/** An image counts once it has decoded with a size; anything else (a video, a note) once it is there. */
function isLoaded(element: Element | null | undefined): boolean {
	if (!element) return false;
	if (element instanceof HTMLImageElement) return element.complete && element.naturalWidth > 0;
	return true;
}

/**
 * The next index after `index` (wrapping, `step` at a time) whose image has loaded, so
 * a loop never lands on a blank; `index` itself when none has.
 */
export function nextLoadedIndex(images: ArrayLike<Element | null | undefined>, index: number, step = 1): number {
	const count = images.length;
	for (let hop = 1; hop < count; hop += 1) {
		const candidate = (((index + hop * step) % count) + count) % count;
		if (isLoaded(images[candidate])) return candidate;
	}
	return index;
}

export { scrollIndex } from './gallery-view';
