// The run-time override of the service origins that test runs hand the page.

import { describe, expect, it } from 'vitest';
import { serviceOriginsGlobal, serviceOriginsScript, withRunTimeOrigins } from './app-config-origins';

const built = { app: 'https://app.example.test', api: 'https://api.example.test', auth: 'https://auth.example.test', fonts: 'https://fonts.example.test' };

describe('withRunTimeOrigins', () => {
	it.each([
		{ shows: 'nothing given keeps the build', override: undefined, expected: built },
		{ shows: 'a non-object keeps the build', override: 'http://127.0.0.1:4000', expected: built },
		{
			shows: 'given fields replace theirs, the rest stays',
			override: { api: 'http://127.0.0.1:40123', auth: 'http://127.0.0.1:40124' },
			expected: { ...built, api: 'http://127.0.0.1:40123', auth: 'http://127.0.0.1:40124' }
		},
		{
			shows: 'the font origin is handed like the service origins',
			override: { fonts: 'http://127.0.0.1:40123/fonts' },
			expected: { ...built, fonts: 'http://127.0.0.1:40123/fonts' }
		},
		{
			shows: 'only http(s) addresses count',
			override: { app: 'javascript:alert(1)', api: 42, auth: 'not a url', fonts: 'file:///usr/share/fonts' },
			expected: built
		}
	])('$shows', ({ override, expected }) => {
		expect(withRunTimeOrigins(built, override)).toEqual(expected);
	});

	it('reads back what the harness script hands the page', () => {
		const origins = { api: 'http://127.0.0.1:40123', auth: "http://127.0.0.1:40124/'quoted'" };
		const page: Record<string, unknown> = {};
		new Function('window', serviceOriginsScript(origins))(page);
		expect(Object.isFrozen(page[serviceOriginsGlobal])).toBe(true);
		expect(withRunTimeOrigins(built, page[serviceOriginsGlobal])).toEqual({ ...built, ...origins });
	});
});
