import { describe, expect, it } from 'vitest';
import type { CreationTimeEntry } from './creation-time-queue';
import { TimeSliceTracker } from './creation-time-tracker';

/** A tracker over hand-moved clocks; entries are read back as [start offset, seconds]. */
function setup() {
	const clock = { mono: 1_000, wall: Date.UTC(2026, 4, 1, 9) };
	const base = clock.wall;
	const emitted: { entry: CreationTimeEntry; keepalive: boolean }[] = [];
	let eligible = true;
	let next = 0;
	const tracker = new TimeSliceTracker({ objectType: 'stack', objectId: 'story-1' }, 'acc-1', {
		clock: { monotonic: () => clock.mono, wall: () => clock.wall },
		isEligible: () => eligible,
		emit: (entry, keepalive) => emitted.push({ entry, keepalive }),
		newId: () => `entry-${next++}`
	});
	const advance = (ms: number, wallMs = ms) => {
		clock.mono += ms;
		clock.wall += wallMs;
	};
	/** Samples every 5 s for `ms`, with activity at each sample when `active`. */
	const run = (ms: number, active: boolean) => {
		for (let t = 0; t < ms; t += 5_000) {
			advance(5_000);
			if (active) tracker.activity();
			else tracker.sample();
		}
	};
	const spans = () => emitted.map(({ entry }) => [(Date.parse(entry.startedAt) - base) / 1000, (Date.parse(entry.endedAt) - Date.parse(entry.startedAt)) / 1000]);
	return { tracker, emitted, advance, run, spans, setEligible: (value: boolean) => (eligible = value) };
}

describe('the creation-time tracker', () => {
	it('counts only the first two minutes after the last activity', () => {
		const t = setup();
		t.tracker.activity();
		t.run(180_000, false);
		expect(t.spans()).toEqual([[0, 30], [30, 30], [60, 30], [90, 30]]);
		expect(t.tracker.running).toBe(false);
	});

	it('cuts 75 s of activity into 30, 30 and 15 s', () => {
		const t = setup();
		t.tracker.activity();
		t.run(75_000, true);
		t.tracker.pause();
		expect(t.spans()).toEqual([[0, 30], [30, 30], [60, 15]]);
		expect(t.emitted.map((each) => each.keepalive)).toEqual([false, false, true]);
		expect(t.emitted[0].entry).toMatchObject({ objectType: 'stack', objectId: 'story-1', id: 'entry-0', startedAt: '2026-05-01T09:00:00.000Z' });
	});

	it('hands on the slice before a 10-minute sleep and counts nothing of it', () => {
		const t = setup();
		t.tracker.activity();
		t.run(20_000, true);
		t.advance(600_000);
		t.tracker.sample();
		expect(t.spans()).toEqual([[0, 20]]);
		t.tracker.activity();
		t.run(10_000, true);
		t.tracker.pause();
		expect(t.spans()).toEqual([[0, 20], [620, 10]]);
	});

	it('re-anchors when the wall clock moves back', () => {
		const t = setup();
		t.tracker.activity();
		t.run(10_000, true);
		t.advance(5_000, -3_600_000);
		t.tracker.activity();
		t.run(10_000, true);
		t.tracker.pause();
		expect(t.spans()).toEqual([[0, 10], [-3_600_000 / 1000 + 10, 10]]);
	});

	it('counts nothing while not eligible, and stops counting when eligibility ends', () => {
		const t = setup();
		t.setEligible(false);
		t.tracker.activity();
		t.run(20_000, true);
		expect(t.spans()).toEqual([]);
		t.setEligible(true);
		t.tracker.activity();
		t.run(10_000, true);
		t.setEligible(false);
		t.run(10_000, false);
		expect(t.spans()).toEqual([[20, 15]]);
	});

	it('counts nothing after stop', () => {
		const t = setup();
		t.tracker.activity();
		t.run(10_000, true);
		t.tracker.stop();
		t.tracker.activity();
		t.run(10_000, true);
		expect(t.spans()).toEqual([[0, 10]]);
	});
});
