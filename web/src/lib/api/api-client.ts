// The repository client: the transport of the REST repositories. JSON in, parsed
// envelope out; failures become `ApiRequestError` with a message fit to show (every
// 5xx is hidden behind one generic text). It never refreshes a session: a 401 is an
// ordinary error for the caller. The session's headers go only to the API origin.

import { asErrorBody, nestedError, presentText, readJsonBody, readSuccessBody, shownMessage } from './envelope';
import { ApiRequestError } from './errors';
import { isAbsoluteHttpUrl, originOf } from './url-parts';

export type HeaderSource = () => HeadersInit | undefined | null;

export interface ApiClientConfig {
	baseUrl: string;
	authHeaders: HeaderSource;
}

export const notConfiguredMessage =
	'API client is not configured. Call configureApiClient({ baseUrl }) in the host app first.';
export const serverFailureMessage = 'Something went wrong. Please try again.';

const config: ApiClientConfig = { baseUrl: '', authHeaders: () => undefined };

/** Merges the given fields into the client's configuration. */
export function configureApiClient(partial: Partial<ApiClientConfig>): void {
	if (partial.baseUrl !== undefined) config.baseUrl = partial.baseUrl;
	if (partial.authHeaders !== undefined) config.authHeaders = partial.authHeaders;
}

function resolve(path: string): string {
	if (isAbsoluteHttpUrl(path)) return path;
	if (!config.baseUrl) throw new Error(notConfiguredMessage);
	return config.baseUrl.replace(/\/+$/, '') + (path.startsWith('/') ? path : `/${path}`);
}

function sameOrigin(url: string, base: string): boolean {
	const pageOrigin = typeof location === 'undefined' ? undefined : location.origin;
	const target = originOf(url, pageOrigin);
	return target !== undefined && target === originOf(base, pageOrigin);
}

/**
 * Sends a request and returns the raw reply. Throws when no base address is
 * configured; network failures reach the caller unchanged.
 */
export async function apiFetch(path: string, init: RequestInit = {}): Promise<Response> {
	const url = resolve(path);
	const headers = new Headers(init.headers);
	if (!headers.has('Accept')) headers.set('Accept', 'application/json');
	if (init.body !== undefined && init.body !== null && !headers.has('Content-Type')) {
		headers.set('Content-Type', 'application/json');
	}
	if (config.baseUrl && sameOrigin(url, config.baseUrl)) {
		new Headers(config.authHeaders() ?? undefined).forEach((value, name) => {
			if (!headers.has(name)) headers.set(name, value);
		});
	}
	return fetch(url, { ...init, headers, credentials: 'include' });
}

/** `apiFetch`, then the parsed body; a failure status throws `ApiRequestError`. */
export async function apiJson<T = unknown>(path: string, init: RequestInit = {}): Promise<T> {
	const response = await apiFetch(path, init);
	if (response.ok) return (await readSuccessBody(response)) as T;
	const body = await readJsonBody(response);
	const errorBody = asErrorBody(body);
	const nested = nestedError(errorBody);
	const message =
		response.status >= 500
			? serverFailureMessage
			: (shownMessage(nested.message) ??
				shownMessage(errorBody.message) ??
				presentText(response.statusText) ??
				`API request failed with status ${response.status}`);
	throw new ApiRequestError(message, response.status, presentText(nested.code));
}
