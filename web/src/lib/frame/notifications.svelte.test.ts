// The bell's store with fake timers and a fake client: when it refreshes, what it
// skips, and which results it drops.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetInterfaceState } from '$lib/api/record-stores.svelte';
import type { AppNotification, NotificationClient, NotificationList } from './notification-client';
import { markAllFailedMessage, NotificationsStore, refreshFailedMessage, refreshIntervalMs, type PageSignals } from './notifications.svelte';

function deferred<T>() {
	let resolve!: (value: T) => void;
	let reject!: (error: unknown) => void;
	const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
	return { promise, resolve, reject };
}

const note = (id: string, unread = true): AppNotification => ({ id, message: id, readAt: unread ? null : '2026-01-01T00:00:00Z' });
const list = (...notifications: AppNotification[]): NotificationList => ({
	notifications,
	unreadCount: notifications.filter((entry) => entry.readAt === null).length
});

class FakeSignals implements PageSignals {
	visible = true;
	#listeners = new Set<() => void>();
	isVisible = () => this.visible;
	onWake(listener: () => void) {
		this.#listeners.add(listener);
		return () => this.#listeners.delete(listener);
	}
	wake() {
		for (const listener of this.#listeners) listener();
	}
}

let client: { list: ReturnType<typeof vi.fn>; markRead: ReturnType<typeof vi.fn>; markAllRead: ReturnType<typeof vi.fn> };
let signals: FakeSignals;
let store: NotificationsStore;
let stop: (() => void) | undefined;

beforeEach(() => {
	vi.useFakeTimers();
	client = {
		list: vi.fn(async () => list(note('a'), note('b', false))),
		markRead: vi.fn(async () => undefined),
		markAllRead: vi.fn(async () => undefined)
	};
	signals = new FakeSignals();
	store = new NotificationsStore(client as unknown as NotificationClient, signals);
	vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
	stop?.();
	stop = undefined;
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('notifications store', () => {
	it('preloads, then refreshes every 60 s while the page is visible', async () => {
		stop = store.watch({ preload: true });
		await vi.advanceTimersByTimeAsync(0);
		expect(client.list).toHaveBeenCalledTimes(1);
		expect([store.loaded, store.unreadCount]).toEqual([true, 1]);

		await vi.advanceTimersByTimeAsync(refreshIntervalMs);
		expect(client.list).toHaveBeenCalledTimes(2);
		signals.visible = false;
		await vi.advanceTimersByTimeAsync(refreshIntervalMs * 3);
		expect(client.list).toHaveBeenCalledTimes(2);

		stop();
		signals.visible = true;
		await vi.advanceTimersByTimeAsync(refreshIntervalMs * 2);
		signals.wake();
		expect(client.list).toHaveBeenCalledTimes(2);
	});

	it('refreshes on focus and visibility when visible and preloading or open', async () => {
		stop = store.watch({ preload: false });
		await vi.advanceTimersByTimeAsync(0);
		signals.wake();
		await vi.advanceTimersByTimeAsync(refreshIntervalMs);
		expect(client.list).not.toHaveBeenCalled();

		store.setOpen(true);
		await vi.advanceTimersByTimeAsync(0);
		expect(client.list).toHaveBeenCalledTimes(1);
		signals.wake();
		await vi.advanceTimersByTimeAsync(0);
		expect(client.list).toHaveBeenCalledTimes(2);
		signals.visible = false;
		signals.wake();
		await vi.advanceTimersByTimeAsync(0);
		expect(client.list).toHaveBeenCalledTimes(2);
	});

	it('runs one read at a time and none while "mark all" runs', async () => {
		const reply = deferred<NotificationList>();
		client.list.mockReturnValueOnce(reply.promise);
		void store.load();
		void store.load();
		expect(client.list).toHaveBeenCalledTimes(1);
		reply.resolve(list(note('a')));
		await vi.advanceTimersByTimeAsync(0);

		const marking = deferred<void>();
		client.markAllRead.mockReturnValueOnce(marking.promise);
		const markAll = store.markAllRead();
		await store.load();
		expect(client.list).toHaveBeenCalledTimes(1);
		marking.resolve();
		await markAll;
		expect(store.unreadCount).toBe(0);
		expect(store.notifications.every((entry) => entry.readAt !== null)).toBe(true);
	});

	it('drops a result that arrives after a notification was read meanwhile', async () => {
		await store.load();
		expect(store.unreadCount).toBe(1);
		const late = deferred<NotificationList>();
		client.list.mockReturnValueOnce(late.promise);
		const loading = store.load();
		await store.markRead('a');
		expect(client.markRead).toHaveBeenCalledWith('a');
		expect(store.unreadCount).toBe(0);
		late.resolve(list(note('a'), note('c')));
		await loading;
		expect(store.unreadCount).toBe(0);
		expect(store.notifications.map((entry) => entry.id)).toEqual(['a', 'b']);
		// The next read is taken again.
		await store.load();
		expect(store.notifications.map((entry) => entry.id)).toEqual(['a', 'b']);
		expect(client.list).toHaveBeenCalledTimes(3);
	});

	it('drops a result that arrives after the account changed', async () => {
		const late = deferred<NotificationList>();
		client.list.mockReturnValueOnce(late.promise);
		const loading = store.load();
		resetInterfaceState();
		late.resolve(list(note('other-account')));
		await loading;
		expect(store.loaded).toBe(false);
		expect(store.notifications).toEqual([]);
	});

	it('keeps a read mark when the service refuses it, and marks only unread ones', async () => {
		await store.load();
		client.markRead.mockRejectedValueOnce(new Error('offline'));
		await store.markRead('a');
		await store.markRead('b');
		expect(client.markRead).toHaveBeenCalledTimes(1);
		expect(store.unreadCount).toBe(0);
		expect(console.error).toHaveBeenCalled();
	});

	it('reports failures with their texts and clears them on success', async () => {
		client.list.mockRejectedValueOnce(new Error('down'));
		await store.load();
		expect(store.error).toEqual({ kind: 'refresh', message: refreshFailedMessage });
		await store.load();
		expect(store.error).toBeNull();

		client.markAllRead.mockRejectedValueOnce(new Error('down'));
		await store.markAllRead();
		expect(store.error).toEqual({ kind: 'mark-all', message: markAllFailedMessage });
		expect(store.unreadCount).toBe(1);
	});
});
