/**
 * The site footer's rules: which style shows, how contact and social values become
 * links, the live clock per time zone, the contact record's checks, and the order in
 * which the settings save (contact first, then branding). Pure apart from Intl; the
 * service calls are injected so the sequence can be tested.
 */
import { readFooterSettings, type FooterSettings, type FooterStyle } from '$lib/content/presets';
import { httpAddress } from '$lib/links/links';
import { shownName } from '$lib/ui/text';

export const contactKeys = ['city', 'timezone', 'email', 'website', 'phone', 'address', 'instagram', 'x', 'linkedin', 'vimeo'] as const;
export type ContactKey = (typeof contactKeys)[number];
export type Contact = Partial<Record<ContactKey, string>>;
export type SubscribePlacement = 'none' | 'header' | 'footer';

export const socialNetworks = [
	{ key: 'instagram', label: 'Instagram', profile: 'https://www.instagram.com/' },
	{ key: 'x', label: 'X', profile: 'https://x.com/' },
	{ key: 'linkedin', label: 'LinkedIn', profile: 'https://www.linkedin.com/in/' },
	{ key: 'vimeo', label: 'Vimeo', profile: 'https://vimeo.com/' }
] as const;

export const footerStyleChoices: ReadonlyArray<{ value: FooterStyle; label: string; description: string }> = [
	{ value: 'classic', label: 'Classic', description: 'Headline with contact and social details.' },
	{ value: 'studio', label: 'Studio', description: 'Newsletter, studio details, and a credit row.' },
	{ value: 'minimal', label: 'Minimal', description: 'City, email, social, and address in four columns.' }
];

export const placementChoices: ReadonlyArray<{ value: SubscribePlacement; label: string }> = [
	{ value: 'none', label: 'Hidden' },
	{ value: 'header', label: 'Header' },
	{ value: 'footer', label: 'Footer' }
];

export interface FooterLink {
	href: string;
	text: string;
}

/** The site footer of an account's branding, or null when there is none. */
export function siteFooterOf(properties: Record<string, unknown> | null | undefined): FooterSettings | null {
	const branding = properties?.branding as { footer?: { style?: unknown; headline?: unknown } } | undefined;
	return readFooterSettings(branding?.footer ?? null);
}

export function subscribePlacementOf(properties: Record<string, unknown> | null | undefined): SubscribePlacement {
	const value = (properties?.branding as { subscribePlacement?: unknown } | undefined)?.subscribePlacement;
	return value === 'header' || value === 'footer' ? value : 'none';
}

/** The account's contact record: only the known keys, only text. */
export function contactOf(properties: Record<string, unknown> | null | undefined): Contact {
	const raw = (properties?.contact ?? {}) as Record<string, unknown>;
	const contact: Contact = {};
	for (const key of contactKeys) if (typeof raw[key] === 'string') contact[key] = raw[key] as string;
	return contact;
}

const hostText = (url: URL) => url.hostname.replace(/^www\./i, '');

/** An http(s) URL, normalised; null for anything else. */
function httpUrl(text: string): URL | null {
	const href = httpAddress(text);
	return href ? new URL(href) : null;
}

/** A website as typed: "https://" put in front when no http(s) scheme is given; shown as its host without "www.". */
export function websiteLink(value: string | null | undefined): FooterLink | null {
	const text = (value ?? '').trim();
	if (!text) return null;
	// "ftp:…" or "mailto:…" name another protocol; "example.com:8080" only a port.
	if (!/^https?:\/\//i.test(text) && /^[a-z][a-z0-9+.-]*:(?!\d)/i.test(text)) return null;
	const url = httpUrl(/^https?:\/\//i.test(text) ? text : `https://${text}`);
	if (!url) return null;
	return { href: url.href, text: hostText(url) };
}

/** A social value: a full http(s) URL shows the network's label; a handle links to the profile and shows as typed. */
export function socialLink(network: (typeof socialNetworks)[number], value: string | null | undefined): FooterLink | null {
	const text = (value ?? '').trim();
	if (!text) return null;
	if (/^https?:\/\//i.test(text)) {
		const url = httpUrl(text);
		return url ? { href: url.href, text: network.label } : null;
	}
	const handle = text.replace(/^@+/, '').replace(/^\/+|\/+$/g, '');
	if (!handle) return null;
	return { href: `${network.profile}${encodeURIComponent(handle)}`, text };
}

export function socialLinks(contact: Contact): Array<FooterLink & { network: string }> {
	return socialNetworks.flatMap((network) => {
		const link = socialLink(network, contact[network.key]);
		return link ? [{ ...link, network: network.label }] : [];
	});
}

const clockFormats = new Map<string, Intl.DateTimeFormat | null>();

/** "HH:mm" in the zone, or null for an empty or unknown zone. */
export function clockTime(timeZone: string | null | undefined, now: Date | number): string | null {
	const zone = (timeZone ?? '').trim();
	if (!zone) return null;
	let format = clockFormats.get(zone);
	if (format === undefined) {
		try {
			format = new Intl.DateTimeFormat('en-GB', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23', timeZone: zone });
		} catch {
			// An unknown zone shows no clock.
			format = null;
		}
		clockFormats.set(zone, format);
	}
	if (!format) return null;
	const parts = format.formatToParts(now);
	const hour = parts.find((part) => part.type === 'hour')?.value ?? '';
	const minute = parts.find((part) => part.type === 'minute')?.value ?? '';
	return `${hour.padStart(2, '0')}:${minute.padStart(2, '0')}`;
}

export function clockLabel(city: string | null | undefined, time: string): string {
	const name = (city ?? '').trim();
	return name ? `Local time in ${name}: ${time}` : `Local time: ${time}`;
}

/** "None (hide clock)" first (value ""), then UTC, every supported zone and the stored one, sorted. */
export function timeZoneOptions(stored: string | null | undefined, supported: readonly string[] = supportedTimeZones()): Array<{ value: string; label: string }> {
	const zones = new Set(['UTC', ...supported]);
	if (stored && stored.trim()) zones.add(stored.trim());
	return [
		{ value: '', label: 'None (hide clock)' },
		...[...zones].sort((a, b) => a.localeCompare(b)).map((zone) => ({ value: zone, label: zone.replaceAll('_', ' ') }))
	];
}

function supportedTimeZones(): string[] {
	try {
		return (Intl as unknown as { supportedValuesOf?: (key: string) => string[] }).supportedValuesOf?.('timeZone') ?? [];
	} catch {
		return [];
	}
}

const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The contact to send (empty fields left out) and the problems found, in field order. */
export function checkContact(contact: Contact): { contact: Contact; errors: string[] } {
	const clean: Contact = {};
	const errors: string[] = [];
	for (const key of contactKeys) {
		const value = (contact[key] ?? '').trim();
		if (value) clean[key] = key === 'address' ? (contact[key] ?? '').trim() : value;
	}
	if ((clean.city ?? '').length > 120) errors.push('City must be at most 120 characters');
	if (clean.timezone && clockTime(clean.timezone, 0) === null) errors.push('Timezone is not valid');
	if (clean.email && !emailPattern.test(clean.email)) errors.push('Email is not valid');
	if (clean.website && !websiteLink(clean.website)) errors.push('Website is not a valid URL');
	return { contact: clean, errors };
}

export const sameContact = (a: Contact, b: Contact) => contactKeys.every((key) => (a[key] ?? '') === (b[key] ?? ''));

/** The credit row's owner as shown: the account's name, else its username, without direction overrides. */
export function creditName(account: { name?: string | null; username?: string | null } | null | undefined): string {
	return shownName(account?.name ?? '').trim() || shownName(account?.username ?? '').trim();
}

export interface FooterSaveRequest {
	/** Absent for the site footer. */
	blockId?: string;
	contact: Contact;
	storedContact: Contact;
	/** The site footer's choice: a style, or "none" for no shared footer. */
	siteStyle?: FooterStyle | 'none';
	headline?: string;
	subscribePlacement?: SubscribePlacement;
}

export interface FooterSaveServices {
	putContact: (contact: Contact) => Promise<Record<string, unknown>>;
	postBranding: (branding: Record<string, unknown>) => Promise<Record<string, unknown>>;
}

export type FooterSaveResult = { ok: true; message: string; properties?: Record<string, unknown>; account?: Record<string, unknown> } | { ok: false; message: string };

const errorText = (error: unknown) => (error instanceof Error && error.message ? error.message : typeof (error as { message?: unknown })?.message === 'string' ? (error as { message: string }).message : '');

/**
 * Saves the footer settings: the contact (always for a section, for the site only when a
 * field changed), then for the site the branding. Never throws; the result says what to show.
 */
export async function saveFooterSettings(request: FooterSaveRequest, services: FooterSaveServices): Promise<FooterSaveResult> {
	const site = request.blockId === undefined;
	const { contact, errors } = checkContact(request.contact);
	if (errors.length > 0) return { ok: false, message: errors.join(', ') };
	let properties: Record<string, unknown> | undefined;
	try {
		if (!site || !sameContact(contact, checkContact(request.storedContact).contact)) properties = await services.putContact(contact);
	} catch (error) {
		return { ok: false, message: errorText(error) || (site ? 'Failed to update site footer' : 'Failed to update contact information') };
	}
	if (!site) return { ok: true, message: 'Contact information updated successfully', properties };
	try {
		const account = await services.postBranding({
			footer: { style: request.siteStyle ?? 'none', headline: request.headline ?? '' },
			subscribePlacement: request.subscribePlacement ?? 'none'
		});
		return { ok: true, message: 'Footer updated on all pages', properties, account };
	} catch (error) {
		return { ok: false, message: errorText(error) || 'Failed to update site footer' };
	}
}
