/**
 * The time the kinetic gallery runs on: timers and animation frames. The browser's own
 * by default; tests pass a fake one and step it. Page thread only.
 */
export interface KineticClock {
	now(): number;
	/**
	 * When an input event was made, on the clock of `now`: a busy page handles a quick
	 * release well after its last move, and the throw is judged on when the user let go.
	 */
	eventTime(event: Event): number;
	setTimeout(run: () => void, ms: number): number;
	clearTimeout(id: number): void;
	requestFrame(run: (time: number) => void): number;
	cancelFrame(id: number): void;
}

export const browserClock: KineticClock = {
	now: () => performance.now(),
	eventTime: (event) => event.timeStamp,
	setTimeout: (run, ms) => window.setTimeout(run, ms),
	clearTimeout: (id) => window.clearTimeout(id),
	requestFrame: (run) => requestAnimationFrame(run),
	cancelFrame: (id) => cancelAnimationFrame(id)
};

/** What follows the pointer over a draggable strip ("Drag"); the editor passes its status line. */
export interface KineticCursor {
	show(label: string, className: string): void;
	hide(): void;
}
