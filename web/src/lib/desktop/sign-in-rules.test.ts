import { describe, expect, it } from 'vitest';
import { authServiceUrl, callbackCode, isAcceptableAccount, splitSignInAddress, tokenFrom } from './sign-in-rules';
import { account, expiredToken, now, tokenWith, validToken } from './testing/session-fixtures';

describe('token acceptance', () => {
	it.each([
		{ name: 'a token with a future exp', value: validToken, accepted: validToken },
		{ name: 'the same token padded with spaces', value: `  ${validToken}\n`, accepted: validToken },
		{ name: 'a token without exp', value: tokenWith({ sub: 'a' }), accepted: tokenWith({ sub: 'a' }) },
		{ name: 'a token whose exp is a text', value: tokenWith({ exp: '1' }), accepted: tokenWith({ exp: '1' }) },
		{ name: 'an object carrying the token', value: { token: ` ${validToken}` }, accepted: validToken },
		{ name: 'an expired token', value: expiredToken, accepted: null },
		{ name: 'a token expiring right now', value: tokenWith({ exp: now / 1000 }), accepted: null },
		{ name: 'an empty text', value: '   ', accepted: null },
		{ name: 'a stringified object', value: '[object Object]', accepted: null },
		{ name: 'two parts', value: 'abc.def', accepted: null },
		{ name: 'a part with a forbidden character', value: `${validToken}+`, accepted: null },
		{ name: 'a middle part that is not JSON', value: 'abc.bm90IGpzb24.def', accepted: null },
		{ name: 'an object with an expired token', value: { token: expiredToken }, accepted: null },
		{ name: 'a number', value: 42, accepted: null },
		{ name: 'null', value: null, accepted: null }
	])('$name', ({ value, accepted }) => {
		expect(tokenFrom(value, now)).toBe(accepted);
	});
});

describe('account acceptance', () => {
	it.each([
		{ name: 'a whole account', value: account('a'), accepted: true },
		{ name: 'text name, username and picture', value: account('a', { name: 'Ada', pictureUrl: 'https://x.test/p.png' }), accepted: true },
		{ name: 'extra fields', value: account('a', { plan: 'pro' }), accepted: true },
		{ name: 'missing emailVerified', value: account('a', { emailVerified: undefined }), accepted: false },
		{ name: 'emailVerified as a text', value: account('a', { emailVerified: 'true' }), accepted: false },
		{ name: 'a numeric id', value: account('a', { id: 7 }), accepted: false },
		{ name: 'missing role', value: account('a', { role: undefined }), accepted: false },
		{ name: 'an absent username', value: account('a', { username: undefined }), accepted: false },
		{ name: 'a numeric name', value: account('a', { name: 3 }), accepted: false },
		{ name: 'a list', value: [account('a')], accepted: false },
		{ name: 'null', value: null, accepted: false }
	])('$name', ({ value, accepted }) => {
		expect(isAcceptableAccount(value)).toBe(accepted);
	});

	it('keeps the accepted record whole', () => {
		const record = account('a', { plan: 'pro' });
		expect(isAcceptableAccount(record) && (record as Record<string, unknown>).plan).toBe('pro');
	});
});

describe('callback addresses', () => {
	it.each([
		{ url: 'nimbra://auth/callback?auth_code=abc', code: 'abc' },
		{ url: 'nimbra://auth/callback?auth_code=a%20b%2Fc', code: 'a b/c' },
		{ url: 'nimbra://auth/callback?auth_code=', code: null },
		{ url: 'nimbra://auth/callback', code: null },
		{ url: 'other://auth/callback?auth_code=abc', code: null },
		{ url: 'nimbra://evil/callback?auth_code=abc', code: null },
		{ url: 'nimbra://auth/other?auth_code=abc', code: null },
		{ url: 'not a url', code: null }
	])('$url gives $code', ({ url, code }) => {
		expect(callbackCode(url, 'nimbra:')).toBe(code);
	});
});

describe('sign-in service addresses', () => {
	it.each([
		{ authUrl: 'https://auth.example.test', url: 'https://auth.example.test/api/auth/session' },
		{ authUrl: 'https://auth.example.test/', url: 'https://auth.example.test/api/auth/session' },
		{ authUrl: 'https://example.test/identity', url: 'https://example.test/identity/api/auth/session' }
	])('resolves below $authUrl', ({ authUrl, url }) => {
		expect(authServiceUrl(authUrl, '//api/auth/session')).toBe(url);
	});
});

describe('a sign-in address to open by hand', () => {
	const address = 'http://127.0.0.1:40111/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback';
	it.each([
		{
			name: 'the text that ends in the address',
			message: `Failed to open sign in URL: no browser. Open this address in a browser to sign in: ${address}`,
			split: { text: 'Failed to open sign in URL: no browser. Open this address in a browser to sign in:', address }
		},
		{ name: 'a failure without an address', message: 'Could not open sign in', split: { text: 'Could not open sign in', address: null } },
		{
			name: 'an address that is not the end',
			message: `to sign in: ${address} and more`,
			split: { text: `to sign in: ${address} and more`, address: null }
		},
		{ name: 'a scheme other than the web', message: 'to sign in: javascript:alert(1)', split: { text: 'to sign in: javascript:alert(1)', address: null } }
	])('splits $name', ({ message, split }) => {
		expect(splitSignInAddress(message)).toEqual(split);
	});
});
