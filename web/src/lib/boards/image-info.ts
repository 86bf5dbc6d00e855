// What the two small viewers of a photograph show: the EXIF entries of the info layer and
// where the hover preview goes. Pure; any thread.

export interface ExifEntry {
	label: string;
	value: string;
}

function entryValue(value: unknown): string {
	if (value === null || value === undefined) return '';
	if (Array.isArray(value)) return value.map(entryValue).filter(Boolean).join(', ');
	if (typeof value === 'object') return '';
	return String(value).trim();
}

/**
 * The EXIF fields as labelled text: "DateTimeOriginal" reads "Date Time Original:", lists are
 * joined by ", ", empty values are dropped, and of fields with equal values only the first stays
 * (the tool reports many dates and sizes under several names).
 */
export function exifEntries(exifData: Record<string, unknown> | undefined | null): ExifEntry[] {
	const seen = new Set<string>();
	const entries: ExifEntry[] = [];
	for (const [key, raw] of Object.entries(exifData ?? {})) {
		const value = entryValue(raw);
		if (!value || seen.has(value)) continue;
		seen.add(value);
		entries.push({ label: `${key.replace(/([A-Z]+)/g, ' $1').trim()}:`, value });
	}
	return entries;
}

export interface PreviewPlacement {
	/** The preview's half of the window, away from the pointer's. */
	vertical: 'top' | 'bottom';
	/** The same side as the pointer. */
	horizontal: 'left' | 'right';
}

/** Places the hover preview by the pointer's quarter of the window. */
export function hoverPreviewPlacement(x: number, y: number, width: number, height: number): PreviewPlacement {
	return { vertical: y < height / 2 ? 'bottom' : 'top', horizontal: x < width / 2 ? 'left' : 'right' };
}
