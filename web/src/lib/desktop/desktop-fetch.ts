// The fetch function of the library's annotation client: service paths below the API
// origin's "/api/", the session's bearer (on the API origin only), JSON defaults, and
// one refresh-and-retry when the service answers 401 or 403. Status checks stay with
// the caller. A refusal of a request that started under an earlier session (the user
// signed out, or in again, while it ran) is handed back as it is: it neither refreshes,
// repeats with the new token, nor signs anybody out. Page thread only.

import { buildOrigins } from '$lib/api/app-config.svelte';
import { originOf } from '$lib/api/url-parts';
import { authSession } from './auth-session.svelte';

/** What `desktopFetch` needs from the sign-in store. */
export interface FetchSession {
	authHeaders(): HeadersInit;
	refreshSession(): Promise<boolean>;
	handleUnauthorized(message?: string): void;
	/** Numbers the sessions; a session without it is taken as never changing. */
	readonly sessionGeneration?: number;
}

function apiBase(apiOrigin: string): URL {
	const base = new URL(apiOrigin.endsWith('/') ? apiOrigin : `${apiOrigin}/`);
	if (!base.pathname.endsWith('/api/')) base.pathname = `${base.pathname.replace(/\/+$/, '')}/api/`;
	return base;
}

/** The address of a service path (an absolute URL stays as it is). */
export function desktopFetchUrl(path: string, apiOrigin: string = buildOrigins.api): string {
	return new URL(path.replace(/^\/+/, ''), apiBase(apiOrigin)).toString();
}

const isFormData = (body: unknown) => typeof FormData !== 'undefined' && body instanceof FormData;

/** Builds a `desktopFetch` over the given session and API origin (tests pass their own). */
export function createDesktopFetch(
	session: FetchSession,
	apiOrigin: () => string = () => buildOrigins.api,
	send: typeof fetch = (input, init) => fetch(input, init)
) {
	return async function desktopFetch(path: string, init: RequestInit = {}): Promise<Response> {
		const url = desktopFetchUrl(path, apiOrigin());
		const onApiOrigin = originOf(url) !== undefined && originOf(url) === originOf(apiOrigin());
		const request = (): Promise<Response> => {
			// Rebuilt for the retry: the refresh may have brought a new token.
			const headers = new Headers(onApiOrigin ? session.authHeaders() : undefined);
			new Headers(init.headers).forEach((value, name) => headers.set(name, value));
			if (!headers.has('Accept')) headers.set('Accept', 'application/json');
			const hasBody = init.body !== undefined && init.body !== null;
			if (hasBody && !isFormData(init.body) && !headers.has('Content-Type')) {
				headers.set('Content-Type', 'application/json');
			}
			return send(url, { ...init, headers, credentials: init.credentials ?? 'omit' });
		};
		const started = session.sessionGeneration;
		// Only the service's own refusal, and only within the session the request began in,
		// says anything about the session.
		const refused = (response: Response) =>
			onApiOrigin && (response.status === 401 || response.status === 403) && session.sessionGeneration === started;
		let response = await request();
		if (refused(response) && (await session.refreshSession()) && session.sessionGeneration === started) response = await request();
		if (refused(response)) session.handleUnauthorized();
		return response;
	};
}

export const desktopFetch = createDesktopFetch(authSession);
