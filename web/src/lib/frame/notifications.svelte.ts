// `notifications`: the signed-in account's notification list and unread count, with
// the refresh rules of the top bar's bell: every 60 s, and when the window gains focus
// or the page becomes visible, but only while the page is visible and the bell
// preloads or its panel is open. A result that arrives after a notification was
// marked read meanwhile (or after the account changed) is dropped, so it can never
// bring back an unread mark. Page thread only.

import { registerInterfaceReset, resetGeneration } from '$lib/api/record-stores.svelte';
import { isUnread, notificationClient, type AppNotification, type NotificationClient } from './notification-client';

export const refreshIntervalMs = 60_000;
export const refreshFailedMessage = 'Could not refresh notifications. Please try again.';
export const markAllFailedMessage = 'Could not mark notifications as read. Please try again.';

/** The page signals the refresh follows; the browser's by default, a fake in tests. */
export interface PageSignals {
	isVisible(): boolean;
	/** Calls `listener` when the window gains focus or the page's visibility changes. */
	onWake(listener: () => void): () => void;
}

export const browserPageSignals: PageSignals = {
	isVisible: () => document.visibilityState === 'visible',
	onWake(listener) {
		window.addEventListener('focus', listener);
		document.addEventListener('visibilitychange', listener);
		return () => {
			window.removeEventListener('focus', listener);
			document.removeEventListener('visibilitychange', listener);
		};
	}
};

export type NotificationsError = { kind: 'refresh' | 'mark-all'; message: string };

export class NotificationsStore {
	#list = $state<AppNotification[]>([]);
	#unreadCount = $state(0);
	#loaded = $state(false);
	#loading = $state(false);
	#markingAll = $state(false);
	#open = $state(false);
	#error = $state<NotificationsError | null>(null);
	/** Raised by every local read mark; a load that saw another value is stale. */
	#readVersion = 0;
	#preload = false;
	#watchers = 0;
	#client: NotificationClient;
	#signals: PageSignals;

	constructor(client: NotificationClient = notificationClient, signals: PageSignals = browserPageSignals) {
		this.#client = client;
		this.#signals = signals;
	}

	get notifications(): AppNotification[] {
		return this.#list;
	}
	get unreadCount(): number {
		return this.#unreadCount;
	}
	/** Whether a first list has arrived. */
	get loaded(): boolean {
		return this.#loaded;
	}
	get loading(): boolean {
		return this.#loading;
	}
	get markingAll(): boolean {
		return this.#markingAll;
	}
	get isOpen(): boolean {
		return this.#open;
	}
	get error(): NotificationsError | null {
		return this.#error;
	}

	/**
	 * Starts the timed and focus/visibility refreshes for the bell; with `preload` the
	 * list loads at once. Returns the function that stops them.
	 */
	watch({ preload }: { preload: boolean }): () => void {
		this.#preload = preload;
		this.#watchers += 1;
		const timer = setInterval(() => this.refreshIfWanted(), refreshIntervalMs);
		const stopWake = this.#signals.onWake(() => this.refreshIfWanted());
		if (preload) void this.load();
		let stopped = false;
		return () => {
			if (stopped) return;
			stopped = true;
			clearInterval(timer);
			stopWake();
			this.#watchers -= 1;
			if (this.#watchers === 0) this.#preload = false;
		};
	}

	/** Loads when the page is visible and the bell preloads or the panel is open. */
	refreshIfWanted(): void {
		if (this.#signals.isVisible() && (this.#preload || this.#open)) void this.load();
	}

	setOpen(open: boolean): void {
		this.#open = open;
		if (open) void this.load();
	}

	/** Reads the list; skipped while a read or "mark all" runs. Never throws. */
	async load(): Promise<void> {
		if (this.#loading || this.#markingAll) return;
		this.#loading = true;
		const readVersion = this.#readVersion;
		const generation = resetGeneration();
		const isCurrent = () => readVersion === this.#readVersion && generation === resetGeneration();
		try {
			const result = await this.#client.list();
			if (!isCurrent()) return;
			this.#list = result.notifications;
			this.#unreadCount = result.unreadCount;
			this.#loaded = true;
			if (this.#error?.kind === 'refresh') this.#error = null;
		} catch (error) {
			if (!isCurrent()) return;
			console.error('Notifications: refresh failed', error);
			this.#error = { kind: 'refresh', message: refreshFailedMessage };
		} finally {
			this.#loading = false;
		}
	}

	/** Marks one notification read here at once and at the service; failures are only logged. */
	async markRead(id: string): Promise<void> {
		const notification = this.#list.find((entry) => entry.id === id);
		if (!notification || !isUnread(notification)) return;
		this.#readVersion += 1;
		notification.readAt = new Date().toISOString();
		this.#unreadCount = Math.max(0, this.#unreadCount - 1);
		try {
			await this.#client.markRead(id);
		} catch (error) {
			console.error('Notifications: could not mark a notification read', error);
		}
	}

	async markAllRead(): Promise<void> {
		if (this.#markingAll) return;
		this.#markingAll = true;
		const generation = resetGeneration();
		try {
			await this.#client.markAllRead();
			if (generation !== resetGeneration()) return;
			this.#readVersion += 1;
			const now = new Date().toISOString();
			for (const notification of this.#list) notification.readAt ??= now;
			this.#unreadCount = 0;
			if (this.#error?.kind === 'mark-all') this.#error = null;
		} catch (error) {
			console.error('Notifications: could not mark all read', error);
			if (generation === resetGeneration()) this.#error = { kind: 'mark-all', message: markAllFailedMessage };
		} finally {
			this.#markingAll = false;
		}
	}

	/** Forgets the list (another account signed in); a read in flight is dropped. */
	reset(): void {
		this.#readVersion += 1;
		this.#list = [];
		this.#unreadCount = 0;
		this.#loaded = false;
		this.#error = null;
		this.#open = false;
	}
}

export const notifications = new NotificationsStore();
registerInterfaceReset(() => notifications.reset());
