/**
 * What a paste of copied media does in the two article editors. In an article story each
 * usable photo becomes a full-width figure at the cursor; in an article slot the first
 * usable item becomes the hover image of the selected words, and nothing is attached
 * without a selection. Attaching, inserting and toasts come in as functions. Page thread.
 */
import type { ServiceRecord } from '$lib/api/records';
import type { RenditionMedia } from '$lib/boards/renditions';
import { figureFromMedia, type FigureAttributes } from './article-nodes';

export const pasteTexts = {
	nothingForArticle: 'Nothing copied can be pasted into an article.',
	selectWords: 'Select the words the photo belongs to, then paste.',
	cannotAttach: 'The copied item cannot be attached to text.'
} as const;

export interface PasteToasts {
	info(message: string): void;
	success(message: string): void;
	error(message: string): void;
}

/** Attaches the ids to the article slot and answers the usable records. */
export type AttachToSlot = (ids: string[]) => Promise<ServiceRecord[]>;

export async function pasteIntoArticleStory(
	ids: string[],
	attach: AttachToSlot,
	insertFigures: (figures: FigureAttributes[]) => void,
	toasts: PasteToasts
): Promise<void> {
	const media = await attach(ids);
	if (media.length === 0) {
		toasts.error(pasteTexts.nothingForArticle);
		return;
	}
	insertFigures(media.map((record) => figureFromMedia(record as RenditionMedia & { id: string })));
	toasts.success(`Pasted ${media.length} photo(s).`);
}

export async function pasteOntoSelectedWords(
	ids: string[],
	selectedWords: string,
	attach: AttachToSlot,
	setHoverImage: (mediaId: string) => void,
	toasts: PasteToasts
): Promise<void> {
	if (!selectedWords.trim()) {
		toasts.info(pasteTexts.selectWords);
		return;
	}
	const [first] = await attach(ids.slice(0, 1));
	if (!first) {
		toasts.error(pasteTexts.cannotAttach);
		return;
	}
	setHoverImage(first.id);
}
