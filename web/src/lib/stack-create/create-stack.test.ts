import { describe, expect, it, vi } from 'vitest';
import { HttpError, ValidationException } from '$lib/api/errors';
import {
	createdWord,
	createRequestOf,
	createsSpace,
	layoutToSend,
	openingOf,
	serviceFailureText,
	spaceTitleOf,
	stepsOf,
	titleLongEnough,
	titlePlaceholder,
	type CreateChoices,
	type CreateInputs,
	type SpaceChoice
} from './create-stack';
import { visibleSpaceLayoutOptions } from './space-layout-options';

const space = (id: string, layout?: string): SpaceChoice => ({ id, slug: id, properties: layout ? { layout } : {} });
const journal = space('journal-space', 'journal');
const zine = space('zine-space', 'zine');
const unknownLayout = space('odd-space', 'grid');
const renamed = { properties: { wordings: { story: 'entry', space: 'magazine' } } };

describe('the create dialog derived values', () => {
	const rows: Array<[string, CreateInputs, CreateChoices, object | null, { space: boolean; layout: string | null; word: string; body: object }]> = [
		['no type, no space, no selection creates a space', {}, { spaceLayout: 'feed' }, null, { space: true, layout: 'feed', word: 'space', body: { title: 'T', layout: 'feed' } }],
		['type space keeps the account word', { type: 'space', selectSpace: true }, { spaceLayout: 'journal' }, renamed, { space: true, layout: 'journal', word: 'magazine', body: { title: 'T', type: 'space', layout: 'journal' } }],
		['a space layout not yet chosen sends none', { type: 'space' }, {}, null, { space: true, layout: null, word: 'space', body: { title: 'T', type: 'space' } }],
		['a given space gives its story layout and name', { type: 'story', space: journal }, {}, null, { space: false, layout: 'article', word: 'Article', body: { title: 'T', type: 'story', spaceId: 'journal-space', layout: 'article' } }],
		['a print zine stays a print zine in a zine space', { type: 'story', space: zine, layout: 'print-zine' }, {}, null, { space: false, layout: 'print-zine', word: 'Print zine', body: { title: 'T', type: 'story', spaceId: 'zine-space', layout: 'print-zine' } }],
		['the chosen space wins over the given layout', { selectSpace: true, layout: 'moment' }, { chosenSpace: zine }, null, { space: false, layout: 'issue', word: 'Issue', body: { title: 'T', spaceId: 'zine-space', layout: 'issue' } }],
		['a space of unknown layout falls back to the given layout', { space: unknownLayout, layout: 'moment' }, {}, null, { space: false, layout: 'moment', word: 'Moment', body: { title: 'T', spaceId: 'odd-space', layout: 'moment' } }],
		['no layout at all: the story word for a known space', { space: unknownLayout }, {}, renamed, { space: false, layout: null, word: 'entry', body: { title: 'T', spaceId: 'odd-space' } }],
		['no layout and no space yet: the space word', { selectSpace: true }, {}, null, { space: false, layout: null, word: 'space', body: { title: 'T' } }],
		['a story whose space is still to be chosen is a story', { type: 'story', selectSpace: true }, {}, renamed, { space: false, layout: null, word: 'entry', body: { title: 'T', type: 'story' } }],
		['a page is a page', { type: 'page', space: journal }, {}, renamed, { space: false, layout: 'article', word: 'page', body: { title: 'T', type: 'page', spaceId: 'journal-space', layout: 'article' } }]
	];

	it.each(rows)('%s', (_name, inputs, choices, account, expected) => {
		expect(createsSpace(inputs)).toBe(expected.space);
		expect(layoutToSend(inputs, choices)).toBe(expected.layout);
		expect(createdWord(inputs, choices, account)).toBe(expected.word);
		expect(createRequestOf(inputs, choices, 'T')).toEqual(expected.body);
	});

	it.each([
		['a space starts with its layout', { type: 'space' as const }, 0, ['type', 'title']],
		['several spaces to pick from add the space step', { selectSpace: true }, 3, ['space', 'title']],
		['one space needs no step', { selectSpace: true }, 1, ['title']],
		['a given space needs no step', { selectSpace: true, space: journal }, 3, ['title']]
	])('steps: %s', (_name, inputs, count, steps) => {
		expect(stepsOf(inputs, count)).toEqual(steps);
	});

	it('names spaces by their draft title without markup, else by slug', () => {
		expect(spaceTitleOf({ id: 'a', slug: 'trips', contentDraft: { title: '<b>Summer</b> trips ' } })).toBe('Summer trips');
		expect(spaceTitleOf({ id: 'a', slug: 'trips', contentDraft: { title: '<i></i>' } })).toBe('trips');
		expect(spaceTitleOf({ id: 'ada', slug: 'ada', title: 'Ada’s space', contentDraft: { blocks: [] } } as never)).toBe('Ada’s space');
	});

	it('keeps a chosen extra layout visible when the options fold', () => {
		const layouts = (unfolded: boolean, chosen: string | null) => visibleSpaceLayoutOptions(unfolded, chosen).map((option) => option.layout);
		expect(layouts(false, null)).toEqual(['zine', 'print', 'feed']);
		expect(layouts(true, null)).toEqual(['zine', 'print', 'feed', 'blog', 'newsletter', 'portfolio', 'journal']);
		expect(layouts(false, 'journal')).toEqual(['zine', 'print', 'feed', 'journal']);
	});

	it.each([
		['Issue', 'An issue title...'],
		['Article', 'An article title...'],
		['Moment', 'A moment title...'],
		['Print zine', 'A print zine title...'],
		['entry', 'An entry title...'],
		['space', 'A space title...']
	])('puts the right article before %s in the title placeholder', (word, placeholder) => {
		expect(titlePlaceholder(word)).toBe(placeholder);
	});

	it('refuses titles under two characters, spaces not counted', () => {
		expect(titleLongEnough('A')).toBe(false);
		expect(titleLongEnough('  A  ')).toBe(false);
		expect(titleLongEnough('Ab')).toBe(true);
	});

	it('shows the service message for HTTP and validation failures only', () => {
		expect(serviceFailureText(new HttpError(409, 'Slug taken'), 'Failed')).toBe('Slug taken');
		expect(serviceFailureText(new ValidationException([{ field: 'title', message: 'Too short' }]), 'Failed')).toBe('Too short');
		expect(serviceFailureText(new ValidationException([]), 'Failed')).toBe('Validation failed');
		expect(serviceFailureText(new TypeError('Failed to fetch'), 'Failed to create story')).toBe('Failed to create story');
	});
});

describe('opening the create dialog', () => {
	function deps(spaces: SpaceChoice[]) {
		return {
			listSpaces: vi.fn(async () => spaces),
			createFirstSpace: vi.fn(async () => space('untitled'))
		};
	}

	it('with no space makes an "Untitled" one and goes to the title', async () => {
		const calls = deps([]);
		const opening = await openingOf({ type: 'story', selectSpace: true }, calls);
		expect(calls.createFirstSpace).toHaveBeenCalledTimes(1);
		expect(opening).toMatchObject({ step: 'title', chosenSpace: { id: 'untitled' } });
	});

	it('with one space takes it and goes to the title', async () => {
		const calls = deps([journal]);
		const opening = await openingOf({ type: 'story', selectSpace: true }, calls);
		expect(calls.createFirstSpace).not.toHaveBeenCalled();
		expect(opening).toMatchObject({ step: 'title', chosenSpace: journal });
	});

	it('with several spaces asks which one', async () => {
		const opening = await openingOf({ type: 'story', selectSpace: true }, deps([journal, zine]));
		expect(opening).toEqual({ step: 'space', spaces: [journal, zine], chosenSpace: null });
	});

	it('lists nothing for a space, a given parent, or without space selection', async () => {
		for (const inputs of [{ type: 'space' as const, selectSpace: true }, { selectSpace: true, space: zine }, { type: 'story' as const }]) {
			const calls = deps([journal]);
			await openingOf(inputs, calls);
			expect(calls.listSpaces).not.toHaveBeenCalled();
		}
	});

	it('passes a failing list on to the dialog', async () => {
		const failing = { listSpaces: async () => Promise.reject(new HttpError(500, 'Down')), createFirstSpace: vi.fn() };
		await expect(openingOf({ selectSpace: true }, failing)).rejects.toThrow('Down');
	});
});
