/**
 * The time the kinetic gallery runs on: timers and animation frames. The browser's own
 * by default; tests pass a fake one and step it. Page thread only.
 */
export interface KineticClock {
	now(): number;
	setTimeout(run: () => void, ms: number): number;
	clearTimeout(id: number): void;
	requestFrame(run: (time: number) => void): number;
	cancelFrame(id: number): void;
}

export const browserClock: KineticClock = {
	now: () => performance.now(),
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
