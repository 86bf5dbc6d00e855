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
