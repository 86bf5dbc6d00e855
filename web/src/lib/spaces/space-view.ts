/**
 * The space view's story entries and the small rules its cards follow: which
 * classes mark a card, what its link says and opens, what the visibility tip
 * reads and when a story may be removed from the view. Pure; SpaceView.svelte
 * and SpaceStoryMeta.svelte draw them.
 */
import { translate } from '$lib/messages';
import { isStackVisibility, StackVisibility } from '$lib/publish/visibility';
import { shownNameOr } from '$lib/ui/text';

export { spaceViewLayoutOf, type SpaceViewLayout } from '$lib/content/space-layouts';

export interface SpaceViewCover {
	imageUrl?: string | null;
	/** A colour for the card when the cover has no image. */
	background?: string | null;
	/** Whether `background` is dark, so that the card's text turns light. */
	darkContrast?: boolean | null;
}

/** One story as the space view shows it. */
export interface SpaceViewStory {
	id: string;
	title?: string | null;
	href?: string | null;
	/** The link's window ("_blank" opens a new one). */
	target?: string | null;
	thumbnailUrl?: string | null;
	thumbnailSize?: { width: number; height: number } | null;
	cover?: SpaceViewCover | null;
	/** Up to two short texts (the first two are shown). */
	facts?: readonly string[] | null;
	isPublished: boolean;
	/** When a story not yet published is to go out. */
	scheduledAt?: number | null;
	visibility?: string | null;
	/** The tile's place on the 12-column grid ("3 / 9"); spatial view only. */
	gridColumn?: string | null;
}

/** Where a spatial tile sits when its story has no composition of its own. */
export const defaultGridColumn = '3 / 9';

/** A card's title as shown (see `shownName`), "Untitled" when it has no text. */
export function storyTitleText(title: string | null | undefined): string {
	return shownNameOr(title, 'Untitled');
}

/** The link's `rel`: a new window learns nothing of this page. */
export function storyLinkRel(target: string | null | undefined): string | undefined {
	return target === '_blank' ? 'noreferrer' : undefined;
}

/** At most the first two non-empty facts. */
export function storyFacts(story: Pick<SpaceViewStory, 'facts'>): string[] {
	return (story.facts ?? []).filter((fact) => typeof fact === 'string' && fact.trim() !== '').slice(0, 2);
}

/** The classes of an editorial card: cover image, background colour, dark contrast, unpublished. */
export function editorialCardClasses(story: SpaceViewStory): string[] {
	const classes = ['space-story'];
	if (story.cover?.imageUrl) classes.push('space-story--cover');
	else if (story.cover?.background) {
		classes.push('space-story--background');
		if (story.cover.darkContrast) classes.push('space-story--dark');
	}
	if (!story.isPublished) classes.push('space-story--unpublished');
	return classes;
}

/** "Visibility: Public"; an unknown value reads as public, as its icon does. */
export function visibilityTooltip(visibility: string | null | undefined): string {
	const value = isStackVisibility(visibility) ? visibility : StackVisibility.Public;
	return `Visibility: ${translate(`visibility.${value.toLowerCase()}`)}`;
}

/** A published story stays: the view offers removal only for stories not out yet. */
export function mayRemoveStory(story: Pick<SpaceViewStory, 'isPublished'>, canRemove: boolean): boolean {
	return canRemove && !story.isPublished;
}
