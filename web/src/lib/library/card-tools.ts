// Texts of a library card's tools and editor, from the item alone (no Svelte, no DOM).

import { sameTag } from './annotation-edits';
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

/** The header's counts, all of the photos the grid shows (one folder's, or all). */
export function shownCounts(shown: readonly Pick<LocalImportItem, 'status'>[]): string {
	const ready = shown.filter((item) => item.status === 'ready').length;
	const unsupported = shown.filter((item) => item.status === 'unsupported').length;
	return `${shown.length} shown · ${ready} ready · ${unsupported} unsupported`;
}

/**
 * What approving the card would write over of its file's own text: the caption read from
 * the file when the card's differs, and the file's keywords when the card's tags leave one
 * out (a written tag list replaces the file's). Null when the file keeps all of its text.
 */
export function replacedFileText(item: Pick<LocalImportItem, 'caption' | 'tags' | 'iptc'>): string | null {
	const fileCaption = item.iptc?.caption?.trim() ?? '';
	const caption = item.caption.trim();
	const captionReplaced = fileCaption !== '' && caption !== '' && caption !== fileCaption;
	const fileKeywords = item.iptc?.keywords ?? [];
	const keywordsReplaced = item.tags.length > 0 && fileKeywords.some((keyword) => !item.tags.some((tag) => sameTag(tag, keyword)));
	if (captionReplaced && keywordsReplaced) return 'Replaces the caption and keywords in the file';
	if (captionReplaced) return 'Replaces the caption in the file';
	if (keywordsReplaced) return 'Replaces the keywords in the file';
	return null;
}

/** The file's own caption and keywords, for the tooltip of that notice. */
export function fileTextSummary(item: Pick<LocalImportItem, 'iptc'>): string {
	const caption = item.iptc?.caption?.trim();
	const keywords = item.iptc?.keywords ?? [];
	return [caption ? `In the file: ${caption}` : '', keywords.length > 0 ? `Keywords in the file: ${keywords.join(', ')}` : ''].filter(Boolean).join('\n');
}

/**
 * How long a card that has just moved to another place in the grid ignores clicks: longer
 * than a double-click's two clicks take, short enough never to stand in the way of a
 * deliberate click.
 */
export const movedCardPauseMs = 600;

/**
 * Which cards moved a moment ago. When a card leaves the grid (an approval hides it, a
 * removal) the cards after it move up, and the next one slides under the pointer: the
 * second click of a double-click, or a click during the reflow, would then act on a card
 * the user never aimed at. The view follows the grid's order and asks before acting.
 */
export class MovedCards {
	#order: readonly string[] = [];
	#places = new Map<string, number>();
	#movedAt = new Map<string, number>();

	/** The grid's order at `now`: a card at another place than before (or new in a grid that had cards) moved then. */
	follow(ids: readonly string[], now: number): void {
		// Most changes of the list leave the order as it was (a preview read, an edit).
		if (ids.length === this.#order.length && ids.every((id, place) => id === this.#order[place])) return;
		this.#order = [...ids];
		const hadCards = this.#places.size > 0;
		const places = new Map<string, number>();
		ids.forEach((id, place) => {
			places.set(id, place);
			const before = this.#places.get(id);
			if (before === undefined ? hadCards : before !== place) this.#movedAt.set(id, now);
		});
		for (const id of this.#movedAt.keys()) if (!places.has(id)) this.#movedAt.delete(id);
		this.#places = places;
	}

	/** Whether a click at `now` on the card came within the pause after it moved. */
	justMoved(id: string, now: number): boolean {
		const at = this.#movedAt.get(id);
		return at !== undefined && now - at >= 0 && now - at < movedCardPauseMs;
	}
}
