import { describe, expect, it } from 'vitest';
import {
	isIssueLikeSpace,
	spaceAccentToken,
	spaceLayoutLabel,
	spaceLayoutNames,
	spaceLayouts,
	spaceViewLayoutOf,
	storyLayoutAllowedInSpace,
	storyLayoutFor,
	storyLayoutOfSpace
} from './space-layouts';
import { editorModeOf } from '$lib/editor/editor-mode';

const space = (layout: unknown) => ({ properties: { layout } });

describe('space layouts', () => {
	it('keeps the table in the offered order with one accent token per layout', () => {
		expect(Object.keys(spaceLayouts)).toEqual([...spaceLayoutNames]);
		expect(spaceLayoutNames.map((layout) => spaceAccentToken(layout))).toEqual(spaceLayoutNames.map((layout) => `--space-${layout}-accent`));
	});

	it.each([
		// layout, story layout, allowed story layouts, refused ones
		['journal', 'article', ['article'], ['issue', 'print-zine', 'moment']],
		['blog', 'article', ['article'], ['newsletter', 'print-zine']],
		['zine', 'issue', ['issue', 'print-zine'], ['article', 'moment']],
		['print', 'print-zine', ['print-zine'], ['issue', 'article']],
		['portfolio', 'issue', ['issue'], ['print-zine', 'article']],
		['feed', 'moment', ['moment'], ['article', 'print-zine']],
		['newsletter', 'newsletter', ['newsletter'], ['article', 'issue']]
	])('a %s space holds %s stories', (layout, storyLayout, allowed, refused) => {
		expect(storyLayoutOfSpace(space(layout))).toBe(storyLayout);
		for (const story of allowed) expect(storyLayoutAllowedInSpace(story, space(layout)), story).toBe(true);
		for (const story of refused) expect(storyLayoutAllowedInSpace(story, space(layout)), story).toBe(false);
	});

	it('knows nothing of a space without a known layout', () => {
		for (const unknown of [space('gallery'), space(undefined), { properties: null }, null]) {
			expect(storyLayoutOfSpace(unknown)).toBeNull();
			expect(storyLayoutAllowedInSpace('article', unknown)).toBe(false);
			expect(storyLayoutAllowedInSpace('print-zine', unknown)).toBe(false);
			expect(isIssueLikeSpace(unknown)).toBe(false);
		}
		expect(spaceAccentToken('gallery')).toBeUndefined();
		expect(spaceLayoutLabel('gallery')).toBeUndefined();
		expect(spaceLayoutLabel('print')).toBe('Print zine');
	});

	it('makes the default story in a space of a missing or unknown layout, the one its editor opens', () => {
		// The service is not trusted to send one of the seven: what a story made there
		// becomes must be what the editor then shows, or a board's photos vanish from view.
		for (const unknown of ['grid', '', null, undefined, 'constructor']) {
			expect(storyLayoutFor(unknown)).toBe('issue');
			expect(editorModeOf({ type: 'story', layout: storyLayoutFor(unknown) })).toBe('issue');
		}
		expect(storyLayoutFor('journal')).toBe('article');
	});

	it.each([
		['zine', true],
		['print', true],
		['portfolio', true],
		['blog', false],
		['feed', false]
	])('a %s space is issue-like: %s', (layout, issueLike) => {
		expect(isIssueLikeSpace(space(layout))).toBe(issueLike);
	});

	it.each([
		['zine', 'editorial'],
		['print', 'editorial'],
		['feed', 'feed'],
		['blog', 'spatial'],
		['newsletter', 'spatial'],
		['portfolio', 'spatial'],
		['journal', 'spatial'],
		['gallery', 'spatial'],
		[null, 'spatial']
	])('the %s layout is viewed as %s', (layout, view) => {
		expect(spaceViewLayoutOf(layout)).toBe(view);
	});
});
