// The desktop's sections (library, boards, create, stories) and the connections page:
// their labels, links and descriptions, and which one a path belongs to. Pure data and
// functions, shared by the sections menu and the footer.

export type SectionId = 'library' | 'boards' | 'create' | 'stories';

export interface DesktopSection {
	id: SectionId;
	label: string;
	href: string;
	description: string;
}

export const desktopSections: readonly DesktopSection[] = [
	{
		id: 'library',
		label: 'Library',
		href: '/library',
		description: 'Your local library — import, annotate, and export your local images.'
	},
	{ id: 'boards', label: 'Boards', href: '/selects', description: 'Your boards with selects, ready for new publications.' },
	{ id: 'create', label: 'Create', href: '/in-work', description: 'Continue working on draft and scheduled stories.' },
	{ id: 'stories', label: 'Stories', href: '/archive', description: 'Your living archive, with you forever.' }
];

export const connectionsLink = {
	label: 'Connections',
	href: '/connections',
	description: 'Local assistants'
} as const;

/** Whether `path` belongs to the section. */
export function isSectionCurrent(id: SectionId, path: string): boolean {
	switch (id) {
		case 'library':
			return path === '/' || path.startsWith('/library') || path.startsWith('/import');
		case 'boards':
			return path.startsWith('/selects') || path.startsWith('/board');
		case 'create':
			return path.startsWith('/in-work');
		case 'stories':
			return path.startsWith('/archive');
	}
}

export function isConnectionsCurrent(path: string): boolean {
	return path === connectionsLink.href;
}

/**
 * The sections the sections menu lists: "Create" only when the user has stories in
 * work, and also while that is not known yet (`undefined`) so it never flickers away
 * for someone who has some.
 */
export function menuSections(hasStoriesInWork: boolean | undefined): DesktopSection[] {
	return desktopSections.filter((section) => section.id !== 'create' || hasStoriesInWork !== false);
}

const routeTitles: Record<string, string> = {
	'/': 'Library',
	'/library': 'Library',
	'/selects': 'Selects',
	'/in-work': 'In Work',
	'/archive': 'Archive',
	'/connections': 'Connections'
};

/** The title the top bar shows for a route id, or "" for routes without one. */
export function routeTitle(routeId: string | null | undefined): string {
	return (routeId && routeTitles[routeId]) || '';
}
