import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SlotReadiness } from './slot-readiness';

describe('SlotReadiness', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	/** A readiness checker whose slot refers to the media from `readyAt` ms on (never with null). */
	function checker(readyAt: number | null) {
		const started = Date.now();
		const events = new EventTarget();
		const requests: unknown[] = [];
		events.addEventListener('action-subject-reload-requested', (event) => requests.push((event as CustomEvent).detail));
		const onSettled = vi.fn();
		const onGaveUp = vi.fn();
		const readiness = new SlotReadiness({
			settled: () => readyAt !== null && Date.now() - started >= readyAt,
			onSettled,
			onGaveUp,
			events,
			stackId: () => 'st1',
			slotId: () => 's1',
			log: vi.fn()
		});
		return { readiness, requests, onSettled, onGaveUp };
	}

	it.each([
		{ what: 'ready at once', readyAt: 0, settledBy: 0 },
		{ what: 'ready after 200 ms', readyAt: 200, settledBy: 200 },
		{ what: 'ready after 1200 ms', readyAt: 1200, settledBy: 1200 }
	])('$what: the upload settles and no reload is asked for', async ({ readyAt, settledBy }) => {
		const { readiness, requests, onSettled } = checker(readyAt);
		readiness.check('up1', 'm1');
		await vi.advanceTimersByTimeAsync(Math.max(0, settledBy - 1));
		if (settledBy > 0) expect(onSettled).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(5000);
		expect(onSettled).toHaveBeenCalledTimes(1);
		expect(onSettled).toHaveBeenCalledWith('up1', 'm1');
		expect(requests).toEqual([]);
	});

	it('asks once for a reload of the stack when the slot never refers to the media', async () => {
		const { readiness, requests, onSettled, onGaveUp } = checker(null);
		readiness.check('up1', 'm1');
		await vi.advanceTimersByTimeAsync(1199);
		expect(requests).toEqual([]);
		await vi.advanceTimersByTimeAsync(1);
		expect(requests).toEqual([{ objectType: 'stack', objectId: 'st1', reason: 'media-attached-but-slot-not-updated', mediaId: 'm1', slotId: 's1' }]);
		expect(onGaveUp).toHaveBeenCalledWith('up1', 'm1');
		await vi.advanceTimersByTimeAsync(10_000);
		expect(requests).toHaveLength(1);
		expect(onSettled).not.toHaveBeenCalled();
	});

	it('drops pending checks when cancelled (the slot went away)', async () => {
		const { readiness, requests, onGaveUp } = checker(null);
		readiness.check('up1', 'm1');
		await vi.advanceTimersByTimeAsync(300);
		readiness.cancel();
		await vi.advanceTimersByTimeAsync(10_000);
		expect(requests).toEqual([]);
		expect(onGaveUp).not.toHaveBeenCalled();
		// A check cancelled before its microtask ran stays silent too.
		readiness.check('up2', 'm2');
		readiness.cancel();
		await vi.advanceTimersByTimeAsync(10_000);
		expect(requests).toEqual([]);
	});
});
