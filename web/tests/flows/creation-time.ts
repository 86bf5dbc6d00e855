// Creation time and story statistics in Chromium against the stand-in: time counted
// from real input is posted with the bearer, leaving the page sends what is left with
// the bearer too, and the statistics modal shows the story's reach and time.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Account } from '../../src/lib/api/records';
import { fixtureIds } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { webRoot } from './support/web-build';
import type { CreationTimeHarnessApi } from './creation-time/creation-time-harness';

type HarnessWindow = Window & { velmoraCreationTime: CreationTimeHarnessApi };
const screenshotDir = process.env.FLOW_SCREENSHOTS;

async function open({ page, control, standIn, componentPages }: Flow): Promise<void> {
	await page.goto(componentPages.creationTime);
	await page.waitForFunction(() => 'velmoraCreationTime' in window);
	const token = await control.token(fixtureIds.ada);
	const account = standIn.state.collection('account').get(fixtureIds.ada) as unknown as Account;
	await page.evaluate(({ token, account }) => (window as unknown as HarnessWindow).velmoraCreationTime.signIn(token, account), { token, account });
}

async function entryPosts(flow: Flow) {
	return (await flow.control.requests()).filter((request) => request.method === 'POST' && request.path === '/api/creation-time/entries');
}

runFlows(
	'creation time',
	[
		{
			name: 'time counted while the page is used is posted with the bearer, and once more when the page is left',
			async run(flow) {
				const { page } = flow;
				await open(flow);
				await page.bringToFront();
				await page.evaluate(({ story, uid }) => (window as unknown as HarnessWindow).velmoraCreationTime.track(story, uid), { story: fixtureIds.story, uid: fixtureIds.ada });
				for (let i = 0; i < 6; i++) {
					await page.mouse.move(100 + i * 20, 100);
					await page.keyboard.press('a');
					await page.waitForTimeout(400);
				}
				const result = await page.evaluate((uid) => (window as unknown as HarnessWindow).velmoraCreationTime.flush(uid), fixtureIds.ada);
				assert.equal(result, 'synced');
				const posted = await entryPosts(flow);
				assert.ok(posted.length >= 1, 'an entry was posted');
				assert.ok(posted.every((request) => request.authorization), 'every post carried the bearer');
				const entry = (posted[0].body as { entries: { objectType: string; objectId: string }[] }).entries[0];
				assert.deepEqual([entry.objectType, entry.objectId], ['stack', fixtureIds.story]);

				await flow.control.clearRequests();
				await page.keyboard.press('b');
				await page.waitForTimeout(1200);
				await page.goto('about:blank');
				let onExit: Awaited<ReturnType<typeof entryPosts>> = [];
				for (let tries = 0; tries < 20 && onExit.length === 0; tries++) {
					await new Promise((resolve) => setTimeout(resolve, 100));
					onExit = await entryPosts(flow);
				}
				assert.ok(onExit.length >= 1, 'leaving the page sent the open slice');
				assert.ok(onExit.every((request) => request.authorization), 'the page-exit send carried the bearer');
			}
		},
		{
			name: 'the statistics modal shows reach, inbox and time, with the title as text',
			async run(flow) {
				const { page, standIn } = flow;
				const story = standIn.state.collection('stack').get(fixtureIds.story)!;
				story.properties = { ...(story.properties as object), boardId: 'board-ada-trip' };
				story.signals = {
					views: 1234,
					likes: 1,
					sources: [
						{ source: 'newsletter', views: 800 },
						{ source: 'google', views: 300 },
						{ source: 'other_social', views: 134 }
					],
					email: { sent: 420, delivered: 410, opened: 205, openRate: 50, clicked: 31 },
					freshness: { updatedAt: new Date(Date.now() - 2 * 3_600_000).toISOString() }
				};
				await open(flow);
				const now = Date.now();
				const entries = (objectType: string, objectId: string, count: number, offset: number) =>
					Array.from({ length: count }, (_, i) => ({
						objectType,
						objectId,
						id: `${objectId}-${i}`,
						startedAt: new Date(now - offset - (i + 1) * 30_000).toISOString(),
						endedAt: new Date(now - offset - i * 30_000).toISOString()
					}));
				const token = await flow.control.token(fixtureIds.ada);
				const call = (method: string, path: string, body: unknown) =>
					fetch(`${standIn.apiOrigin}/api${path}`, { method, headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
				for (let start = 0; start < 100; start += 50)
					await call('POST', '/creation-time/entries', { entries: entries('stack', fixtureIds.story, 100, 0).slice(start, start + 50) });
				await call('POST', '/creation-time/entries', { entries: entries('board', 'board-ada-trip', 40, 0) });
				await call('PUT', `/creation-time/stories/${fixtureIds.story}/off-platform`, { seconds: 2 * 3600 + 15 * 60 });

				await page.evaluate(
					({ story }) => (window as unknown as HarnessWindow).velmoraCreationTime.openStats(story, '<b>Morning</b> at the harbour', true),
					{ story: fixtureIds.story }
				);
				const dialog = page.getByRole('dialog');
				await dialog.getByText('1,234 views').waitFor();
				await dialog.getByText('Morning at the harbour', { exact: true }).waitFor();
				assert.equal(await dialog.locator('b').count(), 0, 'the title is not markup');
				for (const text of ['1 like', 'Newsletter', 'Google', 'Other social', '50.0%', '410 emails delivered.', 'Updated 2 h ago. Views can take a little time to arrive.'])
					await dialog.getByText(text, { exact: false }).first().waitFor();
				await dialog.getByText('50 min', { exact: true }).waitFor();
				await dialog.getByText('20 min', { exact: true }).waitFor();
				await dialog.getByText('2 h 15 min', { exact: true }).waitFor();
				await dialog.getByText('3 h 5 min', { exact: true }).waitFor();
				if (screenshotDir) await page.screenshot({ path: join(screenshotDir, 'story-stats.png'), fullPage: true });

				await dialog.getByRole('button', { name: 'Edit time outside the app' }).click();
				const hours = dialog.getByLabel('Hours');
				await hours.fill('8760');
				await dialog.getByLabel('Minutes').fill('1');
				assert.equal(await dialog.getByRole('button', { name: 'Save time' }).isDisabled(), true);
				await hours.fill('1');
				await dialog.getByLabel('Minutes').fill('0');
				if (screenshotDir) await page.screenshot({ path: join(screenshotDir, 'story-stats-edit.png'), fullPage: true });
				await dialog.getByRole('button', { name: 'Save time' }).click();
				await dialog.getByText('1 h 50 min', { exact: true }).waitFor();
				await dialog.getByRole('button', { name: 'Close' }).click();
				await page.waitForFunction(() => !(window as unknown as HarnessWindow).velmoraCreationTime.isOpen());
			}
		}
	],
	{ componentHarnesses: { creationTime: join(webRoot, 'tests', 'flows', 'creation-time', 'creation-time-harness.ts') } }
);
