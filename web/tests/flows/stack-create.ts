// Creating and sharing in Chromium against the stand-in, through the real pages: a
// space (layout behind "More") and then a story picked into it from the archive; the
// one-space and no-space openings with a failed slug suggestion; and the share layer
// of a published story: the targets handed to the system, the link copied with the
// clipboard permission, and a community offer withdrawn with a rate-limited rollback.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';

type OpenedWindow = Window & { opened: string[] };

const signedIn = (flow: Flow, accountId: string = fixtureIds.ada) => openSignedIn(flow, accountId, { viewport: { width: 1280, height: 800 } });

async function createRequests(flow: Flow): Promise<Array<Record<string, unknown>>> {
	return (await flow.control.requests('api'))
		.filter((request) => request.method === 'POST' && request.path === '/api/stack')
		.map((request) => request.body as Record<string, unknown>);
}

function stackBySlug(flow: Flow, slug: string): ServiceRecord | undefined {
	return [...flow.standIn.state.collection('stack').values()].find((stack) => stack.slug === slug);
}

const dialog = (page: Page) => page.getByRole('dialog');

async function typeTitle(page: Page, title: string): Promise<void> {
	const field = dialog(page).getByRole('textbox', { name: 'Title' });
	await field.fill('');
	await field.pressSequentially(title);
}

await runFlows('create and share stacks', [
	{
		name: 'a journal space, then a story picked into it, both from the archive',
		async run(flow) {
			const { page } = flow;
			await signedIn(flow);
			await page.goto(`${flow.appOrigin}/archive`);
			await page.getByRole('button', { name: 'New space' }).click();
			await dialog(page).getByRole('heading', { name: 'Add Space' }).waitFor();
			await dialog(page).getByText('What kind of space?').waitFor();
			assert.equal(await dialog(page).getByRole('radio').count(), 3, 'zine, print and feed before "More"');
			assert.equal(await dialog(page).getByRole('button', { name: 'Next' }).isDisabled(), true);
			await dialog(page).getByRole('button', { name: 'More' }).click();
			await dialog(page).getByText('Journal', { exact: true }).click();
			await shot(page, 'create-stack-type');
			await dialog(page).getByRole('button', { name: 'Less' }).click();
			assert.equal(await dialog(page).getByRole('radio').count(), 4, 'the chosen journal stays visible');
			await dialog(page).getByRole('button', { name: 'Next' }).click();

			await typeTitle(page, 'Sea notes');
			await dialog(page).locator('output').filter({ hasText: 'sea-notes' }).waitFor();
			assert.match((await dialog(page).locator('output').textContent()) ?? '', /^https:\/\/ada\.example\.test\/sea-notes$/);
			await shot(page, 'create-stack-title');
			await dialog(page).getByRole('button', { name: 'Next' }).click();
			await page.waitForURL(`${flow.appOrigin}/sea-notes`);
			const space = stackBySlug(flow, 'sea-notes');
			assert.equal(space?.type, 'space');
			assert.deepEqual(space?.properties, { layout: 'journal' });
			assert.deepEqual((await createRequests(flow)).at(-1), { type: 'space', layout: 'journal', title: 'Sea notes' });

			await page.goto(`${flow.appOrigin}/archive`);
			await page.getByRole('button', { name: 'New story' }).click();
			const select = dialog(page).getByRole('combobox', { name: 'Space' });
			await select.waitFor();
			assert.equal(await dialog(page).getByRole('button', { name: 'Next' }).isDisabled(), true);
			await select.selectOption({ label: 'Sea notes' });
			await shot(page, 'create-stack-space');
			await dialog(page).getByRole('button', { name: 'Next' }).click();
			await dialog(page).getByRole('heading', { name: 'Add Article' }).waitFor();
			assert.equal(await dialog(page).getByRole('textbox', { name: 'Title' }).getAttribute('placeholder'), 'An article title...');

			// One character is refused before anything is sent.
			await typeTitle(page, 'A');
			await dialog(page).locator('output').waitFor();
			const before = (await createRequests(flow)).length;
			await dialog(page).getByRole('button', { name: 'Next' }).click();
			await page.getByRole('status').filter({ hasText: 'Title must be at least 2 characters long.' }).waitFor();
			assert.equal((await createRequests(flow)).length, before);

			await dialog(page).getByRole('button', { name: 'Back' }).click();
			await select.waitFor();
			await dialog(page).getByRole('button', { name: 'Next' }).click();
			await typeTitle(page, 'First tide');
			await dialog(page).locator('output').filter({ hasText: 'https://ada.example.test/sea-notes/first-tide' }).waitFor();
			await page.keyboard.press('Enter');
			await page.waitForURL(`${flow.appOrigin}/sea-notes/first-tide`);
			const story = stackBySlug(flow, 'first-tide');
			assert.equal(story?.stackId, space?.id);
			assert.equal(story?.layout, 'article');
			assert.deepEqual((await createRequests(flow)).at(-1), { spaceId: space?.id, type: 'story', layout: 'article', title: 'First tide' });
		}
	},
	{
		name: 'with one space the title comes first, and a failed slug suggestion does not block',
		expectedConsoleErrors: ['status of 500'],
		async run(flow) {
			const { page } = flow;
			await signedIn(flow);
			await flow.control.failNext({ method: 'POST', pathPattern: '^/api/stack/suggest-slug$', status: 500, times: 0 });
			await page.goto(`${flow.appOrigin}/archive`);
			await page.getByRole('button', { name: 'New story' }).click();
			await typeTitle(page, 'Low water');
			const next = dialog(page).getByRole('button', { name: 'Next' });
			await page.waitForFunction(() => {
				const button = [...document.querySelectorAll('[role="dialog"] button')].find((element) => element.textContent?.trim() === 'Next');
				return button instanceof HTMLButtonElement && !button.disabled;
			});
			assert.equal(await dialog(page).locator('output').count(), 0, 'no slug is shown');
			await next.click();
			await page.waitForURL(/\/ada\/low-water$/);
			assert.deepEqual((await createRequests(flow)).at(-1), { spaceId: fixtureIds.space, type: 'story', layout: 'issue', title: 'Low water' });
		}
	},
	{
		name: 'an account without a space gets an "Untitled" one first',
		async run(flow) {
			const { page } = flow;
			// A creator who has made nothing yet: every demo account starts with a space.
			const newcomer = { ...flow.standIn.state.collection('account').get(fixtureIds.grace)!, id: 'acc-newcomer', username: 'newcomer', name: 'New Comer' };
			await flow.control.seed({ account: [newcomer] });
			await signedIn(flow, newcomer.id);
			await page.goto(`${flow.appOrigin}/archive`);
			await page.getByRole('button', { name: 'New story' }).click();
			await dialog(page).getByRole('textbox', { name: 'Title' }).waitFor();
			assert.deepEqual((await createRequests(flow))[0], { type: 'space', title: 'Untitled' });
			const untitled = [...flow.standIn.state.collection('stack').values()].find((stack) => stack.uid === newcomer.id && stack.type === 'space');
			assert.equal(untitled?.title, 'Untitled');
			await typeTitle(page, 'Compiler notes');
			await dialog(page).locator('output').filter({ hasText: 'compiler-notes' }).waitFor();
			await dialog(page).getByRole('button', { name: 'Next' }).click();
			await page.waitForURL(/\/compiler-notes$/);
			assert.equal(stackBySlug(flow, 'compiler-notes')?.stackId, untitled?.id);
		}
	},
	{
		name: 'the share layer hands targets to the system, copies the link, and offers to a community',
		expectedConsoleErrors: ['status of 429'],
		async run(flow) {
			const { page, context } = flow;
			const story = flow.standIn.state.collection('stack').get(fixtureIds.story)!;
			const url = 'https://ada.example.test/morning?a=1&b=2#top';
			Object.assign(story, { url, content: { title: 'Morning at the <b>harbour</b>', blocks: [{ properties: { leadIn: 'Boats come in before six.' } }] } });
			await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: flow.appOrigin });
			await context.addInitScript(() => {
				const win = window as unknown as OpenedWindow;
				win.opened = [];
				win.open = (address?: string | URL) => (win.opened.push(String(address)), null);
			});
			await signedIn(flow);
			await page.goto(`${flow.appOrigin}/${fixtureIds.ada}/${fixtureIds.story}`);
			await page.getByRole('button', { name: 'Share', exact: true }).click();
			const layer = dialog(page);
			await layer.getByRole('heading', { name: 'Share', exact: true }).waitFor();
			await layer.getByRole('heading', { name: 'Morning at the harbour' }).waitFor();
			await layer.getByText('Boats come in before six.').waitFor();
			await layer.getByRole('button', { name: 'Offer to Harbour stories' }).waitFor();
			await shot(page, 'share-layer');

			await layer.getByRole('button', { name: 'Share to WhatsApp' }).click();
			await layer.getByRole('button', { name: 'Share via Email' }).click();
			const opened = await page.evaluate(() => (window as unknown as OpenedWindow).opened);
			assert.equal(new URL(opened[0]).searchParams.get('text'), url);
			assert.equal(new URLSearchParams(opened[1].slice('mailto:?'.length)).get('body'), url);

			await layer.getByRole('button', { name: 'Copy' }).click();
			await layer.getByRole('button', { name: 'Copied!' }).waitFor();
			assert.equal(await page.evaluate(() => navigator.clipboard.readText()), url);

			await layer.getByRole('button', { name: 'Offer to Harbour stories' }).click();
			await layer.getByRole('status').filter({ hasText: 'Offered to \u2068Harbour stories\u2069. It waits for the community.' }).waitFor();
			await layer.getByText('North Collective · Waiting for the community').first().waitFor();
			assert.equal(flow.standIn.state.collection('placement').get(`${fixtureIds.community}/north-harbours/${fixtureIds.story}`)?.state, 'pending');

			await flow.control.failNext({
				method: 'DELETE',
				pathPattern: '/placements/',
				status: 429,
				delayMs: 2000,
				body: { error: { message: 'You changed this too often.', code: 'rate_limited', details: { retryAfterSeconds: 30 } } }
			});
			await layer.getByRole('button', { name: 'Withdraw from Harbour stories' }).click();
			// Shown at once: the row is back to "none" and its button waits for the answer.
			const offerAgain = layer.getByRole('button', { name: 'Offer to Harbour stories' });
			await offerAgain.waitFor();
			assert.equal(await offerAgain.isDisabled(), true);
			await layer.getByRole('alert').filter({ hasText: 'You changed this too often. Try again in 1 minute.' }).waitFor();
			await layer.getByRole('button', { name: 'Withdraw from Harbour stories' }).waitFor();
			assert.equal(flow.standIn.state.collection('placement').get(`${fixtureIds.community}/north-harbours/${fixtureIds.story}`)?.state, 'pending');
			await shot(page, 'share-layer-rate-limited');

			await layer.getByRole('button', { name: 'Withdraw from Harbour stories' }).click();
			await layer.getByRole('status').filter({ hasText: 'Withdrawn from \u2068Harbour stories\u2069.' }).waitFor();
			assert.equal(flow.standIn.state.collection('placement').has(`${fixtureIds.community}/north-harbours/${fixtureIds.story}`), false);
		}
	},
	{
		name: 'a draft story without an address shares nothing, says why, and has no community section',
		async run(flow) {
			const { page } = flow;
			await signedIn(flow);
			const draft = flow.standIn.state.collection('stack').get(fixtureIds.draftStory)!;
			Object.assign(draft, { url: null });
			await page.goto(`${flow.appOrigin}/${fixtureIds.ada}/${fixtureIds.draftStory}`);
			await page.getByRole('button', { name: 'Share', exact: true }).click();
			// Without an address of its own nothing is shared (the window's address is the editor's).
			await dialog(page).getByText('There is no public address to share yet.', { exact: false }).waitFor();
			assert.equal(await dialog(page).getByRole('button', { name: 'Share to WhatsApp' }).isDisabled(), true);
			assert.equal(await dialog(page).getByRole('textbox', { name: 'Link' }).count(), 0);
			await shot(page, 'share-layer-no-address');
			assert.equal(await dialog(page).getByText('Share to your communities').count(), 0);
			assert.equal((await flow.control.requests('api')).some((request) => request.path === '/api/community/placements'), false);
		}
	}
]);
