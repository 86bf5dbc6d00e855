/**
 * The provider player of an embed slot as an iframe description. The address is built
 * only from the provider and id that pass the embed rules (and, where they apply, the
 * checked private hash and start second); nothing a slot stores is used as an address
 * as it is. The frame is sandboxed to what the players need: their own scripts on their
 * own origin, fullscreen for videos, and links that open outside the editor.
 */
import { embedFromProperties, embedPlayerUrl, embedProviders, embedTitleOf, type EmbedItem, type EmbedProviderName } from './embeds';

export interface EmbedPlayerFrame {
	provider: EmbedProviderName;
	kind: 'video' | 'post';
	src: string;
	title: string;
	sandbox: string;
	allow: string;
	allowFullscreen: boolean;
}

/** The player hosts the addresses may point at, per provider. */
const playerHosts: Readonly<Record<EmbedProviderName, string>> = {
	youtube: 'www.youtube-nocookie.com',
	vimeo: 'player.vimeo.com',
	instagram: 'www.instagram.com',
	x: 'platform.twitter.com'
};

// Players run their own scripts on their own origin (their storage and cookies need it);
// a link inside one opens a new window, which the app hands to the system browser. No
// frame may navigate the editor, open forms or downloads.
const baseSandbox = ['allow-scripts', 'allow-same-origin', 'allow-popups', 'allow-popups-to-escape-sandbox'];

/** The iframe that plays the item, or null when the item's address would leave its provider's player host. */
export function embedPlayerFrameFor(item: EmbedItem, properties?: Record<string, unknown> | null): EmbedPlayerFrame | null {
	const provider = embedProviders[item.provider];
	if (!provider || !provider.idPattern.test(item.id)) return null;
	const src = embedPlayerUrl(item);
	let url: URL;
	try {
		url = new URL(src);
	} catch {
		return null;
	}
	// A second check on what the builder made: https, the provider's player host, no credentials.
	if (url.protocol !== 'https:' || url.hostname !== playerHosts[item.provider] || url.username || url.password || url.port) return null;
	const video = provider.kind === 'video';
	return {
		provider: item.provider,
		kind: provider.kind,
		src: url.href,
		title: embedTitleOf(properties, item),
		sandbox: (video ? [...baseSandbox, 'allow-presentation'] : baseSandbox).join(' '),
		allow: video ? 'autoplay; encrypted-media; fullscreen; picture-in-picture' : '',
		allowFullscreen: video
	};
}

/** The player of an embed slot's stored properties, or null when they hold no valid item. */
export function embedPlayerFrame(properties: Record<string, unknown> | null | undefined): EmbedPlayerFrame | null {
	const item = embedFromProperties(properties);
	return item ? embedPlayerFrameFor(item, properties) : null;
}
