// The one door for addresses that come from the service or from content (a stack's
// `path`, a notification's target, a link stored in a section, a site's web address):
// `linkOf` decides whether such a value is a link at all, and what kind. Everything
// that puts a service or content value into `href`, `src` of a frame, `action`,
// `location` or `goto` goes through it (or through the helpers below, built on it).
// A value is a link only as
//   - an in-app path: one leading "/", no "//", no backslash, no control character,
//     followed by the client router inside window "main"; or
//   - an http(s) address, opened in the system browser through a new window, which
//     the desktop shell hands to the system's opener.
// Anything else — "javascript:", "data:", "//host", "/\host", a control character in
// front of a scheme, the app's own scheme — is not a link and is shown as plain text.
// Pure apart from `openExternal` (window.open); page thread only.

export type Link =
	/** A page of this interface, for the client router. */
	| { kind: 'app'; href: string }
	/** A web page, opened outside the app. */
	| { kind: 'external'; href: string };

// C0 and C1 controls and DEL: browsers strip some of them before parsing a URL (so
// "\u0001javascript:" runs script) and a user never sees them; such a value is never a link.
// eslint-disable-next-line no-control-regex
const controlCharacters = /[\u0000-\u001f\u007f-\u009f]/;

/**
 * What a service or content value links to, or null when it is not a link. Ordinary
 * spaces around the value are ignored; anything outside the two kinds above is null.
 */
export function linkOf(value: unknown): Link | null {
	if (typeof value !== 'string') return null;
	const text = value.replace(/^ +| +$/g, '');
	if (text === '' || controlCharacters.test(text) || text.includes('\\')) return null;
	if (text.startsWith('/')) return text.startsWith('//') ? null : { kind: 'app', href: text };
	if (!/^https?:\/\//i.test(text)) return null;
	const href = parsedHttpAddress(text);
	return href ? { kind: 'external', href } : null;
}

/** The in-app path a value names, or undefined (web addresses included). */
export function appPath(value: unknown): string | undefined {
	const link = linkOf(value);
	return link?.kind === 'app' ? link.href : undefined;
}

/** The `href` of a value that is a link of either kind, or undefined. */
export function linkHref(value: unknown): string | undefined {
	return linkOf(value)?.href;
}

/**
 * The attributes of an anchor for a link: an in-app path as it is, a web address with
 * a new window (which the desktop shell sends to the system browser) and no opener.
 */
export function linkAttributes(link: Link): { href: string; target?: '_blank'; rel?: string } {
	return link.kind === 'app' ? { href: link.href } : { href: link.href, target: '_blank', rel: 'noopener noreferrer' };
}

/**
 * Follows a value from the service or from content: an in-app path through `navigate`
 * (the client router's `goto`), a web address in the system browser. Returns false,
 * doing nothing, when the value is not a link.
 */
export function followLink(value: unknown, navigate: (path: string) => unknown): boolean {
	const link = linkOf(value);
	if (!link) return false;
	if (link.kind === 'app') void navigate(link.href);
	else openExternal(link.href);
	return true;
}

function parsedHttpAddress(text: string): string | undefined {
	try {
		const url = new URL(text);
		return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '' ? url.toString() : undefined;
	} catch {
		return undefined;
	}
}

/**
 * The http(s) address `url` stands for, resolved against `base` when relative (a page
 * of the web application), or undefined: any other scheme (javascript:, data:, file:,
 * the app's own), a control character or a backslash is never offered as a link, and
 * neither is "//host", which would leave the base for another host.
 */
export function httpAddress(url: unknown, base = ''): string | undefined {
	if (typeof url !== 'string') return undefined;
	const text = url.trim();
	if (text === '' || controlCharacters.test(text) || text.includes('\\') || text.startsWith('//')) return undefined;
	try {
		return parsedHttpAddress(base ? new URL(text, base).toString() : text);
	} catch {
		return undefined;
	}
}

/**
 * The preview of a public page with its unpublished changes: the http(s) address `url`
 * stands for with `draft=1` set, or undefined. A stack's or a site's address comes from
 * the service, and only a web page may be opened from it: any other scheme (javascript:,
 * file:, data:, the app's own sign-in callback) gives no preview, and neither does an
 * address with a user name or password ("https://ada.example@other.example/" is a page
 * of other.example, whatever it reads like).
 */
export function draftPreviewAddress(url: unknown): string | undefined {
	const address = httpAddress(url);
	if (!address) return undefined;
	const preview = new URL(address);
	if (preview.username !== '' || preview.password !== '') return undefined;
	preview.searchParams.set('draft', '1');
	return preview.toString();
}

// Where images may come from besides the interface itself: the service's media
// origins and the embed providers' image hosts, as policy sources ("https://host",
// "http://127.0.0.1:*", "https://*.domain"). Set from the interface configuration
// (setImageSources), the same list the page's Content-Security-Policy allows.
let imageSources: readonly string[] = [];

/** Sets the sources `imageAddress` accepts (the interface configuration does, at start-up). */
export function setImageSources(sources: readonly string[]): void {
	imageSources = [...sources];
}

/** The sources `imageAddress` accepts, as policy sources. */
export function allowedImageSources(): readonly string[] {
	return imageSources;
}

function matchesSource(url: URL, source: string): boolean {
	const match = /^(https?:)\/\/(\*\.)?([^:/]+)(?::(\*|\d+))?$/i.exec(source);
	if (!match) return false;
	const [, scheme, wildcard, host, port] = match;
	if (url.protocol !== scheme.toLowerCase()) return false;
	const hostname = url.hostname.toLowerCase();
	const wanted = host.toLowerCase();
	if (wildcard ? !hostname.endsWith(`.${wanted}`) : hostname !== wanted) return false;
	if (port === '*') return true;
	const actual = url.port || (url.protocol === 'https:' ? '443' : '80');
	return actual === (port ?? (url.protocol === 'https:' ? '443' : '80'));
}

/**
 * The address an image from the service or from content may be loaded from, or
 * undefined: an in-app path (the interface's own files), a blob: or data:image address
 * the page made, or an http(s) address on one of the image sources. Anything else is
 * never loaded, so no record can make the page call a foreign host.
 */
export function imageAddress(value: unknown): string | undefined {
	if (typeof value !== 'string') return undefined;
	const text = value.trim();
	if (text === '' || controlCharacters.test(text) || text.includes('\\')) return undefined;
	if (text.startsWith('/')) return text.startsWith('//') ? undefined : text;
	if (/^blob:/i.test(text) || /^data:image\//i.test(text)) return text;
	let url: URL;
	try {
		url = new URL(text);
	} catch {
		return undefined;
	}
	return imageSources.some((source) => matchesSource(url, source)) ? url.toString() : undefined;
}

/** A srcset with only the entries whose address `imageAddress` accepts ("" when none). */
export function imageSrcset(srcset: unknown): string {
	if (typeof srcset !== 'string') return '';
	return srcset
		.split(',')
		.map((entry) => entry.trim())
		.filter((entry) => entry !== '' && imageAddress(entry.split(/\s+/)[0]) !== undefined)
		.join(', ');
}

/** Opens a web page in a new window with no handle back to this one: the system browser, in the app. */
export function openExternal(url: string): void {
	window.open(url, '_blank', 'noopener,noreferrer');
}

/** Whether a click is a plain primary click, the one the interface handles itself. */
export function isPlainPrimaryClick(event: MouseEvent): boolean {
	return event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;
}
