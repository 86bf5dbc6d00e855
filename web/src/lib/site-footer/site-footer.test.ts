import { describe, expect, it, vi } from 'vitest';
import { checkContact, clockLabel, clockTime, saveFooterSettings, siteFooterOf, socialLink, socialNetworks, timeZoneOptions, websiteLink, type FooterSaveRequest } from './site-footer';

const network = (key: string) => socialNetworks.find((each) => each.key === key)!;

describe('links', () => {
	it.each([
		['example.com', { href: 'https://example.com/', text: 'example.com' }],
		['www.example.com/studio', { href: 'https://www.example.com/studio', text: 'example.com' }],
		['http://WWW.Example.com', { href: 'http://www.example.com/', text: 'example.com' }],
		['example.com:8080/x', { href: 'https://example.com:8080/x', text: 'example.com' }],
		['ftp://files.example.com', null],
		['mailto:me@example.com', null],
		['javascript:alert(1)', null],
		['not a url', null],
		['', null]
	])('turns the website %j into %j', (value, link) => {
		expect(websiteLink(value)).toEqual(link);
	});

	it.each([
		['instagram', '@studio.ada/', { href: 'https://www.instagram.com/studio.ada', text: '@studio.ada/' }],
		['x', '/ada lovelace/', { href: 'https://x.com/ada%20lovelace', text: '/ada lovelace/' }],
		['linkedin', 'ada-lovelace', { href: 'https://www.linkedin.com/in/ada-lovelace', text: 'ada-lovelace' }],
		['vimeo', 'https://vimeo.com/ada', { href: 'https://vimeo.com/ada', text: 'Vimeo' }],
		['instagram', 'javascript:alert(1)', { href: 'https://www.instagram.com/javascript%3Aalert(1)', text: 'javascript:alert(1)' }],
		['x', '@/', null]
	])('turns the %s value %j into %j', (key, value, link) => {
		expect(socialLink(network(key), value)).toEqual(link);
	});
});

describe('clock', () => {
	it('shows two-digit 24-hour time in the zone, and none for an empty or unknown zone', () => {
		const at = Date.UTC(2026, 0, 15, 23, 5);
		expect(clockTime('Asia/Tokyo', at)).toBe('08:05');
		expect(clockTime('UTC', at)).toBe('23:05');
		expect(clockTime('', at)).toBeNull();
		expect(clockTime('Mars/Olympus', at)).toBeNull();
		expect(clockLabel('Oslo', '08:05')).toBe('Local time in Oslo: 08:05');
		expect(clockLabel(' ', '08:05')).toBe('Local time: 08:05');
	});

	it('lists no clock first, then UTC, the supported zones and a stored one, sorted, with spaces for underscores', () => {
		expect(timeZoneOptions('Old/Zone_Name', ['Europe/Oslo', 'America/New_York'])).toEqual([
			{ value: '', label: 'None (hide clock)' },
			{ value: 'America/New_York', label: 'America/New York' },
			{ value: 'Europe/Oslo', label: 'Europe/Oslo' },
			{ value: 'Old/Zone_Name', label: 'Old/Zone Name' },
			{ value: 'UTC', label: 'UTC' }
		]);
	});
});

describe('site footer branding', () => {
	it.each([
		[{ branding: { footer: { style: 'studio', headline: 'News' } } }, { footerStyle: 'studio', headline: 'News' }],
		[{ branding: { footer: { style: 'none', headline: 'x' } } }, null],
		[{ branding: {} }, null],
		[undefined, null]
	])('reads %j as %j', (properties, footer) => {
		expect(siteFooterOf(properties as never)).toEqual(footer);
	});
});

describe('saving', () => {
	const stored = { city: 'Oslo', email: 'ada@example.com' };
	function services() {
		const calls: string[] = [];
		return {
			calls,
			putContact: vi.fn(async (contact: object) => (calls.push(`PUT ${JSON.stringify(contact)}`), { contact })),
			postBranding: vi.fn(async (branding: object) => (calls.push(`POST ${JSON.stringify(branding)}`), { id: 'acc-1' }))
		};
	}

	it('saves the contact and then the branding of the site footer', async () => {
		const fake = services();
		const request: FooterSaveRequest = { contact: { ...stored, city: 'Bergen', phone: ' ' }, storedContact: stored, siteStyle: 'minimal', headline: '', subscribePlacement: 'footer' };
		expect(await saveFooterSettings(request, fake)).toMatchObject({ ok: true, message: 'Footer updated on all pages', properties: { contact: { city: 'Bergen', email: 'ada@example.com' } } });
		expect(fake.calls).toEqual(['PUT {"city":"Bergen","email":"ada@example.com"}', 'POST {"footer":{"style":"minimal","headline":""},"subscribePlacement":"footer"}']);
	});

	it('skips an unchanged contact for the site, and stores "none" as a footer that is no style', async () => {
		const fake = services();
		await saveFooterSettings({ contact: stored, storedContact: stored, siteStyle: 'none', headline: 'x' }, fake);
		expect(fake.calls).toEqual(['POST {"footer":{"style":"none","headline":"x"},"subscribePlacement":"none"}']);
		expect(siteFooterOf({ branding: { footer: { style: 'none', headline: 'x' } } })).toBeNull();
	});

	it('always sends a section contact and never branding', async () => {
		const fake = services();
		expect(await saveFooterSettings({ blockId: 'block-1', contact: stored, storedContact: stored }, fake)).toMatchObject({ ok: true, message: 'Contact information updated successfully' });
		expect(fake.calls).toEqual([`PUT ${JSON.stringify(stored)}`]);
	});

	it.each([
		['a bad field list', { contact: { email: 'nope', website: 'ftp://x', timezone: 'Nowhere/Town' } }, 'Timezone is not valid, Email is not valid, Website is not a valid URL', []],
		['a failed contact of a section', { blockId: 'b', putFails: true }, 'Failed to update contact information', ['PUT']],
		['a failed contact of the site', { putFails: true, contact: { city: 'Bergen' } }, 'Failed to update site footer', ['PUT']],
		['failed branding with its message', { brandingFails: 'Branding is locked' }, 'Branding is locked', ['POST']]
	])('reports %s', async (_name, setup, message, calls) => {
		const fake = services();
		if ('putFails' in setup) fake.putContact.mockRejectedValue({});
		if ('brandingFails' in setup) fake.postBranding.mockRejectedValue(new Error(setup.brandingFails));
		const result = await saveFooterSettings({ blockId: (setup as { blockId?: string }).blockId, contact: (setup as { contact?: object }).contact ?? stored, storedContact: stored, siteStyle: 'classic' }, fake);
		expect(result).toEqual({ ok: false, message });
		expect([...fake.putContact.mock.calls.map(() => 'PUT'), ...fake.postBranding.mock.calls.map(() => 'POST')]).toEqual(calls);
	});

	it('refuses a city over 120 characters', () => {
		expect(checkContact({ city: 'x'.repeat(121) }).errors).toEqual(['City must be at most 120 characters']);
	});
});
