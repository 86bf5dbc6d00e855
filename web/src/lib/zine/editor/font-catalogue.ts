/**
 * The print font search: the service's web-font catalogue (asked once per page), the
 * common families used when it is missing, and the matches a search shows. The fetch
 * comes in as a dep; the cache lives as long as the page.
 */
import { isPrintFont } from '../page-layouts';

export const commonPrintFonts: readonly string[] = [
	'Inter',
	'Roboto',
	'Open Sans',
	'Lato',
	'Montserrat',
	'Source Sans 3',
	'Source Serif 4',
	'Noto Sans',
	'Noto Serif',
	'Lora',
	'Merriweather',
	'Playfair Display',
	'Libre Baskerville',
	'EB Garamond',
	'Cormorant Garamond',
	'Crimson Pro',
	'Spectral',
	'Literata',
	'Bodoni Moda',
	'DM Sans',
	'DM Serif Display',
	'Space Grotesk',
	'Work Sans',
	'Manrope',
	'Oswald',
	'Barlow',
	'IBM Plex Sans',
	'IBM Plex Serif',
	'IBM Plex Mono',
	'Space Mono'
];

export const maxFontMatches = 80;

export interface FontCatalogue {
	families: string[];
	/** Empty when the full catalogue is shown. */
	note: string;
}

/** "Inter" first, then the rest sorted; only print fonts, each once. */
export function orderFamilies(families: Iterable<string>): string[] {
	const unique = [...new Set([...families].filter((family) => isPrintFont(family)))];
	const rest = unique.filter((family) => family !== 'Inter').sort((a, b) => a.localeCompare(b));
	return unique.includes('Inter') ? ['Inter', ...rest] : rest;
}

/** The catalogue from the service's answer, or the common families with the reason. */
export async function readFontCatalogue(fetchFonts: () => Promise<unknown>): Promise<FontCatalogue> {
	try {
		const answer = (await fetchFonts()) as { data?: unknown } | null;
		const body = (answer && typeof answer === 'object' && 'data' in answer ? answer.data : answer) as { available?: unknown; fonts?: unknown } | null;
		if (!body || body.available !== true || !Array.isArray(body.fonts)) {
			return { families: orderFamilies(commonPrintFonts), note: 'Full catalogue unavailable. Showing common Google Fonts.' };
		}
		const families = body.fonts.map((font) => (font && typeof font === 'object' ? (font as { family?: unknown }).family : undefined));
		return { families: orderFamilies(families.filter((family): family is string => typeof family === 'string')), note: '' };
	} catch {
		return { families: orderFamilies(commonPrintFonts), note: 'Could not load the full catalogue. Showing common Google Fonts.' };
	}
}

let cached: Promise<FontCatalogue> | null = null;

/** The page's one catalogue request. */
export function fontCatalogue(fetchFonts: () => Promise<unknown>): Promise<FontCatalogue> {
	cached ??= readFontCatalogue(fetchFonts);
	return cached;
}

/** Up to 80 families containing the query, in catalogue order. */
export function matchFonts(families: readonly string[], query: string): string[] {
	const wanted = query.trim().toLowerCase();
	return families.filter((family) => family.toLowerCase().includes(wanted)).slice(0, maxFontMatches);
}
