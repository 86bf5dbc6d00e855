// What the sign-in store accepts from the native side and the sign-in service: session
// tokens, accounts, callback addresses, and the texts shown for each failure. Pure: no
// Svelte, no DOM. Only the token's `exp` is read; its signature is the service's job.

import type { Account } from '$lib/api/records';

const tokenShape = /^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$/;

export const signInMessages = {
	initFailed: 'Authentication initialization failed',
	openFailed: 'Could not open sign in',
	rejected: 'Your session expired or was rejected. Sign in again to continue.',
	sessionNotSaved: 'Signed in, but the session could not be saved. The next start will ask you to sign in again.',
	keychainNotCleared:
		'Signed out, but the saved session could not be removed from your keychain. Remove it manually or sign out again.',
	codeExpired: 'That sign-in code is expired, already used, or invalid. Open sign-in again and enter the new code.',
	serviceUnavailable: 'The auth service is unavailable. Try again in a moment.',
	codeRejected: 'The auth service rejected that sign-in code. Check the code and try again.',
	invalidToken: 'The auth service returned an invalid session token.',
	cancelled: 'Authentication was cancelled.',
	invalidAccount: 'The auth service returned invalid account data.',
	unreachable: 'Could not reach the auth service. Check your network and try again.',
	exchangeFailed: 'Authentication failed',
	refreshFailed: 'Session refresh failed'
} as const;

function decodeBase64Url(part: string): string {
	const padded = part.replace(/-/g, '+').replace(/_/g, '/').padEnd(Math.ceil(part.length / 4) * 4, '=');
	const binary = atob(padded);
	const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
	return new TextDecoder().decode(bytes);
}

/** Whether a text is a usable session token at `now` (milliseconds). */
export function isAcceptableToken(value: unknown, now: number = Date.now()): value is string {
	if (typeof value !== 'string') return false;
	const token = value.trim();
	if (token === '' || token === '[object Object]' || !tokenShape.test(token)) return false;
	let claims: unknown;
	try {
		claims = JSON.parse(decodeBase64Url(token.split('.')[1]));
	} catch {
		return false;
	}
	const exp = (claims as { exp?: unknown } | null)?.exp;
	return typeof exp !== 'number' || exp * 1000 > now;
}

/** The token a value carries (a text, or an object's `token`), trimmed; else null. */
export function tokenFrom(value: unknown, now: number = Date.now()): string | null {
	if (isAcceptableToken(value, now)) return value.trim();
	if (typeof value === 'object' && value !== null) {
		const inner = (value as { token?: unknown }).token;
		if (isAcceptableToken(inner, now)) return inner.trim();
	}
	return null;
}

const textOrNull = (value: unknown) => value === null || typeof value === 'string';

/** Whether a value is a whole account record (other fields are kept as they are). */
export function isAcceptableAccount(value: unknown): value is Account {
	if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
	const record = value as Record<string, unknown>;
	return (
		typeof record.id === 'string' &&
		typeof record.email === 'string' &&
		typeof record.status === 'string' &&
		typeof record.role === 'string' &&
		typeof record.emailVerified === 'boolean' &&
		textOrNull(record.username) &&
		textOrNull(record.name) &&
		textOrNull(record.pictureUrl)
	);
}

/** The sign-in code of a callback address for `protocol`, or null. */
export function callbackCode(address: string, protocol: string): string | null {
	let url: URL;
	try {
		url = new URL(address);
	} catch {
		return null;
	}
	if (url.protocol !== protocol || url.hostname !== 'auth' || url.pathname !== '/callback') return null;
	const code = url.searchParams.get('auth_code');
	return code ? code : null;
}

/** A service path resolved below `authUrl`, keeping any path prefix it has. */
export function authServiceUrl(authUrl: string, path: string): string {
	const base = authUrl.endsWith('/') ? authUrl : `${authUrl}/`;
	return new URL(path.replace(/^\/+/, ''), base).toString();
}

/** A failure's own message when it has a non-blank one. */
export function failureMessage(failure: unknown): string | undefined {
	if (typeof failure === 'string') return failure.trim() === '' ? undefined : failure;
	if (failure instanceof Error && failure.message.trim() !== '') return failure.message;
	if (typeof failure === 'object' && failure !== null) {
		const message = (failure as { message?: unknown }).message;
		if (typeof message === 'string' && message.trim() !== '') return message;
	}
	return undefined;
}

/** The text for a failed code exchange reply (the body as parsed, or undefined). */
export function exchangeFailureMessage(status: number, body: unknown): string {
	if ([400, 401, 404, 410, 422].includes(status)) return signInMessages.codeExpired;
	if (status >= 500) return signInMessages.serviceUnavailable;
	const record = (typeof body === 'object' && body !== null ? body : {}) as Record<string, unknown>;
	const error = record.error;
	const nested = typeof error === 'object' && error !== null ? (error as { message?: unknown }).message : undefined;
	for (const candidate of [nested, error, record.message]) {
		if (typeof candidate === 'string' && candidate.trim() !== '') return candidate;
	}
	return signInMessages.codeRejected;
}

// When no browser opens, the native side's text ends in the sign-in address after this
// phrase; the sign-in then still waits for its callback.
const byHandAddress = /^([\s\S]*\bto sign in:)\s+(https?:\/\/\S+)$/;

/** A failure text split into its sentence and the sign-in address to open by hand (null when it names none). */
export function splitSignInAddress(message: string): { text: string; address: string | null } {
	const match = byHandAddress.exec(message);
	return match ? { text: match[1], address: match[2] } : { text: message, address: null };
}
