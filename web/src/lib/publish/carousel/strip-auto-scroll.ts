// Scrolls the strip while a dragged element is held near its left or right edge: a fixed
// step each animation frame, with the drag applied again after each step so the element
// stays under the pointer. One frame is ever pending, however often the pointer reports.
// No Svelte; the strip element and the frame clock come from the caller. Page thread.

export const edgeZonePx = 80;
export const scrollStepPx = 14;

export interface ScrollerLike {
	scrollLeft: number;
	getBoundingClientRect(): { left: number; right: number };
}

export interface FrameClock {
	request(callback: () => void): number;
	cancel(handle: number): void;
}

const animationFrames: FrameClock = {
	request: (callback) => requestAnimationFrame(callback),
	cancel: (handle) => cancelAnimationFrame(handle)
};

export class StripAutoScroll {
	#scroller: () => ScrollerLike | undefined;
	#onscrolled: (scrollLeft: number) => void;
	#frames: FrameClock;
	#direction = 0;
	#frame = 0;

	/** `onscrolled` applies the drag again after a step; it may call `stop`. */
	constructor(scroller: () => ScrollerLike | undefined, onscrolled: (scrollLeft: number) => void, frames: FrameClock = animationFrames) {
		this.#scroller = scroller;
		this.#onscrolled = onscrolled;
		this.#frames = frames;
	}

	/** The dragging pointer is at `clientX`: scrolls toward an edge it is near, else stops. */
	follow(clientX: number): void {
		const scroller = this.#scroller();
		if (!scroller) return;
		const bounds = scroller.getBoundingClientRect();
		this.#direction = clientX < bounds.left + edgeZonePx ? -1 : clientX > bounds.right - edgeZonePx ? 1 : 0;
		this.#schedule();
	}

	stop(): void {
		this.#direction = 0;
		if (this.#frame) this.#frames.cancel(this.#frame);
		this.#frame = 0;
	}

	#schedule(): void {
		if (this.#direction !== 0 && !this.#frame) this.#frame = this.#frames.request(this.#step);
	}

	#step = (): void => {
		this.#frame = 0;
		const scroller = this.#scroller();
		if (this.#direction === 0 || !scroller) return;
		scroller.scrollLeft += scrollStepPx * this.#direction;
		this.#onscrolled(scroller.scrollLeft);
		this.#schedule();
	};
}
