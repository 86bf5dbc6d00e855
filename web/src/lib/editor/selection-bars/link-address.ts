/**
 * The addresses the page text menu sets on links and buttons: what the user typed is
 * normalised (a site path or an http(s) address stays, anything else gets "https://")
 * and must then pass the text editors' link policy, so a pasted "javascript:" never
 * becomes a link by way of the prefix. Pure.
 */
import { isAllowedUri } from '../rich-text/link-policy';

/** The trimmed address, kept as a site path or an http(s) address, else with "https://" in front. */
export function normalizeLinkAddress(input: string): string {
	const trimmed = input.trim();
	if (/^\/(?!\/)/.test(trimmed) || /^https?:\/\//i.test(trimmed)) return trimmed;
	return `https://${trimmed}`;
}

const policyContext = {
	defaultProtocol: 'https',
	protocols: ['http', 'https'],
	defaultValidate: (url: string) => !/^\s*(javascript|data|vbscript):/i.test(url)
};

/**
 * The address to set for what the user typed, or null when it may not be a link. A site
 * path must start with one "/" and not a backslash either, which browsers read as
 * another host.
 */
export function linkAddressToSet(input: string): string | null {
	const address = normalizeLinkAddress(input);
	if (/\s/.test(address)) return null;
	if (address.startsWith('/')) return /^\/[^/\\]/.test(address) || address === '/' ? address : null;
	const parsed = URL.canParse(address) ? new URL(address) : null;
	if (!parsed || parsed.hostname === '') return null;
	return isAllowedUri(address, policyContext) ? address : null;
}
