/**
 * The names of the space layouts, which is all the content model needs of
 * them (a space's blocks take no presets). The full table with labels and
 * story layouts belongs to the space views and may extend this module.
 */
export const spaceLayoutNames = ['zine', 'print', 'blog', 'feed', 'newsletter', 'portfolio', 'journal'] as const;
export type SpaceLayoutName = (typeof spaceLayoutNames)[number];

export function isSpaceLayout(layout: string): layout is SpaceLayoutName {
	return (spaceLayoutNames as readonly string[]).includes(layout);
}

export interface SpaceLayoutInfo {
	label: string;
	/** The layout of the stories the space holds. */
	storyLayout: string;
}

/** Label and story layout per space layout (the space views add accents and descriptions). */
export const spaceLayouts: Readonly<Record<SpaceLayoutName, SpaceLayoutInfo>> = {
	zine: { label: 'Zine', storyLayout: 'issue' },
	print: { label: 'Print zine', storyLayout: 'print-zine' },
	blog: { label: 'Blog', storyLayout: 'article' },
	feed: { label: 'Feed', storyLayout: 'moment' },
	newsletter: { label: 'Newsletter', storyLayout: 'newsletter' },
	portfolio: { label: 'Portfolio', storyLayout: 'issue' },
	journal: { label: 'Journal', storyLayout: 'article' }
};

/** A space record's layout (`properties.layout`), or null when it names none of the table. */
export function spaceLayoutOf(space: object | null | undefined): SpaceLayoutName | null {
	const layout = ((space as { properties?: unknown } | null | undefined)?.properties as { layout?: unknown } | null | undefined)?.layout;
	return typeof layout === 'string' && isSpaceLayout(layout) ? layout : null;
}

/** The story layout of a space layout; a space without a known layout makes articles. */
export function storyLayoutFor(layout: string | null | undefined): string {
	return layout && isSpaceLayout(layout) ? spaceLayouts[layout].storyLayout : 'article';
}

/** How each layout presents itself in settings: its accent token and a one-line description. */
export const spaceLayoutLooks: Readonly<Record<SpaceLayoutName, { accentToken: string; description: string }>> = {
	zine: { accentToken: '--space-zine-accent', description: 'Issues and editorial editions' },
	print: { accentToken: '--space-print-accent', description: 'Photo booklets designed for print' },
	blog: { accentToken: '--space-blog-accent', description: 'Long-form articles' },
	feed: { accentToken: '--space-feed-accent', description: 'Visual moments' },
	newsletter: { accentToken: '--space-newsletter-accent', description: 'Email publications' },
	portfolio: { accentToken: '--space-portfolio-accent', description: 'Selected work and projects' },
	journal: { accentToken: '--space-journal-accent', description: 'Chronological editorial entries' }
};
