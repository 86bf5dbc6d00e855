// The application client, used by most feature code: resolves paths against the
// configured API base, adds the session's bearer header (only on the API origin, never
// on another host even for an absolute URL), and turns failure replies into
// `HttpError` or `ValidationException`. Service messages pass through as sent. It
// never refreshes the session: a 401 is an ordinary error for the caller.

import { appConfig, isApiOrigin, pageOrigin } from './app-config.svelte';
import { asErrorBody, fieldErrors, nestedError, presentText, readJsonBody, readSuccessBody, shownMessage } from './envelope';
import { HttpError, ValidationException, type UploadFailure } from './errors';
import { isAbsoluteHttpUrl } from './url-parts';

export type AuthHeaderProvider = () => HeadersInit | undefined | null;

export const notInitializedMessage = 'Visual editor config not initialized';
export const tooManyRequestsMessage = 'Too many requests, please try again later.';

const standardMethods = ['DELETE', 'GET', 'HEAD', 'OPTIONS', 'PATCH', 'POST', 'PUT'];

let headerProvider: AuthHeaderProvider | null = null;

export function setAuthHeaderProvider(provider: AuthHeaderProvider | null | undefined): void {
	headerProvider = provider ?? null;
}

/** The provider's headers, or undefined when no provider is set. */
export function currentAuthHeaders(): HeadersInit | undefined {
	return headerProvider?.() ?? undefined;
}

/** The address of an API path. Throws before `configureAppConfig` has run. */
export function resolveApiUrl(path: string): string {
	const base = appConfig.apiBaseUrl;
	if (!base) throw new Error(notInitializedMessage);
	if (isAbsoluteHttpUrl(path)) return path;
	let root = base.replace(/\/+$/, '');
	if (root.startsWith('/')) root = new URL(root, pageOrigin()).toString().replace(/\/+$/, '');
	return root + (path.startsWith('/') ? path : `/${path}`);
}

/** Like `resolveApiUrl`, but a path beginning "/api/" is taken from the API origin. */
export function resolveServiceUrl(path: string): string {
	if (isAbsoluteHttpUrl(path)) return path;
	if (path.startsWith('/api/')) return new URL(path, resolveApiUrl('/')).toString();
	return resolveApiUrl(path);
}

function isFormData(body: unknown): boolean {
	return typeof FormData !== 'undefined' && body instanceof FormData;
}

function withSessionHeaders(url: string, headers: Headers): Headers {
	if (!isApiOrigin(url)) return headers;
	new Headers(currentAuthHeaders()).forEach((value, name) => {
		if (!headers.has(name)) headers.set(name, value);
	});
	return headers;
}

/** Sends with JSON defaults and the session headers; no status check. */
export async function fetchWithAuth(address: string, init: RequestInit = {}): Promise<Response> {
	const headers = new Headers(init.headers);
	if (!headers.has('Accept')) headers.set('Accept', 'application/json');
	const hasBody = init.body !== undefined && init.body !== null;
	if (hasBody && !isFormData(init.body) && !headers.has('Content-Type')) {
		headers.set('Content-Type', 'application/json');
	}
	const upper = init.method?.toUpperCase();
	const method = upper !== undefined && standardMethods.includes(upper) ? upper : init.method;
	return fetch(address, {
		...init,
		method,
		headers: withSessionHeaders(address, headers),
		credentials: 'include'
	});
}

export function apiRaw(path: string, init: RequestInit = {}): Promise<Response> {
	return fetchWithAuth(resolveApiUrl(path), init);
}

/** Returns when the reply is ok; otherwise throws the error its body describes. */
export async function throwForStatus(response: Response): Promise<void> {
	if (response.ok) return;
	const body = asErrorBody(await readJsonBody(response));
	const nested = nestedError(body);
	if (response.status === 422) {
		const errors = fieldErrors(nested.details) ?? fieldErrors(body.errors);
		if (errors) throw new ValidationException(errors);
	}
	const message =
		shownMessage(nested.message) ??
		shownMessage(body.message) ??
		(response.status === 429 ? tooManyRequestsMessage : response.statusText);
	const code = presentText(nested.code) ?? presentText(body.code);
	throw new HttpError(response.status, message, code, nested.details);
}

/**
 * The parsed body of a successful call (undefined for 204 and 205). Failure statuses
 * throw `HttpError` or `ValidationException`; network failures pass through.
 */
export async function apiRequest<T = unknown>(path: string, init: RequestInit = {}): Promise<T> {
	const response = await apiRaw(path, init);
	await throwForStatus(response);
	if (response.status === 204 || response.status === 205) return undefined as T;
	return (await readSuccessBody(response)) as T;
}

export const apiCollectionRequest = apiRequest;
export const apiModelRequest = apiRequest;

/**
 * POSTs form data with the file under "file" and the extra fields by name. The web
 * view holds no service cookies, so on the API origin the bearer goes along too.
 * Fails with an `UploadFailure` record.
 */
export async function uploadMultipart<T = unknown>(
	path: string,
	file: Blob,
	fields: Record<string, string | Blob> = {}
): Promise<T> {
	const address = resolveApiUrl(path);
	const form = new FormData();
	form.append('file', file);
	for (const [name, value] of Object.entries(fields)) form.append(name, value);
	const headers = withSessionHeaders(address, new Headers({ Accept: 'application/json' }));
	const response = await fetch(address, { method: 'POST', body: form, headers, credentials: 'include' });
	const text = await response.text().catch(() => '');
	let body: unknown;
	try {
		body = text.trim() === '' ? undefined : JSON.parse(text);
	} catch {
		body = undefined;
	}
	if (response.ok) return body as T;
	const failure: UploadFailure = { status: response.status, message: uploadFailureMessage(response, body, text) };
	throw failure;
}

function uploadFailureMessage(response: Response, body: unknown, text: string): string {
	if (body === undefined) return shownMessage(text) ?? response.statusText;
	const errorBody = asErrorBody(body);
	return (
		shownMessage(nestedError(errorBody).message) ??
		shownMessage(errorBody.error) ??
		shownMessage(errorBody.message) ??
		response.statusText
	);
}
