// The frame in Chromium against the stand-in: the bell's count, list and reads, its
// refreshes on focus, visibility and the minute timer, a result dropped after a read,
// and the account menu's sign-out through the fake desktop.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { fixtureIds } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { webRoot } from './support/web-build';
import type { FrameHarness } from './frame/frame-harness';

type FrameWindow = Window & { velmoraFrame: FrameHarness; opened: string[] };

const ada = {
	id: fixtureIds.ada,
	name: 'Ada Lovelace',
	email: 'ada@example.test',
	status: 'active',
	role: 'creator',
	emailVerified: true,
	username: 'ada',
	pictureUrl: null,
	kind: 'creator',
	url: 'https://ada.example.test'
};

/** Opens the frame signed in as Ada, with `window.open` recorded instead of opening. */
async function openFrame(flow: Flow, { clock = false } = {}): Promise<void> {
	if (clock) await flow.page.clock.install();
	await flow.page.addInitScript(() => {
		const win = window as unknown as FrameWindow;
		win.opened = [];
		win.open = (url?: string | URL) => (win.opened.push(String(url)), null);
	});
	await flow.page.goto(flow.componentPages.frame);
	await flow.page.waitForFunction(() => 'velmoraFrame' in window);
	const token = await flow.control.token(fixtureIds.ada);
	await flow.page.evaluate(([value, account]) => (window as unknown as FrameWindow).velmoraFrame.signIn(value, account as never), [token, ada] as const);
}

const bell = (page: Page, name: string) => page.getByRole('button', { name, exact: true });

async function notificationReads(flow: Flow): Promise<number> {
	return (await flow.control.requests('api')).filter((entry) => entry.method === 'GET' && entry.path === '/api/notification').length;
}

async function setVisibility(page: Page, state: 'visible' | 'hidden'): Promise<void> {
	// Script text: tsx would wrap a getter function in a naming helper the page lacks.
	await page.evaluate(
		`Object.defineProperty(document, 'visibilityState', { configurable: true, get() { return ${JSON.stringify(state)}; } });` +
			`document.dispatchEvent(new Event('visibilitychange'));`
	);
}

function unread(id: string, minutesAgo: number) {
	return {
		id,
		uid: fixtureIds.ada,
		category: 'Subscribers',
		message: `New subscriber ${id}`,
		createdAt: new Date(Date.now() - minutesAgo * 60_000).toISOString(),
		url: null,
		readAt: null,
		actionRequired: false,
		expiresAt: null
	};
}

await runFlows(
	'frame',
	[
		{
			name: 'the bell counts, opens, reads one in the browser and marks all read',
			async run(flow) {
				await openFrame(flow);
				const { page } = flow;
				await bell(page, 'Notifications, 2 unread').click();
				const panel = page.getByRole('dialog', { name: 'Notifications' });
				await panel.getByRole('link', { name: /Ben Ray commented/ }).click();
				await bell(page, 'Notifications, 1 unread').waitFor();
				const opened = await page.evaluate(() => (window as unknown as FrameWindow).opened);
				assert.deepEqual(opened, [`https://ada.example.test/${fixtureIds.story}#comments`]);
				assert.match(page.url(), /\/__harness\/frame\.html$/, 'the window itself never navigates');

				await panel.getByRole('link', { name: 'Notification settings' }).click();
				assert.equal(
					(await page.evaluate(() => (window as unknown as FrameWindow).opened)).at(-1),
					`${flow.appOrigin}/account/notifications`
				);

				await panel.getByRole('button', { name: 'Mark all as read' }).click();
				await bell(page, 'Notifications').waitFor();
				assert.equal(await panel.getByRole('button', { name: 'Mark all as read' }).count(), 0);
				const calls = (await flow.control.requests('api')).map((entry) => `${entry.method} ${entry.path}`);
				assert.ok(calls.includes('PATCH /api/notification/note-ada-1/read'));
				assert.ok(calls.includes('POST /api/notification/read-all'));

				await page.keyboard.press('Escape');
				assert.equal(await panel.count(), 0);
				assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Notifications');
			}
		},
		{
			name: 'the count refreshes on focus, on becoming visible and every minute, never while hidden',
			async run(flow) {
				await openFrame(flow, { clock: true });
				const { page } = flow;
				await bell(page, 'Notifications, 2 unread').waitFor();
				assert.equal(await notificationReads(flow), 1);

				await flow.control.seed({ notification: Array.from({ length: 10 }, (_, index) => unread(`extra-${index}`, index)) });
				await page.evaluate(() => window.dispatchEvent(new Event('focus')));
				await bell(page, 'Notifications, 12 unread').waitFor();
				assert.equal((await bell(page, 'Notifications, 12 unread').textContent())?.trim(), '9+');

				await setVisibility(page, 'hidden');
				await page.clock.runFor(3 * 60_000);
				assert.equal(await notificationReads(flow), 2, 'no reads while the page is hidden');

				await flow.control.seed({ notification: [unread('while-hidden', 0)] });
				await setVisibility(page, 'visible');
				await bell(page, 'Notifications, 13 unread').waitFor();

				await flow.control.seed({ notification: [unread('a-minute-later', 0)] });
				await page.clock.runFor(60_000);
				await bell(page, 'Notifications, 14 unread').waitFor();
				assert.equal(await notificationReads(flow), 4);
			}
		},
		{
			name: 'a refresh that answers after a notification was read is dropped',
			async run(flow) {
				await openFrame(flow);
				const { page } = flow;
				await bell(page, 'Notifications, 2 unread').waitFor();

				// Opening the panel refreshes the list. The service's answer was made before the
				// read below: it still counts both unread. It is held long enough for the read to
				// come first however slow the machine; a focus refresh would be skipped while the
				// panel's own refresh runs, so the panel's refresh is the one answered late.
				await flow.control.failNext({
					method: 'GET',
					pathPattern: '^/api/notification$',
					status: 200,
					delayMs: 3000,
					body: {
						data: {
							notifications: [
								{ id: 'note-ada-1', category: 'Comments', message: 'Stale copy', readAt: null, createdAt: new Date().toISOString() }
							],
							unreadCount: 5
						}
					}
				});
				const staleReply = page.waitForResponse((response) => response.url().endsWith('/api/notification'));
				await bell(page, 'Notifications, 2 unread').click();
				const panel = page.getByRole('dialog', { name: 'Notifications' });
				await panel.getByRole('link', { name: /Ben Ray commented/ }).click();
				await bell(page, 'Notifications, 1 unread').waitFor();
				await staleReply;
				await page.waitForTimeout(200);
				assert.equal(await bell(page, 'Notifications, 1 unread').count(), 1);
				assert.equal(await panel.getByText('Stale copy').count(), 0);
			}
		},
		{
			name: 'the account menu opens pages in the browser, and Logout clears the library, then signs out',
			async run(flow) {
				flow.native.setCommands({ clear_import_session: { ok: true } });
				await openFrame(flow);
				const { page } = flow;
				await page.getByRole('button', { name: 'Account menu' }).click();
				await page.getByRole('menu', { name: 'Account' }).getByRole('menuitem', { name: 'Audience' }).click();
				assert.deepEqual(await page.evaluate(() => (window as unknown as FrameWindow).opened), [`${flow.appOrigin}/account/audience`]);
				assert.equal(await page.getByRole('menu').count(), 0);

				await page.getByRole('button', { name: 'Account menu' }).click();
				await page.getByRole('menuitem', { name: 'Logout' }).click();
				await page.getByText('Signed out').waitFor();
				assert.deepEqual(
					flow.native.calls.map((call) => call.name),
					['clear_import_session', 'clear_auth_jwt']
				);
				assert.equal(await page.getByRole('button', { name: 'Account menu' }).count(), 0);
			}
		}
	],
	{ componentHarnesses: { frame: join(webRoot, 'tests', 'flows', 'frame', 'frame-harness.ts') } }
);
