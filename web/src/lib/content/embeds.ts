/**
 * Embedded videos and posts: recognising a provider's item from a pasted
 * address, the slot properties that store it, the rule for which stored
 * thumbnails may be shown, and the static facade shown in place of the
 * provider's player until the reader asks for it. Pure functions over strings.
 *
 * Host names are compared exactly (after dropping a leading www/m/music/mobile
 * label), never by substring, so look-alikes such as "youtube.com.evil.net"
 * are not taken for the provider.
 */
import { decodeEntitiesInText, encodeHtmlEntities } from './entities';
import type { Properties } from './content-types';

export type EmbedProviderName = 'youtube' | 'vimeo' | 'instagram' | 'x';

export interface EmbedItem {
	provider: EmbedProviderName;
	id: string;
	/** Vimeo private-link hash. */
	hash?: string;
	/** YouTube start second. */
	start?: number;
}

interface ProviderInfo {
	name: string;
	kind: 'video' | 'post';
	idPattern: RegExp;
}

export const embedProviders: Readonly<Record<EmbedProviderName, ProviderInfo>> = {
	youtube: { name: 'YouTube', kind: 'video', idPattern: /^[A-Za-z0-9_-]{6,64}$/ },
	vimeo: { name: 'Vimeo', kind: 'video', idPattern: /^[0-9]{5,20}$/ },
	instagram: { name: 'Instagram', kind: 'post', idPattern: /^[A-Za-z0-9_-]{5,40}$/ },
	x: { name: 'X', kind: 'post', idPattern: /^[0-9]{5,25}$/ }
};

const providerOrder: readonly EmbedProviderName[] = ['youtube', 'vimeo', 'instagram', 'x'];

const youtubeShortHost = 'youtu.be';
const youtubeHosts = ['youtube.com', 'youtube-nocookie.com'];
const youtubePlayerOrigin = 'https://www.youtube-nocookie.com';
const youtubePageOrigin = 'https://www.youtube.com';
const youtubeImageHost = 'i.ytimg.com';
const vimeoHosts = ['vimeo.com', 'player.vimeo.com'];
const vimeoPlayerOrigin = 'https://player.vimeo.com';
const vimeoPageOrigin = 'https://vimeo.com';
const vimeoImageHost = 'i.vimeocdn.com';
const instagramHost = 'instagram.com';
const instagramOrigin = 'https://www.instagram.com';
const xHosts = ['x.com', 'twitter.com'];
const xEmbedOrigin = 'https://platform.twitter.com';
const xPageOrigin = 'https://x.com';
const xImageHost = 'pbs.twimg.com';

/** Exact thumbnail hosts, and domains whose every sub-host is a thumbnail host. */
const thumbnailHosts = [youtubeImageHost, vimeoImageHost, xImageHost];
const thumbnailDomains = ['cdninstagram.com', 'fbcdn.net'];

const maxYoutubeStart = 604800;
const vimeoHashPattern = /^[0-9a-fA-F]{6,32}$/;
export const maxEmbedTitleChars = 200;
export const maxEmbedTextChars = 500;

function isValidId(provider: EmbedProviderName, id: string | undefined): id is string {
	return id !== undefined && embedProviders[provider].idPattern.test(id);
}

function youtubeStart(value: unknown): number | undefined {
	const text = typeof value === 'number' ? String(value) : typeof value === 'string' ? value.trim() : '';
	const match = /^([0-9]{1,7})s?$/.exec(text);
	if (!match) return undefined;
	const seconds = Number(match[1]);
	return seconds >= 1 && seconds <= maxYoutubeStart ? seconds : undefined;
}

function vimeoHash(value: unknown): string | undefined {
	return typeof value === 'string' && vimeoHashPattern.test(value) ? value : undefined;
}

function pathSegments(url: URL): string[] {
	return url.pathname.split('/').filter(Boolean);
}

function youtubeFrom(host: string, url: URL): EmbedItem | null {
	const segments = pathSegments(url);
	let id: string | undefined;
	if (host === youtubeShortHost) {
		id = segments[0];
	} else if (youtubeHosts.includes(host)) {
		id = ['embed', 'shorts', 'live'].includes(segments[0]) ? segments[1] : (url.searchParams.get('v') ?? undefined);
	}
	if (!isValidId('youtube', id)) return null;
	const start = youtubeStart(url.searchParams.get('start') ?? url.searchParams.get('t'));
	return start === undefined ? { provider: 'youtube', id } : { provider: 'youtube', id, start };
}

function vimeoFrom(host: string, url: URL): EmbedItem | null {
	if (!vimeoHosts.includes(host)) return null;
	const segments = pathSegments(url);
	const index = segments.findIndex((segment) => isValidId('vimeo', segment));
	if (index < 0) return null;
	const hash = vimeoHash(segments[index + 1]) ?? vimeoHash(url.searchParams.get('h'));
	return hash ? { provider: 'vimeo', id: segments[index], hash } : { provider: 'vimeo', id: segments[index] };
}

function instagramFrom(host: string, url: URL): EmbedItem | null {
	if (host !== instagramHost) return null;
	const [kind, id] = pathSegments(url);
	if (!['p', 'reel', 'reels', 'tv'].includes(kind) || !isValidId('instagram', id)) return null;
	return { provider: 'instagram', id };
}

function xFrom(host: string, url: URL): EmbedItem | null {
	if (!xHosts.includes(host)) return null;
	const [user, status, id] = pathSegments(url);
	if (!user || !['status', 'statuses'].includes(status) || !isValidId('x', id)) return null;
	return { provider: 'x', id };
}

const parsers: Record<EmbedProviderName, (host: string, url: URL) => EmbedItem | null> = {
	youtube: youtubeFrom,
	vimeo: vimeoFrom,
	instagram: instagramFrom,
	x: xFrom
};

function parseWebUrl(text: string): URL | null {
	try {
		const url = new URL(text);
		return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
	} catch {
		return null;
	}
}

/** Recognises a provider's item in a pasted address; null when none matches. */
export function parseEmbedUrl(text: unknown): EmbedItem | null {
	if (typeof text !== 'string') return null;
	const trimmed = text.trim();
	if (!trimmed) return null;
	const url = parseWebUrl(/^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`);
	if (!url) return null;
	const host = url.hostname.toLowerCase().replace(/^(www|m|music|mobile)\./, '');
	for (const provider of providerOrder) {
		const item = parsers[provider](host, url);
		if (item) return item;
	}
	return null;
}

function isEmbedProvider(value: unknown): value is EmbedProviderName {
	return typeof value === 'string' && (providerOrder as readonly string[]).includes(value);
}

/** The item stored in an embed slot's properties, or null when they hold none. */
export function embedFromProperties(properties: Record<string, unknown> | null | undefined): EmbedItem | null {
	if (!properties) return null;
	const provider = properties.embedProvider;
	const id = properties.embedId;
	if (!isEmbedProvider(provider) || typeof id !== 'string' || !isValidId(provider, id)) return null;
	if (provider === 'youtube') {
		const start = youtubeStart(properties.embedStart);
		return start === undefined ? { provider, id } : { provider, id, start };
	}
	if (provider === 'vimeo') {
		const hash = vimeoHash(properties.embedHash);
		return hash ? { provider, id, hash } : { provider, id };
	}
	return { provider, id };
}

/**
 * The thumbnail address to keep, or null: after decoding references it must be
 * an https URL on a provider image host (exact name, or a sub-host of the
 * content-delivery domains).
 */
export function allowedThumbnailUrl(value: unknown): string | null {
	if (typeof value !== 'string' || !value.trim()) return null;
	const decoded = decodeEntitiesInText(value.trim());
	let url: URL;
	try {
		url = new URL(decoded);
	} catch {
		return null;
	}
	if (url.protocol !== 'https:' || url.username || url.password) return null;
	const host = url.hostname.toLowerCase();
	const allowed =
		thumbnailHosts.includes(host) ||
		thumbnailDomains.some((domain) => host === domain || host.endsWith(`.${domain}`));
	return allowed ? url.href : null;
}

/** The thumbnail to show: the stored one when allowed, else YouTube's still, else null. */
export function embedThumbnailOf(properties: Record<string, unknown> | null | undefined, item: EmbedItem): string | null {
	const stored = allowedThumbnailUrl(properties?.embedThumbnailUrl);
	if (stored) return stored;
	if (item.provider === 'youtube') return `https://${youtubeImageHost}/vi/${encodeURIComponent(item.id)}/hqdefault.jpg`;
	return null;
}

export interface EmbedLookup {
	thumbnailUrl?: string | null;
	title?: string | null;
	text?: string | null;
}

function collapsedText(value: unknown, maxChars: number): string {
	if (typeof value !== 'string') return '';
	return value.replace(/\s+/g, ' ').trim().slice(0, maxChars);
}

/** The slot properties that store an item, with what the service's look-up found. */
export function embedPropertiesFor(item: EmbedItem, lookup?: EmbedLookup | null): Properties {
	const properties: Properties = { embedProvider: item.provider, embedId: item.id };
	if (item.hash) properties.embedHash = item.hash;
	if (item.start !== undefined) properties.embedStart = item.start;
	const thumbnail = allowedThumbnailUrl(lookup?.thumbnailUrl);
	if (thumbnail) properties.embedThumbnailUrl = thumbnail;
	const title = collapsedText(lookup?.title, maxEmbedTitleChars);
	if (title) properties.embedTitle = title;
	const text = collapsedText(lookup?.text, maxEmbedTextChars);
	if (text) properties.embedText = text;
	return properties;
}

export function embedTitleOf(properties: Record<string, unknown> | null | undefined, item: EmbedItem): string {
	const stored = properties?.embedTitle;
	if (typeof stored === 'string' && stored.trim()) return stored;
	const provider = embedProviders[item.provider];
	return `${provider.name} ${provider.kind}`;
}

export function embedTextOf(properties: Record<string, unknown> | null | undefined): string {
	const stored = properties?.embedText;
	return typeof stored === 'string' ? stored : '';
}

export function embedPlayerLabel(item: EmbedItem): string {
	const provider = embedProviders[item.provider];
	return `${provider.name} ${provider.kind === 'video' ? 'Player' : 'Post'}`;
}

export function embedPlayerUrl(item: EmbedItem): string {
	const id = encodeURIComponent(item.id);
	switch (item.provider) {
		case 'youtube':
			return `${youtubePlayerOrigin}/embed/${id}?autoplay=1${item.start ? `&start=${item.start}` : ''}`;
		case 'vimeo':
			return `${vimeoPlayerOrigin}/video/${id}?autoplay=1${item.hash ? `&h=${item.hash}` : ''}`;
		case 'instagram':
			return `${instagramOrigin}/p/${id}/embed/`;
		case 'x':
			return `${xEmbedOrigin}/embed/Tweet.html?id=${id}&dnt=true`;
	}
}

export function embedPageUrl(item: EmbedItem): string {
	const id = encodeURIComponent(item.id);
	switch (item.provider) {
		case 'youtube':
			return `${youtubePageOrigin}/watch?v=${id}${item.start ? `&t=${item.start}s` : ''}`;
		case 'vimeo':
			return `${vimeoPageOrigin}/${id}${item.hash ? `/${item.hash}` : ''}`;
		case 'instagram':
			return `${instagramOrigin}/p/${id}/`;
		case 'x':
			return `${xPageOrigin}/i/status/${id}`;
	}
}

const propertyAttributes: readonly [string, string][] = [
	['embedProvider', 'data-embed'],
	['embedId', 'data-embed-id'],
	['embedHash', 'data-embed-hash'],
	['embedStart', 'data-embed-start'],
	['embedThumbnailUrl', 'data-embed-thumbnail'],
	['embedTitle', 'data-embed-title'],
	['embedText', 'data-embed-text']
];

/** The rich-text data attributes of the non-empty embed properties. */
export function embedDataAttributes(properties: Record<string, unknown> | null | undefined): Record<string, string> {
	const attributes: Record<string, string> = {};
	for (const [property, attribute] of propertyAttributes) {
		const value = properties?.[property];
		if (value === undefined || value === null || value === '') continue;
		attributes[attribute] = String(value);
	}
	return attributes;
}

/** The same attributes written out for an HTML start tag (leading space included). */
export function embedAttributesOf(properties: Record<string, unknown> | null | undefined): string {
	return Object.entries(embedDataAttributes(properties))
		.map(([name, value]) => ` ${name}="${encode(value)}"`)
		.join('');
}

export function spriteHref(icon: string, spriteUrl = ''): string {
	return `${spriteUrl}#${icon}`;
}

function encode(text: string): string {
	return encodeHtmlEntities(text, { useNamedReferences: true });
}

function spriteIcon(icon: string, spriteUrl: string | undefined): string {
	return `<svg class="embed-slot-icon" aria-hidden="true" focusable="false"><use href="${encode(spriteHref(icon, spriteUrl))}"></use></svg>`;
}

function thumbnailImage(thumbnail: string | null): string {
	return thumbnail ? `<img class="embed-slot-thumbnail" src="${encode(thumbnail)}" alt="" loading="lazy">` : '';
}

const playMark =
	'<span class="embed-slot-play" aria-hidden="true"><svg viewBox="0 0 24 24" width="24" height="24"><path d="M8 5v14l11-7z"></path></svg></span>';

function facadeContent(
	properties: Record<string, unknown> | null | undefined,
	item: EmbedItem,
	asLink: boolean,
	spriteUrl: string | undefined
): string {
	const provider = embedProviders[item.provider];
	const title = encode(embedTitleOf(properties, item));
	const text = embedTextOf(properties);
	const thumbnail = embedThumbnailOf(properties, item);
	const page = encode(embedPageUrl(item));
	if (provider.kind === 'video') {
		const still = thumbnail
			? thumbnailImage(thumbnail)
			: `<span class="embed-slot-provider">${encode(provider.name)}</span>`;
		return still + playMark;
	}
	if (item.provider === 'x') {
		const quoteMark = text ? '<span class="embed-slot-quote-mark" aria-hidden="true">“</span>' : '';
		return (
			'<figure class="embed-slot-quote">' +
			`<header>${quoteMark}${spriteIcon('share-x', spriteUrl)}</header>` +
			`<blockquote cite="${page}">${encode(text)}</blockquote>` +
			thumbnailImage(thumbnail) +
			`<figcaption><span class="embed-slot-author">${title}</span>` +
			'<span class="embed-slot-view">View post <span aria-hidden="true">→</span></span></figcaption>' +
			'</figure>'
		);
	}
	// A link inside the facade link would nest anchors; the credit is plain text then.
	const credit = asLink
		? `<span class="embed-slot-author">${title} ↗</span>`
		: `<a class="embed-slot-author" href="${page}" target="_blank" rel="noopener noreferrer">${title} ↗</a>`;
	return (
		thumbnailImage(thumbnail) +
		'<div class="embed-slot-card">' +
		`${spriteIcon('share-instagram', spriteUrl)}<span class="embed-slot-provider">${encode(provider.name)}</span>` +
		(text ? `<p class="embed-slot-text">${encode(text)}</p>` : '') +
		'<span class="embed-slot-view">Open post</span>' +
		'</div>' +
		`<p class="embed-slot-credit">${credit}</p>`
	);
}

/**
 * The static stand-in for a provider's player: nothing from the provider loads
 * until the reader opens it. Every inserted text and address is encoded.
 */
export function embedFacadeHtml(
	properties: Record<string, unknown> | null | undefined,
	item: EmbedItem,
	asLink = false,
	spriteUrl?: string
): string {
	const provider = embedProviders[item.provider];
	const title = embedTitleOf(properties, item);
	const content = facadeContent(properties, item, asLink, spriteUrl);
	const facade = asLink
		? `<a class="embed-slot-facade" href="${encode(embedPageUrl(item))}" target="_blank" rel="noopener noreferrer" aria-label="${encode(`${provider.kind === 'video' ? 'Play' : 'Open'}: ${title}`)}">${content}</a>`
		: `<div class="embed-slot-facade">${content}</div>`;
	return (
		`<div class="embed-slot embed-slot--${provider.kind} cmp" data-embed-provider="${item.provider}"` +
		` data-iframe-url="${encode(embedPlayerUrl(item))}" data-title="${encode(title)}">${facade}</div>`
	);
}
