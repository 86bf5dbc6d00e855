// Texts of a library card's tools and editor, from the item alone (no Svelte, no DOM).

import { isolatedName, shownName } from '$lib/ui/text';
import { sameTag } from './annotation-edits';
import type { LocalImportItem } from './types';

/**
 * The credit-and-copyright tool's tooltip: "Credit: …" and "© …" joined, or "" when both are
 * blank. Both come from the file, written by whoever made it: the credit is isolated as a
 * name, the notice shown without bidirectional overrides.
 */
export function creditSummary(item: Pick<LocalImportItem, 'iptc'>): string {
	const credit = shownName(item.iptc?.credit ?? '').trim();
	const copyright = shownName(item.iptc?.copyrightNotice ?? '').trim();
	return [credit ? `Credit: ${isolatedName(credit)}` : '', copyright ? `© ${copyright}` : ''].filter(Boolean).join(' · ');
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

/**
 * What a tile says in place of a picture it will not get (see MediaAssetItem): the reason
 * its preview could not be read, which may be empty, or "" for an image read without one
 * (the page cannot decode it). Null while a preview is on its way or there is one.
 */
export function missingPreviewReason(item: Pick<LocalImportItem, 'status' | 'error'>, hasPreview: boolean): string | null {
	if (hasPreview) return null;
	if (item.status === 'failed') return item.error ?? '';
	return item.status === 'ready' ? '' : null;
}

/** Whether the library holds a preview for the item (see `LocalImportStore.hasPreview`). */
export type HasPreview = (item: Pick<LocalImportItem, 'localId' | 'previewUrl'>) => boolean;

type PreviewFacts = Pick<LocalImportItem, 'localId' | 'previewUrl' | 'status' | 'error'>;

/**
 * The photos among `items` whose tiles say "No preview": those whose preview could not be
 * read, and those read whose bytes the page cannot decode (a HEIC file).
 */
export function withoutPreview<T extends PreviewFacts>(items: readonly T[], hasPreview: HasPreview): T[] {
	return items.filter((item) => missingPreviewReason(item, hasPreview(item)) !== null);
}

/**
 * The header's counts, all of the photos the grid shows (one folder's, or all): "ready" is
 * a photo with its preview; photos without one are counted when there are any, so a tile's
 * "No preview" is never the only place that says so.
 */
export function shownCounts(shown: readonly PreviewFacts[], hasPreview: HasPreview): string {
	const ready = shown.filter((item) => item.status === 'ready' && hasPreview(item)).length;
	const unsupported = shown.filter((item) => item.status === 'unsupported').length;
	const missing = withoutPreview(shown, hasPreview).length;
	return `${shown.length} shown · ${ready} ready · ${unsupported} unsupported${missing > 0 ? ` · ${missing} without preview` : ''}`;
}

/** A few file names for a sentence: "a.jpg, b.jpg and 2 more". */
export function someNames(items: readonly Pick<LocalImportItem, 'filename'>[], most = 3): string {
	const names = items.slice(0, most).map((item) => isolatedName(item.filename));
	const rest = items.length - names.length;
	return rest > 0 ? `${names.join(', ')} and ${rest} more` : names.join(', ');
}

/** The tooltip naming the photos without a preview, each with its reason, one a line. */
export function missingPreviewList(items: readonly (PreviewFacts & Pick<LocalImportItem, 'filename'>)[], hasPreview: HasPreview, most = 10): string {
	const missing = withoutPreview(items, hasPreview);
	const lines = missing.slice(0, most).map((item) => (item.error ? `${isolatedName(item.filename)}: ${shownName(item.error)}` : isolatedName(item.filename)));
	if (missing.length > most) lines.push(`and ${missing.length - most} more`);
	return lines.join('\n');
}

/** Annotate's note on the folder's photos it leaves out for want of a preview, or null. */
export function annotateLeavesOutText(items: readonly (PreviewFacts & Pick<LocalImportItem, 'filename'>)[], hasPreview: HasPreview): string | null {
	const missing = withoutPreview(items, hasPreview);
	if (missing.length === 0) return null;
	const count = missing.length === 1 ? '1 image has no preview' : `${missing.length} images have no preview`;
	return `${count} and ${missing.length === 1 ? 'is' : 'are'} left out of tagging: ${someNames(missing)}.`;
}

/** The export view's note on the candidates without a preview, or null: they are exported from their files. */
export function exportWithoutPreviewText(candidates: readonly (PreviewFacts & Pick<LocalImportItem, 'filename'>)[], hasPreview: HasPreview): string | null {
	const missing = withoutPreview(candidates, hasPreview);
	if (missing.length === 0) return null;
	const count = missing.length === 1 ? '1 of these images has no preview' : `${missing.length} of these images have no preview`;
	return `${count} (${someNames(missing)}); ${missing.length === 1 ? 'it is' : 'they are'} exported from ${missing.length === 1 ? 'its file' : 'their files'}.`;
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

/** The file's own caption and keywords, for the tooltip of that notice, each isolated (see `isolatedName`). */
export function fileTextSummary(item: Pick<LocalImportItem, 'iptc'>): string {
	const caption = shownName(item.iptc?.caption ?? '').trim();
	const keywords = item.iptc?.keywords ?? [];
	return [caption ? `In the file: ${isolatedName(caption)}` : '', keywords.length > 0 ? `Keywords in the file: ${keywords.map(isolatedName).join(', ')}` : '']
		.filter(Boolean)
		.join('\n');
}

/**
 * How long a card that has just moved to another place in the grid ignores a click from a
 * pointer that has stayed where it was: longer than a double-click's two clicks take, short
 * enough never to stand in the way of a deliberate click.
 */
export const movedCardPauseMs = 600;
/** How far the pointer may drift (a hand's tremor) and still count as having stayed. */
export const stayedPointerPx = 8;

export interface Point {
	x: number;
	y: number;
}

/**
 * Which cards moved under a pointer that has not moved since. When a card leaves the grid
 * (an approval hides it, a removal) the cards after it move up, and the next one slides
 * under the pointer: the second click of a double-click, or a click during the reflow,
 * would then act on a card the user never aimed at. A pointer moved onto the card after it
 * moved aims at it. The view follows the grid's order and asks before acting.
 */
export class MovedCards {
	#order: readonly string[] = [];
	#places = new Map<string, number>();
	#moves = new Map<string, { at: number; pointer: Point }>();

	/**
	 * The grid's order at `now`, with the pointer at `pointer`: a card at another place than
	 * before (or new in a grid that had cards) moved then, there.
	 */
	follow(ids: readonly string[], now: number, pointer: Point): void {
		// Most changes of the list leave the order as it was (a preview read, an edit).
		if (ids.length === this.#order.length && ids.every((id, place) => id === this.#order[place])) return;
		this.#order = [...ids];
		const hadCards = this.#places.size > 0;
		const places = new Map<string, number>();
		ids.forEach((id, place) => {
			places.set(id, place);
			const before = this.#places.get(id);
			if (before === undefined ? hadCards : before !== place) this.#moves.set(id, { at: now, pointer: { ...pointer } });
		});
		for (const id of this.#moves.keys()) if (!places.has(id)) this.#moves.delete(id);
		this.#places = places;
	}

	/** Whether a click at `now`, at `pointer`, came within the pause after the card moved under a pointer that stayed. */
	movedUnderPointer(id: string, now: number, pointer: Point): boolean {
		const move = this.#moves.get(id);
		if (!move || now - move.at < 0 || now - move.at >= movedCardPauseMs) return false;
		return Math.hypot(pointer.x - move.pointer.x, pointer.y - move.pointer.y) <= stayedPointerPx;
	}
}
