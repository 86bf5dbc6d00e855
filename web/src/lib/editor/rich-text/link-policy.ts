/**
 * Which addresses may become links in the text editors. Prompted links, pasted links,
 * parsed stored links and autolinks all pass here, so "javascript:" and "data:" never
 * reach saved HTML. Pure.
 */

/**
 * Hosts that never become links: addresses on this machine. The desktop hosts the
 * editor next to local services, and a published story must not point readers at their
 * own computer.
 */
export const deniedLinkHosts: readonly string[] = Object.freeze(['localhost', '127.0.0.1']);

const refusedProtocols = new Set(['ftp', 'file', 'mailto']);

export interface LinkCheckContext {
	defaultProtocol: string;
	protocols: ReadonlyArray<string | { scheme: string }>;
	defaultValidate: (url: string) => boolean;
}

function parse(text: string): URL | null {
	try {
		return new URL(text);
	} catch {
		return null;
	}
}

function hostDenied(url: URL): boolean {
	const host = url.hostname.toLowerCase().replace(/^\[|\]$/g, '').replace(/\.$/, '');
	return deniedLinkHosts.includes(host);
}

/** Whether typed text that looks like an address is turned into a link as it is typed. */
export function shouldAutoLink(url: string): boolean {
	const parsed = parse(url.includes(':') ? url : `https://${url}`);
	return parsed !== null && !hostDenied(parsed);
}

/** Whether an address may stand in a link (set, pasted, parsed or autolinked). */
export function isAllowedUri(url: string | undefined, context: LinkCheckContext): boolean {
	if (!url) return false;
	const candidate = url.includes(':') ? url : `${context.defaultProtocol}://${url}`;
	if (!context.defaultValidate(candidate)) return false;
	const parsed = parse(candidate);
	if (!parsed) return false;
	const protocol = parsed.protocol.replace(/:$/, '').toLowerCase();
	if (refusedProtocols.has(protocol)) return false;
	const configured = context.protocols.map((entry) => (typeof entry === 'string' ? entry : entry.scheme).toLowerCase());
	if (!configured.includes(protocol)) return false;
	return !hostDenied(parsed);
}
