// LiveRefresh's rules with a fake client and fake timers: which notices count,
// coalescing, no overlapping runs, back-off, and stopping.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isValidContentChange, LiveRefresh } from './live-refresh';
import type { RealtimeHandler } from './realtime';

class FakeClient {
	readonly handlers = new Map<string, Set<RealtimeHandler>>();
	on(event: string, handler: RealtimeHandler) {
		if (!this.handlers.has(event)) this.handlers.set(event, new Set());
		this.handlers.get(event)!.add(handler);
	}
	off(event: string, handler: RealtimeHandler) {
		this.handlers.get(event)?.delete(handler);
	}
	fire(event: string, payload?: unknown) {
		for (const handler of this.handlers.get(event) ?? []) handler(payload);
	}
	get registered() {
		return [...this.handlers.values()].reduce((sum, set) => sum + set.size, 0);
	}
}

const change = { entityType: 'stack', id: 'story-1', category: 'edited' };
let client: FakeClient;
let stop: () => void = () => undefined;

beforeEach(() => {
	vi.useFakeTimers();
	client = new FakeClient();
	vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
	stop();
	vi.useRealTimers();
	vi.restoreAllMocks();
	vi.unstubAllGlobals();
});

describe('LiveRefresh', () => {
	it.each([
		{ shows: 'a valid notice', payload: change, valid: true },
		{ shows: 'an unknown category', payload: { ...change, category: 'deleted' }, valid: false },
		{ shows: 'an id of 101 characters', payload: { ...change, id: 'a'.repeat(101) }, valid: false },
		{ shows: 'an id of 100 characters', payload: { ...change, id: 'a'.repeat(100) }, valid: true },
		{ shows: 'an id with a slash', payload: { ...change, id: 'a/b' }, valid: false },
		{ shows: 'an unknown entity type', payload: { ...change, entityType: 'account' }, valid: false },
		{ shows: 'no object', payload: 'stack', valid: false }
	])('accepts $shows: $valid', ({ payload, valid }) => {
		expect(isValidContentChange(payload)).toBe(valid);
	});

	it('coalesces ten notices within 50 ms into one refresh and ignores the rest', async () => {
		const refresh = vi.fn();
		stop = LiveRefresh(client, (payload) => payload.entityType === 'stack', refresh, false);
		for (let index = 0; index < 10; index += 1) {
			client.fire('content:changed', change);
			await vi.advanceTimersByTimeAsync(5);
		}
		client.fire('content:changed', { ...change, entityType: 'board' });
		client.fire('content:changed', { ...change, category: 'deleted' });
		await vi.advanceTimersByTimeAsync(1000);
		expect(refresh).toHaveBeenCalledTimes(1);
	});

	it('refreshes at start, on connect, on focus and when the page becomes visible', async () => {
		const win = new EventTarget();
		const doc = Object.assign(new EventTarget(), { visibilityState: 'hidden' });
		vi.stubGlobal('window', win);
		vi.stubGlobal('document', doc);
		const refresh = vi.fn();
		stop = LiveRefresh(client, () => true, refresh);
		await vi.advanceTimersByTimeAsync(150);
		client.fire('connect');
		await vi.advanceTimersByTimeAsync(150);
		win.dispatchEvent(new Event('focus'));
		await vi.advanceTimersByTimeAsync(150);
		doc.dispatchEvent(new Event('visibilitychange'));
		await vi.advanceTimersByTimeAsync(150);
		doc.visibilityState = 'visible';
		doc.dispatchEvent(new Event('visibilitychange'));
		await vi.advanceTimersByTimeAsync(150);
		expect(refresh).toHaveBeenCalledTimes(4);
	});

	it('backs off 500 ms, 1 s, 2 s … up to 30 s on errors, and a success resets it', async () => {
		const startedAt: number[] = [];
		let failing = true;
		const refresh = vi.fn(() => {
			startedAt.push(Date.now());
			if (failing) throw new Error('offline');
		});
		const begin = Date.now();
		stop = LiveRefresh(client, () => true, refresh);
		await vi.advanceTimersByTimeAsync(100 + 500 + 1000 + 2000 + 4000 + 8000 + 16000 + 30000 + 30000);
		const gaps = startedAt.map((time, index) => time - (index === 0 ? begin : startedAt[index - 1]));
		expect(gaps).toEqual([100, 500, 1000, 2000, 4000, 8000, 16000, 30000, 30000]);
		expect(console.error).toHaveBeenCalledWith('Live refresh failed', expect.any(Error));

		failing = false;
		await vi.advanceTimersByTimeAsync(30000);
		failing = true;
		const beforeRetry = startedAt.length;
		client.fire('content:changed', change);
		await vi.advanceTimersByTimeAsync(100 + 500);
		expect(startedAt.length - beforeRetry).toBe(2);
	});

	it('retries after 500 ms when the refresh asks for it', async () => {
		const refresh = vi.fn().mockReturnValueOnce(false).mockReturnValue(undefined);
		stop = LiveRefresh(client, () => true, refresh);
		await vi.advanceTimersByTimeAsync(100);
		expect(refresh).toHaveBeenCalledTimes(1);
		await vi.advanceTimersByTimeAsync(499);
		expect(refresh).toHaveBeenCalledTimes(1);
		await vi.advanceTimersByTimeAsync(1);
		expect(refresh).toHaveBeenCalledTimes(2);
	});

	it('never overlaps runs: a request during a run makes it stale and runs again after it', async () => {
		let finish: () => void = () => undefined;
		const currents: Array<() => boolean> = [];
		const refresh = vi.fn((isCurrent: () => boolean) => {
			currents.push(isCurrent);
			return new Promise<void>((resolve) => (finish = resolve));
		});
		stop = LiveRefresh(client, () => true, refresh);
		await vi.advanceTimersByTimeAsync(100);
		expect(currents[0]()).toBe(true);
		client.fire('content:changed', change);
		client.fire('content:changed', change);
		await vi.advanceTimersByTimeAsync(1000);
		expect(refresh).toHaveBeenCalledTimes(1);
		expect(currents[0]()).toBe(false);
		finish();
		await vi.advanceTimersByTimeAsync(100);
		expect(refresh).toHaveBeenCalledTimes(2);
		expect(currents[1]()).toBe(true);
	});

	it('stops: the running refresh turns stale, nothing more runs, listeners are gone', async () => {
		let current: () => boolean = () => true;
		const refresh = vi.fn((isCurrent: () => boolean) => {
			current = isCurrent;
			return new Promise<void>(() => undefined);
		});
		stop = LiveRefresh(client, () => true, refresh);
		await vi.advanceTimersByTimeAsync(100);
		expect(client.registered).toBe(2);
		stop();
		expect(current()).toBe(false);
		expect(client.registered).toBe(0);
		client.fire('content:changed', change);
		await vi.advanceTimersByTimeAsync(1000);
		expect(refresh).toHaveBeenCalledTimes(1);
	});
});
