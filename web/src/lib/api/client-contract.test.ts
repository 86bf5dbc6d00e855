// The service clients against the local stand-in: envelope and error shapes, each
// client's own message rules, 404 read as none, and where the bearer goes.

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { StandInControl } from '../../../stand-in/control-client';
import type { StandIn } from '../../../stand-in/server';
import { fixtureIds } from '../../../stand-in/state';
import { apiFetch, apiJson, configureApiClient, notConfiguredMessage, serverFailureMessage } from './api-client';
import { appConfig } from './app-config.svelte';
import {
	apiRequest,
	fetchWithAuth,
	notInitializedMessage,
	resolveApiUrl,
	tooManyRequestsMessage,
	uploadMultipart
} from './app-client';
import { ApiRequestError, HttpError, UnreadableReplyError, ValidationException } from './errors';
import { communityClient, subscriberClient } from './service-clients';
import { useStandIn } from './stand-in.test-support';

const session = useStandIn();
let standIn: StandIn;
let control: StandInControl;
let token: string;

beforeEach(() => {
	({ standIn, control, token } = session);
});

describe('repository client', () => {
	it('returns the whole envelope and sends the bearer with JSON headers', async () => {
		const body = await apiJson<{ data: { id: string } }>(`/stack/${fixtureIds.story}`);
		expect(body.data.id).toBe(fixtureIds.story);
		const [request] = await control.requests();
		expect(request).toMatchObject({ path: `/api/stack/${fixtureIds.story}`, authorization: true });
	});

	it.each([
		{ shows: 'the error message below 500', status: 404, body: { error: { message: 'Gone fishing', code: 'nope' } }, message: 'Gone fishing', code: 'nope' },
		{ shows: 'the top-level message', status: 409, body: { message: 'Top level' }, message: 'Top level', code: undefined },
		{ shows: 'the status text without a message', status: 418, body: {}, message: "I'm a Teapot", code: undefined },
		{ shows: 'the status text for a body that is not JSON', status: 400, body: 'oops', message: 'Bad Request', code: undefined },
		{ shows: 'the generic text for every 5xx', status: 503, body: { error: { message: 'db down', code: 'x' } }, message: serverFailureMessage, code: 'x' },
		{ shows: 'a message without its bidirectional overrides', status: 409, body: { error: { message: 'Invoice \u202Efdp.exe is locked' } }, message: 'Invoice fdp.exe is locked', code: undefined },
		{ shows: 'the status text for a message of blanks', status: 409, body: { message: ' \u202E ' }, message: 'Conflict', code: undefined }
	])('shows $shows', async ({ status, body, message, code }) => {
		await control.failNext({ pathPattern: '^/api/stack/', status, body });
		const error = await apiJson(`/stack/${fixtureIds.story}`).catch((caught: unknown) => caught);
		expect(error).toBeInstanceOf(ApiRequestError);
		expect(error).toMatchObject({ name: 'ApiRequestError', status, message, code });
	});

	it('refuses to run before it is configured', async () => {
		configureApiClient({ baseUrl: '' });
		await expect(apiJson('/stack')).rejects.toThrow(notConfiguredMessage);
	});

	it('never sends the session header to another origin, even for an absolute URL', async () => {
		const put = { method: 'PUT', body: 'bytes', headers: { 'Content-Type': 'image/jpeg' } };
		expect((await apiFetch(`${standIn.storageOrigin}/bucket/photo.jpg`, put)).status).toBe(200);
		expect((await fetchWithAuth(`${standIn.storageOrigin}/bucket/other.jpg`, put)).status).toBe(200);
		const storage = await control.requests('storage');
		expect(storage.map((entry) => entry.authorization)).toEqual([false, false]);
	});

	it('rejects a missing or revoked token with 401', async () => {
		await control.revokeToken(token);
		await expect(apiJson('/stack')).rejects.toMatchObject({ status: 401 });
	});
});

describe('application client', () => {
	it('raises ValidationException for field errors in either shape', async () => {
		const details = [{ field: 'slug', message: 'taken\u202E' }];
		for (const body of [{ error: { message: 'Validation failed', details } }, { errors: details }]) {
			await control.failNext({ pathPattern: '^/api/stack$', status: 422, body });
			const error = await apiRequest('/stack', { method: 'POST', body: '{}' }).catch((caught: unknown) => caught);
			expect(error).toBeInstanceOf(ValidationException);
			expect(String(error)).toBe('slug: taken');
			expect((error as ValidationException).first()).toBe('taken');
		}
	});

	it.each([
		{ shows: 'a 422 without field errors as HttpError', status: 422, body: { message: 'Nope' }, message: 'Nope', code: undefined },
		{ shows: 'the default text of a bare 429', status: 429, body: {}, message: tooManyRequestsMessage, code: undefined },
		{ shows: 'the service message of a 5xx as sent', status: 500, body: { error: { message: 'db down', code: 'db' } }, message: 'db down', code: 'db' },
		{ shows: 'the top-level code', status: 400, body: { message: 'Bad', code: 'bad_input' }, message: 'Bad', code: 'bad_input' },
		{ shows: 'a message without its bidirectional overrides', status: 409, body: { error: { message: 'Invoice \u202Efdp.exe is locked', code: 'locked' } }, message: 'Invoice fdp.exe is locked', code: 'locked' }
	])('reports $shows', async ({ status, body, message, code }) => {
		await control.failNext({ pathPattern: '^/api/stack$', status, body });
		const error = await apiRequest('/stack').catch((caught: unknown) => caught);
		expect(error).toBeInstanceOf(HttpError);
		expect(error).toMatchObject({ status, message, code });
		expect(String(error)).toBe(`${status} ${message}`);
	});

	it('resolves 204 with no value', async () => {
		await expect(apiRequest(`/stack/${fixtureIds.draftStory}`, { method: 'DELETE' })).resolves.toBeUndefined();
	});

	it('upper-cases standard methods and passes others as given', async () => {
		const sent = vi.spyOn(globalThis, 'fetch');
		try {
			await apiRequest(`/stack/${fixtureIds.story}`, { method: 'patch', body: JSON.stringify({ title: 'New' }) });
			// The stand-in's HTTP parser refuses a lower-case method; only what was sent matters.
			await apiRequest('/stack', { method: 'purge' }).catch(() => undefined);
			expect(sent.mock.calls.map(([, init]) => init?.method)).toEqual(['PATCH', 'purge']);
		} finally {
			sent.mockRestore();
		}
		expect((await control.requests())[0]).toMatchObject({ method: 'PATCH', body: { title: 'New' } });
	});

	it('lets a header given by the caller win over the session header', async () => {
		await expect(apiRequest('/stack', { headers: { Authorization: 'Bearer not-a-token' } })).rejects.toMatchObject({ status: 401 });
	});

	it('needs the configuration before resolving a path', () => {
		const saved = appConfig.apiBaseUrl;
		appConfig.apiBaseUrl = '';
		try {
			expect(() => resolveApiUrl('/stack')).toThrow(notInitializedMessage);
		} finally {
			appConfig.apiBaseUrl = saved;
		}
	});

	it('uploads multipart with the bearer on the API origin and reports failures as records', async () => {
		const file = new Blob(['logo'], { type: 'image/png' });
		const asset = await uploadMultipart<{ data: { name: string; size: number } }>('/asset', file, { name: 'page-list.a.12345678', type: 'logo' });
		expect(asset.data).toMatchObject({ name: 'page-list.a.12345678', size: 4 });
		expect((await control.requests()).at(-1)).toMatchObject({ path: '/api/asset', authorization: true });

		await control.failNext({ pathPattern: '^/api/asset$', status: 413, body: { error: 'Too big: Invoice \u202Efdp.exe' } });
		await expect(uploadMultipart('/asset', file)).rejects.toEqual({ status: 413, message: 'Too big: Invoice fdp.exe' });
		await control.failNext({ pathPattern: '^/api/asset$', status: 502, body: '<html>Bad gateway</html>' });
		await expect(uploadMultipart('/asset', file)).rejects.toEqual({ status: 502, message: '<html>Bad gateway</html>' });
	});
});

describe('a successful reply that is not JSON', () => {
	it('is said to be unreadable by both clients, while an empty body stays "nothing"', async () => {
		const path = `^/api/stack/${fixtureIds.story}$`;
		await control.failNext({ pathPattern: path, status: 200, body: 'not json {' });
		await expect(apiJson(`/stack/${fixtureIds.story}`)).rejects.toMatchObject({ name: 'UnreadableReplyError', message: 'The service’s answer could not be read.' });
		await control.failNext({ pathPattern: path, status: 200, body: 'not json {' });
		await expect(apiRequest(`/stack/${fixtureIds.story}`)).rejects.toBeInstanceOf(UnreadableReplyError);
		await control.failNext({ pathPattern: path, status: 200, body: '' });
		await expect(apiJson(`/stack/${fixtureIds.story}`)).resolves.toBeUndefined();
	});
});

describe('thin clients', () => {
	it('lists recipients with only the true flags and fills missing meta', async () => {
		const result = await subscriberClient.listRecipients({ hasPaidSubscription: true, hasGift: false, query: '' });
		expect(result.data.map((person) => person.id)).toEqual(['sub-1', 'sub-3']);
		expect(result.meta).toEqual({ page: 1, limit: 2, total: 2, totalPages: 1 });
		expect((await control.requests()).at(-1)?.query).toEqual({ p: '1', hasPaidSubscription: 'true' });

		await control.failNext({ pathPattern: '^/api/subscriber$', status: 200, body: {} });
		expect(await subscriberClient.listRecipients()).toEqual({ data: [], meta: { page: 1, limit: 0, total: 0, totalPages: 0 } });
	});

	it('encodes ids into community placement paths', async () => {
		await expect(communityClient.offerPlacement('north/../x', 'space 1', fixtureIds.story)).resolves.toEqual({ state: 'pending' });
		expect((await control.requests()).at(-1)?.path).toBe(`/api/community/north%2F..%2Fx/spaces/space%201/placements/${fixtureIds.story}`);
		const placements = await communityClient.listStoryPlacements<{ items: Array<{ space: { id: string }; state: string }> }>(fixtureIds.story);
		expect(placements.items.find((item) => item.space.id === 'space 1')?.state).toBe('pending');
	});
});

describe('sign-in service', () => {
	const exchange = (code: unknown) =>
		fetch(`${standIn.authOrigin}/api/auth/auth-code`, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
			body: JSON.stringify({ code })
		});

	it('exchanges a one-time code for a token and the account, once', async () => {
		const code = await control.signInCode(fixtureIds.grace);
		const first = await exchange(code);
		const { data } = (await first.json()) as { data: { jwt: string; account: { id: string; emailVerified: boolean } } };
		expect(data.account).toMatchObject({ id: fixtureIds.grace, emailVerified: true });
		expect(data.jwt.split('.')).toHaveLength(3);
		const session = await fetch(`${standIn.authOrigin}/api/auth/session`, { headers: { Authorization: `Bearer ${data.jwt}` } });
		expect(((await session.json()) as { data: unknown }).data).toMatchObject({ authenticated: true, jwt: data.jwt });
		expect((await exchange(code)).status).toBe(410);
		expect((await control.requests('auth')).map((entry) => entry.authorization)).toEqual([false, true, false]);
	});

	it.each([
		{ shows: 'an unknown code', code: 'never-issued', status: 400 },
		{ shows: 'a missing code', code: '', status: 422 }
	])('refuses $shows with $status', async ({ code, status }) => {
		expect((await exchange(code)).status).toBe(status);
	});

	it('signs out a revoked or expired token', async () => {
		const expired = await control.token(fixtureIds.ada, -10);
		for (const bad of [expired, 'a.b.c']) {
			const reply = await fetch(`${standIn.authOrigin}/api/auth/session`, { headers: { Authorization: `Bearer ${bad}` } });
			expect(reply.status).toBe(401);
		}
	});
});
