// Creation time against the stand-in: tracked time posted with the bearer, a flush
// before totals, an account switch that drops the old queue, and entries never sent
// under an account other than the one that counted them.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fixtureIds } from '../../../stand-in/state';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { loadCreationTimeSummary } from './creation-time-client';
import {
	configureCreationTime,
	flushCreationTime,
	hasPendingCreationTime,
	onCreationTimeChanged,
	resetCreationTime,
	startCreationTimeTracking
} from './creation-time';
import { durationText, offPlatformSeconds, relativeTimeText, sourceLabel } from './time-texts';

const session = useStandIn();
const story = { objectType: 'stack', objectId: fixtureIds.story };

function fakePage() {
	const clock = { mono: 0, wall: Date.now() - 600_000 };
	let uid: string | null = fixtureIds.ada;
	const page = { document: new EventTarget(), window: new EventTarget(), isActive: () => true, isVisible: () => true, trusts: () => true };
	configureCreationTime({ currentUid: () => uid, clock: { monotonic: () => clock.mono, wall: () => clock.wall }, page });
	/** User input every 5 s for `ms`. */
	const work = (ms: number) => {
		page.document.dispatchEvent(new Event('keydown'));
		for (let t = 0; t < ms; t += 5_000) {
			clock.mono += 5_000;
			clock.wall += 5_000;
			page.document.dispatchEvent(new Event('pointermove'));
		}
	};
	return { page, work, signIn: (id: string | null) => (uid = id) };
}

const entryPosts = async () => (await session.control.requests()).filter((request) => request.method === 'POST' && request.path === '/api/creation-time/entries');

beforeEach(() => session.control.clearRequests());
afterEach(() => configureCreationTime());

describe('creation time on the page', () => {
	it('posts tracked time with the bearer and includes it after a flush', async () => {
		const fake = fakePage();
		const notices: boolean[] = [];
		const unsubscribe = onCreationTimeChanged(fixtureIds.ada, (success) => notices.push(success));
		const stop = startCreationTimeTracking(story, fixtureIds.ada);
		fake.work(20_000);
		expect(await flushCreationTime(fixtureIds.ada)).toBe('synced');
		expect((await loadCreationTimeSummary(fixtureIds.story)).stackSeconds).toBe(20);
		const posts = await entryPosts();
		expect(posts.length).toBeGreaterThan(0);
		expect(posts.every((request) => request.authorization)).toBe(true);
		expect(notices).toContain(true);
		stop();
		unsubscribe();
	});

	it('keeps entries after a dropped connection and drops them when the account changes', async () => {
		const fake = fakePage();
		await session.control.failNext({ pathPattern: '^/api/creation-time/entries', status: 0 });
		startCreationTimeTracking(story, fixtureIds.ada);
		fake.work(10_000);
		expect(await flushCreationTime(fixtureIds.ada)).toBe('pending');
		expect(hasPendingCreationTime(fixtureIds.ada)).toBe(true);
		startCreationTimeTracking(story, fixtureIds.grace);
		expect(hasPendingCreationTime(fixtureIds.ada)).toBe(false);
		expect(await flushCreationTime(fixtureIds.ada)).toBe('synced');
	});

	it('never sends counted time under another signed-in account', async () => {
		const fake = fakePage();
		startCreationTimeTracking(story, fixtureIds.ada);
		fake.work(10_000);
		fake.signIn(fixtureIds.grace);
		expect(await flushCreationTime(fixtureIds.ada)).toBe('synced');
		expect(await entryPosts()).toEqual([]);
		expect(hasPendingCreationTime(fixtureIds.ada)).toBe(false);
	});

	it('sends once with keepalive when the page is left, and not again until it is shown', async () => {
		const sent: boolean[] = [];
		const clock = { mono: 0, wall: Date.now() };
		const page = { document: new EventTarget(), window: new EventTarget(), isActive: () => true, isVisible: () => true, trusts: () => true };
		configureCreationTime({
			currentUid: () => fixtureIds.ada,
			clock: { monotonic: () => clock.mono, wall: () => clock.wall },
			page,
			send: async (_entries, keepalive) => {
				sent.push(keepalive);
				throw Object.assign(new Error('Down'), { status: 503 });
			}
		});
		startCreationTimeTracking(story, fixtureIds.ada);
		page.document.dispatchEvent(new Event('keydown'));
		clock.mono += 5_000;
		clock.wall += 5_000;
		page.window.dispatchEvent(new Event('pagehide'));
		page.window.dispatchEvent(new Event('pagehide'));
		await new Promise((resolve) => setTimeout(resolve, 0));
		// The pause's own send and one page-exit send, both with keepalive.
		expect(sent).toEqual([true, true]);
		resetCreationTime();
	});
});

describe('the panel texts', () => {
	it.each([
		[0, '0 min'],
		[59, '<1 min'],
		[60, '1 min'],
		[3_599, '59 min'],
		[3_600, '1 h'],
		[3_660, '1 h 1 min'],
		[-5, '0 min']
	])('%i s reads "%s"', (seconds, text) => expect(durationText(seconds)).toBe(text));

	it.each([
		['0', '0', 0],
		['8760', '0', 31_536_000],
		['8760', '1', null],
		['1', '60', null],
		['1.5', '0', null],
		['', '5', null],
		['2', '30', 9_000]
	])('%s h %s min saves %s', (hours, minutes, seconds) => expect(offPlatformSeconds(hours, minutes)).toBe(seconds));

	it('names relative times and sources', () => {
		const now = 10_000_000;
		expect([30_000, 60_000, 3_599_000, 3_600_000, 7_300_000].map((ago) => relativeTimeText(now - ago, now))).toEqual(['just now', '1 min ago', '59 min ago', '1 h ago', '2 h ago']);
		expect(['direct', 'other_search', 'x', 'referral', 'mystery'].map(sourceLabel)).toEqual(['Direct / unknown', 'Other search', 'X', 'Other websites', 'mystery']);
	});
});
