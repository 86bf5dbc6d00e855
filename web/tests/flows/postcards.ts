// Postcards in Chromium against the stand-in, with the print faces served from Debian's
// font files: the publish dialog of a moment opens the postcard view; the note comes from
// the moment and wraps with the real face; recipients load page by page and by search,
// with the selection kept; an Italian address with a region name blocks continuing; an
// emoji in the note is refused; "Continue to payment" creates the order and hands the
// payment page to the opener (window.open), never navigating the window; and the editor,
// opened again with the order in its address, confirms it and reports it sent.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { Account } from '../../src/lib/api/records';
import type { ServiceRecord } from '../../stand-in/state';
import { fixtureIds } from '../../stand-in/state';
import { mediaRenditions } from '../../stand-in/routes/uploads';
import { searchDelayMs } from '../../src/lib/publish/postcards/postcard-recipients.svelte';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { webRoot } from './support/web-build';
import { shot } from './support/screenshots';
import type { PostcardHarness } from './postcards/postcard-harness';

type HarnessWindow = Window & { velmoraPostcards: PostcardHarness; opened: string[] };

const people: ServiceRecord[] = [
	{ name: 'Ben Ray', email: 'ben@example.test', address: { addressLine1: 'Karl Johans gate 1', city: 'Oslo', postalCode: '0154', country: 'NO' } },
	{ name: 'Cleo Moss', email: 'cleo@example.test', address: { addressLine1: '10 Downing Street', city: 'London', postalCode: 'SW1A 2AA', country: 'gb' } },
	{ name: 'Dara Quinn', email: 'dara@example.test', address: { addressLine1: 'Hauptstraße 5', city: 'Berlin', postalCode: '10115', state: 'Berlin', country: 'DE' } },
	{ name: 'Eli Park', email: 'eli@example.test', address: { addressLine1: '1 Main St', city: 'Springfield', state: 'IL', postalCode: '62701', country: 'US' } },
	{ name: 'Marco Rossi', email: 'marco@example.test', address: { addressLine1: 'Via Appia 12', city: 'Roma', state: 'Roma', postalCode: '00184', country: 'IT' } }
].map((person, index) => ({ id: `sub-${index + 1}`, uid: fixtureIds.ada, hasPaidSubscription: false, hasGift: false, isCloseCircle: false, ...person }));

/** Ada's draft story as a moment: a note in the first block, three photos (one upright) in the second. */
function moment(flow: Flow): { stack: ServiceRecord; media: ServiceRecord[] } {
	const stack = flow.standIn.state.collection('stack').get(fixtureIds.draftStory)!;
	const [first, second, third] = fixtureIds.media;
	Object.assign(stack, {
		layout: 'moment',
		contentDraft: {
			title: 'Low tide',
			mediaIds: [first, second, third],
			blocks: [
				{ id: 'm-b1', type: 'hero', slots: [{ id: 'm-b1-s1', type: 'text', text: '<p>Low tide at six, the whole bay smelled of salt.</p><p>Wish you were here!</p>' }] },
				{ id: 'm-b2', type: 'grid', slots: [{ id: 'm-b2-s1', type: 'media', mediaIds: [first, second], slots: [{ id: 'm-b2-s1-c1', type: 'media', mediaIds: [third] }] }] }
			]
		}
	});
	const media = fixtureIds.media.map((id, index) => {
		const record = flow.standIn.state.collection('media').get(id)!;
		Object.assign(record, { formats: mediaRenditions(flow.standIn.apiOrigin, id), filename: `moment-${index + 1}.jpg` });
		if (index === 2) Object.assign(record, { width: 2000, height: 3000 });
		return record;
	});
	return { stack, media };
}

async function openView(flow: Flow): Promise<Page> {
	const { page, control, standIn, componentPages, context } = flow;
	await context.addInitScript(() => {
		const win = window as unknown as HarnessWindow;
		win.opened = [];
		win.open = (url?: string | URL) => (win.opened.push(String(url)), null);
	});
	standIn.state.seed({ subscriber: people });
	const { stack, media } = moment(flow);
	await page.setViewportSize({ width: 1280, height: 900 });
	await page.goto(componentPages.postcards);
	await page.waitForFunction(() => 'velmoraPostcards' in window);
	const token = await control.token(fixtureIds.ada);
	const account = standIn.state.collection('account').get(fixtureIds.ada) as unknown as Account;
	await page.evaluate(
		({ token, account, stack, media }) => {
			const harness = (window as unknown as HarnessWindow).velmoraPostcards;
			harness.signIn(token, account, { unitAmountMinor: 350, postageAmountMinor: 120, currency: 'eur' });
			harness.openPublish(stack as never, media as never);
		},
		{ token, account, stack: JSON.parse(JSON.stringify(stack)), media: JSON.parse(JSON.stringify(media)) }
	);
	await page.getByRole('dialog', { name: /^Publish / }).getByRole('button', { name: 'Send postcard' }).click();
	await page.getByRole('heading', { name: 'A moment worth sending' }).waitFor();
	return page;
}

const view = (page: Page) => page.getByRole('dialog', { name: 'Send a postcard' });
const rowNames = async (page: Page) => (await view(page).getByRole('list', { name: 'Recipients' }).locator('.name').allTextContents()).map((name) => name.trim());
const subscriberRequests = async (flow: Flow) =>
	(await flow.control.requests('api')).filter((entry) => entry.method === 'GET' && entry.path === '/api/subscriber').map((entry) => entry.query);

await runFlows(
	'postcards',
	[
		{
			name: 'a moment becomes a postcard: note, photos, paged recipients, address checks, checkout in the system browser',
			async run(flow) {
				const page = await openView(flow);
				const card = view(page);
				// The note starts from the moment, paragraph by paragraph, and wraps with the print face.
				const note = card.getByRole('textbox', { name: 'Your message' });
				assert.equal(await note.inputValue(), 'Low tide at six, the whole bay smelled of salt.\nWish you were here!');
				await card.getByText(/^\d+ \/ 17 lines$/).waitFor();
				assert.match(await card.getByText(/ \/ 17 lines$/).textContent() ?? '', /^[3-5] \/ 17 lines$/);
				await card.getByText('€3.50 per postcard').waitFor();
				await card.getByText('Who will you send a moment to?').waitFor();

				// Page 1 of the people with an address; two per page at the stand-in.
				await card.getByText('Page 1 of 3').waitFor();
				assert.deepEqual(await rowNames(page), ['Ben Ray', 'Cleo Moss']);
				assert.deepEqual(await subscriberRequests(flow), [{ p: '1', hasAddress: 'true' }]);
				await card.getByRole('checkbox', { name: 'Select all on this page' }).check();
				await card.getByText('2 selected').waitFor();
				await shot(page, 'postcard-front');

				await card.getByRole('button', { name: 'Next' }).click();
				await card.getByText('Page 2 of 3').waitFor();
				assert.deepEqual(await rowNames(page), ['Dara Quinn', 'Eli Park']);
				await card.getByRole('checkbox', { name: /Eli Park/ }).check();
				await card.getByText('3 selected').waitFor();

				// A search waits for typing to pause, starts at page 1 and keeps the selection.
				const typingStarted = Date.now();
				await card.getByRole('searchbox', { name: 'Search by name or email' }).pressSequentially('ross');
				const typingMs = Date.now() - typingStarted;
				await card.getByRole('checkbox', { name: /Marco Rossi/ }).waitFor();
				assert.deepEqual(await rowNames(page), ['Marco Rossi']);
				const searches = (await subscriberRequests(flow)).filter((query) => query.q);
				// One request after the last key; a loaded machine whose typing itself paused longer
				// than the search waits may have asked for a shorter text on the way, never more often.
				assert.deepEqual(searches.at(-1), { p: '1', q: 'ross', hasAddress: 'true' }, 'the last request is for the whole text');
				const allowed = Math.floor(typingMs / searchDelayMs) + 1;
				assert.ok(searches.length <= allowed, `typing for ${typingMs} ms asked ${searches.length} times, not at most ${allowed}: ${JSON.stringify(searches)}`);
				assert.ok(searches.every(({ q }) => 'ross'.startsWith(q)), 'only the text as it was typed');
				await card.getByText('3 selected').waitFor();

				// A region name where the province code belongs blocks continuing.
				const pay = card.getByRole('button', { name: 'Continue to payment' });
				assert.equal(await pay.isEnabled(), true);
				await card.getByRole('checkbox', { name: /Marco Rossi/ }).check();
				await card
					.getByRole('alert')
					.filter({ hasText: '\u2068Marco Rossi\u2069: Italian addresses need a two-letter province code (e.g. RM) in State/Province, rather than a region name. Update the address in Audience before sending.' })
					.waitFor();
				assert.equal(await pay.isDisabled(), true);
				await card.getByRole('checkbox', { name: /Marco Rossi/ }).uncheck();
				await card.getByText('3 selected').waitFor();
				await card.getByText('Cost for 3 postcards').waitFor();
				await card.getByText('€10.50 total').waitFor();

				// The back shows the first chosen person's address under the note.
				await card.getByRole('button', { name: /^Back/ }).click();
				await card.getByText('Address preview for \u2068Ben Ray\u2069.', { exact: false }).waitFor();
				const back = card.getByRole('img', { name: 'Postcard back' });
				assert.deepEqual(await back.locator('text').allTextContents().then((texts) => texts.filter((text) => ['Ben Ray', 'Karl Johans gate 1', '0154 Oslo', 'Norway'].includes(text))), [
					'Ben Ray',
					'Karl Johans gate 1',
					'0154 Oslo',
					'Norway'
				]);
				await back.getByText('Postcard by nimbra.example').waitFor();
				await shot(page, 'postcard-back');

				// The upright photo turns onto the front.
				await card.getByRole('button', { name: 'Use photo 3' }).click();
				await card.getByText('Portrait photos rotate clockwise to fit the front. This preview shows the crop.').waitFor();
				await shot(page, 'postcard-front-portrait');
				await card.getByRole('button', { name: 'Use photo 1' }).click();

				// An emoji cannot be printed; the front says so too.
				await note.fill('Greetings 🌊 from the bay');
				await card.getByRole('alert').filter({ hasText: 'Courier Prime cannot print some characters in your note.' }).first().waitFor();
				assert.equal(await pay.isDisabled(), true);
				await card.getByRole('button', { name: /^Front/ }).click();
				await card.getByText('Edit the back before continuing.', { exact: false }).waitFor();
				await shot(page, 'postcard-note-error');
				await note.fill('  Greetings from the bay — see you soon.  ');

				await pay.click();
				await page.waitForFunction(() => (window as unknown as HarnessWindow).opened.length === 1);
				const opened = await page.evaluate(() => (window as unknown as HarnessWindow).opened);
				assert.match(opened[0], /^https:\/\/checkout\.example\.test\/pay\/[^/]+$/);
				const orders = (await flow.control.requests('api')).filter((entry) => entry.method === 'POST' && entry.path === '/api/postcard/order');
				assert.equal(orders.length, 1);
				assert.deepEqual(orders[0].body, {
					stackId: fixtureIds.draftStory,
					mediaId: fixtureIds.media[0],
					message: 'Greetings from the bay — see you soon.',
					recipientIds: ['sub-1', 'sub-2', 'sub-4']
				});
				assert.equal(new URL(page.url()).pathname, '/__harness/postcards.html', 'the window stays on the interface');
				await card.getByRole('button', { name: 'Continue to payment' }).waitFor();

				await page.keyboard.press('Escape');
				await card.waitFor({ state: 'detached' });
				await page.getByRole('dialog', { name: /^Publish / }).waitFor();
			}
		},
		{
			name: 'failures keep the design: recipients retry, a refused order shows the service message',
			async run(flow) {
				await flow.control.failNext({ origin: 'api', method: 'GET', pathPattern: '^/api/subscriber$', status: 500 });
				const page = await openView(flow);
				const card = view(page);
				await card.getByRole('alert').filter({ hasText: 'Could not load recipients' }).waitFor();
				await card.getByRole('button', { name: 'Try again' }).click();
				await card.getByText('Page 1 of 3').waitFor();
				await card.getByRole('checkbox', { name: /Ben Ray/ }).check();
				await card.getByText(/^\d+ \/ 17 lines$/).waitFor();

				await flow.control.failNext({ origin: 'api', method: 'POST', pathPattern: '^/api/postcard/order$', status: 422, body: { message: 'Postcards are paused for maintenance' } });
				await card.getByRole('button', { name: 'Continue to payment' }).click();
				await card.getByRole('alert').filter({ hasText: 'Postcards are paused for maintenance' }).waitFor();
				assert.deepEqual(await page.evaluate(() => (window as unknown as HarnessWindow).opened), []);
				assert.equal(await card.getByRole('checkbox', { name: /Ben Ray/ }).isChecked(), true);
				assert.notEqual(await card.getByRole('textbox', { name: 'Your message' }).inputValue(), '');
				await page.setViewportSize({ width: 960, height: 720 });
				await shot(page, 'postcard-narrow-window');
			},
			expectedConsoleErrors: ['500', '422']
		},
		{
			name: 'back from checkout, the editor confirms the order and follows it until it is sent',
			async run(flow) {
				const { page, control, standIn } = flow;
				const jwt = await openSignedIn(flow, fixtureIds.ada);
				const created = await fetch(`${standIn.apiOrigin}/api/postcard/order`, {
					method: 'POST',
					headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${jwt}` },
					body: JSON.stringify({ stackId: fixtureIds.story, mediaId: fixtureIds.media[0], message: 'Hello', recipientIds: ['sub-1', 'sub-3'] })
				});
				const orderId = decodeURIComponent(new URL(((await created.json()) as { data: { url: string } }).data.url).pathname.split('/').pop()!);
				const story = standIn.state.collection('stack').get(fixtureIds.story)!;
				await page.setViewportSize({ width: 1280, height: 800 });
				await page.goto(`${flow.appOrigin}/${fixtureIds.ada}/${String(story.slug)}?postcard=${encodeURIComponent(orderId)}&session_id=cs_test_1`);
				await page.getByText('Payment received. Sending your postcard…').waitFor();
				// Pending, then paid, then sent: two polls two seconds apart.
				await page.getByText('Postcard sent to 2 recipients.').waitFor({ timeout: 15_000 });
				await shot(page, 'postcard-return-sent');
				await page.getByText('Payment received. Sending your postcard…').waitFor({ state: 'detached' });
				const url = new URL(page.url());
				assert.equal(url.searchParams.has('postcard') || url.searchParams.has('session_id'), false);
				const calls = (await control.requests('api')).filter((entry) => entry.path.startsWith('/api/postcard/order/'));
				assert.deepEqual(
					calls.map((entry) => `${entry.method} ${entry.path.replace(orderId, 'ID')}`),
					['POST /api/postcard/order/ID/confirm', 'GET /api/postcard/order/ID', 'GET /api/postcard/order/ID', 'GET /api/postcard/order/ID']
				);
				assert.deepEqual(calls[0].body, { sessionId: 'cs_test_1' });
			}
		}
	],
	{ componentHarnesses: { postcards: join(webRoot, 'tests', 'flows', 'postcards', 'postcard-harness.ts') } }
);
