import { describe, expect, it } from 'vitest';
import type { BoardContent } from '$lib/boards/board-document';
import {
	boardSyncPlan,
	coverDesignOf,
	coverDesignStyleOf,
	coverDesignStyles,
	counterTone,
	eligibleMedia,
	formOf,
	hasPendingMedia,
	moveChangesLayout,
	moveTargets,
	storyLayoutOfStory,
	pathAfterSlugChange,
	photoGroups,
	planSave,
	syncBatches,
	type SaveContext,
	type SettingsStack,
	type SpaceChoice
} from './stack-settings';

describe('cover design styles', () => {
	it.each<[unknown, string]>([
		...coverDesignStyles.map((style): [unknown, string] => [style.value, style.label]),
		['quiet', 'Type in negative space'],
		['structured', 'Framed photo window'],
		['cinematic', 'Bottom-weighted title'],
		['kinetic', 'Split headline'],
		['experimental', 'Letters on a grid'],
		['poster', 'Type behind a contour'],
		['poster-grid', 'Letters on a grid'],
		['poster-block', 'Color panel'],
		['gothic', 'Adaptive'],
		['', 'Adaptive'],
		[undefined, 'Adaptive'],
		[42, 'Adaptive'],
		['toString', 'Adaptive']
	])('stored %s reads as %s', (stored, label) => {
		expect(coverDesignStyleOf(stored).label).toBe(label);
	});

	it('hides the space title or creator name only for "no"', () => {
		expect(coverDesignOf({ coverShowSpaceTitle: 'no', coverShowCreatorName: 'false' })).toEqual({
			style: 'adaptive',
			showSpaceTitle: false,
			showCreatorName: true
		});
		expect(coverDesignOf(undefined)).toEqual({ style: 'adaptive', showSpaceTitle: true, showCreatorName: true });
	});
});

describe('SEO counter', () => {
	// 25..60: the band is 10.5 characters on each side (14.5 to 25 and 60 to 70.5).
	it.each([
		[0, 'red'],
		[14, 'red'],
		[15, 'yellow'],
		[24, 'yellow'],
		[25, 'green'],
		[60, 'green'],
		[61, 'yellow'],
		[70, 'yellow'],
		[71, 'red']
	] as const)('title length %i is %s', (length, tone) => {
		expect(counterTone(length, 25, 60)).toBe(tone);
	});

	it.each([
		[115, 'red'],
		[116, 'yellow'],
		[120, 'green'],
		[135, 'green'],
		[139, 'yellow'],
		[140, 'red']
	] as const)('description length %i is %s', (length, tone) => {
		expect(counterTone(length, 120, 135)).toBe(tone);
	});
});

function storyStack(extra: Partial<SettingsStack> = {}): SettingsStack {
	return {
		id: 'st1',
		type: 'story',
		slug: 'harbour',
		seoTitle: null,
		seoDescription: 'Boats leaning in the mud at low tide',
		contentDraft: { title: 'Harbour mornings', background: '#ece7da', cover: null },
		...extra
	};
}

function spaceStack(extra: Partial<SettingsStack> = {}): SettingsStack {
	return {
		id: 'sp1',
		type: 'space',
		slug: 'ada',
		contentDraft: { title: 'Ada’s space' },
		properties: { subheadline: 'Notes', intro: 'Hello', coverDesignStyle: 'poster-block', contributions: 'off' },
		...extra
	};
}

const storyContext: SaveContext = { isStory: true, isSpace: false, community: false, cover: null };
const spaceContext: SaveContext = { isStory: false, isSpace: true, community: true, cover: null };

/** The names and payloads a plan would push, in step order, plus its service calls. */
function sent(stack: SettingsStack, context: SaveContext, edit: (form: ReturnType<typeof formOf>) => void) {
	const form = formOf(stack);
	edit(form);
	const cover = (stack.contentDraft?.cover as Record<string, unknown> | null | undefined) ?? null;
	const plan = planSave(formOf(stack), form, { ...context, cover });
	const actions = [plan.title, ...plan.spaceText, plan.background, ...plan.coverDesign, plan.contributions, plan.cover]
		.filter((action) => action !== null)
		.map((action) => ({ name: action!.name, ...action!.payload }));
	return { actions, seo: plan.seo, slug: plan.slug, flags: plan.flags };
}

describe('the per-step diff of Save', () => {
	it.each([
		{ what: 'nothing edited', stack: storyStack(), context: storyContext, edit: () => {}, actions: [], seo: null, slug: null, flags: null },
		{
			what: 'an SEO title left at the draft title',
			stack: storyStack(),
			context: storyContext,
			edit: (form: ReturnType<typeof formOf>) => (form.seoTitle = ' Harbour mornings '),
			actions: [],
			seo: null,
			slug: null,
			flags: null
		},
		{
			what: 'a blank title and blank SEO texts',
			stack: storyStack(),
			context: storyContext,
			edit: (form: ReturnType<typeof formOf>) => Object.assign(form, { title: '   ', seoTitle: '', seoDescription: ' ' }),
			actions: [],
			seo: null,
			slug: null,
			flags: null
		},
		{
			what: 'title, SEO description, slug and one flag',
			stack: storyStack(),
			context: storyContext,
			edit: (form: ReturnType<typeof formOf>) =>
				Object.assign(form, { title: ' Low tide ', seoDescription: 'New words', slug: 'low-tide', isFeatured: true }),
			actions: [{ name: 'stack.set-title', text: 'Low tide' }],
			seo: { seoDescription: 'New words' },
			slug: 'low-tide',
			flags: { isFeatured: true }
		},
		{
			what: 'a removed background and a dark cover background on a story without a cover',
			stack: storyStack(),
			context: storyContext,
			edit: (form: ReturnType<typeof formOf>) => Object.assign(form, { background: '', coverBackground: '#171717' }),
			actions: [
				{ name: 'stack.set-background', background: null },
				{ name: 'stack.set-cover', cover: { background: '#171717', darkContrast: true } }
			],
			seo: null,
			slug: null,
			flags: null
		},
		{
			what: 'the cover background removed from a cover that has nothing else',
			stack: storyStack({ contentDraft: { title: 'Harbour mornings', cover: { background: '#ffffff' } } }),
			context: storyContext,
			edit: (form: ReturnType<typeof formOf>) => (form.coverBackground = ''),
			actions: [{ name: 'stack.set-cover', cover: { background: null, darkContrast: false } }],
			seo: null,
			slug: null,
			flags: null
		},
		{
			what: 'a legacy cover style left alone',
			stack: spaceStack(),
			context: spaceContext,
			edit: () => {},
			actions: [],
			seo: null,
			slug: null,
			flags: null
		},
		{
			what: 'space texts, cover design and contributions of a community space',
			stack: spaceStack(),
			context: spaceContext,
			edit: (form: ReturnType<typeof formOf>) => {
				form.subheadline = ' Field notes ';
				form.coverDesign.style = 'lower-title';
				form.coverDesign.showCreatorName = false;
				form.contributions = true;
				form.allowComments = false;
			},
			actions: [
				{ name: 'stack.set-space-text-property', property: 'subheadline', text: 'Field notes' },
				{ name: 'stack.set-property', property: 'coverDesignStyle', value: 'lower-title' },
				{ name: 'stack.set-property', property: 'coverShowCreatorName', value: 'no' },
				{ name: 'stack.set-property', property: 'contributions', value: 'moderated' }
			],
			seo: null,
			slug: null,
			flags: { allowComments: false }
		},
		{
			what: 'contributions ticked by an account that is no community',
			stack: spaceStack(),
			context: { ...spaceContext, community: false },
			edit: (form: ReturnType<typeof formOf>) => (form.contributions = true),
			actions: [],
			seo: null,
			slug: null,
			flags: null
		}
	])('$what', ({ stack, context, edit, actions, seo, slug, flags }) => {
		expect(sent(stack, context, edit)).toEqual({ actions, seo, slug, flags });
	});

	it('keeps the stored cover when only its background changes', () => {
		const cover = { imageUrl: 'https://img.test/c.jpg', background: '#ffffff', darkContrast: false };
		const stack = storyStack({ contentDraft: { title: 'T', cover } });
		const form = formOf(stack);
		form.coverBackground = '#000230';
		const plan = planSave(formOf(stack), form, { ...storyContext, cover });
		expect(plan.cover?.payload.cover).toEqual({ imageUrl: 'https://img.test/c.jpg', background: '#000230', darkContrast: true });
	});
});

describe('the window path after a slug change', () => {
	it.each([
		['/trips/trip', 'trip', 'new', '/trips/new'],
		['/acc-ada/harbour?sidebar=1#top', 'harbour', 'low-tide', '/acc-ada/low-tide?sidebar=1#top'],
		['/harbour/x/harbour', 'harbour', 'new', '/harbour/x/new'],
		['/acc-ada/harbour-old', 'harbour', 'new', null],
		['/acc-ada/caf%C3%A9', 'café', 'cafe', '/acc-ada/cafe'],
		['/acc-ada/harbour', 'harbour', 'harbour', null],
		['/', 'harbour', 'new', null]
	])('%s with %s → %s gives %s', (address, oldSlug, newSlug, expected) => {
		expect(pathAfterSlugChange(address, oldSlug, newSlug)).toBe(expected);
	});
});

describe('move targets', () => {
	const spaces: SpaceChoice[] = [
		{ id: 'home', title: 'Home', layout: 'zine' },
		{ id: 'zine', title: 'Zine', layout: 'zine' },
		{ id: 'print', title: 'Print', layout: 'print' },
		{ id: 'blog', title: 'Blog', layout: 'blog' },
		{ id: 'feed', title: 'Feed', layout: 'feed' },
		{ id: 'plain', title: 'Plain', layout: null }
	];

	it.each([
		['issue', 'home', ['zine:issue', 'blog:article', 'feed:moment', 'plain:issue']],
		['article', 'blog', ['home:issue', 'zine:issue', 'feed:moment', 'plain:issue']],
		['moment', 'feed', ['home:issue', 'zine:issue', 'blog:article', 'plain:issue']],
		['print-zine', 'print', ['home:print-zine', 'zine:print-zine']],
		['print-zine', 'home', ['zine:print-zine', 'print:print-zine']]
	])('a %s story in %s may go to %j', (layout, current, expected) => {
		expect(moveTargets(layout, current, spaces).map((target) => `${target.id}:${target.storyLayout}`)).toEqual(expected);
	});

	it.each([
		[{ layout: 'moment' }, 'moment'],
		[{ layout: 'newsletter' }, 'newsletter'],
		[{}, 'issue'],
		[{ layout: '' }, 'issue'],
		[{ layout: 'grid' }, 'issue']
	])('a story %j is edited and moved as %s', (story, layout) => {
		expect(storyLayoutOfStory(story)).toBe(layout);
	});

	it('warns about a layout change only when the target converts the story', () => {
		const [zine, blog] = moveTargets('issue', 'home', spaces);
		expect(moveChangesLayout('issue', zine)).toBe(false);
		expect(moveChangesLayout('issue', blog)).toBe(true);
		for (const target of moveTargets('print-zine', 'home', spaces)) expect(moveChangesLayout('print-zine', target)).toBe(false);
	});
});

describe('board photo sync', () => {
	const slot = (id: string, extra: Record<string, unknown> = {}) => ({ id, type: 'image', primaryMediaId: null, mediaIds: [], slots: [], ...extra });
	const blocks = [
		{ slots: [slot('s1', { primaryMediaId: 'm1', mediaIds: ['m1', 'm2'] }), slot('t1', { type: 'text' })] },
		{
			slots: [
				slot('g1', {
					type: 'gallery',
					mediaIds: ['m3'],
					slots: [slot('g1a', { primaryMediaId: 'm4' }), slot('g1b', { mediaIds: ['m2', 'm5', 'pending'] })]
				}),
				slot('s2', { mediaIds: ['m6', 'expiring'] })
			]
		}
	];
	const media = [
		...['m1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8'].map((id) => ({ id, type: 'image', isReady: true, expiresAt: null })),
		{ id: 'pending', type: 'image', isReady: false, expiresAt: null },
		{ id: 'expiring', type: 'image', isReady: true, expiresAt: 1_900_000_000_000 },
		{ id: 'clip', type: 'video', isReady: true, expiresAt: null }
	];
	const board = (ids: string[]): BoardContent => ({
		version: 1,
		items: Object.fromEntries(ids.map((id, index) => [id, { kind: 'media', id, x: index * 10, y: 0 }])) as BoardContent['items'],
		unsorted: []
	});

	it('groups by slot, a gallery with its nested slots as one, each id once, the rest alone', () => {
		expect(photoGroups(blocks, eligibleMedia(media))).toEqual([['m1', 'm2'], ['m3', 'm4', 'm5'], ['m6'], ['m7'], ['m8']]);
	});

	it('keeps whole groups that lack something on the board and counts only what is missing', () => {
		const groups = photoGroups(blocks, eligibleMedia(media));
		expect(boardSyncPlan(groups, board(['m1', 'm3', 'm6', 'm7']))).toEqual({ groups: [['m1', 'm2'], ['m3', 'm4', 'm5'], ['m8']], count: 4 });
		expect(boardSyncPlan(groups, board(['m1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8']))).toEqual({ groups: [], count: 0 });
	});

	it('tells a story still processing from one that is complete', () => {
		expect(hasPendingMedia(media)).toBe(true);
		expect(hasPendingMedia(media.filter((item) => item.id !== 'pending'))).toBe(false);
	});

	it('splits groups into actions of at most the limit, groups whole and in order', () => {
		const groups = [['a', 'b'], ['c', 'd', 'e'], ['f'], ['g', 'h', 'i', 'j', 'k', 'l'], ['m']];
		expect(syncBatches(groups, 5)).toEqual([[['a', 'b'], ['c', 'd', 'e']], [['f']], [['g', 'h', 'i', 'j', 'k', 'l']], [['m']]]);
		const many = Array.from({ length: 1001 }, (_, index) => [`x${index}a`, `x${index}b`]);
		const batches = syncBatches(many);
		expect(batches.map((batch) => batch.flat().length)).toEqual([2000, 2]);
		expect(batches.flat()).toEqual(many);
	});
});
