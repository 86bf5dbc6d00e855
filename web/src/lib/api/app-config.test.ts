// The configuration record the root layout builds from the build-time origins.

import { describe, expect, it } from 'vitest';
import { apiBaseUrlFor, appConfig, appConfigFor, configureAppConfig, isApiOrigin } from './app-config.svelte';

const origins = { app: 'https://app.example.test', api: 'https://api.example.test', auth: 'https://auth.example.test/' };

describe('appConfig', () => {
	it.each([
		{ origin: 'https://api.example.test', base: 'https://api.example.test/api' },
		{ origin: 'https://api.example.test/', base: 'https://api.example.test/api' },
		{ origin: 'https://api.example.test/service/', base: 'https://api.example.test/service' },
		{ origin: 'http://127.0.0.1:48710', base: 'http://127.0.0.1:48710/api' }
	])('gives $origin the API base $base', ({ origin, base }) => {
		expect(apiBaseUrlFor(origin)).toBe(base);
	});

	it('fills every field, defaulting the brand and the token', () => {
		expect(appConfigFor({ brandName: null, token: null }, origins)).toEqual({
			brandName: 'Nimbra',
			appUrl: 'https://app.example.test',
			apiBaseUrl: 'https://api.example.test/api',
			authUrl: 'https://auth.example.test',
			signInUrl: 'https://auth.example.test/sign-in',
			socketUrl: 'https://api.example.test',
			websocketToken: ''
		});
	});

	it('copies the record and scopes the bearer to the API origin', () => {
		configureAppConfig({ ...appConfigFor({ brandName: 'Velmora', token: 't' }, origins), postcards: { enabled: true } });
		expect(appConfig).toMatchObject({ brandName: 'Velmora', websocketToken: 't', postcards: { enabled: true } });
		expect(isApiOrigin('https://api.example.test/api/stack')).toBe(true);
		expect(isApiOrigin('https://api.example.test.evil.test/api/stack')).toBe(false);
		expect(isApiOrigin('https://auth.example.test/api/auth/session')).toBe(false);
	});
});
