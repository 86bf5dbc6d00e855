import { describe, expect, it } from 'vitest';
import { capitalize, editorThemeOf, isDarkEditing, publicationStateOf, stackWordOf } from './visibility';

describe('publicationStateOf', () => {
	const now = Date.parse('2026-05-01T12:00:00Z');
	it.each([
		['no date', {}, 'draft'],
		['null', { publishedAt: null }, 'draft'],
		['exactly now', { publishedAt: now }, 'published'],
		['a millisecond ahead', { publishedAt: now + 1 }, 'scheduled'],
		['in the past, as text', { publishedAt: '2026-04-01T00:00:00Z' }, 'published'],
		['ahead, as a date', { publishedAt: new Date(now + 60_000) }, 'scheduled']
	])('%s → %s', (_name, stack, state) => expect(publicationStateOf(stack, now)).toBe(state));
});

describe('stackWordOf', () => {
	it.each([
		['page', { story: 'essay' }, 'page'],
		['story', { story: 'essay' }, 'essay'],
		['story', undefined, 'story'],
		['story', { story: '  ' }, 'story'],
		['space', { space: 'magazine' }, 'magazine'],
		['space', {}, 'space']
	])('%s with %j', (type, wordings, word) => expect(stackWordOf(type, wordings)).toBe(word));
});

describe('editor look', () => {
	it.each([
		['branding default wins', { theme: 'light', properties: { branding: { defaultTheme: 'dark' } } }, 'dark'],
		['unknown branding falls back to the account theme', { theme: 'dark', properties: { branding: { defaultTheme: 'sepia' } } }, 'dark'],
		['nothing usable', { theme: 'neon' }, 'system'],
		['no account', null, 'system']
	])('editorThemeOf: %s', (_name, account, theme) => expect(editorThemeOf(account)).toBe(theme));

	it.each([
		['dark theme', { theme: 'dark' }, undefined, false, true],
		['cover with light contrast beats the dark theme', { theme: 'dark' }, { darkContrast: false }, false, false],
		['cover with dark contrast beats the light theme', { theme: 'light' }, { darkContrast: true }, false, true],
		['system follows the preference', {}, undefined, true, true],
		['light ignores the preference', { theme: 'light' }, undefined, true, false]
	])('isDarkEditing: %s', (_name, account, cover, prefersDark, dark) => expect(isDarkEditing(account, cover, prefersDark)).toBe(dark));

	it('capitalizes only the first character', () => expect(capitalize('story of me')).toBe('Story of me'));
});
