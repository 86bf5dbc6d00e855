// The sign-in store against a fake native side and a stubbed sign-in service.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordStores } from '$lib/api/record-stores.svelte';
import { AuthSession } from './auth-session.svelte';
import { signInMessages } from './sign-in-rules';
import { account, config, expiredToken, fakeBridge, json, now, otherToken, validToken } from './testing/session-fixtures';

type Reply = Response | Error;

function setUp(options: { session?: { jwt: string | null; account?: unknown }; replies?: Reply[] } = {}) {
	const bridge = fakeBridge(options.session);
	const replies = [...(options.replies ?? [])];
	const sent: Array<{ url: string; init: RequestInit }> = [];
	const fetch = vi.fn(async (url: string | URL | Request, init: RequestInit = {}) => {
		sent.push({ url: String(url), init });
		const reply = replies.shift();
		if (reply === undefined) throw new Error('no reply queued');
		if (reply instanceof Error) throw reply;
		return reply;
	});
	const resets: string[] = [];
	const session = new AuthSession({
		bridge,
		fetch: fetch as unknown as typeof globalThis.fetch,
		now: () => now,
		accountResets: [() => resets.push('actions'), () => resets.push('realtime'), () => resets.push('stores')]
	});
	return { bridge, sent, replies, resets, session };
}

const sessionReply = (token: string, who: unknown) => json(200, { data: { authenticated: true, jwt: token, account: who } });
const exchangeReply = (token: string, who: unknown) => json(200, { data: { jwt: token, account: who } });

beforeEach(() => {
	recordStores.session.account = null;
	localStorage.clear();
});

afterEach(() => {
	vi.useRealTimers();
});

describe('start-up', () => {
	it('restores and confirms a stored session, removing the legacy keys', async () => {
		localStorage.setItem('vl.desktop.auth.jwt', 'old');
		localStorage.setItem('vl.desktop.auth.account', '{}');
		const ada = account('acc-ada');
		const { session, sent, bridge } = setUp({ session: { jwt: validToken, account: ada }, replies: [sessionReply(validToken, ada)] });
		await session.init();
		expect(session).toMatchObject({ hasInitialized: true, isInitializing: false, isAuthenticated: true, error: null });
		expect(sent.map((request) => request.url)).toEqual(['https://auth.example.test/api/auth/session']);
		expect(new Headers(sent[0].init.headers).get('Authorization')).toBe(`Bearer ${validToken}`);
		expect(bridge.setAuthJwt).toHaveBeenCalledWith(validToken, ada);
		expect(localStorage.length).toBe(0);
		expect(recordStores.session.account?.id).toBe('acc-ada');
	});

	it('drops an expired stored token without asking the service', async () => {
		const { session, sent } = setUp({ session: { jwt: expiredToken, account: account('acc-ada') } });
		await session.init();
		expect(session.token).toBeNull();
		expect(session.isAuthenticated).toBe(false);
		expect(sent).toHaveLength(0);
	});

	it('holds a token but is not signed in when the stored account lacks emailVerified', async () => {
		const broken = account('acc-ada', { emailVerified: undefined });
		const { session } = setUp({ session: { jwt: validToken, account: broken }, replies: [json(503, {})] });
		await session.init();
		expect(session.token).toBe(validToken);
		expect(session.account).toBeNull();
		expect(session.isAuthenticated).toBe(false);
	});

	it.each([
		{ name: 'a network failure', reply: new TypeError('Failed to fetch'), error: 'Failed to fetch' },
		{ name: 'status 500', reply: json(500, {}), error: 'Session refresh failed with 500' },
		{ name: 'status 502', reply: json(502, {}), error: 'Session refresh failed with 502' }
	])('keeps the session after $name and drops queued callbacks', async ({ reply, error }) => {
		const ada = account('acc-ada');
		const { session, bridge, sent } = setUp({ session: { jwt: validToken, account: ada }, replies: [reply] });
		bridge.queue.push('nimbra://auth/callback?auth_code=late');
		await session.init();
		expect(session.isAuthenticated).toBe(true);
		expect(session.error).toBe(error);
		expect(bridge.clearAuthJwt).not.toHaveBeenCalled();
		expect(bridge.queue).toEqual([]);
		expect(sent).toHaveLength(1);
	});

	it.each([401, 403])('signs out when the service answers %i', async (status) => {
		const { session, bridge, resets } = setUp({ session: { jwt: validToken, account: account('acc-ada') }, replies: [json(status, {})] });
		await session.init();
		expect(session.isAuthenticated).toBe(false);
		expect(session.error).toBe(signInMessages.rejected);
		expect(bridge.clearAuthJwt).toHaveBeenCalledOnce();
		// Signed in from the keychain, then out again: one reset each way.
		expect(resets).toEqual(['actions', 'realtime', 'stores', 'actions', 'realtime', 'stores']);
	});

	it('finishes a sign-in whose callback was queued while signed out', async () => {
		const grace = account('acc-grace');
		const { session, bridge, sent } = setUp({ replies: [exchangeReply(otherToken, grace)] });
		bridge.queue.push('nimbra://auth/callback', 'nimbra://auth/callback?auth_code=second');
		await session.init();
		expect(JSON.parse(String(sent[0].init.body))).toEqual({ code: 'second' });
		expect(new Headers(sent[0].init.headers).has('Authorization')).toBe(false);
		expect(session.account?.id).toBe('acc-grace');
	});

	it('finishes a queued sign-in when the stored token comes without an acceptable account', async () => {
		const grace = account('acc-grace');
		const { session, bridge, sent } = setUp({
			session: { jwt: validToken, account: account('acc-ada', { emailVerified: undefined }) },
			replies: [json(503, {}), exchangeReply(otherToken, grace)]
		});
		bridge.queue.push('nimbra://auth/callback?auth_code=fresh');
		await session.init();
		expect(JSON.parse(String(sent[1].init.body))).toEqual({ code: 'fresh' });
		expect(session).toMatchObject({ isAuthenticated: true, token: otherToken });
		expect(session.account?.id).toBe('acc-grace');
	});

	it('shows a native failure without clearing the keychain', async () => {
		const { session, bridge } = setUp();
		bridge.getAuthSession.mockRejectedValueOnce(new Error('The keychain is locked'));
		await session.init();
		expect(session).toMatchObject({ hasInitialized: true, error: 'The keychain is locked' });
		expect(bridge.clearAuthJwt).not.toHaveBeenCalled();
	});
});

describe('code exchange', () => {
	it.each([
		...[400, 401, 404, 410, 422].map((status) => ({ name: `status ${status}`, reply: json(status, { error: { message: 'x' } }) as Reply, error: signInMessages.codeExpired })),
		{ name: 'status 500', reply: json(500, {}), error: signInMessages.serviceUnavailable },
		{ name: 'status 503', reply: json(503, { error: { message: 'down' } }), error: signInMessages.serviceUnavailable },
		{ name: 'status 409 with a nested message', reply: json(409, { error: { message: 'Account <b>locked</b>' } }), error: 'Account <b>locked</b>' },
		{ name: 'status 429 with a text error', reply: json(429, { error: 'Slow down' }), error: 'Slow down' },
		{ name: 'status 403 with a top-level message', reply: json(403, { message: 'Not allowed' }), error: 'Not allowed' },
		{ name: 'status 409 without a body', reply: new Response('', { status: 409 }), error: signInMessages.codeRejected },
		{ name: 'a network failure', reply: new TypeError('Failed to fetch'), error: signInMessages.unreachable },
		{ name: 'an unacceptable token', reply: exchangeReply('nope', account('a')), error: signInMessages.invalidToken },
		{ name: 'an unacceptable account', reply: exchangeReply(validToken, { id: 'a' }), error: signInMessages.invalidAccount }
	])('$name shows its text', async ({ reply, error }) => {
		const { session } = setUp({ replies: [reply] });
		await expect(session.exchangeAuthCode('code')).rejects.toThrow(error);
		expect(session).toMatchObject({ error, isLoading: false, isSigningIn: false, token: null, account: null });
	});

	it('never replaces or drops a held session when the exchange fails', async () => {
		const ada = account('acc-ada');
		const { session } = setUp({ session: { jwt: validToken, account: ada }, replies: [sessionReply(validToken, ada), exchangeReply(otherToken, { id: 'x' })] });
		await session.init();
		await expect(session.exchangeAuthCode('code')).rejects.toThrow();
		expect(session.token).toBe(validToken);
		expect(session.account?.id).toBe('acc-ada');
	});

	it('stays signed in when the session cannot be stored, and says so once', async () => {
		const { session, bridge } = setUp({ replies: [exchangeReply(validToken, account('acc-ada'))] });
		bridge.setAuthJwt.mockRejectedValueOnce(new Error('The keychain refused the item'));
		const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
		await expect(session.exchangeAuthCode('code')).resolves.toBeUndefined();
		expect(session).toMatchObject({ isAuthenticated: true, error: null, sessionNotSaved: signInMessages.sessionNotSaved });
		expect(session.takeSessionNotSaved()).toBe(signInMessages.sessionNotSaved);
		expect(session.takeSessionNotSaved()).toBeNull();
		logged.mockRestore();
	});

	it('refuses a late answer of a cancelled sign-in', async () => {
		let answer!: (response: Response) => void;
		const pending = new Promise<Response>((resolve) => (answer = resolve));
		const stalled = new AuthSession({ bridge: fakeBridge(), fetch: (() => pending) as unknown as typeof fetch, now: () => now, accountResets: [] });
		const exchange = stalled.exchangeAuthCode('code', stalled.generation);
		stalled.signOut();
		answer(exchangeReply(validToken, account('a')));
		await expect(exchange).rejects.toThrow(signInMessages.cancelled);
		expect(stalled.token).toBeNull();
	});
});

describe('refresh', () => {
	it('keeps the session on status 500 and signs out on 401', async () => {
		const ada = account('acc-ada');
		const { session, bridge } = setUp({ session: { jwt: validToken, account: ada }, replies: [sessionReply(validToken, ada), json(500, {}), json(401, {})] });
		await session.init();
		expect(await session.refreshSession()).toBe(false);
		expect(session).toMatchObject({ isAuthenticated: true, error: 'Session refresh failed with 500' });
		expect(await session.refreshSession()).toBe(false);
		expect(session).toMatchObject({ isAuthenticated: false, error: signInMessages.rejected });
		expect(bridge.clearAuthJwt).toHaveBeenCalledOnce();
	});

	it('takes a newer copy of the signed-in account, never another account', async () => {
		const ada = account('acc-ada');
		const { session, resets } = setUp({ session: { jwt: validToken, account: ada }, replies: [sessionReply(validToken, ada)] });
		await session.init();
		resets.length = 0;
		session.updateAccount({ ...ada, properties: { branding: { footer: { style: 'studio' } } } });
		expect(session.account?.properties).toEqual({ branding: { footer: { style: 'studio' } } });
		expect(recordStores.session.account?.properties).toEqual({ branding: { footer: { style: 'studio' } } });
		session.updateAccount({ ...account('acc-grace'), properties: {} });
		expect(session.account?.id).toBe('acc-ada');
		expect(resets).toEqual([]);
	});

	it('resets the stores only when the account changes', async () => {
		const ada = account('acc-ada');
		const { session, resets } = setUp({ session: { jwt: validToken, account: ada }, replies: [sessionReply(validToken, ada), sessionReply(validToken, ada), sessionReply(otherToken, account('acc-grace'))] });
		await session.init();
		resets.length = 0;
		await session.refreshSession();
		expect(resets).toEqual([]);
		await session.refreshSession();
		expect(resets).toEqual(['actions', 'realtime', 'stores']);
		expect(recordStores.session.account?.id).toBe('acc-grace');
	});
});

describe('sign-in through the system browser', () => {
	it('polls every 750 ms until a callback is exchanged, then stops', async () => {
		vi.useFakeTimers();
		const { session, bridge } = setUp({ replies: [exchangeReply(validToken, account('acc-ada'))] });
		await session.init();
		await session.signIn();
		expect(session.isSigningIn).toBe(true);
		await vi.advanceTimersByTimeAsync(750 * 3);
		const polled = bridge.takeAuthCallbackUrls.mock.calls.length;
		expect(polled).toBe(1 + 3);
		bridge.queue.push('nimbra://auth/callback?auth_code=abc');
		await vi.advanceTimersByTimeAsync(750);
		expect(session).toMatchObject({ isAuthenticated: true, isSigningIn: false });
		await vi.advanceTimersByTimeAsync(750 * 4);
		expect(bridge.takeAuthCallbackUrls.mock.calls.length).toBe(polled + 1);
	});

	it.each([
		{ name: 'in one poll', rounds: [['junk', 'own']] },
		{ name: 'in two polls', rounds: [['junk'], ['own']] }
	])('goes on after a callback whose code fails, $name, and signs in with the next', async ({ rounds }) => {
		vi.useFakeTimers();
		const { session, bridge, sent } = setUp({ replies: [json(400, {}), exchangeReply(validToken, account('acc-ada'))] });
		await session.init();
		await session.signIn();
		for (const round of rounds) {
			bridge.queue.push(...round.map((code) => `nimbra://auth/callback?auth_code=${code}`));
			await vi.advanceTimersByTimeAsync(750);
			if (!session.isAuthenticated) expect(session).toMatchObject({ isSigningIn: true, error: signInMessages.codeExpired });
		}
		expect(sent.map((request) => JSON.parse(String(request.init.body)).code)).toEqual(['junk', 'own']);
		expect(session).toMatchObject({ isAuthenticated: true, isSigningIn: false, error: null });
		expect(session.account?.id).toBe('acc-ada');
	});

	it('shows the failure of opening the sign-in page', async () => {
		const { session, bridge } = setUp();
		bridge.openAuthSignIn.mockRejectedValueOnce('');
		await session.signIn();
		expect(session).toMatchObject({ isSigningIn: false, error: signInMessages.openFailed });
	});

	it('keeps waiting without a browser and takes the callback of the address opened by hand', async () => {
		vi.useFakeTimers();
		const { session, bridge } = setUp({ replies: [exchangeReply(validToken, account('acc-ada'))] });
		await session.init();
		const noBrowser =
			'Failed to open sign in URL: Failed to open URL: no browser. Open this address in a browser to sign in: ' +
			'https://auth.example.test/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback';
		bridge.openAuthSignIn.mockRejectedValueOnce(noBrowser);
		await session.signIn();
		expect(session).toMatchObject({ isSigningIn: true, error: noBrowser });
		bridge.queue.push('nimbra://auth/callback?auth_code=abc');
		await vi.advanceTimersByTimeAsync(750);
		expect(session).toMatchObject({ isAuthenticated: true, isSigningIn: false, error: null });
	});
});

describe('session generation', () => {
	it('changes when a session ends or another begins, not when one is refreshed', async () => {
		const ada = account('acc-ada');
		const { session } = setUp({ session: { jwt: validToken, account: ada }, replies: [sessionReply(validToken, ada), sessionReply(validToken, ada), exchangeReply(otherToken, account('acc-grace'))] });
		await session.init();
		const first = session.sessionGeneration;
		await session.refreshSession();
		expect(session.sessionGeneration).toBe(first);
		session.signOut();
		const signedOut = session.sessionGeneration;
		expect(signedOut).not.toBe(first);
		await session.exchangeAuthCode('code');
		expect(session.sessionGeneration).not.toBe(signedOut);
		expect(session.sessionGeneration).not.toBe(first);
	});
});

describe('sign-out', () => {
	it('shows the keychain text when the saved session cannot be removed', async () => {
		const { session, bridge } = setUp({ session: { jwt: validToken, account: account('a') }, replies: [sessionReply(validToken, account('a'))] });
		await session.init();
		bridge.clearAuthJwt.mockRejectedValueOnce(new Error('locked'));
		const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
		session.signOut();
		await vi.waitFor(() => expect(session.error).toBe(signInMessages.keychainNotCleared));
		expect(session.isAuthenticated).toBe(false);
		spy.mockRestore();
	});

	it('drops a held token that is no longer acceptable instead of sending it', async () => {
		let clock = now;
		const bridge = fakeBridge({ jwt: validToken, account: account('a') });
		const session = new AuthSession({ bridge, fetch: (async () => sessionReply(validToken, account('a'))) as unknown as typeof fetch, now: () => clock, accountResets: [] });
		await session.init();
		expect(session.authHeaders()).toEqual({ Authorization: `Bearer ${validToken}` });
		clock += 2 * 3600 * 1000;
		expect(session.authHeaders()).toEqual({});
		expect(session.token).toBeNull();
	});
});

describe('derived values', () => {
	it.each([
		{ who: account('a', { name: 'Ada L.' }), shown: 'Ada L.' },
		{ who: account('a', { name: null, username: 'ada' }), shown: 'ada' },
		{ who: account('a', { name: null, username: null }), shown: 'a@example.test' }
	])('shows $shown as the display name', async ({ who, shown }) => {
		const { session } = setUp({ session: { jwt: validToken, account: who }, replies: [sessionReply(validToken, who)] });
		await session.init();
		expect(session.displayName).toBe(shown);
		expect(session.brandName).toBe(config.brandName);
	});
});
