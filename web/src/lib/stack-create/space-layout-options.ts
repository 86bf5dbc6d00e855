// How the create dialog offers the space layouts: the description and accent of each
// (from the layout table), and which options show before "More". Pure data and one rule.

import { spaceLayoutLooks, spaceLayoutNames, type SpaceLayoutName } from '$lib/content/space-layouts';

export interface SpaceLayoutOption {
	layout: SpaceLayoutName;
	description: string;
	/** The layout's accent colour: its theme token, with the built-in colour behind it. */
	accent: string;
}

export const spaceLayoutOptions: readonly SpaceLayoutOption[] = spaceLayoutNames.map((layout) => ({
	layout,
	description: spaceLayoutLooks[layout].description,
	accent: spaceLayoutLooks[layout].accent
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
