// Sign-in and the page frame in Chromium: the built interface with the fake desktop,
// the stand-in's real sign-in page, code exchange and session check.

import assert from 'node:assert/strict';
import type { Page, Route } from 'playwright-core';
import { fixtureIds } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { until } from './support/stand-in-reads';
import type { PageHarness } from './support/page-harness';
import { shot } from './support/screenshots';

type HarnessWindow = Window & { velmoraFlows: PageHarness };

/** What the system browser does: opens the sign-in page and presses the demo button. Returns the callback address. */
async function signInInSystemBrowser(flow: Flow, signInUrl: string, accountId: string): Promise<string> {
	const page = await fetch(signInUrl);
	assert.equal(page.status, 200);
	const html = await page.text();
	assert.match(html, /Sign in as demo user/);
	const redirect = /name="redirect_url" value="([^"]+)"/.exec(html)?.[1];
	assert.ok(redirect, 'the sign-in page keeps the return address');
	const attemptState = /name="state" value="([^"]+)"/.exec(html)?.[1];
	assert.equal(attemptState, new URL(signInUrl).searchParams.get('state'), 'the sign-in page keeps the state');
	const demo = await fetch(`${flow.standIn.authOrigin}/sign-in/demo`, {
		method: 'POST',
		redirect: 'manual',
		headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
		body: new URLSearchParams({ redirect_url: redirect, state: attemptState, account: accountId })
	});
	assert.equal(demo.status, 303);
	const callback = demo.headers.get('location') ?? '';
	assert.equal(new URL(callback).searchParams.get('state'), attemptState, 'the callback returns the state');
	return callback;
}

/** A desktop whose keychain holds a session of the account. */
async function signedInDesktop(flow: Flow, accountId: string): Promise<void> {
	const jwt = await flow.control.token(accountId);
	flow.native.setCommands({ get_auth_session: { jwt, account: flow.standIn.state.collection('account').get(accountId) } });
}

/** The addresses of the footer's links marked current. */
function currentLinks(page: Page): Promise<string[]> {
	return page.locator('nav[aria-label="Desktop sections"] a[aria-current="page"]').evaluateAll((links) => links.map((link) => link.getAttribute('href') ?? ''));
}

async function frameParts(page: Page) {
	return page.evaluate(() => ({
		topBar: document.querySelector('header.vl-top-bar') !== null,
		footer: document.querySelector('nav.vl-footer') !== null,
		// The frame's own toasts: an editor mounts its own inside it.
		toasts: [...document.querySelectorAll('[role="region"][aria-label="Messages"]')].some((region) => !region.closest('.visual-editor')),
		editor: document.querySelector('.desktop-app')?.getAttribute('data-state') ?? null
	}));
}

await runFlows('sign-in and page frame', [
	{
		name: 'the splash signs in through the system browser and opens the pages',
		async run(flow) {
			const { page, native } = flow;
			const queue: string[] = [];
			const opened: string[] = [];
			native.setCommands({
				open_auth_sign_in: () => {
					opened.push(`${flow.standIn.authOrigin}/sign-in?redirect_url=${encodeURIComponent('nimbra://auth/callback')}&state=5e1f0c2a`);
					return { authUrl: flow.standIn.authOrigin, signInUrl: `${flow.standIn.authOrigin}/sign-in`, protocol: 'nimbra:', redirectUrl: 'nimbra://auth/callback', brandName: 'Nimbra' };
				},
				take_auth_callback_urls: () => queue.splice(0),
				set_auth_jwt: { ok: true }
			});
			await page.goto(`${flow.appOrigin}/library`);
			await page.getByRole('heading', { name: 'Sign in to Nimbra' }).waitFor();
			assert.equal(await page.title(), 'Nimbra Desktop');
			await page.getByRole('button', { name: 'Continue' }).click();
			await page.getByText('Waiting for sign-in').waitFor();
			assert.equal(opened.length, 1);

			queue.push(await signInInSystemBrowser(flow, opened[0], fixtureIds.ada));
			await page.getByRole('heading', { level: 1, name: 'Library' }).waitFor();
			assert.equal(new URL(page.url()).pathname, '/library');

			const stored = native.calls.filter((call) => call.name === 'set_auth_jwt');
			assert.equal(stored.length, 1);
			const input = stored[0].args.input as { jwt: string; account: { id: string } };
			assert.equal(input.account.id, fixtureIds.ada);
			assert.match(input.jwt, /^[\w-]+\.[\w-]+\.[\w-]+$/);
			const auth = await flow.control.requests('auth');
			assert.deepEqual(auth.map((entry) => `${entry.method} ${entry.path} ${entry.authorization}`), [
				'GET /sign-in false',
				'POST /sign-in/demo false',
				'POST /api/auth/auth-code false'
			]);
			assert.deepEqual(await frameParts(page), { topBar: true, footer: true, toasts: true, editor: null });
		}
	},
	{
		name: 'a stored session is checked at start-up; a refused one shows the splash with the reason',
		expectedConsoleErrors: ['401 (Unauthorized)'],
		async run(flow) {
			await signedInDesktop(flow, fixtureIds.grace);
			flow.native.setCommands({ set_auth_jwt: { ok: true } });
			await flow.page.goto(`${flow.appOrigin}/in-work`);
			await flow.page.locator('.desktop-app').waitFor();
			const checks = await flow.control.requests('auth');
			assert.deepEqual(checks.map((entry) => `${entry.path} ${entry.authorization}`), ['/api/auth/session true']);

			await flow.control.failNext({ origin: 'auth', pathPattern: '^/api/auth/session$', status: 401 });
			await flow.page.reload();
			await flow.page.getByRole('alert').filter({ hasText: 'Your session expired or was rejected. Sign in again to continue.' }).waitFor();
			assert.ok(flow.native.calls.some((call) => call.name === 'clear_auth_jwt'));
		}
	},
	{
		name: 'a native notice stays on screen as a warning until it is closed',
		async run(flow) {
			const { page, native } = flow;
			await signedInDesktop(flow, fixtureIds.ada);
			native.setCommands({ set_auth_jwt: { ok: true } });
			await page.clock.install();
			await page.goto(`${flow.appOrigin}/library`);
			await page.locator('.desktop-app').waitFor();
			const text =
				'Your export history could not be read, so a new one was started. The old file was kept as ' +
				'/home/ada/.local/share/com.velmora.desktop/export-state-unreadable-2026-12-14-201530.json.';
			await native.emit(page, 'desktop-notice', { kind: 'warning', text });
			const toast = page.getByRole('region', { name: 'Messages' }).getByText(text);
			await toast.waitFor();
			// Longer than any toast that closes by itself stays.
			await page.clock.runFor(60_000);
			assert.ok(await toast.isVisible(), 'the notice stays until the user closes it');
			await shot(page, 'frame-desktop-notice');
			await page.getByRole('region', { name: 'Messages' }).getByRole('button', { name: 'Close' }).click();
			await toast.waitFor({ state: 'detached' });
		}
	},
	{
		name: 'an editor route shows the footer without the top bar and toasts',
		async run(flow) {
			await signedInDesktop(flow, fixtureIds.ada);
			flow.native.setCommands({ set_auth_jwt: { ok: true } });
			await flow.page.goto(`${flow.appOrigin}/story/${fixtureIds.story}`);
			await flow.page.locator('.desktop-app').waitFor();
			assert.deepEqual(await frameParts(flow.page), { topBar: false, footer: true, toasts: false, editor: 'editor' });
			await flow.page.goto(`${flow.appOrigin}/selects`);
			await flow.page.locator('.desktop-app').waitFor();
			assert.deepEqual(await frameParts(flow.page), { topBar: true, footer: true, toasts: true, editor: null });
		}
	},
	{
		name: 'a footer click marks its section at once, while the next page still loads; the last click wins',
		async run(flow) {
			const { page } = flow;
			await openSignedIn(flow, fixtureIds.ada, { viewport: { width: 1280, height: 800 }, path: '/' });
			const footer = page.getByRole('navigation', { name: 'Desktop sections' });
			const current = footer.locator('a[aria-current="page"]');
			await current.filter({ hasText: 'Library' }).waitFor();

			// On a busy machine the next page's code takes seconds to come: it is held here.
			const held: Route[] = [];
			await page.route('**/_app/immutable/nodes/**', (route) => void held.push(route));
			await footer.getByRole('link', { name: /^Boards/ }).click();
			await current.filter({ hasText: 'Boards' }).waitFor();
			await footer.getByRole('link', { name: /^Stories/ }).click();
			await current.filter({ hasText: 'Stories' }).waitFor();
			await shot(page, 'footer-while-a-page-loads');
			await until(() => held.length, (count) => count === 2, 'the code of both pages held');
			assert.equal(new URL(page.url()).pathname, '/', 'the library still shows');
			assert.deepEqual(await currentLinks(page), ['/archive']);

			await Promise.all(held.map((route) => route.continue()));
			await page.unroute('**/_app/immutable/nodes/**');
			await page.waitForURL(`${flow.appOrigin}/archive`);
			assert.deepEqual(await currentLinks(page), ['/archive']);
		}
	},
	{
		name: 'desktopFetch: a 403 then a refresh sends the request exactly twice; a failed refresh signs out',
		expectedConsoleErrors: ['403 (Forbidden)', '401 (Unauthorized)'],
		async run(flow) {
			await signedInDesktop(flow, fixtureIds.ada);
			flow.native.setCommands({ set_auth_jwt: { ok: true } });
			await flow.page.goto(flow.harnessUrl);
			await flow.page.waitForFunction(() => 'velmoraFlows' in window);
			await flow.page.evaluate(() => (window as unknown as HarnessWindow).velmoraFlows.authSession.init());
			await flow.control.clearRequests();

			await flow.control.failNext({ pathPattern: '^/api/stack/', status: 403 });
			const status = await flow.page.evaluate(
				(id) => (window as unknown as HarnessWindow).velmoraFlows.desktopFetch(`stack/${id}`).then((reply) => reply.status),
				fixtureIds.story
			);
			assert.equal(status, 200);
			const sends = (await flow.control.requests('api')).filter((entry) => entry.path === `/api/stack/${fixtureIds.story}`);
			assert.deepEqual(sends.map((entry) => entry.authorization), [true, true]);
			assert.equal((await flow.control.requests('auth')).length, 1);

			await flow.control.clearRequests();
			await flow.control.failNext({ pathPattern: '^/api/stack/', status: 403 });
			await flow.control.failNext({ origin: 'auth', pathPattern: '^/api/auth/session$', status: 401 });
			const refused = await flow.page.evaluate(async (id) => {
				const api = (window as unknown as HarnessWindow).velmoraFlows;
				const reply = await api.desktopFetch(`stack/${id}`);
				return { status: reply.status, signedIn: api.authSession.isAuthenticated, error: api.authSession.error };
			}, fixtureIds.story);
			assert.deepEqual(refused, { status: 403, signedIn: false, error: 'Your session expired or was rejected. Sign in again to continue.' });
			assert.equal((await flow.control.requests('api')).length, 1);
		}
	}
]);
