import { describe, expect, it } from 'vitest';
import { isApplePlatform, shortcutText } from './shortcut-keys';

describe('shortcutText', () => {
	it.each([
		['MacIntel', '⌘G'],
		['iPad', '⌘G'],
		['Linux x86_64', 'Ctrl+G'],
		['Win32', 'Ctrl+G'],
		['', 'Ctrl+G']
	])('names Command-or-Ctrl+G on %j as %s', (platform, text) => {
		expect(shortcutText('G', platform)).toBe(text);
		expect(isApplePlatform(platform)).toBe(text.startsWith('⌘'));
	});
});
