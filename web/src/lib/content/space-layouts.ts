/**
 * The seven space layouts: what each is called, which kind of story a space of
 * that layout holds, its accent and one-line description, and how the space view
 * draws its stories. The content model needs only the names; dialogs, settings,
 * the space view and the story carousels read the rest. Pure.
 */
export const spaceLayoutNames = ['zine', 'print', 'blog', 'feed', 'newsletter', 'portfolio', 'journal'] as const;
export type SpaceLayoutName = (typeof spaceLayoutNames)[number];

export function isSpaceLayout(layout: unknown): layout is SpaceLayoutName {
	return typeof layout === 'string' && (spaceLayoutNames as readonly string[]).includes(layout);
}

export interface SpaceLayoutInfo {
	label: string;
	/** The layout of the stories the space holds. */
	storyLayout: string;
	/** The theme token of the layout's accent colour. */
	accentToken: string;
	/** The colour behind the token when the theme does not set it. */
	accentFallback: string;
	description: string;
}

/** Every layout in the order the interface offers them. */
export const spaceLayouts: Readonly<Record<SpaceLayoutName, SpaceLayoutInfo>> = {
	zine: { label: 'Zine', storyLayout: 'issue', accentToken: '--space-zine-accent', accentFallback: '#d9480f', description: 'Issues and editorial editions' },
	print: {
		label: 'Print zine',
		storyLayout: 'print-zine',
		accentToken: '--space-print-accent',
		accentFallback: '#8a5a00',
		description: 'Photo booklets designed for print'
	},
	blog: { label: 'Blog', storyLayout: 'article', accentToken: '--space-blog-accent', accentFallback: '#1864ab', description: 'Long-form articles' },
	feed: { label: 'Feed', storyLayout: 'moment', accentToken: '--space-feed-accent', accentFallback: '#2b8a3e', description: 'Visual moments' },
	newsletter: {
		label: 'Newsletter',
		storyLayout: 'newsletter',
		accentToken: '--space-newsletter-accent',
		accentFallback: '#862e9c',
		description: 'Email publications'
	},
	portfolio: {
		label: 'Portfolio',
		storyLayout: 'issue',
		accentToken: '--space-portfolio-accent',
		accentFallback: '#c2255c',
		description: 'Selected work and projects'
	},
	journal: {
		label: 'Journal',
		storyLayout: 'article',
		accentToken: '--space-journal-accent',
		accentFallback: '#5c7cfa',
		description: 'Chronological editorial entries'
	}
};

type SpaceLike = object | null | undefined;

/** A space record's layout (`properties.layout`), or null when it names none of the table. */
export function spaceLayoutOf(space: SpaceLike): SpaceLayoutName | null {
	const layout = ((space as { properties?: unknown } | null | undefined)?.properties as { layout?: unknown } | null | undefined)?.layout;
	return isSpaceLayout(layout) ? layout : null;
}

/**
 * The story layout of a space layout. A space whose layout is missing or unknown makes
 * the default story, an issue: the layout a story without one opens in, so a story made
 * there (from a board, too) keeps its photos and opens in the editor that shows them.
 */
export function storyLayoutFor(layout: string | null | undefined): string {
	return isSpaceLayout(layout) ? spaceLayouts[layout].storyLayout : 'issue';
}

/** The table's story layout of the space's layout; null for a space without a known layout. */
export function storyLayoutOfSpace(space: SpaceLike): string | null {
	const layout = spaceLayoutOf(space);
	return layout ? spaceLayouts[layout].storyLayout : null;
}

/** Whether the space holds issues or print zines (stories composed from a board). */
export function isIssueLikeSpace(space: SpaceLike): boolean {
	const storyLayout = storyLayoutOfSpace(space);
	return storyLayout === 'issue' || storyLayout === 'print-zine';
}

export function isZineSpace(space: SpaceLike): boolean {
	return spaceLayoutOf(space) === 'zine';
}

/** A zine also takes print zines; every other space only its own story layout. */
export function storyLayoutAllowedInSpace(storyLayout: string | null | undefined, space: SpaceLike): boolean {
	if (!storyLayout) return false;
	if (storyLayout === 'print-zine' && isZineSpace(space)) return true;
	return storyLayout === storyLayoutOfSpace(space);
}

/** The accent's theme token ("--space-zine-accent"), undefined for an unknown layout. */
export function spaceAccentToken(layout: unknown): string | undefined {
	return isSpaceLayout(layout) ? spaceLayouts[layout].accentToken : undefined;
}

export function spaceLayoutLabel(layout: unknown): string | undefined {
	return isSpaceLayout(layout) ? spaceLayouts[layout].label : undefined;
}

export type SpaceViewLayout = 'editorial' | 'feed' | 'spatial';

/** Zines and print zines read as editions, a feed as a wall of pictures, the rest as a grid of tiles. */
export function spaceViewLayoutOf(layout: unknown): SpaceViewLayout {
	if (layout === 'zine' || layout === 'print') return 'editorial';
	if (layout === 'feed') return 'feed';
	return 'spatial';
}

/** The accent as a CSS value: the theme's token with the built-in colour behind it. */
export function spaceAccentColor(layout: SpaceLayoutName): string {
	return `var(${spaceLayouts[layout].accentToken}, ${spaceLayouts[layout].accentFallback})`;
}

/** How each layout presents itself in dialogs and settings: its accent (CSS value) and description. */
export const spaceLayoutLooks: Readonly<Record<SpaceLayoutName, { accent: string; description: string }>> = Object.fromEntries(
	spaceLayoutNames.map((layout) => [layout, { accent: spaceAccentColor(layout), description: spaceLayouts[layout].description }])
) as Record<SpaceLayoutName, { accent: string; description: string }>;
