// Texts of a library card's tools and editor, from the item alone (no Svelte, no DOM).

import type { LocalImportItem } from './types';

/** The credit-and-copyright tool's tooltip: "Credit: …" and "© …" joined, or "" when both are blank. */
export function creditSummary(item: Pick<LocalImportItem, 'iptc'>): string {
	const credit = item.iptc?.credit?.trim();
	const copyright = item.iptc?.copyrightNotice?.trim();
	return [credit ? `Credit: ${credit}` : '', copyright ? `© ${copyright}` : ''].filter(Boolean).join(' · ');
}

function formatSize(bytes: number): string {
	if (bytes >= 1024 * 1024) return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
	if (bytes >= 1024) return `${Math.round(bytes / 1024)} KB`;
	return `${bytes} B`;
}

/** One line about the file for the card editor: type, pixel size when known, and file size. */
export function cardDetails(item: Pick<LocalImportItem, 'mimeType' | 'width' | 'height' | 'meta' | 'size'>): string {
	const kind = item.mimeType.split('/')[1]?.toUpperCase() || item.mimeType;
	const width = item.width ?? item.meta?.width;
	const height = item.height ?? item.meta?.height;
	return [kind, width && height ? `${width} × ${height}` : '', item.size > 0 ? formatSize(item.size) : ''].filter(Boolean).join(' · ');
}
