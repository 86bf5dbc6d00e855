import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HttpError, ValidationException } from '$lib/api/errors';
import { CreationTimeQueue, type CreationTimeEntry } from './creation-time-queue';

const start = Date.UTC(2026, 4, 1, 9);
let serial = 0;
const entry = (ageMs = 0): CreationTimeEntry => ({
	objectType: 'stack',
	objectId: 'story-1',
	id: `e${serial++}`,
	startedAt: new Date(Date.now() - ageMs).toISOString(),
	endedAt: new Date(Date.now() - ageMs + 1000).toISOString()
});

function setup(replies: (() => Promise<void>)[] = []) {
	const calls: { ids: string[]; keepalive: boolean; at: number }[] = [];
	const notices: boolean[] = [];
	const send = vi.fn(async (entries: CreationTimeEntry[], keepalive: boolean) => {
		calls.push({ ids: entries.map((each) => each.id), keepalive, at: Date.now() - start });
		const reply = replies.shift();
		if (reply) await reply();
	});
	const queue = new CreationTimeQueue('acc-1', send, (success) => notices.push(success));
	return { queue, calls, notices, send };
}

const failWith = (error: unknown) => () => Promise.reject(error);

beforeEach(() => {
	vi.useFakeTimers();
	vi.setSystemTime(start);
	serial = 0;
});
afterEach(() => vi.useRealTimers());

describe('the creation-time queue', () => {
	it('sends at once, the first batch with the remembered keepalive, and notifies', async () => {
		const q = setup();
		q.queue.enqueue(entry(), true);
		await vi.runOnlyPendingTimersAsync();
		expect(q.calls).toEqual([{ ids: ['e0'], keepalive: true, at: 0 }]);
		expect(q.notices).toEqual([false, true]);
		expect(q.queue.pending).toBe(0);
		expect(await q.queue.flush()).toBe('synced');
	});

	it('keeps entries after a 503 and retries after 30 s, then 60 s', async () => {
		const q = setup([failWith(new HttpError(503, 'Down')), failWith(new HttpError(503, 'Down'))]);
		q.queue.enqueue(entry());
		await vi.advanceTimersByTimeAsync(0);
		expect(q.queue.pending).toBe(1);
		await vi.advanceTimersByTimeAsync(30_000);
		await vi.advanceTimersByTimeAsync(60_000);
		expect(q.calls.map((call) => call.at)).toEqual([0, 30_000, 90_000]);
		expect(q.queue.pending).toBe(0);
		expect(q.queue.retryDelay).toBe(30_000);
	});

	it.each([
		['no reply', new HttpError(0, 'No reply'), 1],
		['408', new HttpError(408, 'Timeout'), 1],
		['429', new HttpError(429, 'Slow down'), 1],
		['a network failure', new TypeError('fetch failed'), 1],
		['400', new HttpError(400, 'Bad'), 0],
		['422', new ValidationException([{ field: 'entries', message: 'bad' }]), 0],
		['a changed account', new HttpError(401, 'Account changed'), 0]
	])('after %s keeps %i entries', async (_what, error, kept) => {
		const q = setup([failWith(error)]);
		q.queue.enqueue(entry());
		await vi.advanceTimersByTimeAsync(0);
		expect(q.queue.pending).toBe(kept);
		expect(q.notices).toEqual(kept ? [false] : [false, false]);
	});

	it('sends batches of 50 in order and drops entries older than an hour or beyond 240', async () => {
		const q = setup([failWith(new HttpError(500, 'Down'))]);
		q.queue.enqueue(entry(3_600_001));
		for (let i = 0; i < 250; i++) q.queue.enqueue(entry());
		await vi.advanceTimersByTimeAsync(0);
		expect(q.calls[0].ids).toEqual(['e1']);
		expect(q.queue.pending).toBe(240);
		await vi.advanceTimersByTimeAsync(30_000);
		expect(q.calls.slice(1).map((call) => call.ids.length)).toEqual([50, 50, 50, 50, 40]);
		expect(q.calls[1].ids[0]).toBe('e11');
	});

	it('on page exit sends the newest 50 with keepalive, once until the page is shown again', async () => {
		const q = setup([failWith(new HttpError(503, 'Down'))]);
		for (let i = 0; i < 60; i++) q.queue.enqueue(entry());
		await vi.advanceTimersByTimeAsync(0);
		q.queue.pageExit();
		q.queue.pageExit();
		await vi.advanceTimersByTimeAsync(0);
		expect(q.calls.slice(1)).toEqual([{ ids: Array.from({ length: 50 }, (_, i) => `e${i + 10}`), keepalive: true, at: 0 }]);
		expect(q.queue.pending).toBe(10);
		q.queue.pageShown();
		q.queue.pageExit();
		await vi.advanceTimersByTimeAsync(0);
		expect(q.calls).toHaveLength(3);
	});

	it('drops everything when disposed and ignores later entries', async () => {
		const q = setup([failWith(new HttpError(503, 'Down'))]);
		q.queue.enqueue(entry());
		await vi.advanceTimersByTimeAsync(0);
		q.queue.dispose();
		q.queue.enqueue(entry());
		await vi.advanceTimersByTimeAsync(120_000);
		expect(q.calls).toHaveLength(1);
		expect(q.queue.pending).toBe(0);
	});
});
