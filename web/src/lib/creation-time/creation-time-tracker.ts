/**
 * Counting active time for one target: samples of a monotonic and a wall
 * clock, activity that keeps the count running for two minutes, slices of at
 * most 30 s handed on as entries, and a fresh anchor whenever the clocks jump
 * (a sleeping laptop, a wall clock set back). The clocks, the eligibility
 * test and the receiver of entries are given, so the counting runs anywhere.
 */
import type { CreationTimeEntry, CreationTimeTarget } from './creation-time-queue';

export const trackerLimits = Object.freeze({
	idleMs: 120_000,
	sliceMs: 30_000,
	sampleGapMs: 15_000,
	wallDriftMs: 1_000,
	sampleEveryMs: 5_000
});

export interface TrackerClock {
	monotonic(): number;
	wall(): number;
}

export interface TrackerSeams {
	clock: TrackerClock;
	/** Visible, focused, and signed in as the tracker's account. */
	isEligible(): boolean;
	emit(entry: CreationTimeEntry, keepalive: boolean): void;
	newId(): string;
}

export class TimeSliceTracker {
	readonly target: CreationTimeTarget;
	readonly uid: string;
	#seams: TrackerSeams;
	#anchor: number;
	#lastSample: number;
	#lastWall: number;
	#lastActivity = Number.NEGATIVE_INFINITY;
	#running = false;
	#stopped = false;
	/** The open slice in wall-clock milliseconds. */
	#slice: { start: number; end: number } | null = null;

	constructor(target: CreationTimeTarget, uid: string, seams: TrackerSeams) {
		this.target = target;
		this.uid = uid;
		this.#seams = seams;
		this.#lastSample = seams.clock.monotonic();
		this.#lastWall = seams.clock.wall();
		this.#anchor = this.#lastWall - this.#lastSample;
	}

	get running(): boolean {
		return this.#running;
	}

	sample(): void {
		if (this.#stopped) return;
		const now = this.#seams.clock.monotonic();
		const wall = this.#seams.clock.wall();
		const gap = now - this.#lastSample;
		if (gap < 0 || gap > trackerLimits.sampleGapMs || Math.abs(wall - this.#lastWall - gap) > trackerLimits.wallDriftMs) {
			this.#emit(false);
			this.#anchor = wall - now;
		} else if (this.#running) {
			const end = Math.min(now, this.#lastActivity + trackerLimits.idleMs);
			if (end > this.#lastSample) this.#add(this.#lastSample, end);
		}
		this.#lastSample = now;
		this.#lastWall = wall;
		if (this.#running && !(this.#seams.isEligible() && now < this.#lastActivity + trackerLimits.idleMs)) {
			this.#running = false;
			this.#emit(true);
		}
	}

	activity(): void {
		if (this.#stopped) return;
		this.sample();
		if (!this.#seams.isEligible()) return;
		this.#lastActivity = this.#lastSample;
		this.#running = true;
	}

	/** Focus lost or page hidden: counts up to now and hands on the open slice. */
	pause(): void {
		if (this.#stopped) return;
		this.sample();
		this.#running = false;
		this.#emit(true);
	}

	/** Hands on the open slice without stopping the count. */
	checkpoint(): void {
		if (this.#stopped) return;
		this.sample();
		this.#emit(false);
	}

	stop(): void {
		this.pause();
		this.#stopped = true;
	}

	#add(from: number, to: number): void {
		let start = from + this.#anchor;
		const end = to + this.#anchor;
		while (start < end) {
			this.#slice ??= { start, end: start };
			this.#slice.end = Math.min(end, this.#slice.start + trackerLimits.sliceMs);
			start = this.#slice.end;
			if (this.#slice.end - this.#slice.start >= trackerLimits.sliceMs) this.#emit(false);
		}
	}

	#emit(keepalive: boolean): void {
		const slice = this.#slice;
		this.#slice = null;
		if (!slice || slice.end <= slice.start) return;
		this.#seams.emit(
			{
				...this.target,
				id: this.#seams.newId(),
				startedAt: new Date(Math.round(slice.start)).toISOString(),
				endedAt: new Date(Math.round(slice.end)).toISOString()
			},
			keepalive
		);
	}
}
