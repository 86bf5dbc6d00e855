// Colour values shared by the colour controls: the palettes, the #rrggbb check, the
// darkness test for text on a swatch, and the remembered custom colours. Pure apart
// from the storage functions, which take the Storage to use.

export const defaultPalette: readonly string[] = [
	'#C1CBD6',
	'#DBE0A8',
	'#DCA498',
	'#F7E8BF',
	'#0B50B8',
	'#2A4728',
	'#A44246',
	'#9E9F9F',
	'#0B50B8',
	'#2A4728',
	'#A44246',
	'#9E9F9F'
];

export const backgroundPalette: readonly string[] = [
	'#ffffff',
	'#f7f7f7',
	'#171717',
	'#ece7da',
	'#ebebeb',
	'#dd8d16',
	'#000230'
];

export const recentColorsStorageKey = 'creator:recent-custom-colors';
export const maxRecentColors = 4;

const hexColorPattern = /^#[0-9a-f]{6}$/i;

/**
 * A colour from the service or from content, fit for a style value, or undefined:
 * "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa", or a colour name (letters only). Anything
 * else (declarations after a ";", url(), var(), expressions) is dropped, so a stored
 * value can never add styles or load from elsewhere.
 */
export function cssColor(value: unknown): string | undefined {
	if (typeof value !== 'string') return undefined;
	const text = value.trim();
	return /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(text) || /^[a-z]{3,30}$/i.test(text) ? text : undefined;
}

export function isHexColor(value: unknown): value is string {
	return typeof value === 'string' && hexColorPattern.test(value);
}

/** Drops later colours equal to an earlier one ignoring letter case; the first spelling stays. */
export function distinctColors(colors: Iterable<string>): string[] {
	const seen = new Set<string>();
	const result: string[] = [];
	for (const color of colors) {
		const folded = color.toLowerCase();
		if (seen.has(folded)) continue;
		seen.add(folded);
		result.push(color);
	}
	return result;
}

function linearChannel(value: number): number {
	const c = value / 255;
	return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

/**
 * Whether a colour ("#rrggbb", the "#" optional) is dark enough to need light text:
 * its relative luminance is below 0.179. Throws "Invalid hex color: " + value otherwise.
 */
export function isDarkColor(value: string): boolean {
	const hex = value.startsWith('#') ? value.slice(1) : value;
	if (!/^[0-9a-f]{6}$/i.test(hex)) throw new Error(`Invalid hex color: ${value}`);
	const [r, g, b] = [0, 2, 4].map((start) => linearChannel(parseInt(hex.slice(start, start + 2), 16)));
	return 0.2126 * r + 0.7152 * g + 0.0722 * b < 0.179;
}

/** Puts `color` first, drops equal colours (ignoring case) further down, keeps four. */
export function withRecentColor(recent: readonly string[], color: string): string[] {
	const folded = color.toLowerCase();
	return [color, ...recent.filter((entry) => entry.toLowerCase() !== folded)].slice(0, maxRecentColors);
}

/** The remembered custom colours; anything unreadable or not #rrggbb is skipped. */
export function readRecentColors(storage: Storage | undefined): string[] {
	try {
		const parsed: unknown = JSON.parse(storage?.getItem(recentColorsStorageKey) ?? '[]');
		if (!Array.isArray(parsed)) return [];
		return parsed.filter(isHexColor).slice(0, maxRecentColors);
	} catch {
		return [];
	}
}

/** Saves the list; a full or refused storage only costs the memory of the colours. */
export function saveRecentColors(storage: Storage | undefined, colors: readonly string[]): void {
	try {
		storage?.setItem(recentColorsStorageKey, JSON.stringify(colors.slice(0, maxRecentColors)));
	} catch {
		// Storage may be full or blocked; the picker still works without it.
	}
}
