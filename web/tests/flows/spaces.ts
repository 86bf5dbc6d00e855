// Spaces in Chromium against the stand-in: the In Work carousels of spaces with a
// publishing rhythm, read in a browser whose own zone differs from the rhythm's (the
// countdown and its tip follow the rhythm's zone, the story badges the reader's), with
// readiness, nudge and the carousel buttons; the Archive's carousels; and the space
// view's three kinds drawn from a component page.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { addDaysToDate, dateInZone, dateTimeInZone, wallClockToUtc, weekdayOf, zoneNameAt } from '../../src/lib/publish/time-zones';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { webRoot } from './support/web-build';
import { shot } from './support/screenshots';
import { until } from './support/stand-in-reads';

const scheduleZone = 'Europe/Berlin';
// Half a day away from the rhythm's zone, so a countdown read in the wrong zone shows.
const readerZone = 'Pacific/Auckland';
const hour = 3_600_000;
const weekdayCodes = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];
const monthNames = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const weekdayNames = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

async function signedIn(flow: Flow): Promise<void> {
	await openSignedIn(flow, fixtureIds.ada, { viewport: { width: 1280, height: 800 } });
	// What the browser context's `timezoneId` sets, for this page only.
	const session = await flow.context.newCDPSession(flow.page);
	await session.send('Emulation.setTimezoneOverride', { timezoneId: readerZone });
}

/** Waits out the last two minutes before midnight in the rhythm's zone, so "3 days" cannot turn into 2 midway. */
async function awayFromMidnight(): Promise<void> {
	const { time } = dateTimeInZone(Date.now(), scheduleZone);
	if (time >= '23:58') await new Promise((resolve) => setTimeout(resolve, 3 * 60_000));
}

interface Plan {
	/** The next publication: 12:00 in Berlin three days from today there. */
	occurrence: number;
	weekday: number;
	date: string;
}

function plan(): Plan {
	const date = addDaysToDate(dateInZone(Date.now(), scheduleZone), 3);
	const occurrence = wallClockToUtc(date, '12:00', scheduleZone).utc!;
	return { occurrence, weekday: weekdayOf(date), date };
}

function picture(hue: number): string {
	const svg =
		`<svg xmlns="http://www.w3.org/2000/svg" width="600" height="800"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">` +
		`<stop offset="0" stop-color="hsl(${hue} 45% 75%)"/><stop offset="1" stop-color="hsl(${hue + 30} 40% 40%)"/></linearGradient></defs>` +
		`<rect width="600" height="800" fill="url(#g)"/></svg>`;
	return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

function space(id: string, title: string, layout: string, schedule: unknown, sorting: number): ServiceRecord {
	return {
		id,
		uid: fixtureIds.ada,
		type: 'space',
		stackId: null,
		slug: id,
		path: `/${id}`,
		title,
		visibility: 'public',
		sorting,
		version: 1,
		versionDraft: 1,
		contentDraft: { blocks: [] },
		spaceBlock: null,
		properties: { layout },
		publishingSchedule: schedule,
		publishedAt: null,
		publicationState: 'draft',
		createdAt: 0,
		updatedAt: Date.now(),
		expiresAt: null
	};
}

function story(id: string, spaceId: string, title: string, publishedAt: number | null, updatedAt: number, thumbnailUrl: string | null = null): ServiceRecord {
	const state = publishedAt === null ? 'draft' : publishedAt > Date.now() ? 'scheduled' : 'published';
	return {
		id,
		uid: fixtureIds.ada,
		type: 'story',
		stackId: spaceId,
		slug: id,
		path: `/${spaceId}/${id}`,
		title,
		visibility: 'public',
		sorting: 0,
		version: 1,
		versionDraft: 1,
		contentDraft: { title, blocks: [] },
		spaceBlock: null,
		properties: {},
		thumbnailUrl,
		publishedAt,
		publicationState: state,
		createdAt: 0,
		updatedAt,
		expiresAt: null
	};
}

/** A zine with a story scheduled 11 h before the next publication and seven drafts; a journal with one draft. */
function seed(flow: Flow, { occurrence, weekday }: Plan): void {
	const schedule = {
		version: 1,
		timezone: scheduleZone,
		rule: { kind: 'weekly', interval: 1, weekdays: [weekdayCodes[weekday]] },
		times: ['12:00'],
		reminderDays: 1
	};
	const stacks = flow.standIn.state.collection('stack');
	const now = Date.now();
	const add = (record: ServiceRecord) => stacks.set(record.id, record);
	add(space('harbour-zine', 'Harbour zine', 'zine', schedule, 5));
	add(space('sea-notes', 'Sea notes', 'journal', schedule, 6));
	add(story('zine-scheduled', 'harbour-zine', 'High water', occurrence - 11 * hour, now, picture(200)));
	const drafts = ['Low tide at Wick', 'Salt and rope', 'The ferry at dawn', 'Harbour lights', 'Nets drying', 'Last boat home', 'Gulls'];
	drafts.forEach((title, index) => add(story(`zine-draft-${index + 1}`, 'harbour-zine', title, null, now - (index + 1) * 1000, index % 2 ? null : picture(20 + index * 40))));
	add(story('journal-draft', 'sea-notes', 'First light', null, now - hour));
}

/** The badge a scheduled story shows: its time on the reader's clock, "dd. MMM HH:mm" and the clock's zone. */
function readerBadge(instant: number): string {
	const { date, time } = dateTimeInZone(instant, readerZone);
	const [, month, day] = date.split('-');
	return `Scheduled · ${day}. ${monthNames[Number(month) - 1]} ${time} ${zoneNameAt(instant, readerZone)}`;
}

const region = (page: Page, title: string) => page.getByRole('region', { name: title, exact: true });

await runFlows(
	'spaces',
	[
		{
			name: 'In Work counts down to each space’s next publication in the rhythm’s zone, with readiness, nudge and buttons',
			async run(flow) {
				const { page } = flow;
				await awayFromMidnight();
				const planned = plan();
				await signedIn(flow);
				seed(flow, planned);
				await page.goto(`${flow.appOrigin}/in-work`);
				assert.equal(await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone), readerZone);

				// The zine: a story lands 11 h before the publication, so it is ready and nobody is nudged.
				const zine = region(page, 'Harbour zine');
				const countdown = zine.getByRole('note');
				await countdown.waitFor();
				assert.equal((await countdown.innerText()).replace(/\s+/g, ' ').trim(), '3 days remaining Publication scheduled');
				const label = (await countdown.getAttribute('aria-label')) ?? '';
				assert.match(label, new RegExp(`^3 days remaining\\. Publication scheduled\\. ${weekdayNames[planned.weekday]}, `));
				// The tip is the rhythm's noon, not the reader's clock.
				assert.match((await countdown.getAttribute('title')) ?? '', /12:00\sPM$/);
				assert.equal(await page.getByText('reminds you to schedule', { exact: false }).count(), 1, 'only the journal is nudged');
				// The scheduled summary came without its time; the space's own stories supplied it.
				await zine.getByRole('link', { name: `High water, ${readerBadge(planned.occurrence - 11 * hour)}` }).waitFor();
				assert.equal(await zine.getByRole('link', { name: 'Low tide at Wick, Draft' }).getAttribute('href'), '/harbour-zine/zine-draft-1');
				assert.equal(await zine.getByText('Zine', { exact: true }).getAttribute('title'), 'Issues and editorial editions');

				// The journal has only a draft: "Draft available", and the nudge with the brand name above it.
				const journal = region(page, 'Sea notes');
				assert.equal((await journal.getByRole('note').innerText()).replace(/\s+/g, ' ').trim(), '3 days remaining Draft available');
				const nudge = page.locator('.story-carousel', { has: journal }).getByText('reminds you to schedule', { exact: false });
				assert.equal(await nudge.innerText(), 'Nimbra reminds you to schedule a story for your next publication.');

				// A space without a rhythm shows no countdown and no nudge.
				const own = region(page, 'Ada’s space');
				await own.getByRole('link', { name: 'Untitled, Draft' }).waitFor();
				assert.equal(await own.getByRole('note').count(), 0);
				await shot(page, 'spaces-in-work');

				// Eight cards overflow the zine's row: the buttons step through it, disabled at each end.
				const controls = zine.getByRole('group', { name: 'Harbour zine carousel controls' });
				const previous = controls.getByRole('button', { name: 'Show previous Harbour zine items' });
				const next = controls.getByRole('button', { name: 'Show next Harbour zine items' });
				const row = zine.locator('.carousel__track');
				const inRow = async (title: string) => {
					const [card, frame] = [await zine.getByRole('link', { name: title }).boundingBox(), await row.boundingBox()];
					return Boolean(card && frame && card.x >= frame.x - 1 && card.x + card.width <= frame.x + frame.width + 1);
				};
				assert.equal(await previous.isDisabled(), true);
				assert.equal(await next.isDisabled(), false);
				assert.equal(await inRow('Gulls, Draft'), false);
				const stepUntilDisabled = async (button: typeof next) => {
					// The button may turn disabled while the slide before it is still moving.
					for (let step = 0; step < 12 && !(await button.isDisabled()); step += 1) await button.click({ timeout: 1000 }).catch(() => undefined);
					await until(async () => button.isDisabled(), (disabled) => disabled, 'the carousel at its end');
				};
				await stepUntilDisabled(next);
				assert.equal(await previous.isDisabled(), false);
				await until(() => inRow('Gulls, Draft'), Boolean, 'the last cards in view');
				await shot(page, 'spaces-in-work-scrolled');
				await stepUntilDisabled(previous);
				await until(() => inRow('Low tide at Wick, Draft'), Boolean, 'the first card back in view');

				// A card reached with the keyboard slides into view.
				await zine.getByRole('link', { name: 'Gulls, Draft' }).focus();
				await until(() => inRow('Gulls, Draft'), Boolean, 'the focused card in view');
				assert.equal(await previous.isDisabled(), false);
				// The journal's one card fits: no buttons at all.
				assert.equal(await journal.getByRole('group').count(), 0);
			}
		},
		{
			name: 'Archive shows a carousel per space, published stories included, and keeps its create buttons',
			async run(flow) {
				const { page } = flow;
				await awayFromMidnight();
				const planned = plan();
				await signedIn(flow);
				seed(flow, planned);
				await page.goto(`${flow.appOrigin}/archive`);
				const own = region(page, 'Ada’s space');
				await own.getByRole('link', { name: 'Morning at the harbour, Published' }).waitFor();
				assert.equal(await own.getByRole('link', { name: 'All stories' }).getAttribute('href'), '/ada');
				assert.equal(await own.getByRole('heading', { name: 'Ada’s space' }).getByRole('link').getAttribute('href'), '/ada');
				const zine = region(page, 'Harbour zine');
				assert.equal((await zine.getByRole('note').innerText()).replace(/\s+/g, ' ').trim(), '3 days remaining Publication scheduled');
				await zine.getByRole('link', { name: `High water, ${readerBadge(planned.occurrence - 11 * hour)}` }).waitFor();
				await page.getByRole('button', { name: 'New space' }).waitFor();
				await page.getByRole('button', { name: 'New story' }).waitFor();
				await shot(page, 'spaces-archive');
			}
		},
		{
			name: 'the space view draws editorial cards, a feed’s masonry and spatial tiles',
			async run(flow) {
				const { page } = flow;
				await page.setViewportSize({ width: 1280, height: 900 });
				await page.goto(flow.componentPages.spaces);
				await page.waitForFunction(() => 'velmoraSpaces' in window);
				for (const layout of ['zine', 'feed', 'portfolio']) {
					await page.evaluate((name) => (window as unknown as { velmoraSpaces: { show(layout: string): void } }).velmoraSpaces.show(name), layout);
					await page.getByRole('heading', { name: 'Harbour zine' }).waitFor();
					assert.equal(await page.getByRole('link', { name: 'Edit story' }).count(), 6, layout);
					// Published stories (the first and the fourth) are never offered for removal.
					assert.equal(await page.getByRole('button', { name: 'Remove story' }).count(), 4, layout);
					await shot(page, `spaces-view-${layout}`, { fullPage: true });
				}
				// The feed's masonry: more than one column at this width, each picture in its own shape.
				await page.evaluate(() => (window as unknown as { velmoraSpaces: { show(layout: string): void } }).velmoraSpaces.show('feed'));
				assert.ok((await page.locator('.vl-column-layout__column').count()) >= 3);
				// The spatial tiles sit where their grid columns put them: the first spans two thirds.
				await page.evaluate(() => (window as unknown as { velmoraSpaces: { show(layout: string): void } }).velmoraSpaces.show('portfolio'));
				const [first, second] = await page.locator('.space-story').evaluateAll((tiles) => tiles.slice(0, 2).map((tile) => tile.getBoundingClientRect()));
				assert.ok(Math.abs(first.width / (first.width + second.width) - 8 / 12) < 0.05 && Math.abs(first.top - second.top) < 1, JSON.stringify({ first, second }));
				await page.getByRole('button', { name: 'Remove story' }).first().click();
				assert.deepEqual(await page.evaluate(() => (window as unknown as { velmoraSpaces: { removed: string[] } }).velmoraSpaces.removed), ['story-2']);
				assert.equal(page.url(), flow.componentPages.spaces, 'the removal did not follow the card link');
			}
		}
	],
	{ componentHarnesses: { spaces: join(webRoot, 'tests', 'flows', 'spaces', 'space-view-harness.ts') } }
);
