import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DelayTimer } from './delay-timer';

describe('DelayTimer', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('fires once, 300 ms after a key release (200 ms) followed by a change (300 ms)', () => {
		const fired = vi.fn();
		const timer = new DelayTimer(fired);
		timer.start(200);
		vi.advanceTimersByTime(150);
		timer.start(300);
		vi.advanceTimersByTime(299);
		expect(fired).not.toHaveBeenCalled();
		vi.advanceTimersByTime(1);
		expect(fired).toHaveBeenCalledTimes(1);
		vi.advanceTimersByTime(1000);
		expect(fired).toHaveBeenCalledTimes(1);
	});

	it('can be started again after firing, and stop cancels a pending run', () => {
		const fired = vi.fn();
		const timer = new DelayTimer(fired);
		timer.start(10);
		vi.advanceTimersByTime(10);
		timer.start(10);
		vi.advanceTimersByTime(10);
		expect(fired).toHaveBeenCalledTimes(2);
		timer.start(10);
		timer.stop();
		vi.advanceTimersByTime(100);
		expect(fired).toHaveBeenCalledTimes(2);
	});

	it('never fires after dispose, whether pending or started later', () => {
		const fired = vi.fn();
		const timer = new DelayTimer(fired);
		timer.start(10);
		timer.dispose();
		timer.start(10);
		vi.advanceTimersByTime(100);
		expect(fired).not.toHaveBeenCalled();
	});
});
