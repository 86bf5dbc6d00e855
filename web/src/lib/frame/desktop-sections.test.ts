import { describe, expect, it } from 'vitest';
import { desktopSections, isConnectionsCurrent, isSectionCurrent, menuSections, routeTitle } from './desktop-sections';

describe('desktop sections', () => {
	it.each([
		{ path: '/', current: 'library' },
		{ path: '/library', current: 'library' },
		{ path: '/import/folder', current: 'library' },
		{ path: '/selects', current: 'boards' },
		{ path: '/board/b42', current: 'boards' },
		{ path: '/in-work', current: 'create' },
		{ path: '/archive', current: 'stories' },
		{ path: '/connections', current: undefined },
		{ path: '/ada/story-1', current: undefined }
	])('marks $current current on $path', ({ path, current }) => {
		const marked = desktopSections.filter((section) => isSectionCurrent(section.id, path)).map((section) => section.id);
		expect(marked).toEqual(current ? [current] : []);
	});

	it('marks Connections only on its own path', () => {
		expect([isConnectionsCurrent('/connections'), isConnectionsCurrent('/connections/x'), isConnectionsCurrent('/')]).toEqual([true, false, false]);
	});

	it.each([
		{ known: 'unknown yet', has: undefined, create: true },
		{ known: 'with stories in work', has: true, create: true },
		{ known: 'without stories in work', has: false, create: false }
	])('lists "Create" in the menu $known: $create', ({ has, create }) => {
		expect(menuSections(has).some((section) => section.label === 'Create')).toBe(create);
		expect(menuSections(has)).toHaveLength(create ? 4 : 3);
	});

	it.each([
		['/', 'Library'],
		['/library', 'Library'],
		['/selects', 'Selects'],
		['/in-work', 'In Work'],
		['/archive', 'Archive'],
		['/connections', 'Connections'],
		['/board/[boardId]', ''],
		[null, '']
	])('titles route %s as "%s"', (routeId, title) => {
		expect(routeTitle(routeId)).toBe(title);
	});
});
