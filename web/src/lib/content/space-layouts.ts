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

/** How each layout presents itself in dialogs and settings: its accent (theme token, built-in colour behind it) and a one-line description. */
export const spaceLayoutLooks: Readonly<Record<SpaceLayoutName, { accent: string; description: string }>> = {
	zine: { accent: 'var(--space-zine-accent, #d9480f)', description: 'Issues and editorial editions' },
	print: { accent: 'var(--space-print-accent, #8a5a00)', description: 'Photo booklets designed for print' },
	blog: { accent: 'var(--space-blog-accent, #1864ab)', description: 'Long-form articles' },
	feed: { accent: 'var(--space-feed-accent, #2b8a3e)', description: 'Visual moments' },
	newsletter: { accent: 'var(--space-newsletter-accent, #862e9c)', description: 'Email publications' },
	portfolio: { accent: 'var(--space-portfolio-accent, #c2255c)', description: 'Selected work and projects' },
	journal: { accent: 'var(--space-journal-accent, #5c7cfa)', description: 'Chronological editorial entries' }
};
