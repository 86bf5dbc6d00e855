import { describe, expect, it, vi } from 'vitest';
import { draftPreviewAddress, followLink, httpAddress, linkAttributes, linkOf } from './links';

describe('linkOf', () => {
	it.each([
		['a javascript: path', 'javascript:alert(1)'],
		['javascript: in capitals', 'JaVaScRiPt:alert(1)'],
		['a control character before javascript:', '\u0001javascript:alert(1)'],
		['a tab inside the scheme', 'java\tscript:alert(1)'],
		['a newline before a path', '\n/in-work'],
		['a C1 control in a path', '/in\u0085work'],
		['a data: address', 'data:text/html,<script>alert(1)</script>'],
		['a vbscript: address', 'vbscript:msgbox(1)'],
		['a protocol-relative address', '//evil.example/x'],
		['a backslash after the slash', '/\\evil.example/x'],
		['a backslash later in a path', '/stories\\..\\x'],
		['an http address with backslashes', 'https:\\\\evil.example'],
		['the app scheme', 'velmora://app/library'],
		['a file address', 'file:///etc/passwd'],
		['mailto', 'mailto:ada@example.com'],
		['a relative path without a slash', 'in-work'],
		['a scheme without slashes', 'https:evil.example'],
		['an empty text', ''],
		['only spaces', '   '],
		['a number', 42],
		['null', null],
		['an object', { toString: () => '/in-work' }]
	])('refuses %s', (_name, value) => {
		expect(linkOf(value)).toBeNull();
	});

	it.each([
		['a story path', '/ada/story-one', { kind: 'app', href: '/ada/story-one' }],
		['a path with a query', '/board/b1?via=a&space=s', { kind: 'app', href: '/board/b1?via=a&space=s' }],
		['a path in spaces', '  /in-work ', { kind: 'app', href: '/in-work' }],
		['an https address', 'https://example.com/a?b=1', { kind: 'external', href: 'https://example.com/a?b=1' }],
		['an http address in capitals', 'HTTP://Example.com', { kind: 'external', href: 'http://example.com/' }]
	])('takes %s', (_name, value, expected) => {
		expect(linkOf(value)).toEqual(expected);
	});
});

describe('following a link', () => {
	it('routes an in-app path, opens a web address outside and ignores the rest', () => {
		const navigate = vi.fn();
		const open = vi.fn();
		vi.stubGlobal('window', { open });
		try {
			expect(followLink('/in-work', navigate)).toBe(true);
			expect(followLink('https://example.com/', navigate)).toBe(true);
			expect(followLink('javascript:alert(1)', navigate)).toBe(false);
			expect(followLink('//evil.example', navigate)).toBe(false);
		} finally {
			vi.unstubAllGlobals();
		}
		expect(navigate.mock.calls).toEqual([['/in-work']]);
		expect(open.mock.calls).toEqual([['https://example.com/', '_blank', 'noopener,noreferrer']]);
	});

	it('gives web addresses a new window without an opener', () => {
		expect(linkAttributes({ kind: 'external', href: 'https://example.com/' })).toEqual({
			href: 'https://example.com/',
			target: '_blank',
			rel: 'noopener noreferrer'
		});
		expect(linkAttributes({ kind: 'app', href: '/in-work' })).toEqual({ href: '/in-work' });
	});
});

describe('draftPreviewAddress', () => {
	it.each([
		['a web address gets draft=1 beside its query', 'https://ada.example/journal/winter?x=1', 'https://ada.example/journal/winter?x=1&draft=1'],
		['a draft=0 is replaced', 'http://127.0.0.1:4871/site/ada/winter?draft=0', 'http://127.0.0.1:4871/site/ada/winter?draft=1'],
		['javascript:', 'javascript:alert(document.domain)', undefined],
		['file:', 'file:///home/ada/.ssh/id_ed25519', undefined],
		['data:', 'data:text/html,<script>alert(1)</script>', undefined],
		['the app’s own sign-in callback', 'nimbra://auth/callback?auth_code=stolen', undefined],
		['a control character before a scheme', '\u0001https://ada.example/', undefined],
		['an address with a user name', 'https://ada.example@other.example/journal', undefined],
		['an address with a user name and password', 'https://ada:secret@ada.example/journal', undefined],
		['an address with only a password', 'https://:secret@ada.example/journal', undefined],
		['an in-app path', '/ada/winter', undefined],
		['no text', '', undefined],
		['not a string', 42, undefined]
	])('%s', (_name, value, expected) => {
		expect(draftPreviewAddress(value)).toBe(expected);
	});
});

describe('httpAddress', () => {
	it.each([
		['a page of the web application', '/account', 'https://app.example', 'https://app.example/account'],
		['an absolute address', 'https://other.example/x', 'https://app.example', 'https://other.example/x'],
		['javascript:', 'javascript:alert(1)', 'https://app.example', undefined],
		['a control character before a scheme', '\u0001javascript:alert(1)', '', undefined],
		['a backslash', '/\\evil.example', 'https://app.example', undefined],
		['a protocol-relative address', '//evil.example/x', 'https://app.example', undefined],
		['a relative path without a base', '/account', '', undefined]
	])('%s', (_name, value, base, expected) => {
		expect(httpAddress(value, base)).toBe(expected);
	});
});
