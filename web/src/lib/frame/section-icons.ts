// The Lucide icon of each desktop section that has one; "stories" shows the brand's
// sprite instead. Icons are imported one by one (the package's index compiles them all).

import Images from '@lucide/svelte/icons/images';
import LayoutDashboard from '@lucide/svelte/icons/layout-dashboard';
import PenLine from '@lucide/svelte/icons/pen-line';
import Plug from '@lucide/svelte/icons/plug';
import type { SectionId } from './desktop-sections';

export const sectionIcons = {
	library: Images,
	boards: LayoutDashboard,
	create: PenLine
} satisfies Record<Exclude<SectionId, 'stories'>, unknown>;

export const connectionsIcon = Plug;

/** The sprite that stands for the brand. */
export const brandSprite = 'brand';
