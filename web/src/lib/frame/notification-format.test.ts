import { describe, expect, it } from 'vitest';
import { avatarColor, avatarLetter, emptyNameColor } from './letter-avatar';
import { bellName, notificationAge, notificationLink, unreadBadge } from './notification-format';

describe('notification display', () => {
	it.each([
		[0, '', 'Notifications'],
		[1, '1', 'Notifications, 1 unread'],
		[9, '9', 'Notifications, 9 unread'],
		[12, '9+', 'Notifications, 12 unread']
	])('shows %i unread as "%s"', (count, badge, name) => {
		expect(unreadBadge(count)).toBe(badge);
		expect(bellName(count)).toBe(name);
	});

	it.each([
		{ url: 'https://ada.example.test/story#comments', link: 'https://ada.example.test/story#comments' },
		{ url: 'http://example.test/a', link: 'http://example.test/a' },
		{ url: '/account/community?tab=events', link: 'https://app.example.test/account/community?tab=events' },
		{ url: 'javascript:alert(1)', link: undefined },
		{ url: 'data:text/html,<b>x</b>', link: undefined },
		{ url: 'velmora://app/library', link: undefined },
		{ url: 'file:///etc/passwd', link: undefined },
		{ url: '', link: undefined },
		{ url: null, link: undefined }
	])('links $url to $link', ({ url, link }) => {
		expect(notificationLink(url, 'https://app.example.test')).toBe(link);
	});

	it('tells the age relative to now, and "recently" when it cannot', () => {
		const now = new Date('2026-01-05T10:00:00Z');
		expect(notificationAge('2026-01-05T09:55:00Z', now)).toBe('5 minutes ago');
		expect(notificationAge(now.getTime() - 3 * 3_600_000, now)).toBe('about 3 hours ago');
		expect(notificationAge('not a date', now)).toBe('recently');
		expect(notificationAge(undefined, now)).toBe('recently');
	});
});

describe('letter avatar', () => {
	it.each([
		{ name: 'Ada Lovelace', letter: 'A' },
		{ name: '  émile ', letter: 'É' },
		{ name: '', letter: '?' },
		{ name: null, letter: '?' }
	])('shows "$letter" for "$name"', ({ name, letter }) => {
		expect(avatarLetter(name)).toBe(letter);
	});

	it('picks the colour by the 32-bit hash of the name, grey without a name', () => {
		// "Ada": (65 × 31 + 100) × 31 + 97 = 65662; 65662 mod 10 = 2.
		expect(avatarColor('Ada')).toBe('#345c8c');
		// Long names overflow 32 bits and must wrap, not lose precision.
		const long = 'Grace Brewster Murray Hopper';
		let hash = 0n;
		for (const character of long) hash = (hash * 31n + BigInt(character.codePointAt(0)!)) % 2n ** 32n;
		const palette = ['#9b3a46', '#6d4aa1', '#345c8c', '#2f6b62', '#526b3f', '#8a4f2d', '#3f647a', '#7c466c', '#6b5a32', '#4d5e8c'];
		expect(avatarColor(long)).toBe(palette[Number(hash % 10n)]);
		expect(avatarColor('')).toBe(emptyNameColor);
	});
});
