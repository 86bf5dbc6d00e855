// The sign-in service on its own origin: the one-time code exchange, the session
// check, and a sign-in page whose demo button sends the browser back to the desktop
// app's callback address with a fresh code and, as a service must, the `state` the app
// sent with the page's address (the app takes only a callback that returns it). The page
// only redirects to callback addresses of the configured schemes, never to an arbitrary URL.

import { bodyRecord, fail, ok, type Reply, type Route } from './http-kit';
import type { TokenIssuer } from './tokens';

export function isAllowedCallback(address: string, protocols: readonly string[]): boolean {
	try {
		const url = new URL(address);
		return protocols.includes(url.protocol) && url.hostname === 'auth' && url.pathname === '/callback';
	} catch {
		return false;
	}
}

const escapeHtml = (text: string) =>
	text.replace(/[&<>"']/g, (char) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[char]!);

function page(title: string, body: string, status = 200): Reply {
	return {
		status,
		contentType: 'text/html; charset=utf-8',
		raw: `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head><body><main>${body}</main></body></html>`
	};
}

export function authRoutes(tokens: TokenIssuer, callbackProtocols: readonly string[]): Route[] {
	return [
		{
			method: 'POST',
			path: '/api/auth/auth-code',
			auth: 'none',
			handler: ({ body, state }) => {
				const code = bodyRecord(body).code;
				if (typeof code !== 'string' || code.trim() === '') {
					return fail(422, 'Validation failed', 'validation_failed', [{ field: 'code', message: 'A code is required' }]);
				}
				const entry = state.signInCodes.get(code);
				if (!entry) return fail(400, 'Invalid sign-in code', 'invalid_code');
				if (entry.used || entry.expiresAt <= Date.now()) return fail(410, 'Sign-in code expired or used', 'code_expired');
				entry.used = true;
				const account = state.collection('account').get(entry.accountId);
				if (!account) return fail(404, 'Account not found');
				return ok({ jwt: tokens.issue(account.id), account });
			}
		},
		{
			method: 'GET',
			path: '/api/auth/session',
			handler: ({ account, token }) => ok({ authenticated: true, jwt: token, account })
		},
		{
			method: 'GET',
			path: '/sign-in',
			auth: 'none',
			handler: ({ query, state }) => {
				const redirect = query.get('redirect_url') ?? '';
				const attemptState = query.get('state');
				if (!isAllowedCallback(redirect, callbackProtocols)) {
					return page('Sign in', '<h1>Sign in</h1><p role="alert">This sign-in link has no valid return address.</p>', 400);
				}
				const options = [...state.collection('account').values()]
					.filter((account) => account.kind !== 'community')
					.map((account) => `<option value="${escapeHtml(account.id)}">${escapeHtml(String(account.name))}</option>`)
					.join('');
				return page(
					'Sign in',
					`<h1>Sign in</h1><form method="post" action="/sign-in/demo">` +
						`<input type="hidden" name="redirect_url" value="${escapeHtml(redirect)}">` +
						(attemptState === null ? '' : `<input type="hidden" name="state" value="${escapeHtml(attemptState)}">`) +
						`<label>Account <select name="account">${options}</select></label>` +
						`<button type="submit">Sign in as demo user</button></form>`
				);
			}
		},
		{
			method: 'POST',
			path: '/sign-in/demo',
			auth: 'none',
			handler: ({ body, state }) => {
				const form = bodyRecord(body);
				const redirect = String(form.redirect_url ?? '');
				const accountId = String(form.account ?? '');
				if (!isAllowedCallback(redirect, callbackProtocols) || !state.collection('account').has(accountId)) {
					return page('Sign in', '<h1>Sign in</h1><p role="alert">Sign-in failed.</p>', 400);
				}
				const url = new URL(redirect);
				url.searchParams.set('auth_code', state.createSignInCode(accountId));
				if (typeof form.state === 'string') url.searchParams.set('state', form.state);
				return { status: 303, headers: { Location: url.toString() }, raw: '' };
			}
		}
	];
}
