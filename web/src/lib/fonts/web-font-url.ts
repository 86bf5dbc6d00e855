// Addresses of the public web-font service's "css2" stylesheets, for the families the
// zine and the carousel let a user pick. A family name is checked before it goes into
// the address, so no name can add parameters or paths of its own. Pure.

export const webFontServiceOrigin = 'https://fonts.googleapis.com';

/** An accepted family name: 1 to 60 letters, digits and spaces. */
export const fontFamilyPattern = /^[A-Za-z0-9 ]{1,60}$/;

export interface WebFontRequest {
	family: string;
	regular: number;
	bold?: number;
	italic?: boolean;
}

function weightSuffix({ regular, bold, italic }: WebFontRequest): string {
	const weights = [...new Set([regular, bold ?? regular])].sort((a, b) => a - b);
	if (italic) {
		const pairs = [...weights.map((weight) => `0,${weight}`), ...weights.map((weight) => `1,${weight}`)];
		return `:ital,wght@${pairs.join(';')}`;
	}
	if (weights.length === 2 || weights[0] !== 400) return `:wght@${weights.join(';')}`;
	return '';
}

/**
 * The stylesheet address for one family, on the service's origin or another base origin
 * (tests serve real font files from a local one). A name that does not match
 * `fontFamilyPattern` (checked trimmed, before spaces become "+") is left out.
 */
export function webFontStylesheetUrl(request: WebFontRequest, origin: string = webFontServiceOrigin): string {
	const base = origin.replace(/\/+$/, '');
	const family = request.family.trim();
	if (!fontFamilyPattern.test(family)) return `${base}/css2?display=swap`;
	return `${base}/css2?family=${family.replace(/ /g, '+')}${weightSuffix(request)}&display=swap`;
}
