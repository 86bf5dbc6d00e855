// The Content-Security-Policy of the interface's pages, written into every page shell by
// the build (svelte.config.js, `kit.csp` in hash mode: SvelteKit adds the hashes of its
// own start-up script). It is what keeps anything the service or a document sends from
// running as script next to the desktop bridge: no inline script, no `javascript:`
// address, no plug-ins, no <base>, no form posts, and loads only from the origins the
// interface really uses — its own, the service's API (REST, realtime socket, media) and
// sign-in origins, the media and upload storage named at build time, the public
// web-font service, and the image and player hosts of the four embed providers.
//
// A build against the local stand-in (loopback origins) allows the loopback host on any
// port, because test runs move the stand-in to ports the system picks and hand the page
// those origins at run time (app-config-origins.ts); a build for the real service
// allows exactly its origins. Scripts the desktop shell and the test tools inject as
// user scripts are not subject to the policy, so the test hook that hands over the
// origins still runs.
//
// Plain JavaScript: the SvelteKit configuration (run by Node before any bundling)
// imports it, and so do the tests.

/** Image hosts of embed thumbnails: exact hosts, then domains whose every sub-host counts (embeds.ts). */
export const embedThumbnailSources = ['https://i.ytimg.com', 'https://i.vimeocdn.com', 'https://pbs.twimg.com', 'https://*.cdninstagram.com', 'https://*.fbcdn.net'];

/** Origins of the four embed providers' players (embeds.ts). */
export const embedPlayerSources = ['https://www.youtube-nocookie.com', 'https://player.vimeo.com', 'https://www.instagram.com', 'https://platform.twitter.com'];

/** The public web-font service: its style sheets, then its font files. */
export const webFontSources = { styles: 'https://fonts.googleapis.com', files: 'https://fonts.gstatic.com' };

const loopbackHosts = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * The policy sources for one service origin: the origin itself, or for a loopback
 * origin its host on any port; `withSocket` adds the matching ws(s) address.
 * Anything that is not an http(s) origin gives nothing.
 * @param {string} origin
 * @param {boolean} withSocket
 * @returns {string[]}
 */
export function originSources(origin, withSocket = false) {
	let url;
	try {
		url = new URL(origin);
	} catch {
		return [];
	}
	if (url.protocol !== 'http:' && url.protocol !== 'https:') return [];
	const host = loopbackHosts.has(url.hostname) ? `${url.hostname}:*` : url.host;
	const sources = [`${url.protocol}//${host}`];
	if (withSocket) sources.push(`${url.protocol === 'https:' ? 'wss:' : 'ws:'}//${host}`);
	return sources;
}

/**
 * The sources images may come from besides the interface itself: the API origin (the
 * service's media renditions), the media and upload storage, and the embed providers'
 * image hosts. The interface checks every image address against the same list
 * (links.ts, `imageAddress`).
 * @param {{ api: string, storage?: string[] }} origins
 * @returns {string[]}
 */
export function imageSources(origins) {
	return [...new Set([...originSources(origins.api), ...(origins.storage ?? []).flatMap((origin) => originSources(origin)), ...embedThumbnailSources])];
}

/**
 * The policy's directives for the service origins a build is made for (the web
 * application's origin is only linked to, never loaded from).
 * @param {{ api: string, auth: string, storage?: string[], fonts?: string }} origins
 *   `storage`: origins of media and upload storage other than the API origin; `fonts`: the
 *   web-font service (the public one when not given).
 * @returns {Record<string, string[]>}
 */
export function contentPolicyDirectives(origins) {
	const api = originSources(origins.api, true);
	const apiHttp = originSources(origins.api);
	const auth = originSources(origins.auth);
	const storage = (origins.storage ?? []).flatMap((origin) => originSources(origin));
	const unique = (/** @type {string[]} */ list) => [...new Set(list)];
	const fontService = originSources(origins.fonts ?? webFontSources.styles);
	// The public service's style sheets name its font files on a host of their own.
	const fonts = fontService.includes(webFontSources.styles) ? [...fontService, webFontSources.files] : fontService;
	return {
		'default-src': ['self'],
		'script-src': ['self'],
		// Svelte, the text editor and the floating menus set style attributes.
		'style-src': unique(['self', 'unsafe-inline', webFontSources.styles, ...fonts]),
		'font-src': unique(['self', 'data:', webFontSources.files, ...fonts]),
		'img-src': ['self', 'data:', 'blob:', ...imageSources(origins)],
		'media-src': unique(['self', 'data:', 'blob:', ...apiHttp, ...storage]),
		// Postcards and print exports read web-font style sheets and files to embed them.
		'connect-src': unique(['self', 'data:', 'blob:', ...api, ...auth, ...storage, ...fonts, webFontSources.styles, webFontSources.files]),
		'frame-src': [...embedPlayerSources],
		'worker-src': ['self', 'blob:'],
		'object-src': ['none'],
		'base-uri': ['none'],
		'form-action': ['none']
	};
}

/**
 * Origins of the build from its environment (the VITE_* variables), with the stand-in's
 * default ports where none is given. `VITE_STORAGE_ORIGINS` lists, separated by spaces
 * or commas, the origins of media and upload storage when they are not the API origin
 * (a build without VITE_API_ORIGIN takes the stand-in's storage origin).
 * @param {Record<string, string | undefined>} env
 */
export function buildServiceOrigins(env) {
	const pick = (/** @type {string | undefined} */ value, /** @type {string} */ fallback) =>
		typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;
	return {
		app: pick(env.VITE_APP_ORIGIN, standInOrigins.app),
		api: pick(env.VITE_API_ORIGIN, standInOrigins.api),
		auth: pick(env.VITE_AUTH_ORIGIN, standInOrigins.auth),
		// A build for the real service names its storage; the stand-in has its own port.
		// Fonts come from the stand-in's "/fonts" when the build runs against it (app-config).
		fonts: pick(env.VITE_FONT_ORIGIN, pick(env.VITE_API_ORIGIN, '') === '' ? `${standInOrigins.api}/fonts` : webFontSources.styles),
		storage: pick(env.VITE_STORAGE_ORIGINS, pick(env.VITE_API_ORIGIN, '') === '' ? standInOrigins.storage : '')
			.split(/[\s,]+/)
			.filter((origin) => origin !== '')
	};
}

/**
 * The stand-in's default origins (stand-in/config.ts), which a build without VITE_* variables
 * calls. Its API origin also plays the web application's, whose pages the interface only
 * opens in the browser (the newsletter view).
 */
export const standInOrigins = {
	app: 'http://127.0.0.1:48710',
	api: 'http://127.0.0.1:48710',
	auth: 'http://127.0.0.1:48711',
	storage: 'http://127.0.0.1:48712'
};
