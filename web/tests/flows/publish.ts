// Publishing in Chromium against the stand-in, with the browser in a chosen time zone
// and a fixed clock: a time in the spring-forward gap explained and refused, the next
// valid time sent with its local date, time, zone and instant (checked at the
// stand-in); the same in Lord Howe's 30-minute gap; the calendar's months by width
// with one request per new range; the newsletter preview whose script never runs; and
// the intro saved as an action.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { Account } from '../../src/lib/api/records';
import type { ServiceRecord } from '../../stand-in/state';
import { fixtureIds } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { webRoot } from './support/web-build';
import type { PublishHarness } from './publish/publish-harness';
import { shot } from './support/screenshots';

type HarnessWindow = Window & { velmoraPublish: PublishHarness; previewMessages: unknown[] };

/** The draft story, placed in Ada's space with a newsletter that may still go out. */
function draftStory(flow: Flow): ServiceRecord {
	const stack = flow.standIn.state.collection('stack').get(fixtureIds.draftStory)!;
	Object.assign(stack, {
		title: 'Morning tide',
		layout: 'article',
		newsletterStatus: 'pending',
		contentDraft: { ...(stack.contentDraft as object), title: '<b>Morning</b> tide' }
	});
	return stack;
}

async function openIn(flow: Flow, timeZone: string, now: string, width = 1280, height = 900): Promise<void> {
	const { page, control, standIn, componentPages } = flow;
	const cdp = await flow.context.newCDPSession(page);
	await cdp.send('Emulation.setTimezoneOverride', { timezoneId: timeZone });
	await page.clock.setFixedTime(new Date(now));
	await page.setViewportSize({ width, height });
	await page.goto(componentPages.publish);
	await page.waitForFunction(() => 'velmoraPublish' in window);
	const token = await control.token(fixtureIds.ada);
	const account = standIn.state.collection('account').get(fixtureIds.ada) as unknown as Account;
	await page.evaluate(
		({ token, account }) => (window as unknown as HarnessWindow).velmoraPublish.signIn(token, account, { unitAmountMinor: 350, currency: 'eur' }),
		{ token, account }
	);
}

async function openDialog(flow: Flow, stack: ServiceRecord, mode: 'now' | 'schedule' = 'now'): Promise<void> {
	await flow.page.evaluate(({ stack, mode }) => (window as unknown as HarnessWindow).velmoraPublish.openPublish(stack as never, mode), {
		stack: JSON.parse(JSON.stringify(stack)),
		mode
	});
	await flow.page.getByRole('dialog', { name: /^Publish / }).waitFor();
}

async function pickDay(page: Page, date: string): Promise<void> {
	const summary = page.getByRole('button', { name: /calendar for/ });
	if ((await summary.getAttribute('aria-expanded')) !== 'true') await summary.click();
	await page.getByRole('button', { name: new RegExp(`^${date}`) }).click();
}

async function typeTime(page: Page, time: string): Promise<void> {
	await page.getByRole('textbox', { name: 'Time' }).fill(time);
}

const publishButton = (page: Page) => page.getByRole('button', { name: /^(Publish now|Schedule publication|Publishing…|Done)/ });

async function publishRequests(flow: Flow) {
	return (await flow.control.requests('api')).filter((entry) => entry.method === 'POST' && entry.path.endsWith(`/stack/${fixtureIds.draftStory}/publish`));
}

async function scheduleAcrossGap(flow: Flow, date: string, gapTime: string, validTime: string, expected: Record<string, unknown>, shots = false) {
	const { page } = flow;
	await openDialog(flow, draftStory(flow));
	await pickDay(page, date);
	if (shots) await shot(page, 'publish-calendar');
	await typeTime(page, gapTime);
	await page.getByRole('alert').filter({ hasText: 'This time does not exist on that date (daylight saving jump). Pick another time.' }).waitFor();
	assert.equal(await publishButton(page).isDisabled(), true, 'the button waits for a valid time');
	if (shots) await shot(page, 'publish-gap');

	await typeTime(page, validTime);
	assert.equal(await page.getByRole('alert').count(), 0);
	const button = publishButton(page);
	assert.equal(await button.isEnabled(), true);
	await button.click();
	await page.getByRole('button', { name: 'Done' }).or(page.getByRole('alert')).first().waitFor();
	const alerts = await page.getByRole('alert').allTextContents();
	assert.deepEqual(alerts, []);

	const sent = await publishRequests(flow);
	assert.equal(sent.length, 1);
	assert.deepEqual((sent[0].body as { schedule: unknown }).schedule, expected);
	assert.equal(await page.evaluate(() => (window as unknown as HarnessWindow).velmoraPublish.log.published.length), 1);
}

await runFlows(
	'publishing',
	[
		{
			name: 'Berlin: 29 March 02:30 is refused as a gap, 03:00 is sent with zone and instant',
			async run(flow) {
				await openIn(flow, 'Europe/Berlin', '2026-03-20T09:10:00Z');
				await openDialog(flow, draftStory(flow));
				const { page } = flow;
				// Quick choices: "Now" marked; "This weekend" from Friday 20 March picks Saturday the 21st.
				assert.equal(await page.getByRole('button', { name: 'Now', pressed: true }).count(), 1);
				await page.getByRole('button', { name: 'This weekend' }).click();
				await page.getByRole('button', { name: 'Expand calendar for Saturday, Mar 21, 2026' }).waitFor();
				await page.getByRole('button', { name: 'Schedule publication on Mar 21 at 11:00' }).waitFor();
				await shot(page, 'publish-quick-choices');
				await page.getByRole('button', { name: 'Times' }).click();
				await page.getByRole('option', { name: '11:00', selected: true }).waitFor();
				await shot(page, 'publish-time-list');
				await page.getByRole('button', { name: 'Times' }).click();
				await scheduleAcrossGap(
					flow,
					'2026-03-29',
					'02:30',
					'03:00',
					{ localDate: '2026-03-29', localTime: '03:00', timeZone: 'Europe/Berlin', scheduledAtUtc: '2026-03-29T01:00:00.000Z' },
					true
				);
				await page.getByRole('complementary', { name: 'Story live' }).getByRole('link', { name: 'example.test/story-ada-3' }).waitFor();
				await shot(page, 'publish-story-live');
			}
		},
		{
			name: 'Lord Howe: 02:15 in the 30-minute gap is refused, 02:30 is sent',
			async run(flow) {
				await openIn(flow, 'Australia/Lord_Howe', '2026-09-20T00:00:00Z');
				await scheduleAcrossGap(flow, '2026-10-04', '02:15', '02:30', {
					localDate: '2026-10-04',
					localTime: '02:30',
					timeZone: 'Australia/Lord_Howe',
					scheduledAtUtc: '2026-10-03T15:30:00.000Z'
				});
			}
		},
		{
			name: 'an ambiguous time says which instant is used; a stale version shows the service message',
			async run(flow) {
				await openIn(flow, 'Europe/Berlin', '2026-10-01T09:00:00Z');
				const stack = draftStory(flow);
				await openDialog(flow, { ...stack, versionDraft: 0 });
				const { page } = flow;
				await pickDay(page, '2026-10-25');
				await typeTime(page, '02:30');
				await page.getByRole('note').filter({ hasText: 'the earlier occurrence (UTC 00:30) will be used' }).waitFor();
				await publishButton(page).click();
				await page.getByRole('alert').filter({ hasText: 'The story changed meanwhile' }).waitFor();
				assert.equal(await publishButton(page).isEnabled(), true, 'the dialog stays editable');
			},
			expectedConsoleErrors: ['status of 409']
		},
		{
			name: 'the calendar shows 1, 2 and 3 months by width and asks once per new range',
			async run(flow) {
				await openIn(flow, 'Europe/Berlin', '2026-03-20T09:10:00Z');
				const { page } = flow;
				const calendarRequests = async () =>
					(await flow.control.requests('api')).filter((entry) => entry.path.endsWith('/stack/publication-calendar')).map((entry) => `${entry.query.from}..${entry.query.to}`);
				const headings = () => page.getByRole('heading', { level: 4 }).allTextContents();
				const resize = (width: number) =>
					page.evaluate((value) => {
						(document.querySelector('[data-calendar-box]') as HTMLElement).style.width = `${value}px`;
					}, width);

				await page.evaluate(() => (window as unknown as HarnessWindow).velmoraPublish.openCalendar(699, 'Europe/Berlin'));
				await page.getByRole('heading', { name: 'March 2026' }).waitFor();
				assert.deepEqual(await headings(), ['March 2026']);
				await resize(700);
				await page.getByRole('heading', { name: 'April 2026' }).waitFor();
				assert.deepEqual(await headings(), ['March 2026', 'April 2026']);
				await resize(1040);
				await page.getByRole('heading', { name: 'February 2026' }).waitFor();
				assert.deepEqual(await headings(), ['February 2026', 'March 2026', 'April 2026']);
				await page.getByRole('button', { name: 'Next month' }).click();
				await page.getByRole('heading', { name: 'May 2026' }).waitFor();
				await page.getByRole('button', { name: 'Previous month' }).click();
				await page.getByRole('heading', { name: 'February 2026' }).waitFor();
				await page.waitForTimeout(200);
				assert.deepEqual(await calendarRequests(), ['2026-03-01..2026-03-31', '2026-04-01..2026-04-30', '2026-02-01..2026-02-28', '2026-05-01..2026-05-31']);
				// Days before today are disabled; a published story shows as a marked day.
				assert.equal(await page.getByRole('button', { name: '2026-03-19' }).isDisabled(), true);
				assert.equal(await page.getByRole('button', { name: '2026-03-20' }).isEnabled(), true);
			}
		},
		{
			name: 'the newsletter preview shows the real e-mail without running its script; the intro is saved as an action',
			// Chromium's report that the sandbox stopped the e-mail's script.
			expectedConsoleErrors: ["Blocked script execution in 'about:srcdoc'"],
			async run(flow) {
				await openIn(flow, 'Europe/Berlin', '2026-03-20T09:10:00Z');
				const { page } = flow;
				await page.evaluate(() => {
					const holder = window as unknown as HarnessWindow;
					holder.previewMessages = [];
					window.addEventListener('message', (event) => holder.previewMessages.push(event.data));
				});
				await openDialog(flow, draftStory(flow));
				await page.getByText(/≈ 3 recipients \(estimated · \d\d:\d\d; final list is built at send time\)/).waitFor();
				await page.getByRole('radio', { name: 'Close circle' }).check();
				await page.getByText(/≈ 1 recipient \(estimated/).waitFor();
				await page.getByRole('checkbox', { name: 'Newsletter' }).check();
				await shot(page, 'publish-destinations');

				await page.getByRole('button', { name: 'Preview' }).click();
				const preview = page.getByRole('dialog', { name: 'Newsletter preview' });
				await preview.waitFor();
				const frame = preview.locator('iframe');
				assert.equal(await frame.getAttribute('sandbox'), 'allow-popups allow-popups-to-escape-sandbox');
				await page.frameLocator('iframe[title="Newsletter e-mail"]').getByRole('link', { name: 'Read the whole story' }).waitFor();
				await page.waitForTimeout(300);
				assert.deepEqual(await page.evaluate(() => (window as unknown as HarnessWindow).previewMessages), []);
				await shot(page, 'publish-newsletter-preview');
				await preview.getByRole('button', { name: 'Desktop' }).click();
				await shot(page, 'publish-newsletter-preview-desktop');

				await preview.getByRole('button', { name: 'Add Intro Text' }).click();
				const intro = page.getByRole('dialog', { name: 'Newsletter intro' });
				await intro.getByRole('textbox', { name: 'Newsletter intro' }).fill('  A short hello before the story.  ');
				await shot(page, 'publish-newsletter-intro');
				await intro.getByRole('button', { name: 'Save intro' }).click();
				await intro.waitFor({ state: 'detached' });
				await preview.getByRole('button', { name: 'Edit Intro Text' }).waitFor();
				const actions = (await flow.control.requests('api')).filter((entry) => entry.method === 'POST' && entry.path === '/api/action');
				assert.equal(actions.length, 1);
				assert.deepEqual((actions[0].body as { name: string; payload: unknown }).payload, {
					stackId: fixtureIds.draftStory,
					property: 'newsletterIntro',
					value: 'A short hello before the story.'
				});
				const stored = flow.standIn.state.collection('stack').get(fixtureIds.draftStory)!;
				assert.equal((stored.properties as Record<string, unknown>).newsletterIntro, 'A short hello before the story.');
				await page.keyboard.press('Escape');
				await preview.waitFor({ state: 'detached' });
				await page.getByRole('dialog', { name: /^Publish / }).waitFor();
			}
		}
	],
	{ componentHarnesses: { publish: join(webRoot, 'tests', 'flows', 'publish', 'publish-harness.ts') } }
);
