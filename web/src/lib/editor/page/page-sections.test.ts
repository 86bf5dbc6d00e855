import { describe, expect, it, vi } from 'vitest';
import type { StackSummaryFilters } from '$lib/api/stack-lists';
import { findPreset } from '$lib/content/presets';
import { LatestRequest, loadFeaturedItems } from './featured-content';
import { colourChannels, drawingBufferSize, gradientParameters } from './organic-gradient';
import {
	addPageSection,
	buttonHref,
	buttonSettingsErrors,
	ctaPayload,
	defaultSectionText,
	insertionIndex,
	mergeVisibleOrder,
	pagePreviewUrl,
	pageSectionTemplates,
	pickerCategories,
	pickerTemplates,
	storyIndexMessage,
	swapWithNeighbour,
	visibleSections,
	type PushedAction
} from './page-sections';
import { activeLinkIndex, preloadOrder } from './story-index-preview';

const template = (title: string) => pageSectionTemplates.find((entry) => entry.title === title)!;

describe('section templates', () => {
	it.each(pageSectionTemplates.map((entry) => [entry.title, entry.preset]))('%s names an existing page preset (%s)', (_title, preset) => {
		expect(findPreset(preset, 'page')?.name).toBe(preset);
	});

	it('offers no footer category or footer template while the account has a site footer', () => {
		expect(pickerCategories(false).map((category) => category.id)).not.toContain('footer');
		expect(pickerTemplates('all', false).some((entry) => entry.category === 'footer')).toBe(false);
		expect(pickerCategories(true).map((category) => category.id)).toContain('footer');
		expect(pickerTemplates('footer', true).map((entry) => entry.title)).toEqual(['Classic Footer', 'Studio Footer', 'Minimal Footer']);
	});
});

describe('sections while a site footer hides footer sections', () => {
	const blocks = [
		{ id: 'a', type: 'grid' },
		{ id: 'f1', type: 'page-footer-section' },
		{ id: 'b', type: 'page-text-section' },
		{ id: 'f2', type: 'page-footer-section' }
	];
	const visible = visibleSections(blocks, true);

	it('shows every section without a site footer and hides footer sections with one', () => {
		expect(visibleSections(blocks, false).map((block) => block.id)).toEqual(['a', 'f1', 'b', 'f2']);
		expect(visible.map((block) => block.id)).toEqual(['a', 'b']);
	});

	it.each([
		['before the first section', 0, 0],
		['before a section behind a hidden footer', 1, 2],
		['past the visible sections: the end', 2, 4],
		['far past them: the end', 9, 4]
	])('inserts %s', (_name, index, expected) => {
		expect(insertionIndex(blocks, visible, index)).toBe(expected);
	});

	it('reorders the visible sections and leaves hidden ones in their places', () => {
		expect(mergeVisibleOrder(['a', 'f1', 'b', 'f2'], new Set(['a', 'b']), ['b', 'a'])).toEqual(['b', 'f1', 'a', 'f2']);
	});

	it.each([
		['a missing section', ['b']],
		['a hidden section', ['b', 'f1']],
		['an unknown section', ['b', 'x']],
		['a repeated section', ['b', 'b']]
	])('refuses an order with %s', (_name, order) => {
		expect(mergeVisibleOrder(['a', 'f1', 'b', 'f2'], new Set(['a', 'b']), order)).toBeNull();
	});

	it('swaps with the neighbour and stops at both ends', () => {
		expect(swapWithNeighbour(['a', 'b', 'c'], 'b', -1)).toEqual(['b', 'a', 'c']);
		expect(swapWithNeighbour(['a', 'b', 'c'], 'b', 1)).toEqual(['a', 'c', 'b']);
		expect(swapWithNeighbour(['a', 'b', 'c'], 'a', -1)).toBeNull();
		expect(swapWithNeighbour(['a', 'b', 'c'], 'c', 1)).toBeNull();
	});
});

describe('adding a section', () => {
	function deps(accept: (action: PushedAction) => boolean = () => true) {
		let next = 0;
		const pushed: PushedAction[] = [];
		const opened: unknown[] = [];
		let releaseAdd: () => void = () => undefined;
		const addGate = new Promise<void>((resolve) => (releaseAdd = resolve));
		return {
			pushed,
			opened,
			releaseAdd,
			deps: {
				uid: 'acc-1',
				stackId: 'page-1',
				newId: () => `id${++next}`,
				push: async (action: PushedAction) => {
					pushed.push(action);
					if (action.name === 'block.add') await addGate;
					return accept(action) ? { id: 'record' } : null;
				},
				openLayer: (layer: unknown) => opened.push(layer)
			}
		};
	}

	it('"Text + Image" sets the default text into its text slot only after the add succeeded', async () => {
		const run = deps();
		const done = addPageSection(template('Text + Image'), 2, run.deps);
		await Promise.resolve();
		expect(run.pushed.map((action) => action.name)).toEqual(['block.add']);
		run.releaseAdd();
		await expect(done).resolves.toBe('id1');
		expect(run.pushed).toEqual([
			{
				name: 'block.add',
				uid: 'acc-1',
				payload: { presetName: 'page-grid-text-image-section', type: 'grid', stackId: 'page-1', index: 2, blockId: 'id1', slotIds: ['id2', 'id3'] }
			},
			// The text slot is the first slot of this preset.
			{ name: 'slot.setText', uid: 'acc-1', payload: { stackId: 'page-1', slotId: 'id2', text: defaultSectionText } }
		]);
		expect(run.opened).toEqual([]);
	});

	it('stops after a refused add: no text, no panel', async () => {
		const run = deps((action) => action.name !== 'block.add');
		run.releaseAdd();
		await expect(addPageSection(template('Story Index'), 0, run.deps)).resolves.toBeNull();
		expect(run.pushed.map((action) => action.name)).toEqual(['block.add']);
		expect(run.opened).toEqual([]);
	});

	it('opens the featured content panel right after adding a story index', async () => {
		const run = deps();
		run.releaseAdd();
		await addPageSection(template('Story Index'), 0, run.deps);
		expect(run.opened).toEqual([{ kind: 'featured-content', title: 'Featured Content Settings', payload: { blockId: 'id1', stackId: 'page-1' } }]);
	});

	it('fails with the preset name when the template names no preset', async () => {
		const run = deps();
		await expect(addPageSection({ ...template('Blank'), preset: 'page-nothing' }, 0, run.deps)).rejects.toThrow('Preset not found: page-nothing');
		expect(run.pushed).toEqual([]);
	});
});

describe('button settings', () => {
	it.each([
		['an empty display text', '', '', ['Display text is required']],
		['a blank display text', '   ', '', ['Display text is required']],
		['51 characters', 'x'.repeat(51), '', ['Display text must be 50 characters or less']],
		['50 characters', 'x'.repeat(50), '', []],
		['a script link', 'Go', 'javascript:alert(1)', ['Please enter a valid URL']],
		['a scheme-relative link', 'Go', '//evil.example', ['Please enter a valid URL']],
		['both wrong, joined in order', '', 'nope', ['Display text is required', 'Please enter a valid URL']],
		['a site path', 'Go', '/about', []],
		['a mail link', 'Go', 'mailto:a@example.test', []]
	])('checks %s', (_name, text, link, errors) => {
		expect(buttonSettingsErrors(text, link)).toEqual(errors);
	});

	it('leaves an empty link out of the saved action', () => {
		expect(ctaPayload('s', 'b', 'Join', '  ')).toEqual({ stackId: 's', blockId: 'b', buttonText: 'Join' });
		expect(ctaPayload('s', 'b', 'Join', ' https://x.test ')).toEqual({ stackId: 's', blockId: 'b', buttonText: 'Join', buttonLink: 'https://x.test' });
	});

	it.each([
		['https://x.test/a', 'https://x.test/a'],
		['/about', '/about'],
		['javascript:alert(1)', undefined],
		['//evil.example', undefined],
		['', undefined],
		[42, undefined]
	])('links a button to %s only when the rule passes', (link, href) => {
		expect(buttonHref(link)).toBe(href);
	});
});

describe('featured content', () => {
	it('falls back to the three newest published when nothing is featured', async () => {
		const list = vi.fn(async (filters: StackSummaryFilters) =>
			filters.isFeatured ? [] : [1, 2, 3, 4].map((n) => ({ stackId: `s${n}` }))
		);
		const items = await loadFeaturedItems('space-1', list);
		expect(items.map((item) => item.stackId)).toEqual(['s1', 's2', 's3']);
		expect(list.mock.calls.map(([filters]) => filters)).toEqual([
			{ type: 'story', stackId: 'space-1', published: true, isFeatured: true, sort: 'sorting', direction: 'asc', limit: 3 },
			{ type: 'story', stackId: 'space-1', published: true, sort: 'published_at', direction: 'desc', limit: 3 }
		]);
	});

	it('lists featured top-level spaces without a space and asks once when some are featured', async () => {
		const list = vi.fn(async () => [{ stackId: 'space-a' }]);
		expect(await loadFeaturedItems('', list)).toEqual([{ stackId: 'space-a' }]);
		expect(list).toHaveBeenCalledTimes(1);
		expect(list.mock.calls[0]).toEqual([expect.objectContaining({ type: 'space', stackId: null, isFeatured: true })]);
	});

	it('drops an older answer that arrives after a newer request', async () => {
		const latest = new LatestRequest();
		const applied: string[] = [];
		let releaseOld: (value: string) => void = () => undefined;
		const old = latest.run(() => new Promise<string>((resolve) => (releaseOld = resolve)), (value) => applied.push(value), () => applied.push('failed'));
		await latest.run(async () => 'new', (value) => applied.push(value), () => applied.push('failed'));
		releaseOld('old');
		await old;
		expect(applied).toEqual(['new']);
	});

	it('drops a failure of a superseded request too', async () => {
		const latest = new LatestRequest();
		const applied: string[] = [];
		let failOld: (error: Error) => void = () => undefined;
		const old = latest.run(() => new Promise<string>((_, reject) => (failOld = reject)), (value) => applied.push(value), () => applied.push('failed'));
		latest.cancel();
		failOld(new Error('gone'));
		await old;
		expect(applied).toEqual([]);
	});
});

describe('story index notes', () => {
	const all = { spaceId: '', featuredOnly: false };
	const space = { spaceId: 'sp', featuredOnly: true };
	const loaded = (items: unknown[], spaceMissing = false) => ({ status: 'loaded' as const, items, spaceMissing });

	it.each([
		['loading', { status: 'loading' as const }, all, 'Loading stories…'],
		['a failed load', { status: 'failed' as const }, all, 'The Stories could not be loaded. Reload the editor to try again.'],
		[
			'a deleted space',
			loaded([], true),
			space,
			'The selected Space no longer exists. Choose another source in the settings — until then this section is left out of the published Page.'
		],
		['no stories at all', loaded([]), all, 'No published public Stories yet. This section is left out of the published Page until there is one.'],
		[
			'no featured stories in a space',
			loaded([]),
			space,
			'No published public featured Stories in this Space. This section is left out of the published Page until there is one.'
		],
		['stories to list', loaded([{ id: 'x' }]), all, null]
	])('%s', (_name, state, settings, message) => {
		expect(storyIndexMessage(state, settings)).toBe(message);
	});

	it('makes the first row below the middle active, else the last, and preloads nearest first', () => {
		expect(activeLinkIndex([100, 200, 300], 150)).toBe(1);
		expect(activeLinkIndex([100, 200, 300], 400)).toBe(2);
		expect(preloadOrder(2, 5)).toEqual([3, 1, 4, 0]);
	});
});

describe('organic gradient parameters', () => {
	it.each([
		['defaults', {}, { seed: 7.3, grain: 0.095, motion: 0, maxDevicePixelRatio: 2 }],
		['values past the limits', { seed: 12345, grain: 1, motion: 9, maxDevicePixelRatio: 8 }, { seed: 2345, grain: 0.25, motion: 4, maxDevicePixelRatio: 4 }],
		['values under the limits', { seed: -1, grain: -1, motion: -1, maxDevicePixelRatio: 0 }, { seed: 9999, grain: 0, motion: 0, maxDevicePixelRatio: 1 }],
		['values that are no numbers', { seed: NaN, grain: Infinity }, { seed: 7.3, grain: 0.095, motion: 0, maxDevicePixelRatio: 2 }]
	])('clamps %s', (_name, given, expected) => {
		const result = gradientParameters(given);
		for (const [key, value] of Object.entries(expected)) expect(result[key as keyof typeof result]).toBeCloseTo(value, 6);
	});

	it('sizes the buffer from the canvas, or 545 × 432, times the capped ratio', () => {
		expect(drawingBufferSize(100, 50, 3, 2)).toEqual({ width: 200, height: 100 });
		expect(drawingBufferSize(0, 0, 1, 2)).toEqual({ width: 545, height: 432 });
	});

	it.each(['#abc', '#A4C1B4'])('reads %s', (colour) => expect(colourChannels(colour)).toHaveLength(3));
	it.each(['abc', '#abcd', 'red', '#ggg'])('refuses %s', (colour) => expect(() => colourChannels(colour)).toThrow());
});

describe('the preview address', () => {
	it.each([
		['the site URL joined by one slash', 'https://ada.test/', '/home', 'https://x.test/p', 'https://ada.test/home?draft=1'],
		['without a site URL, the stack URL', '', '/home', 'https://x.test/p', 'https://x.test/p?draft=1'],
		['no address of http(s)', 'javascript:alert(1)', '/home', null, null]
	])('%s', (_name, site, path, stackUrl, expected) => {
		expect(pagePreviewUrl(site, path, stackUrl)).toBe(expected);
	});
});
