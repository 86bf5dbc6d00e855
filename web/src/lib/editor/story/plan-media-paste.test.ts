import { describe, expect, it } from 'vitest';
import { planMediaPaste, type MediaPasteInput, type PasteBlock, type PasteSlot } from './plan-media-paste';

const slot = (id: string, type = 'empty', media: string[] = [], slots: PasteSlot[] = []): PasteSlot => ({
	id,
	type,
	primaryMediaId: media[0] ?? null,
	mediaIds: media,
	slots
});
const grid = (id: string, slots: PasteSlot[]): PasteBlock => ({ id, type: 'grid', slots });

function plan(input: Partial<MediaPasteInput>) {
	let next = 0;
	const actions = planMediaPaste({
		stackId: 'st',
		uid: 'u1',
		blocks: [],
		selectedSlotId: null,
		selectedBlockId: null,
		mediaIds: [],
		insertIndex: 1,
		newId: () => `n${++next}`,
		...input
	});
	for (const action of actions) {
		expect(action.uid).toBe('u1');
		expect(action.payload?.stackId).toBe('st');
	}
	return actions.map(({ name, payload }) => {
		const { stackId: _stackId, ...rest } = payload ?? {};
		return [name, rest];
	});
}

const hero: PasteBlock = { id: 'hero', type: 'hero', slots: [slot('h1')] };

describe('planMediaPaste', () => {
	it.each([
		{
			what: 'one id on a selected empty slot fills it',
			input: { blocks: [grid('b1', [slot('s1'), slot('s2')])], selectedSlotId: 's2', mediaIds: ['m1'] },
			want: [['media.attach-media', { items: [{ mediaId: 'm1', slotId: 's2' }] }]]
		},
		{
			what: 'three ids with nothing selected: a wide block whose slot becomes a gallery',
			input: { blocks: [hero], mediaIds: ['m1', 'm2', 'm3'], insertIndex: 1 },
			want: [
				['block.add', { type: 'grid', presetName: 'wide', index: 1, blockId: 'n1', slotIds: ['n2'] }],
				['slot.gallery-create', { slotId: 'n2', subSlotIds: ['n3', 'n4', 'n5'] }],
				[
					'media.attach-media',
					{
						items: [
							{ mediaId: 'm1', slotId: 'n3' },
							{ mediaId: 'm2', slotId: 'n4' },
							{ mediaId: 'm3', slotId: 'n5' }
						]
					}
				]
			]
		},
		{
			what: 'two ids with nothing selected: the second goes into a slot added inside after',
			input: { blocks: [], mediaIds: ['m1', 'm2'], insertIndex: 0 },
			want: [
				['block.add', { type: 'grid', presetName: 'wide', index: 0, blockId: 'n1', slotIds: ['n2'] }],
				['block.add-slot-at-anchor', { referenceBlockId: 'n1', slotId: 'n3', anchor: 'inside-after' }],
				[
					'media.attach-media',
					{
						items: [
							{ mediaId: 'm1', slotId: 'n2' },
							{ mediaId: 'm2', slotId: 'n3' }
						]
					}
				]
			]
		},
		{
			what: 'a full grid: the id without a slot joins the unplaced media',
			input: {
				blocks: [grid('b1', [slot('s1'), slot('s2', 'media', ['x']), slot('s3', 'text'), slot('s4', 'media', ['y'])])],
				selectedBlockId: 'b1',
				mediaIds: ['m1', 'm2']
			},
			want: [['media.attach-media', { items: [{ mediaId: 'm1', slotId: 's1' }, { mediaId: 'm2' }] }]]
		},
		{
			what: 'a grid with room grows up to four slots',
			input: { blocks: [grid('b1', [slot('s1', 'media', ['x']), slot('s2', 'media', ['y'])])], selectedBlockId: 'b1', mediaIds: ['m1', 'm2', 'm3'] },
			want: [
				['block.add-slot-at-anchor', { referenceBlockId: 'b1', slotId: 'n1', anchor: 'inside-after' }],
				['block.add-slot-at-anchor', { referenceBlockId: 'b1', slotId: 'n2', anchor: 'inside-after' }],
				[
					'media.attach-media',
					{
						items: [
							{ mediaId: 'm1', slotId: 'n1' },
							{ mediaId: 'm2', slotId: 'n2' },
							{ mediaId: 'm3' }
						]
					}
				]
			]
		},
		{
			what: 'a gallery (selected through a nested slot) gets only the ids it lacks',
			input: {
				blocks: [grid('b1', [slot('g', 'gallery', [], [slot('g1', 'media', ['m1']), slot('g2', 'media', ['m2'])])])],
				selectedSlotId: 'g2',
				mediaIds: ['m2', 'm9', 'm1', 'm8']
			},
			want: [
				['slot.gallery-create', { slotId: 'g', subSlotIds: ['n1', 'n2'] }],
				[
					'media.attach-media',
					{
						items: [
							{ mediaId: 'm9', slotId: 'n1' },
							{ mediaId: 'm8', slotId: 'n2' }
						]
					}
				]
			]
		},
		{
			what: 'a gallery that already holds every pasted id plans nothing',
			input: { blocks: [grid('b1', [slot('g', 'gallery', [], [slot('g1', 'media', ['m1'])])])], selectedSlotId: 'g', mediaIds: ['m1'] },
			want: []
		},
		{
			what: 'append on a media slot makes a gallery with the new photo',
			input: { blocks: [grid('b1', [slot('s1', 'media', ['x'])])], selectedSlotId: 's1', mediaIds: ['m1'], append: true },
			want: [
				['slot.gallery-create', { slotId: 's1', subSlotIds: ['n1'] }],
				['media.attach-media', { items: [{ mediaId: 'm1', slotId: 'n1' }] }]
			]
		},
		{
			what: 'without append one photo replaces the photo of a media slot',
			input: { blocks: [grid('b1', [slot('s1', 'media', ['x'])])], selectedSlotId: 's1', mediaIds: ['m1'] },
			want: [['media.attach-media', { items: [{ mediaId: 'm1', slotId: 's1' }] }]]
		},
		{
			what: 'a photo pasted onto its own media slot is attached again',
			input: { blocks: [grid('b1', [slot('s1', 'media', ['m1'])])], selectedSlotId: 's1', mediaIds: ['m1'] },
			want: [['media.attach-media', { items: [{ mediaId: 'm1', slotId: 's1' }] }]]
		},
		{
			what: 'a selected text slot fills the empty slots of its block instead',
			input: { blocks: [grid('b1', [slot('t', 'text'), slot('s2')])], selectedSlotId: 't', mediaIds: ['m1'] },
			want: [['media.attach-media', { items: [{ mediaId: 'm1', slotId: 's2' }] }]]
		},
		{
			what: 'a full four-square block takes no new slot',
			input: { blocks: [{ id: 'f', type: 'foursquare', slots: [slot('a', 'text')] }], selectedBlockId: 'f', mediaIds: ['m1'] },
			want: [['media.attach-media', { items: [{ mediaId: 'm1' }] }]]
		}
	])('$what', ({ input, want }) => {
		expect(plan(input)).toEqual(want);
	});

	it('makes ids of 21 URL-safe characters by default', () => {
		const [add] = planMediaPaste({ stackId: 'st', uid: 'u', blocks: [], selectedSlotId: null, selectedBlockId: null, mediaIds: ['m'], insertIndex: 0 });
		expect(add.payload?.blockId).toMatch(/^[A-Za-z0-9_-]{21}$/);
	});
});
