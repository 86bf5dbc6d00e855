/**
 * The limits of stack content: the table that slot validation takes as its
 * argument, the fixed text limits that editors enforce, and the reading time
 * of an article. Pure data and functions.
 */

export interface ContentLimits {
	maxBlocks: number;
	maxSlotsPerBlock: number;
	maxFacts: number;
	maxRichTextChars: number;
	maxPlainTextChars: number;
	maxSlotTextChars: number;
	maxCaptionChars: number;
	maxStoryMediaIds: number;
	maxTitleChars: number;
	maxClassListChars: number;
	maxMediaIdsPerSlot: number;
	maxTotalMediaIds: number;
	maxBlockProperties: number;
	maxSlotProperties: number;
	maxPropertyKeyChars: number;
	maxPropertyStringChars: number;
	allowedThumbnailHosts: readonly string[];
}

export const contentLimits: Readonly<ContentLimits> = Object.freeze({
	maxBlocks: 100,
	maxSlotsPerBlock: 4,
	maxFacts: 3,
	maxRichTextChars: 100000,
	maxPlainTextChars: 1000,
	maxSlotTextChars: 200,
	maxCaptionChars: 200,
	maxStoryMediaIds: 32,
	maxTitleChars: 200,
	maxClassListChars: 100,
	maxMediaIdsPerSlot: 50,
	maxTotalMediaIds: 300,
	maxBlockProperties: 32,
	maxSlotProperties: 32,
	maxPropertyKeyChars: 64,
	maxPropertyStringChars: 1000,
	allowedThumbnailHosts: Object.freeze([] as string[])
});

/** Inclusive character ranges of the texts that editors check. */
export const textLimits = Object.freeze({
	storyTitle: { min: 2, max: 60 },
	seoTitle: { min: 2, max: 90 },
	seoDescription: { min: 2, max: 155 },
	/** Visible text of hero introductions, headlines and subheadlines. */
	blockTextVisibleChars: 350,
	/** Markup of a headline may be longer than its visible text. */
	headlineMarkupChars: 10000,
	storyPhotoCaption: 200,
	spaceSubheadline: 40,
	spaceIntro: 350,
	newsletterIntro: 4000,
	slotTextEditor: 2500,
	pageTextSection: 3000
});

export const articleTextLimit = 10000;

const wordsPerMinute = 200;
const charactersPerMinute = 900;
const minimumReadingMinutes = 2;

/** Minutes to read an article's plain text, as the text the story stores. */
export function readingTime(plainText: string): string {
	const words = plainText.split(/\s+/).filter(Boolean).length;
	const minutes = Math.round(Math.max(words / wordsPerMinute, plainText.length / charactersPerMinute));
	return String(Math.max(minimumReadingMinutes, minutes));
}
