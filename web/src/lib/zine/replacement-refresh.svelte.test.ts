import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ToastInput } from '$lib/toasts';
import { ReplacementRefresher, expiredToastText, refreshFailedText } from './replacement-refresh.svelte';
import type { FetchedReplacement, FetchedReplacements } from './replacement-overrides';
import type { Replacement } from './zine-document';

const minute = 60_000;
const day = 24 * 60 * minute;
const key = 'zines/a/s/m1/0123456789abcdef0123456789abcdef';

function setup(initial: Record<string, Replacement> | undefined) {
	let replacements = initial;
	let clock = 1_000_000_000;
	const toasts: ToastInput[] = [];
	const answers: (FetchedReplacements | Error | Promise<FetchedReplacements>)[] = [];
	const list = vi.fn(async (_stackId: string, signal?: AbortSignal) => {
		const answer = answers.shift() ?? {};
		if (answer instanceof Error) throw answer;
		const value = await answer;
		if (signal?.aborted) throw new DOMException('aborted', 'AbortError');
		return value;
	});
	const settle = vi.fn(async () => true);
	const refresher = new ReplacementRefresher({
		stackId: 's1',
		replacements: () => replacements,
		settle,
		client: { list },
		notify: (toast) => toasts.push(toast),
		now: () => clock
	});
	return {
		refresher,
		list,
		settle,
		toasts,
		answers,
		get now() {
			return clock;
		},
		advance(ms: number) {
			clock += ms;
		},
		setReplacements(next: Record<string, Replacement> | undefined) {
			replacements = next;
		}
	};
}

const live = (now: number, fields: Partial<Replacement> = {}): Replacement => ({
	objectKey: key,
	generation: '1',
	width: 10,
	height: 10,
	filename: 'a.jpg',
	expiresAt: now + 30 * day,
	...fields
});

const entry = (urlExpiresAt: number): FetchedReplacement => ({
	objectKey: key,
	generation: '1',
	url: 'https://storage.test/a',
	urlExpiresAt,
	expiresAt: urlExpiresAt + day,
	filename: 'a.jpg',
	width: 10,
	height: 10
});

describe('ReplacementRefresher', () => {
	it('fetches when due, when the replacements change and when forced', async () => {
		const t = setup(undefined);
		t.setReplacements({ m1: live(t.now) });
		t.answers.push({ m1: entry(t.now + 5 * minute) });
		await t.refresher.refresh();
		expect(t.settle).toHaveBeenCalledBefore(t.list);
		expect(t.refresher.entries.m1?.url).toBe('https://storage.test/a');
		// The URL expires in 5 minutes: next refresh 4 minutes ahead.
		expect(t.refresher.nextRefreshAt).toBe(t.now + 4 * minute);

		t.advance(3 * minute);
		await t.refresher.refresh();
		expect(t.list).toHaveBeenCalledTimes(1);
		t.advance(minute);
		await t.refresher.refresh();
		expect(t.list).toHaveBeenCalledTimes(2);

		t.setReplacements({ m1: live(t.now, { generation: '2' }) });
		await t.refresher.refresh();
		expect(t.list).toHaveBeenCalledTimes(3);
		await t.refresher.refresh(true);
		expect(t.list).toHaveBeenCalledTimes(4);
	});

	it('clears the entries and tells once when the replacements expired', async () => {
		const t = setup(undefined);
		t.setReplacements({ m1: live(t.now, { expiresAt: t.now + minute }) });
		t.answers.push({ m1: entry(t.now + 30 * minute) });
		await t.refresher.refresh();
		expect(t.refresher.entries.m1).toBeTruthy();
		expect(t.toasts).toEqual([]);

		t.advance(2 * minute);
		await t.refresher.refresh(true);
		await t.refresher.refresh(true);
		expect(t.list).toHaveBeenCalledTimes(1);
		expect(t.refresher.entries).toEqual({});
		expect(t.toasts).toEqual([{ type: 'info', message: expiredToastText, delay: 10_000 }]);
	});

	it('reports a failed fetch and tries again only after a minute', async () => {
		const t = setup(undefined);
		t.setReplacements({ m1: live(t.now) });
		t.answers.push(new TypeError('Failed to fetch'), { m1: null });
		await t.refresher.refresh();
		expect(t.toasts).toEqual([{ type: 'error', message: refreshFailedText }]);
		t.advance(59_000);
		await t.refresher.refresh();
		expect(t.list).toHaveBeenCalledTimes(1);
		t.advance(1000);
		await t.refresher.refresh();
		expect(t.list).toHaveBeenCalledTimes(2);
		expect(t.refresher.entries).toEqual({ m1: null });
	});

	it('repeats after a refresh already under way', async () => {
		const t = setup(undefined);
		t.setReplacements({ m1: live(t.now) });
		let release!: (value: FetchedReplacements) => void;
		t.answers.push(new Promise((resolve) => (release = resolve)), { m1: entry(t.now + 60 * minute) });
		const first = t.refresher.refresh();
		const second = t.refresher.refresh(true);
		await vi.waitFor(() => expect(t.list).toHaveBeenCalledTimes(1));
		release({});
		await Promise.all([first, second]);
		expect(t.list).toHaveBeenCalledTimes(2);
		expect(t.refresher.entries.m1).toBeTruthy();
	});

	it('marks a failed image unavailable until the next list', async () => {
		const t = setup(undefined);
		t.setReplacements({ m1: live(t.now) });
		t.answers.push({ m1: entry(t.now + 60 * minute) }, { m1: entry(t.now + 90 * minute) });
		await t.refresher.refresh();
		t.refresher.markUnavailable('m1');
		expect(t.refresher.entries.m1).toBeNull();
		await t.refresher.refresh(true);
		expect(t.refresher.entries.m1).toBeTruthy();
	});

	it('does nothing after close and drops the fetch under way', async () => {
		const t = setup(undefined);
		t.setReplacements({ m1: live(t.now) });
		let release!: (value: FetchedReplacements) => void;
		t.answers.push(new Promise((resolve) => (release = resolve)));
		const pending = t.refresher.refresh();
		await vi.waitFor(() => expect(t.list).toHaveBeenCalledTimes(1));
		t.refresher.close();
		release({ m1: entry(t.now + 60 * minute) });
		await pending;
		await t.refresher.refresh(true);
		expect(t.list).toHaveBeenCalledTimes(1);
		expect(t.refresher.entries).toEqual({});
		expect(t.toasts).toEqual([]);
	});
});

describe('ReplacementRefresher.start', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('refreshes every 30 seconds and on focus until stopped', async () => {
		const refresher = new ReplacementRefresher({ stackId: 's1', replacements: () => undefined, client: { list: vi.fn() }, notify: () => {} });
		const refresh = vi.spyOn(refresher, 'refresh');
		const target = new EventTarget();
		const stop = refresher.start(target as unknown as Window);
		await vi.advanceTimersByTimeAsync(30_000);
		target.dispatchEvent(new Event('focus'));
		expect(refresh).toHaveBeenCalledTimes(2);
		stop();
		await vi.advanceTimersByTimeAsync(60_000);
		target.dispatchEvent(new Event('focus'));
		expect(refresh).toHaveBeenCalledTimes(2);
	});
});
