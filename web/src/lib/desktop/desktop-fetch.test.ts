import { describe, expect, it, vi } from 'vitest';
import { createDesktopFetch, desktopFetchUrl } from './desktop-fetch';

function setUp(statuses: number[], refreshes: boolean, apiOrigin = 'https://api.example.test') {
	const sent: Array<{ url: string; headers: Headers; credentials?: RequestCredentials }> = [];
	const session = {
		authHeaders: vi.fn(() => ({ Authorization: `Bearer t${session.authHeaders.mock.calls.length}` })),
		refreshSession: vi.fn(async () => refreshes),
		handleUnauthorized: vi.fn()
	};
	const send = vi.fn(async (url: string | URL | Request, init: RequestInit = {}) => {
		sent.push({ url: String(url), headers: new Headers(init.headers), credentials: init.credentials });
		return new Response(null, { status: statuses.shift() ?? 200 });
	});
	const desktopFetch = createDesktopFetch(session, () => apiOrigin, send as unknown as typeof fetch);
	return { desktopFetch, sent, session };
}

describe('desktopFetch', () => {
	it.each([
		{ origin: 'https://api.example.test', path: '/annotation/jobs', url: 'https://api.example.test/api/annotation/jobs' },
		{ origin: 'https://api.example.test/', path: 'annotation', url: 'https://api.example.test/api/annotation' },
		{ origin: 'https://api.example.test/api/', path: '//annotation', url: 'https://api.example.test/api/annotation' },
		{ origin: 'https://example.test/nimbra', path: 'annotation', url: 'https://example.test/nimbra/api/annotation' },
		{ origin: 'https://api.example.test', path: 'https://cdn.example.test/x.json', url: 'https://cdn.example.test/x.json' }
	])('sends $path below $origin to $url', ({ origin, path, url }) => {
		expect(desktopFetchUrl(path, origin)).toBe(url);
	});

	it('sends a refused request once more after a refresh: exactly two sends', async () => {
		const { desktopFetch, sent, session } = setUp([403, 200], true);
		const response = await desktopFetch('annotation');
		expect(response.status).toBe(200);
		expect(sent).toHaveLength(2);
		expect(sent.map((request) => request.headers.get('Authorization'))).toEqual(['Bearer t1', 'Bearer t2']);
		expect(session.handleUnauthorized).not.toHaveBeenCalled();
	});

	it('signs out and hands back the refusal when the refresh fails', async () => {
		const { desktopFetch, sent, session } = setUp([401], false);
		expect((await desktopFetch('annotation')).status).toBe(401);
		expect(sent).toHaveLength(1);
		expect(session.handleUnauthorized).toHaveBeenCalledOnce();
	});

	it('signs out when the retry is refused too', async () => {
		const { desktopFetch, sent, session } = setUp([401, 403], true);
		expect((await desktopFetch('annotation')).status).toBe(403);
		expect(sent).toHaveLength(2);
		expect(session.handleUnauthorized).toHaveBeenCalledOnce();
	});

	// A request that began before a sign-out (or before another sign-in) must not end the
	// session that holds the window now, nor be sent again with its token.
	it.each([
		{ name: 'during the request', changeOn: 'send' as const, refreshes: 0 },
		{ name: 'during the refresh', changeOn: 'refresh' as const, refreshes: 1 }
	])('hands back a refusal untouched when the session changed $name', async ({ changeOn, refreshes }) => {
		const sent: string[] = [];
		const session = {
			sessionGeneration: 1,
			authHeaders: () => ({ Authorization: `Bearer session-${session.sessionGeneration}` }),
			refreshSession: vi.fn(async () => {
				if (changeOn === 'refresh') session.sessionGeneration += 1;
				return true;
			}),
			handleUnauthorized: vi.fn()
		};
		const send = async (_url: string | URL | Request, init: RequestInit = {}) => {
			sent.push(new Headers(init.headers).get('Authorization') ?? '');
			if (changeOn === 'send') session.sessionGeneration += 1;
			return new Response(null, { status: 401 });
		};
		const desktopFetch = createDesktopFetch(session, () => 'https://api.example.test', send as typeof fetch);
		expect((await desktopFetch('annotation')).status).toBe(401);
		expect(sent).toEqual(['Bearer session-1']);
		expect(session.refreshSession).toHaveBeenCalledTimes(refreshes);
		expect(session.handleUnauthorized).not.toHaveBeenCalled();
	});

	it('adds the bearer only on the API origin, and never refreshes for another host', async () => {
		const { desktopFetch, sent, session } = setUp([401], true);
		expect((await desktopFetch('https://api.example.test.evil.test/api/x')).status).toBe(401);
		expect(sent[0].headers.has('Authorization')).toBe(false);
		expect(session.refreshSession).not.toHaveBeenCalled();
		expect(session.handleUnauthorized).not.toHaveBeenCalled();
	});

	it('lays the caller headers over JSON defaults and omits credentials unless asked', async () => {
		const { desktopFetch, sent } = setUp([200, 200, 200], true);
		await desktopFetch('a', { method: 'POST', body: '{}', headers: { Authorization: 'Bearer mine' } });
		await desktopFetch('b', { method: 'POST', body: new FormData(), credentials: 'include' });
		await desktopFetch('c', { headers: { Accept: 'text/csv' } });
		expect(sent.map(({ headers, credentials }) => [headers.get('Authorization'), headers.get('Accept'), headers.get('Content-Type'), credentials])).toEqual([
			['Bearer mine', 'application/json', 'application/json', 'omit'],
			['Bearer t2', 'application/json', null, 'include'],
			['Bearer t3', 'text/csv', null, 'omit']
		]);
	});
});
