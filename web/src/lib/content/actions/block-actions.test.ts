import { describe, expect, it, vi } from 'vitest';
import { block, mediaSlot, runRow, slot, stack, type CatalogueRow } from './catalogue-fixtures.test-support';
import { invalidButtonLink, isSafeButtonLink } from './block-actions';

const twoBlocks = () =>
	stack([block('b1', [mediaSlot('s1', 'm1')]), block('b2', [mediaSlot('s2', 'm2'), slot('s3')])], {
		contentDraft: { blocks: [block('b1', [mediaSlot('s1', 'm1')]), block('b2', [mediaSlot('s2', 'm2'), slot('s3')])], mediaIds: ['m1', 'm2'] }
	});
const blocksOf = (after: { contentDraft: { blocks: { id: string }[] } }) => after.contentDraft.blocks.map((each) => each.id);

const rows: CatalogueRow[] = [
	{
		what: 'block.add inserts the preset at the index with the given ids',
		name: 'block.add',
		payload: { type: 'grid', presetName: 'sided', blockId: 'new-block', slotIds: ['new-1', 'new-2'], index: 1 },
		seed: twoBlocks,
		check: (after) => {
			expect(blocksOf(after)).toEqual(['b1', 'new-block', 'b2']);
			expect(after.contentDraft.blocks[1].slots.map((each) => each.id)).toEqual(['new-1', 'new-2']);
		}
	},
	{ what: 'block.add refuses an unknown preset', name: 'block.add', payload: { type: 'grid', presetName: 'nope' }, seed: twoBlocks, refusal: 'Preset not found: nope' },
	{
		what: 'block.add-slot appends an empty slot and refits both compositions',
		name: 'block.add-slot',
		payload: { blockId: 'b1', slotId: 'added' },
		seed: twoBlocks,
		check: (after) => {
			const target = after.contentDraft.blocks[0];
			expect(target.slots.map((each) => each.id)).toEqual(['s1', 'added']);
			expect(target.composition.slots).toHaveLength(2);
			expect(target.compositionM.slots).toHaveLength(2);
		}
	},
	{ what: 'a missing block names the searched id', name: 'block.add-slot', payload: { blockId: 'gone' }, seed: twoBlocks, refusal: 'Block not found in stack gone' },
	{
		what: 'block.add-slot-at-anchor "after" inserts a one-slot block after the reference',
		name: 'block.add-slot-at-anchor',
		payload: { referenceBlockId: 'b1', anchor: 'after', blockId: 'nb', slotId: 'ns' },
		seed: twoBlocks,
		check: (after) => {
			expect(blocksOf(after)).toEqual(['b1', 'nb', 'b2']);
			expect(after.contentDraft.blocks[1].slots.map((each) => each.id)).toEqual(['ns']);
			expect(after.contentDraft.blocks[1].presetName).toBe('wide');
		}
	},
	{
		what: 'block.add-slot-at-anchor "inside-before" puts an empty slot first',
		name: 'block.add-slot-at-anchor',
		payload: { referenceBlockId: 'b2', anchor: 'inside-before', slotId: 'first' },
		seed: twoBlocks,
		check: (after) => expect(after.contentDraft.blocks[1].slots.map((each) => each.id)).toEqual(['first', 's2', 's3'])
	},
	{ what: 'an unknown reference block is refused', name: 'block.add-slot-at-anchor', payload: { referenceBlockId: 'x', anchor: 'after' }, seed: twoBlocks, refusal: 'Reference block not found in stack' },
	{
		what: 'block.set-text-property writes the block property',
		name: 'block.set-text-property',
		payload: { blockId: 'b1', property: 'headline', text: '<h1>Hi <strong>there</strong></h1>' },
		seed: twoBlocks,
		check: (after) => expect(after.contentDraft.blocks[0].properties.headline).toBe('<h1>Hi <strong>there</strong></h1>')
	},
	{ what: 'a plain text property over 350 characters fails validation', name: 'block.set-text-property', payload: { blockId: 'b1', property: 'intro', text: 'x'.repeat(351) }, seed: twoBlocks, refusal: 'Action validation failed' },
	{
		what: 'block.set-preset 2→1 removes the empty slot',
		name: 'block.set-preset',
		payload: { blockId: 'b2', presetName: 'wide' },
		seed: twoBlocks,
		check: (after) => {
			const target = after.contentDraft.blocks[1];
			expect(target.slots.map((each) => each.id)).toEqual(['s2']);
			expect(target.presetName).toBe('wide');
			expect(target.composition.slots).toEqual([{ gridColumnStart: 3, gridColumnEnd: 11, zIndex: 1 }]);
		}
	},
	{
		what: 'block.set-preset 2→1 without an empty slot is refused',
		name: 'block.set-preset',
		payload: { blockId: 'b2', presetName: 'wide' },
		seed: () => stack([block('b2', [mediaSlot('s2', 'm2'), mediaSlot('s3', 'm3')])]),
		refusal: 'Please empty slots before setting composition'
	},
	{
		what: 'block.set-preset 1→2 adds slots with the given ids',
		name: 'block.set-preset',
		payload: { blockId: 'b1', presetName: 'sided', newSlotIds: ['extra'] },
		seed: twoBlocks,
		check: (after) => expect(after.contentDraft.blocks[0].slots.map((each) => each.id)).toEqual(['s1', 'extra'])
	},
	{
		what: 'block.set-composition writes the phone composition',
		name: 'block.set-composition',
		payload: { blockId: 'b1', compositionType: 'm', composition: { slots: [{ gridColumnStart: 2, gridColumnEnd: 12 }] } },
		seed: twoBlocks,
		check: (after) => expect(after.contentDraft.blocks[0].compositionM).toEqual({ slots: [{ gridColumnStart: 2, gridColumnEnd: 12 }] })
	},
	{ what: 'block.set-stack-composition needs a space block', name: 'block.set-stack-composition', payload: { compositionType: 'l', composition: { slots: [] } }, seed: twoBlocks, refusal: 'Stack has no space block' },
	{
		what: 'block.set-padding replaces the chosen padding only',
		name: 'block.set-padding',
		payload: { blockId: 'b1', padding: ['0', 'l'], isMobile: false },
		seed: twoBlocks,
		check: (after) => {
			expect(after.contentDraft.blocks[0].composition.padding).toEqual(['0', 'l']);
			expect(after.contentDraft.blocks[0].composition.slots).toHaveLength(1);
		}
	},
	{ what: 'block.set-offset takes -1, 0 or 1', name: 'block.set-offset', payload: { blockId: 'b1', offset: 1 }, seed: twoBlocks, check: (after) => expect(after.contentDraft.blocks[0].composition.offset).toBe(1) },
	{ what: 'block.set-offset refuses 2', name: 'block.set-offset', payload: { blockId: 'b1', offset: 2 }, seed: twoBlocks, refusal: 'Offset must be -1, 0, or 1' },
	{ what: 'block.set-alignment on the phone composition', name: 'block.set-alignment', payload: { blockId: 'b1', alignment: 'bottom', compositionType: 'm' }, seed: twoBlocks, check: (after) => expect(after.contentDraft.blocks[0].compositionM.alignment).toBe('bottom') },
	{ what: 'block.set-property sets a block field', name: 'block.set-property', payload: { blockId: 'b1', property: 'presetName', value: 'spacy' }, seed: twoBlocks, check: (after) => expect(after.contentDraft.blocks[0].presetName).toBe('spacy') },
	...['id', 'slots', 'properties', '__proto__', 'constructor'].map(
		(property): CatalogueRow => ({
			what: `block.set-property refuses "${property}"`,
			name: 'block.set-property',
			payload: { blockId: 'b1', property, value: 'x' },
			seed: twoBlocks,
			refusal: `Block field ${property} cannot be set`
		})
	),
	{
		what: 'block.set-background sets the colour and its contrast',
		name: 'block.set-background',
		payload: { blockId: 'b1', backgroundColor: '#101010' },
		seed: twoBlocks,
		check: (after) => expect(after.contentDraft.blocks[0]).toMatchObject({ backgroundColor: '#101010', darkContrast: true })
	},
	{ what: 'block.set-background refuses a colour name', name: 'block.set-background', payload: { blockId: 'b1', backgroundColor: 'red' }, seed: twoBlocks, refusal: 'Action validation failed' },
	{
		what: 'block.set-cta stores text and a safe link',
		name: 'block.set-cta',
		payload: { blockId: 'b1', buttonText: 'Shop', buttonLink: '/shop' },
		seed: twoBlocks,
		check: (after) => expect(after.contentDraft.blocks[0].properties).toMatchObject({ buttonText: 'Shop', buttonLink: '/shop' })
	},
	{ what: 'block.set-cta refuses a javascript: link', name: 'block.set-cta', payload: { blockId: 'b1', buttonLink: 'javascript:alert(1)' }, seed: twoBlocks, refusal: invalidButtonLink },
	{ what: 'block.set-cta with neither field writes nothing', name: 'block.set-cta', payload: { blockId: 'b1' }, seed: twoBlocks, noWrite: true },
	{
		what: 'block.set-story-index stores the space and the flag as text',
		name: 'block.set-story-index',
		payload: { blockId: 'b1', spaceId: 'sp1', featuredOnly: true },
		seed: twoBlocks,
		check: (after) => expect(after.contentDraft.blocks[0].properties).toMatchObject({ spaceId: 'sp1', featuredOnly: '1' })
	},
	{
		what: 'block.remove drops the block, reorders media and detaches its primaries',
		name: 'block.remove',
		payload: { blockId: 'b1' },
		seed: twoBlocks,
		check: (after) => {
			expect(blocksOf(after)).toEqual(['b2']);
			expect(after.contentDraft.mediaIds).toEqual(['m2']);
			expect(after.contentDraft.detachedMediaIds).toEqual(['m1']);
		}
	},
	{
		what: 'block.remove-slot detaches the primary and centres a lone remaining slot',
		name: 'block.remove-slot',
		payload: { blockId: 'b2', slotId: 's2' },
		seed: twoBlocks,
		check: (after) => {
			const target = after.contentDraft.blocks[1];
			expect(target.slots.map((each) => each.id)).toEqual(['s3']);
			expect(after.contentDraft.mediaIds).toEqual(['m1']);
			expect(after.contentDraft.detachedMediaIds).toEqual(['m2']);
			expect(target.composition).toMatchObject({ offset: 0, alignment: 'center' });
			expect(target.compositionM).toMatchObject({ offset: 0, alignment: 'center' });
		}
	},
	{ what: 'block.remove-slot names block and stack when the block is missing', name: 'block.remove-slot', payload: { blockId: 'x', slotId: 's2' }, seed: twoBlocks, refusal: 'Block with ID x not found in stack st1' },
	{ what: 'block.remove-slot names slot and stack when the slot is missing', name: 'block.remove-slot', payload: { blockId: 'b2', slotId: 'x' }, seed: twoBlocks, refusal: 'Slot with ID x not found in stack st1' },
	{
		what: 'block.move swaps with the neighbour and reorders media',
		name: 'block.move',
		payload: { blockId: 'b2', direction: -1 },
		seed: twoBlocks,
		check: (after) => {
			expect(blocksOf(after)).toEqual(['b2', 'b1']);
			expect(after.contentDraft.mediaIds).toEqual(['m2', 'm1']);
		}
	},
	{ what: 'block.move of the first block by -1 writes nothing', name: 'block.move', payload: { blockId: 'b1', direction: -1 }, seed: twoBlocks, noWrite: true },
	{ what: 'block.rearrange reorders by the full list', name: 'block.rearrange', payload: { blockIds: ['b2', 'b1'] }, seed: twoBlocks, check: (after) => expect(blocksOf(after)).toEqual(['b2', 'b1']) },
	{ what: 'block.rearrange with a partial list writes nothing', name: 'block.rearrange', payload: { blockIds: ['b2'] }, seed: twoBlocks, noWrite: true },
	{ what: 'block.rearrange with an unknown id writes nothing', name: 'block.rearrange', payload: { blockIds: ['b2', 'zz'] }, seed: twoBlocks, noWrite: true }
];

describe('block actions', () => {
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	it.each(rows)('$what', (row) => runRow(row));
});

describe('button links', () => {
	it.each([
		['https://example.com/a', true],
		['mailto:hi@example.com', true],
		['/shop?x=1', true],
		['', true],
		['javascript:alert(1)', false],
		['JavaScript:alert(1)', false],
		['//evil.example', false],
		['/\\evil.example', false],
		['/a b', false],
		['data:text/html,x', false],
		['shop', false]
	])('%s → %s', (link, safe) => expect(isSafeButtonLink(link)).toBe(safe));
});
