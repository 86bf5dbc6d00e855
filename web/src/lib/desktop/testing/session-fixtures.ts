// Tokens, accounts and a fake native side for the sign-in tests.

import { vi } from 'vitest';
import type { DesktopAuthConfig } from '../desktop-bridge';

const base64url = (text: string) => btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

/** A token-shaped text whose middle part carries the given claims. */
export function tokenWith(claims: Record<string, unknown>): string {
	return `${base64url('{"alg":"HS256"}')}.${base64url(JSON.stringify(claims))}.c2lnbmF0dXJl`;
}

export const now = Date.UTC(2026, 11, 13, 12, 0, 0);
export const validToken = tokenWith({ sub: 'acc-ada', exp: now / 1000 + 3600 });
export const otherToken = tokenWith({ sub: 'acc-grace', exp: now / 1000 + 3600 });
export const expiredToken = tokenWith({ sub: 'acc-ada', exp: now / 1000 - 1 });

export function account(id: string, extra: Record<string, unknown> = {}) {
	return {
		id,
		email: `${id}@example.test`,
		status: 'active',
		role: 'creator',
		emailVerified: true,
		username: id,
		name: null,
		pictureUrl: null,
		...extra
	};
}

export const config: DesktopAuthConfig = {
	authUrl: 'https://auth.example.test',
	signInUrl: 'https://auth.example.test/sign-in',
	protocol: 'nimbra:',
	redirectUrl: 'nimbra://auth/callback',
	brandName: 'Nimbra'
};

export function fakeBridge(session: { jwt: string | null; account?: unknown } = { jwt: null }) {
	const queue: string[] = [];
	return {
		queue,
		getDesktopAuthConfig: vi.fn(async () => config),
		getAuthSession: vi.fn(async () => session),
		openAuthSignIn: vi.fn(async () => config),
		takeAuthCallbackUrls: vi.fn(async () => queue.splice(0)),
		setAuthJwt: vi.fn(async () => ({ ok: true })),
		clearAuthJwt: vi.fn(async (): Promise<unknown> => ({ ok: true }))
	};
}

export const json = (status: number, body: unknown) =>
	new Response(body === undefined ? '' : JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
