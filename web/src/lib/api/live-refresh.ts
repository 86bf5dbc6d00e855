// `LiveRefresh`: how list pages re-read their data when something changes. Requests
// come from matching "content:changed" notices, a (re)connect, window focus and the
// page becoming visible; requests within 100 ms coalesce into one run, runs never
// overlap, and failures back off up to 30 s. Page thread only.

import type { ContentChange, RealtimeClient, RealtimeHandler } from './realtime';

const entityTypes = new Set(['stack', 'board', 'media', 'upload']);
const categories = new Set(['edited', 'created', 'updated', 'published', 'moved', 'archived']);
const idPattern = /^[A-Za-z0-9_-]{1,100}$/;

export const coalesceMs = 100;
const firstRetryMs = 500;
const maxRetryMs = 30_000;

/** Whether a "content:changed" payload is one the interface may act on. */
export function isValidContentChange(payload: unknown): payload is ContentChange {
	if (payload === null || typeof payload !== 'object') return false;
	const change = payload as Record<string, unknown>;
	return (
		typeof change.entityType === 'string' &&
		entityTypes.has(change.entityType) &&
		typeof change.id === 'string' &&
		idPattern.test(change.id) &&
		typeof change.category === 'string' &&
		categories.has(change.category)
	);
}

/** The wait before a retry after `failures` consecutive errors (0 after a `false` return). */
export function retryDelay(failures: number): number {
	return Math.min(maxRetryMs, firstRetryMs * 2 ** Math.max(0, failures - 1));
}

export type LiveRefreshFilter = (change: ContentChange) => boolean;
/** Re-reads the page's data. `isCurrent` turns false once a newer request arrived; return false to be tried again. */
export type LiveRefreshRun = (isCurrent: () => boolean) => unknown;

type Subscriber = Pick<RealtimeClient, 'on' | 'off'>;

/** Starts refreshing; returns the function that stops it. */
export function LiveRefresh(
	client: Subscriber,
	filter: LiveRefreshFilter,
	refresh: LiveRefreshRun,
	refreshAtStart = true
): () => void {
	let stopped = false;
	let running = false;
	let requests = 0;
	let failures = 0;
	let timer: ReturnType<typeof setTimeout> | undefined;

	const schedule = (delay: number) => {
		clearTimeout(timer);
		timer = setTimeout(() => void run(), delay);
	};

	const request = () => {
		if (stopped) return;
		requests += 1;
		if (!running) schedule(coalesceMs);
	};

	const run = async () => {
		timer = undefined;
		if (stopped) return;
		const noted = requests;
		running = true;
		let retry = false;
		try {
			const result = await refresh(() => !stopped && requests === noted);
			if (result === false) retry = true;
			else failures = 0;
		} catch (error) {
			if (!stopped) console.error('Live refresh failed', error);
			failures += 1;
			retry = true;
		}
		running = false;
		if (stopped) return;
		if (retry) schedule(retryDelay(failures));
		else if (requests !== noted) schedule(coalesceMs);
	};

	const onChange: RealtimeHandler = (payload: unknown) => {
		if (isValidContentChange(payload) && filter(payload)) request();
	};
	const onConnect: RealtimeHandler = () => request();
	const onFocus = () => request();
	const onVisibility = () => {
		if (document.visibilityState === 'visible') request();
	};

	client.on('content:changed', onChange);
	client.on('connect', onConnect);
	const win = typeof window === 'undefined' ? undefined : window;
	const doc = typeof document === 'undefined' ? undefined : document;
	win?.addEventListener('focus', onFocus);
	doc?.addEventListener('visibilitychange', onVisibility);
	if (refreshAtStart) request();

	return () => {
		stopped = true;
		clearTimeout(timer);
		timer = undefined;
		client.off('content:changed', onChange);
		client.off('connect', onConnect);
		win?.removeEventListener('focus', onFocus);
		doc?.removeEventListener('visibilitychange', onVisibility);
	};
}
