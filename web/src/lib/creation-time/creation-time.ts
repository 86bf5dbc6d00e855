/**
 * Creation time on this page: one send queue bound to one account, the
 * trackers of the mounted targets, and the page's own signals (input,
 * focus, visibility, leaving and coming back) that drive them. The board
 * page and the story editor start a tracker for their target and stop it
 * when they go; panels ask for a flush before they load totals.
 * Page thread only.
 */
import { accountSeam } from '$lib/frame/account-seam.svelte';
import { HttpError } from '$lib/api/errors';
import { postCreationTimeEntries } from './creation-time-client';
import { CreationTimeQueue, type CreationTimeEntry, type CreationTimeTarget, type FlushResult, type SendEntries } from './creation-time-queue';
import { TimeSliceTracker, trackerLimits, type TrackerClock } from './creation-time-tracker';

export type { CreationTimeTarget, FlushResult };

/** The page as trackers see it: where its events arrive and whether it is in use. */
export interface PageSignals {
	document: EventTarget;
	window: EventTarget;
	/** Visible and focused. */
	isActive(): boolean;
	isVisible(): boolean;
	/** Whether an input event came from the user (not from a script). */
	trusts(event: Event): boolean;
}

interface Seams {
	currentUid(): string | null;
	send: SendEntries;
	clock: TrackerClock;
	newId(): string;
	page: PageSignals | null;
}

function browserPage(): PageSignals | null {
	if (typeof window === 'undefined' || typeof document === 'undefined') return null;
	return {
		document,
		window,
		isActive: () => document.visibilityState === 'visible' && document.hasFocus(),
		isVisible: () => document.visibilityState === 'visible',
		trusts: (event) => event.isTrusted
	};
}

const defaults: Seams = {
	currentUid: () => accountSeam.account?.id ?? null,
	send: postCreationTimeEntries,
	clock: { monotonic: () => performance.now(), wall: () => Date.now() },
	newId: () => crypto.randomUUID(),
	page: browserPage()
};

let seams: Seams = { ...defaults };
let queue: CreationTimeQueue | null = null;
const trackers = new Set<TimeSliceTracker>();
const listeners = new Map<string, Set<(success: boolean) => void>>();
let pageHooks: (() => void) | null = null;

/** Replaces the account source, transport, clocks, id maker or page (tests); no argument restores them. */
export function configureCreationTime(overrides: Partial<Seams> = {}): void {
	resetCreationTime();
	seams = { ...defaults, page: browserPage(), ...overrides };
}

/** Drops the queue and every tracker (tests, sign-out). */
export function resetCreationTime(): void {
	for (const tracker of trackers) tracker.stop();
	trackers.clear();
	queue?.dispose();
	queue = null;
	pageHooks?.();
	pageHooks = null;
}

function notify(uid: string, success: boolean): void {
	for (const listener of listeners.get(uid) ?? []) listener(success);
}

/** The page's queue for this account; another account disposes the old one with its entries. */
function queueFor(uid: string): CreationTimeQueue {
	if (queue?.uid === uid) return queue;
	queue?.dispose();
	const send: SendEntries = async (entries, keepalive) => {
		if (seams.currentUid() !== uid) throw new HttpError(401, 'Account changed');
		await seams.send(entries, keepalive);
	};
	queue = new CreationTimeQueue(uid, send, (success) => notify(uid, success));
	return queue;
}

function installPageHooks(): void {
	const page = seams.page;
	if (pageHooks || !page) return;
	const leave = () => {
		if (!queue) return;
		for (const tracker of trackers) if (tracker.uid === queue.uid) tracker.pause();
		queue.pageExit();
	};
	const shown = () => queue?.pageShown();
	page.window.addEventListener('pagehide', leave);
	page.window.addEventListener('pageshow', shown);
	pageHooks = () => {
		page.window.removeEventListener('pagehide', leave);
		page.window.removeEventListener('pageshow', shown);
	};
}

const activityEvents = ['keydown', 'pointerdown', 'pointermove', 'wheel', 'scroll'] as const;

/**
 * Counts active time for `target` while the page is visible, focused and
 * used by `uid`. Returns the stop function, which hands on what was counted
 * and removes every listener.
 */
export function startCreationTimeTracking(target: CreationTimeTarget, uid: string): () => void {
	queueFor(uid);
	installPageHooks();
	const page = seams.page;
	const tracker = new TimeSliceTracker({ objectType: target.objectType, objectId: target.objectId }, uid, {
		clock: seams.clock,
		isEligible: () => (page?.isActive() ?? false) && seams.currentUid() === uid,
		emit: (entry: CreationTimeEntry, keepalive: boolean) => queueFor(uid).enqueue(entry, keepalive),
		newId: () => seams.newId()
	});
	trackers.add(tracker);
	if (!page) return () => (tracker.stop(), trackers.delete(tracker));

	const onActivity = (event: Event) => {
		if (page.trusts(event)) tracker.activity();
	};
	const onVisibility = () => (page.isVisible() ? tracker.activity() : tracker.pause());
	const onFocus = () => tracker.activity();
	const onBlur = () => tracker.pause();
	const onShow = () => tracker.activity();
	for (const name of activityEvents) page.document.addEventListener(name, onActivity, { capture: true, passive: true });
	page.document.addEventListener('visibilitychange', onVisibility);
	page.window.addEventListener('focus', onFocus);
	page.window.addEventListener('blur', onBlur);
	page.window.addEventListener('pageshow', onShow);
	const sampler = setInterval(() => tracker.sample(), trackerLimits.sampleEveryMs);
	let stopped = false;
	return () => {
		if (stopped) return;
		stopped = true;
		clearInterval(sampler);
		for (const name of activityEvents) page.document.removeEventListener(name, onActivity, { capture: true });
		page.document.removeEventListener('visibilitychange', onVisibility);
		page.window.removeEventListener('focus', onFocus);
		page.window.removeEventListener('blur', onBlur);
		page.window.removeEventListener('pageshow', onShow);
		tracker.stop();
		trackers.delete(tracker);
	};
}

export function hasPendingCreationTime(uid: string): boolean {
	return queue?.uid === uid && queue.pending > 0;
}

const flushWaitMs = 1_000;

/** Checkpoints every tracker of `uid`, then waits up to a second for the queue to drain. */
export async function flushCreationTime(uid: string): Promise<FlushResult> {
	for (const tracker of trackers) if (tracker.uid === uid) tracker.checkpoint();
	if (queue?.uid !== uid) return 'synced';
	const current = queue;
	let timer: ReturnType<typeof setTimeout> | undefined;
	const timeout = new Promise<FlushResult>((resolve) => (timer = setTimeout(() => resolve('pending'), flushWaitMs)));
	try {
		const result = await Promise.race([current.flush(), timeout]);
		return result === 'synced' && current.pending === 0 ? 'synced' : 'pending';
	} finally {
		clearTimeout(timer);
	}
}

/** Called with false after every enqueue and with the outcome after every send attempt. */
export function onCreationTimeChanged(uid: string, listener: (success: boolean) => void): () => void {
	let set = listeners.get(uid);
	if (!set) listeners.set(uid, (set = new Set()));
	set.add(listener);
	return () => {
		set.delete(listener);
		if (set.size === 0) listeners.delete(uid);
	};
}

/** Tells the listeners of `uid` that totals changed (an off-platform time was saved). */
export function announceCreationTimeChange(uid: string): void {
	notify(uid, true);
}
