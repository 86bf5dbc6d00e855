import { describe, expect, it } from 'vitest';
import { executeOperations } from '../action';
import { block, mediaSlot, run, runRow, seededDb, slot, stack, storedStack, type CatalogueRow } from './catalogue-fixtures.test-support';
import { contributionsModeOf, newsletterIntroFor, spaceTextOf } from './stack-actions';

const story = () =>
	stack([block('b1', [mediaSlot('s1', 'm1')]), block('b2', [mediaSlot('s2', 'm2'), slot('s3')])], {
		contentDraft: {
			blocks: [block('b1', [mediaSlot('s1', 'm1')]), block('b2', [mediaSlot('s2', 'm2'), slot('s3')])],
			mediaIds: ['m1', 'm2'],
			detachedMediaIds: ['m9']
		},
		properties: { 'canvas-x-position': '1, 2' }
	});
const space = () => stack([], { type: 'space', layout: 'blog', spaceBlock: { id: 'sb', slots: [], composition: { gridColumnStart: 1, gridColumnEnd: 13, slots: [] } } });

const rows: CatalogueRow[] = [
	{
		what: 'stack.add-slot-to-space-block divides the compositions evenly',
		name: 'stack.add-slot-to-space-block',
		payload: { slotId: 'sp1' },
		seed: space,
		check: (after) => {
			expect(after.spaceBlock!.slots.map((each) => each.id)).toEqual(['sp1']);
			expect(after.spaceBlock!.composition!.slots).toEqual([{ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 1 }]);
		}
	},
	{ what: 'stack.add-slot-to-space-block without a space block', name: 'stack.add-slot-to-space-block', payload: {}, seed: story, refusal: 'Space block not found in stack' },
	{
		what: 'stack.create-space-block-slot fills an empty space block',
		name: 'stack.create-space-block-slot',
		payload: { slotId: 'only' },
		seed: space,
		check: (after) => expect(after.spaceBlock!.slots).toMatchObject([{ id: 'only', sorting: 0, level: 0, type: 'empty' }])
	},
	{ what: 'stack.detach-media removes the id from the media order', name: 'stack.detach-media', payload: { mediaId: 'm1' }, seed: story, check: (after) => expect(after.contentDraft.mediaIds).toEqual(['m2']) },
	{ what: 'stack.remove-media removes the id from the detached list', name: 'stack.remove-media', payload: { mediaId: 'm9' }, seed: story, check: (after) => expect(after.contentDraft.detachedMediaIds).toEqual([]) },
	{ what: 'stack.reorder-media writes the list', name: 'stack.reorder-media', payload: { mediaIds: ['m2', 'm1'] }, seed: story, check: (after) => expect(after.contentDraft.mediaIds).toEqual(['m2', 'm1']) },
	{ what: 'stack.reorder-blocks with every id', name: 'stack.reorder-blocks', payload: { blockIds: ['b2', 'b1'] }, seed: story, check: (after) => expect(after.contentDraft.blocks.map((each) => each.id)).toEqual(['b2', 'b1']) },
	{ what: 'stack.reorder-blocks with a short list writes nothing', name: 'stack.reorder-blocks', payload: { blockIds: ['b2'] }, seed: story, noWrite: true },
	{
		what: 'stack.reorder-slots writes the listed slots into the listed places',
		name: 'stack.reorder-slots',
		payload: { slotIds: ['s3', 's2'] },
		seed: story,
		check: (after) => expect(after.contentDraft.blocks[1].slots.map((each) => each.id)).toEqual(['s3', 's2'])
	},
	{
		what: 'stack.reorder-slots gives an empty space block a copy of the first media slot',
		name: 'stack.reorder-slots',
		payload: { slotIds: ['s1'], spaceSlotId: 'copy-1' },
		seed: () => ({ ...story(), spaceBlock: { id: 'sb', slots: [] } }),
		check: (after) => expect(after.spaceBlock!.slots).toMatchObject([{ id: 'copy-1', type: 'media', primaryMediaId: 'm1' }])
	},
	{
		what: 'block.remove-slot in the space block divides the rest evenly',
		name: 'block.remove-slot',
		payload: { blockId: 'sb', slotId: 'x1' },
		seed: () => ({ ...story(), spaceBlock: { id: 'sb', slots: [slot('x1'), slot('x2'), slot('x3')], composition: { gridColumnStart: 1, gridColumnEnd: 13, slots: [] } } }),
		check: (after) => {
			expect(after.spaceBlock!.slots.map((each) => each.id)).toEqual(['x2', 'x3']);
			expect(after.spaceBlock!.composition!.slots.map((each) => [each.gridColumnStart, each.gridColumnEnd])).toEqual([[1, 7], [7, 13]]);
		}
	},
	{
		what: 'stack.set-canvas-layout stores the layout and the media order',
		name: 'stack.set-canvas-layout',
		payload: { layoutJson: { nodes: [] }, mediaIds: ['m2'] },
		seed: story,
		check: (after) => {
			expect(after.properties['canvas-layout-v1']).toEqual({ nodes: [] });
			expect(after.contentDraft.mediaIds).toEqual(['m2']);
		}
	},
	{
		what: 'stack.set-canvas-position writes "<x>, <y>"',
		name: 'stack.set-canvas-position',
		payload: { positions: { m1: [10, 20.5] } },
		seed: story,
		check: (after) => expect(after.properties['canvas-m1-position']).toBe('10, 20.5')
	},
	{ what: 'stack.set-property sets a property', name: 'stack.set-property', payload: { property: 'accent', value: 'blue' }, seed: story, check: (after) => expect(after.properties.accent).toBe('blue') },
	{ what: 'stack.set-property refuses printSettings', name: 'stack.set-property', payload: { property: 'printSettings', value: {} }, seed: story, refusal: 'Action validation failed' },
	{ what: 'stack.set-property refuses subheadline', name: 'stack.set-property', payload: { property: 'subheadline', value: 'x' }, seed: space, refusal: 'Action validation failed' },
	{
		what: 'stack.set-property normalises the newsletter intro',
		name: 'stack.set-property',
		payload: { property: 'newsletterIntro', value: '  Hello\r\nthere  ' },
		seed: story,
		check: (after) => expect(after.properties.newsletterIntro).toBe('Hello\nthere')
	},
	{ what: 'a newsletter intro over 4000 characters is refused', name: 'stack.set-property', payload: { property: 'newsletterIntro', value: 'x'.repeat(4001) }, seed: story, refusal: 'Action validation failed' },
	{ what: 'contributions only on a space', name: 'stack.set-property', payload: { property: 'contributions', value: 'moderated' }, seed: story, refusal: 'Action validation failed' },
	{ what: 'contributions "moderated" on a space', name: 'stack.set-property', payload: { property: 'contributions', value: 'moderated' }, seed: space, check: (after) => expect(after.properties.contributions).toBe('moderated') },
	{ what: 'stack.set-space-text-property trims and sets', name: 'stack.set-space-text-property', payload: { property: 'subheadline', text: ' Hi ' }, seed: space, check: (after) => expect(after.properties.subheadline).toBe('Hi') },
	{ what: 'a subheadline over 40 characters is refused', name: 'stack.set-space-text-property', payload: { property: 'subheadline', text: 'x'.repeat(41) }, seed: space, refusal: 'Action validation failed' },
	{ what: 'stack.set-title sets the draft title', name: 'stack.set-title', payload: { text: 'My trip' }, seed: story, check: (after) => expect(after.contentDraft.title).toBe('My trip') },
	{ what: 'a one-character title is refused', name: 'stack.set-title', payload: { text: 'x' }, seed: story, refusal: 'Action validation failed' },
	{ what: 'stack.set-seo updates both fields', name: 'stack.set-seo', payload: { seoTitle: 'Title', seoDescription: 'About' }, seed: story, check: (after) => expect(after).toMatchObject({ seoTitle: 'Title', seoDescription: 'About' }) },
	{ what: 'stack.set-visibility refuses an unknown value', name: 'stack.set-visibility', payload: { visibility: 'secret' }, seed: story, refusal: 'Action validation failed' },
	{ what: 'stack.set-background sets colour and contrast', name: 'stack.set-background', payload: { background: '#ffffff' }, seed: story, check: (after) => expect(after.contentDraft).toMatchObject({ background: '#ffffff', darkContrast: false }) },
	{ what: 'stack.set-cover copies the cover with its contrast', name: 'stack.set-cover', payload: { cover: { background: '#000000', title: 'C' } }, seed: story, check: (after) => expect(after.contentDraft.cover).toEqual({ background: '#000000', title: 'C', darkContrast: true }) },
	{ what: 'stack.set-background refuses an invalid hex', name: 'stack.set-background', payload: { background: '#zzzzzz' }, seed: story, refusal: 'Action validation failed' },
	{
		what: 'stack.update-from-wizard replaces draft and space block',
		name: 'stack.update-from-wizard',
		payload: { story: { id: 'st1', contentDraft: { blocks: [], mediaIds: ['m5'] }, spaceBlock: null } },
		seed: story,
		check: (after) => expect(after.contentDraft).toEqual({ blocks: [], mediaIds: ['m5'] })
	},
	{ what: 'stack.update-from-wizard for another story', name: 'stack.update-from-wizard', payload: { story: { id: 'other', contentDraft: { blocks: [], mediaIds: [] } } }, seed: story, refusal: 'Invalid story target' },
	{ what: 'block.update-facts writes the facts', name: 'block.update-facts', payload: { facts: ['a', 'b'] }, seed: story, check: (after) => expect(after.contentDraft.facts).toEqual(['a', 'b']) },
	{ what: 'a payload naming another stack is refused', name: 'stack.set-title', payload: { stackId: 'other', text: 'Hello' }, seed: story, refusal: 'Action target does not match its stack' }
];

describe('stack actions', () => {
	it.each(rows)('$what', (row) => runRow(row));

	it('switches plumepass on only the first time a stack becomes paid', async () => {
		const db = await seededDb(stack([], { visibility: 'public' }));
		await run(db, 'stack.set-visibility', { visibility: 'paid' });
		expect(await storedStack(db)).toMatchObject({ visibility: 'paid', plumepassEnabled: true });
		await db.stack.update('st1', { plumepassEnabled: false });
		await run(db, 'stack.set-visibility', { visibility: 'public' });
		await run(db, 'stack.set-visibility', { visibility: 'paid' });
		expect(await storedStack(db)).toMatchObject({ visibility: 'paid', plumepassEnabled: false });
	});

	it('reverts a visibility change to the previous value', async () => {
		const db = await seededDb(stack([], { visibility: 'public' }));
		const record = await run(db, 'stack.set-visibility', { visibility: 'private' });
		await executeOperations(db, record.reverseOps);
		expect((await storedStack(db)).visibility).toBe('public');
	});
});

describe('stack property helpers', () => {
	it('reads space texts within their limits', () => {
		expect(spaceTextOf({ subheadline: ' Hi ', intro: 'x'.repeat(351) })).toEqual({ subheadline: 'Hi', intro: '' });
	});

	it('uses a translation only when it was made from the current intro', () => {
		const properties = { newsletterIntro: 'Hello', translations: { de: { newsletterIntroSource: 'Hello', newsletterIntro: 'Hallo' } } };
		expect(newsletterIntroFor(properties, 'de-AT')).toBe('Hallo');
		expect(newsletterIntroFor({ ...properties, newsletterIntro: 'Hi' }, 'de')).toBe('Hi');
		expect(newsletterIntroFor(properties)).toBe('Hello');
	});

	it('reads the contributions mode', () => {
		expect(contributionsModeOf({ contributions: 'moderated' })).toBe('moderated');
		expect(contributionsModeOf({ contributions: 'open' })).toBe('off');
	});
});
