// The service layer in Chromium: the built interface on the flows' static origin with
// the fake desktop, and the service clients, realtime socket and sign-in service of
// the stand-in across origins.

import assert from 'node:assert/strict';
import { fixtureIds } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import type { PageHarness } from './support/page-harness';

type HarnessWindow = Window & { velmoraFlows: PageHarness; refreshes?: number };

async function openHarness(flow: Flow): Promise<string> {
	await flow.page.goto(flow.harnessUrl);
	await flow.page.waitForFunction(() => 'velmoraFlows' in window);
	const token = await flow.control.token(fixtureIds.ada);
	await flow.page.evaluate((value) => (window as unknown as HarnessWindow).velmoraFlows.signIn(value), token);
	return token;
}

await runFlows('service clients', [
	{
		name: 'the built interface loads with the fake desktop and no outside network',
		// The requests this test sends outside on purpose: the page's content policy refuses
		// those to hosts it does not name before the flows' fence sees them.
		expectedConsoleErrors: ['ERR_NAME_NOT_RESOLVED', 'Content Security Policy'],
		async run(flow) {
			const { page, appOrigin, native, standIn } = flow;
			// Signed in from the keychain, so the pages show instead of the sign-in splash.
			const jwt = await openSignedIn(flow, fixtureIds.ada, { path: '/library' });
			await page.getByRole('heading', { level: 1, name: 'Library' }).waitFor();
			await page.goto(`${appOrigin}/board/board-ada-trip`);
			await page.locator('[data-board-page="board-ada-trip"]').waitFor();
			const version = await page.request.get(`${appOrigin}/_app/version.json`);
			assert.match(version.headers()['content-type'] ?? '', /^application\/json/);
			const escape = await page.request.get(`${appOrigin}/..%2Fpackage.json`);
			assert.match(await escape.text(), /^<!doctype html>/i, 'a path outside the build falls back to index.html');

			const callsBefore = native.calls.length;
			const config = await page.evaluate(() =>
				(window as unknown as { __VELMORA__: { invoke(n: string): Promise<{ protocol: string }> } }).__VELMORA__.invoke('get_desktop_auth_config')
			);
			assert.equal(config.protocol, 'nimbra:');
			const refused = await page.evaluate(() =>
				(window as unknown as { __VELMORA__: { invoke(n: string): Promise<unknown> } }).__VELMORA__.invoke('no_such_command').catch((error: unknown) => error)
			);
			assert.equal(refused, 'Command no_such_command not found');

			await page.evaluate(() => {
				const desktop = (window as unknown as { __VELMORA__: { listen(e: string, h: (event: { payload: unknown }) => void): Promise<unknown> } }).__VELMORA__;
				return desktop.listen('export-progress', (event) => ((window as unknown as { progress: unknown }).progress = event.payload));
			});
			await native.emit(page, 'export-progress', { imageId: 'i1', status: 'done' });
			assert.deepEqual(await page.evaluate(() => (window as unknown as { progress: unknown }).progress), { imageId: 'i1', status: 'done' });
			assert.deepEqual(native.calls.slice(callsBefore).map((call) => call.name), ['get_desktop_auth_config', 'no_such_command']);

			// The page's policy lets the font host through, so the flows' fence stops it; a page
			// with no policy shows the fence alone, by name and by address. An opaque answer
			// would resolve: only a request that never got out rejects.
			const fontHost = 'https://fonts.googleapis.com/css2?family=Inter&display=swap';
			assert.equal(await page.evaluate((url) => fetch(url).then(() => 'reached', () => 'blocked'), fontHost), 'blocked');
			const bare = await flow.context.newPage();
			for (const address of [fontHost, 'https://example.com/', 'http://93.184.216.34/']) {
				const outside = await bare.evaluate((url) => fetch(url, { mode: 'no-cors' }).then(() => 'reached', () => 'blocked'), address);
				assert.equal(outside, 'blocked', address);
			}
			await bare.close();
		}
	},
	{
		name: 'clients reach the stand-in across origins, with the bearer only on the API origin',
		expectedConsoleErrors: ['404 (Not Found)', '422 (Unprocessable Entity)'],
		async run(flow) {
			await openHarness(flow);
			await flow.control.failNext({ pathPattern: '^/api/stack$', method: 'POST', status: 422, body: { error: { message: 'Validation failed', details: [{ field: 'slug', message: 'taken' }] } } });
			const result = await flow.page.evaluate(
				async ({ story, storageOrigin }) => {
					const api = (window as unknown as HarnessWindow).velmoraFlows;
					const stack = await api.remoteDataLayer.stack.doc(story);
					const missing = await api.remoteDataLayer.stack.doc('no/such stack');
					const refused = await api.apiRequest('/stack', { method: 'POST', body: '{}' }).catch((error: unknown) => String(error));
					const asset = await api.uploadMultipart<{ data: { size: number } }>('/asset', new Blob(['logo'], { type: 'image/png' }), { type: 'logo' });
					const put = await api.fetchWithAuth(`${storageOrigin}/bucket/photo.jpg`, { method: 'PUT', body: new Blob(['jpg']), headers: { 'Content-Type': 'image/jpeg' } });
					return { title: stack?.title, missing, refused, size: asset.data.size, putStatus: put.status };
				},
				{ story: fixtureIds.story, storageOrigin: flow.standIn.storageOrigin }
			);
			assert.deepEqual(result, { title: 'Morning at the harbour', missing: null, refused: 'slug: taken', size: 4, putStatus: 200 });

			const api = await flow.control.requests('api');
			assert.deepEqual(api.map((entry) => `${entry.method} ${entry.path}`), [
				`GET /api/stack/${fixtureIds.story}`,
				'GET /api/stack/no%2Fsuch%20stack',
				'POST /api/stack',
				'POST /api/asset'
			]);
			assert.ok(api.every((entry) => entry.authorization && entry.requestOrigin === flow.appOrigin));
			const storage = await flow.control.requests('storage');
			assert.deepEqual(storage.map((entry) => [entry.method, entry.authorization]), [['PUT', false]]);
		}
	},
	{
		name: 'realtime pushes reach the page and LiveRefresh re-reads, also after a dropped socket',
		async run(flow) {
			await openHarness(flow);
			await flow.page.evaluate(() => {
				const win = window as unknown as HarnessWindow;
				const api = win.velmoraFlows;
				win.refreshes = 0;
				api.LiveRefresh(
					api.getRealtimeClient(),
					(change) => change.entityType === 'stack',
					async (isCurrent) => {
						await api.listAllStackSummaries({ type: 'story' });
						if (isCurrent()) win.refreshes = (win.refreshes ?? 0) + 1;
					}
				);
			});
			const refreshes = () => flow.page.evaluate(() => (window as unknown as HarnessWindow).refreshes ?? 0);
			const waitForRefreshes = (count: number) =>
				flow.page.waitForFunction((wanted) => ((window as unknown as HarnessWindow).refreshes ?? 0) >= wanted, count, { timeout: 5000 });
			// At start, then once more for the first connect.
			await waitForRefreshes(1);
			await flow.page.waitForFunction(() => (window as unknown as HarnessWindow).velmoraFlows.getRealtimeClient().isConnected());
			await new Promise((resolve) => setTimeout(resolve, 300));
			const settled = await refreshes();

			assert.equal(await flow.control.emit('content:changed', { entityType: 'stack', id: fixtureIds.story, category: 'published' }, fixtureIds.ada), 1);
			await waitForRefreshes(settled + 1);
			await flow.control.emit('content:changed', { entityType: 'board', id: 'b1', category: 'edited' }, fixtureIds.ada);
			await flow.control.emit('content:changed', { entityType: 'stack', id: 'x'.repeat(101), category: 'edited' }, fixtureIds.ada);
			await new Promise((resolve) => setTimeout(resolve, 400));
			assert.equal(await refreshes(), settled + 1);

			assert.equal(await flow.control.dropSockets(fixtureIds.ada), 1);
			await waitForRefreshes(settled + 2);
			const sockets = await flow.control.sockets();
			assert.deepEqual(sockets.connected.map((socket) => socket.accountId), [fixtureIds.ada]);
		}
	},
	{
		name: 'the sign-in page returns a one-time code and the state through the nimbra: callback',
		expectedConsoleErrors: ['400 (Bad Request)', '410 (Gone)'],
		async run({ page, standIn, appOrigin }) {
			// The browser hands "nimbra:" to the desktop app; here the redirect is caught.
			let location = '';
			await page.route('**/sign-in/demo', async (route) => {
				const response = await route.fetch({ maxRedirects: 0 });
				location = response.headers().location ?? '';
				await route.fulfill({ status: 200, contentType: 'text/plain', body: 'handed to the desktop app' });
			});
			const attemptState = '9f86d081884c7d659a2feaa0c55ad015';
			await page.goto(`${standIn.authOrigin}/sign-in?redirect_url=${encodeURIComponent('nimbra://auth/callback')}&state=${attemptState}`);
			await page.getByRole('button', { name: 'Sign in as demo user' }).click();
			await page.getByText('handed to the desktop app').waitFor();
			const callback = new URL(location);
			assert.equal(`${callback.protocol}//${callback.host}${callback.pathname}`, 'nimbra://auth/callback');
			assert.equal(callback.searchParams.get('state'), attemptState);
			const code = callback.searchParams.get('auth_code');
			assert.ok(code);

			await page.goto(`${appOrigin}/library`);
			const exchange = await page.evaluate(
				async ({ authOrigin, code }) => {
					const exchangeRequest = {
						method: 'POST',
						headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
						body: JSON.stringify({ code })
					};
					const first = await fetch(`${authOrigin}/api/auth/auth-code`, exchangeRequest);
					const { data } = await first.json();
					const session = await fetch(`${authOrigin}/api/auth/session`, {
						headers: { Accept: 'application/json', Authorization: `Bearer ${data.jwt}` }
					}).then((response) => response.json());
					const again = await fetch(`${authOrigin}/api/auth/auth-code`, exchangeRequest);
					return { account: data.account.id, authenticated: session.data.authenticated, reused: again.status };
				},
				{ authOrigin: standIn.authOrigin, code }
			);
			assert.deepEqual(exchange, { account: fixtureIds.ada, authenticated: true, reused: 410 });

			const refused = await page.goto(`${standIn.authOrigin}/sign-in?redirect_url=${encodeURIComponent('https://evil.example/steal')}`);
			assert.equal(refused?.status(), 400);
		}
	}
]);
