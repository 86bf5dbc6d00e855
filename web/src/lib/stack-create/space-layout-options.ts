// How the create dialog offers the space layouts: the description and accent of each,
// and which options show before "More". Pure data and one rule.

import { spaceLayoutNames, type SpaceLayoutName } from '$lib/content/space-layouts';

export interface SpaceLayoutOption {
	layout: SpaceLayoutName;
	description: string;
	/** The layout's accent colour: its theme token, with the built-in colour behind it. */
	accent: string;
}

const details: Readonly<Record<SpaceLayoutName, { description: string; color: string }>> = {
	zine: { description: 'Issues and editorial editions', color: '#d9480f' },
	print: { description: 'Photo booklets designed for print', color: '#8a5a00' },
	blog: { description: 'Long-form articles', color: '#1864ab' },
	feed: { description: 'Visual moments', color: '#2b8a3e' },
	newsletter: { description: 'Email publications', color: '#862e9c' },
	portfolio: { description: 'Selected work and projects', color: '#c2255c' },
	journal: { description: 'Chronological editorial entries', color: '#5c7cfa' }
};

export const spaceLayoutOptions: readonly SpaceLayoutOption[] = spaceLayoutNames.map((layout) => ({
	layout,
	description: details[layout].description,
	accent: `var(--space-${layout}-accent, ${details[layout].color})`
}));

/** Always offered; the rest fold behind "More". */
export const primarySpaceLayouts: readonly SpaceLayoutName[] = ['zine', 'print', 'feed'];

/**
 * The options shown: the primary ones in table order, then, when unfolded or when the
 * current choice is one of them, the others (blog, newsletter, portfolio, journal).
 */
export function visibleSpaceLayoutOptions(unfolded: boolean, chosen: string | null): SpaceLayoutOption[] {
	const primary = spaceLayoutOptions.filter((option) => primarySpaceLayouts.includes(option.layout));
	const others = spaceLayoutOptions.filter((option) => !primarySpaceLayouts.includes(option.layout));
	if (unfolded) return [...primary, ...others];
	return [...primary, ...others.filter((option) => option.layout === chosen)];
}
