// Which image address a service media shows: the srcset of one rendition format, the
// display address at 1280 px, and the address of the interface's static assets. Pure;
// any thread.

export const preferredImageFormats = ['avif', 'webp'] as const;
export const imageFormatOrder = ['avif', 'webp', 'jpeg', 'png', 'jpg'] as const;
export const displayFormats = ['jpeg', 'jpg', 'png', 'webp'] as const;

export interface RenditionFormat {
	widths?: number[];
	/** Width as text → address. */
	urls?: Record<string, string>;
}

export interface RenditionMedia {
	id?: string;
	formats?: Record<string, RenditionFormat> | null;
}

function srcsetOf(format: RenditionFormat): string {
	return (format.widths ?? [])
		.filter((width) => Boolean(format.urls?.[String(width)]))
		.map((width) => `${format.urls![String(width)]} ${width}w`)
		.join(', ');
}

/**
 * The srcset of a format ("address 640w, …"). With a list, the first format the media
 * has is used (none → ""). Throws when the media has no formats, or lacks a named one.
 */
export function renditionSrcset(media: RenditionMedia, format: string | readonly string[] = imageFormatOrder): string {
	const id = media.id ?? 'unknown';
	if (!media.formats) throw new Error(`Media ${id} asset has no formats`);
	const formats = media.formats;
	if (typeof format === 'string') {
		const chosen = formats[format];
		if (!chosen) {
			const available = Object.keys(formats);
			throw new Error(`Format ${format} not found for media ${id}. Available formats: ${available.length ? available.join(', ') : 'none'}`);
		}
		return srcsetOf(chosen);
	}
	const name = format.find((candidate) => formats[candidate]);
	return name ? srcsetOf(formats[name]) : '';
}

/** The srcset of the best format, or "" for media without formats (placeholders, local items). */
export function safeRenditionSrcset(media: RenditionMedia): string {
	return media.formats ? renditionSrcset(media) : '';
}

/**
 * The address at width 1280 in the first listed format that has one; a single format
 * name gives its 1280 address or ""; failing that, the first address of any format.
 */
export function mediaDisplayUrl(media: RenditionMedia, formats: string | readonly string[] = displayFormats): string {
	const all = media.formats ?? {};
	if (typeof formats === 'string') return all[formats]?.urls?.['1280'] ?? '';
	for (const name of formats) {
		const url = all[name]?.urls?.['1280'];
		if (url) return url;
	}
	for (const format of Object.values(all)) {
		const first = Object.values(format?.urls ?? {})[0];
		if (first) return first;
	}
	return '';
}

export function preferredMediaDisplayUrl(media: RenditionMedia): string {
	return mediaDisplayUrl(media, preferredImageFormats);
}

/** The last, largest address of a srcset, or undefined. */
export function largestSrcsetUrl(srcset: string): string | undefined {
	const entries = srcset.split(',').map((entry) => entry.trim()).filter(Boolean);
	return entries.length ? entries[entries.length - 1].split(/\s+/)[0] : undefined;
}

declare const __VL_STATIC_BASE__: unknown;

function staticBase(): string {
	const configured = typeof __VL_STATIC_BASE__ !== 'undefined' && typeof __VL_STATIC_BASE__ === 'string' ? __VL_STATIC_BASE__ : '/static/';
	return configured.replace(/\/+$/, '');
}

/** The address of a file among the interface's static assets. */
export function staticAssetUrl(path: string): string {
	return `${staticBase()}/${path.replace(/^\/+/, '')}`;
}
