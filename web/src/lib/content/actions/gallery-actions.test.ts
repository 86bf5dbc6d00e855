import { describe, expect, it } from 'vitest';
import type { Slot, Stack } from '../content-types';
import { block, image, mediaSlot, run, runRow, seededDb, slot, stack, storedStack, type CatalogueRow } from './catalogue-fixtures.test-support';

const child = (id: string, mediaId: string | null, properties: Slot['properties'] = {}) =>
	mediaId ? mediaSlot(id, mediaId, { level: 1, properties }) : slot(id, { level: 1, properties });
const galleryOf = (children: Slot[], properties: Slot['properties'] = {}) =>
	slot('g1', { type: 'gallery', primaryMediaId: children[0]?.primaryMediaId ?? null, slots: children.map((each, sorting) => ({ ...each, sorting })), properties });

function story(): Stack {
	const seed = stack([
		block('b1', [mediaSlot('s1', 'm1'), slot('e1')]),
		block('b2', [galleryOf([child('c1', 'm2'), child('c2', 'm3'), child('c3', null)])]),
		block('b3', [mediaSlot('s9', 'm9')])
	]);
	seed.contentDraft.mediaIds = ['m1', 'm2', 'm9'];
	return seed;
}
const gallerySlot = (after: Stack) => after.contentDraft.blocks[1].slots[0];

function kinetic(root: Slot): Stack {
	const seed = stack([block('kb', [root], { type: 'page-kinetic-gallery-section' })], { type: 'page', layout: 'page' });
	return seed;
}
const kRoot = (fields: Partial<Slot> = {}) => slot('kg', { name: 'gallery', ...fields });
const kRootOf = (after: Stack) => after.contentDraft.blocks[0].slots[0];
const images = [image('m1'), image('m2'), image('m3'), image('m4', { expiresAt: 7 }), image('nosize', { width: 0, height: 0 }), image('vid', { type: 'video' }), image('theirs', { uid: 'u2' })];

const rows: CatalogueRow[] = [
	{
		what: 'gallery-create on a media slot with two ids gives three children, old photo first',
		name: 'slot.gallery-create',
		payload: { slotId: 's1', subSlotIds: ['n1', 'n2'], firstMediaSlotId: 'first' },
		seed: story,
		check: (after) => {
			const created = after.contentDraft.blocks[0].slots[0];
			expect(created).toMatchObject({ type: 'gallery', primaryMediaId: 'm1', mediaIds: [], properties: { scrollable: 'yes' } });
			expect(created.slots.map((each) => [each.id, each.primaryMediaId, each.level])).toEqual([['first', 'm1', 1], ['n1', null, 1], ['n2', null, 1]]);
			// Pinned: the photo leaves the draft's media order when it moves into the gallery.
			expect(after.contentDraft.mediaIds).toEqual(['m2', 'm9']);
		}
	},
	{
		what: 'gallery-create with four new children is not scrollable',
		name: 'slot.gallery-create',
		payload: { slotId: 'e1', subSlotCount: 4 },
		seed: story,
		check: (after) => expect(after.contentDraft.blocks[0].slots[1]).toMatchObject({ type: 'gallery', properties: { scrollable: 'no' } })
	},
	{ what: 'gallery-create on a gallery appends', name: 'slot.gallery-create', payload: { slotId: 'g1', subSlotIds: ['n1'] }, seed: story, check: (after) => expect(gallerySlot(after).slots.map((each) => each.id)).toEqual(['c1', 'c2', 'c3', 'n1']) },
	{ what: 'gallery-add appends an empty child', name: 'slot.gallery-add', payload: { slotId: 'g1', newSlotId: 'n1' }, seed: story, check: (after) => expect(gallerySlot(after).slots.at(-1)).toMatchObject({ id: 'n1', type: 'empty', level: 1 }) },
	{ what: 'gallery-add to a non-gallery', name: 'slot.gallery-add', payload: { slotId: 's1' }, seed: story, refusal: 'Slot s1 is not a gallery' },
	{
		what: 'gallery-set-settings writes changed keys and moves the entry to strip columns',
		name: 'slot.gallery-set-settings',
		payload: { slotId: 'g1', previewLayout: 'strip', loopIntervalMs: '1200', navigation: 'swipeable' },
		seed: story,
		check: (after) => {
			expect(gallerySlot(after).properties).toEqual({ previewLayout: 'strip', loopIntervalMs: 1200 });
			expect(after.contentDraft.blocks[1].composition.slots[0]).toMatchObject({ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 1 });
		}
	},
	{
		what: 'gallery-set-settings back to single uses columns 5–9 on wide screens',
		name: 'slot.gallery-set-settings',
		payload: { slotId: 'g1', previewLayout: 'single' },
		seed: () => {
			const seed = story();
			seed.contentDraft.blocks[1].slots[0].properties = { previewLayout: 'strip' };
			return seed;
		},
		check: (after) => {
			expect(after.contentDraft.blocks[1].composition.slots[0]).toMatchObject({ gridColumnStart: 5, gridColumnEnd: 9 });
			expect(after.contentDraft.blocks[1].compositionM.slots[0]).toMatchObject({ gridColumnStart: 1, gridColumnEnd: 13 });
		}
	},
	{ what: 'gallery-set-settings refuses a 1000 ms interval', name: 'slot.gallery-set-settings', payload: { slotId: 'g1', loopIntervalMs: 1000 }, seed: story, refusal: 'Invalid loopIntervalMs value: 1000' },
	{ what: 'gallery-set-settings with current values writes nothing', name: 'slot.gallery-set-settings', payload: { slotId: 'g1', loopIntervalMs: '800', previewLayout: 'single' }, seed: story, noWrite: true },
	{ what: 'gallery-set-settings of a stored "800" against 800 writes nothing', name: 'slot.gallery-set-settings', payload: { slotId: 'g1', loopIntervalMs: 800 }, seed: () => { const seed = story(); seed.contentDraft.blocks[1].slots[0].properties = { loopIntervalMs: '800' }; return seed; }, noWrite: true },
	{
		what: 'gallery-set-settings refuses the strip beside other slots',
		name: 'slot.gallery-set-settings',
		payload: { slotId: 'g1', previewLayout: 'strip' },
		seed: () => {
			const seed = story();
			seed.contentDraft.blocks[1].slots.push(slot('x1'));
			return seed;
		},
		refusal: 'Horizontal strip requires a gallery that is the only slot in a grid block'
	},
	{ what: 'gallery-set-settings of a media slot', name: 'slot.gallery-set-settings', payload: { slotId: 's1', navigation: 'click' }, seed: story, refusal: 'Slot s1 is not a gallery' },
	{
		what: 'gallery-move moves a child and the primary follows',
		name: 'slot.gallery-move',
		payload: { slotId: 'c2', direction: -1 },
		seed: story,
		check: (after) => {
			expect(gallerySlot(after).slots.map((each) => each.id)).toEqual(['c2', 'c1', 'c3']);
			expect(gallerySlot(after).primaryMediaId).toBe('m3');
			expect(after.contentDraft.mediaIds).toEqual(['m1', 'm3', 'm9']);
		}
	},
	{ what: 'gallery-move past the start writes nothing', name: 'slot.gallery-move', payload: { slotId: 'c1', direction: -1 }, seed: story, noWrite: true },
	{ what: 'gallery-move of a top-level slot', name: 'slot.gallery-move', payload: { slotId: 's1', direction: 1 }, seed: story, refusal: 'Slot s1 not found in stack' },
	{
		what: 'gallery-reorder rewrites sorting and positions',
		name: 'slot.gallery-reorder',
		payload: { slotId: 'g1', slotIds: ['c3', 'c2', 'c1'] },
		seed: () => {
			const seed = story();
			seed.contentDraft.blocks[1].slots[0].slots[0].properties = { kineticGalleryPosition: 0 };
			return seed;
		},
		check: (after) => {
			expect(gallerySlot(after).slots.map((each) => [each.id, each.sorting, each.properties.kineticGalleryPosition])).toEqual([['c3', 0, 0], ['c2', 1, 1], ['c1', 2, 2]]);
			expect(gallerySlot(after).primaryMediaId).toBeNull();
		}
	},
	{ what: 'gallery-reorder with a partial list writes nothing', name: 'slot.gallery-reorder', payload: { slotId: 'g1', slotIds: ['c3', 'c2'] }, seed: story, noWrite: true },
	{
		what: 'gallery-remove of the first child re-sorts and the primary follows',
		name: 'slot.gallery-remove',
		payload: { slotId: 'c1' },
		seed: story,
		check: (after) => {
			expect(gallerySlot(after).slots.map((each) => [each.id, each.sorting])).toEqual([['c2', 0], ['c3', 1]]);
			expect(after.contentDraft.mediaIds).toEqual(['m1', 'm3', 'm9']);
		}
	},
	{
		what: 'gallery-remove of the last child turns the gallery into an empty slot',
		name: 'slot.gallery-remove',
		payload: { slotId: 'only' },
		seed: () => {
			const seed = story();
			seed.contentDraft.blocks[1].slots[0] = galleryOf([child('only', 'm2')]);
			return seed;
		},
		check: (after) => expect(gallerySlot(after)).toMatchObject({ type: 'empty', slots: [], primaryMediaId: null, mediaIds: [] })
	},
	{ what: 'gallery-remove of a top-level slot', name: 'slot.gallery-remove', payload: { slotId: 's1' }, seed: story, refusal: 'Slot s1 is not a gallery or has no sub slots' },
	{
		what: 'kinetic add-media turns a media root into a gallery, old photo first',
		name: 'kinetic-gallery.add-media',
		payload: { gallerySlotId: 'kg', mediaId: 'm4', childSlotId: 'kid-0001' },
		media: images,
		seed: () => kinetic(kRoot({ type: 'media', primaryMediaId: 'm1', mediaIds: ['m1'] })),
		check: (after, _record, db) => {
			const root = kRootOf(after);
			expect(root).toMatchObject({ type: 'gallery', primaryMediaId: 'm1' });
			expect(root.slots.map((each) => [each.id, each.primaryMediaId, each.sorting, each.properties.kineticGalleryPosition])).toEqual([['kid-0001.previous', 'm1', 0, 0], ['kid-0001', 'm4', 1, 1]]);
			expect(db.memory.media.get('m4')!.expiresAt).toBeNull();
			expect(after.contentDraft.mediaIds).toEqual(['m1']);
		}
	},
	{
		what: 'kinetic add-media at index 0 goes first',
		name: 'kinetic-gallery.add-media',
		payload: { gallerySlotId: 'kg', mediaId: 'm3', childSlotId: 'kid-0002', index: 0 },
		media: images,
		seed: () => kinetic(kRoot({ type: 'gallery', slots: [child('k1', 'm1', { kineticGalleryPosition: 1 })] })),
		check: (after) => expect(kRootOf(after).slots.map((each) => each.id)).toEqual(['kid-0002', 'k1'])
	},
	{ what: 'the 31st kinetic image is refused', name: 'kinetic-gallery.add-media', payload: { gallerySlotId: 'kg', mediaId: 'm2' }, media: images, seed: () => kinetic(kRoot({ type: 'gallery', slots: Array.from({ length: 30 }, (_, index) => child(`k${index}`, 'm1')) })), refusal: 'Kinetic Galleries support up to 30 images' },
	{ what: 'an image of unknown size is refused', name: 'kinetic-gallery.add-media', payload: { gallerySlotId: 'kg', mediaId: 'nosize' }, media: images, seed: () => kinetic(kRoot()), refusal: 'Gallery images require positive dimensions' },
	{ what: 'a video is refused', name: 'kinetic-gallery.add-media', payload: { gallerySlotId: 'kg', mediaId: 'vid' }, media: images, seed: () => kinetic(kRoot()), refusal: 'Kinetic Galleries only accept images' },
	{ what: 'media of another owner is refused', name: 'kinetic-gallery.add-media', payload: { gallerySlotId: 'kg', mediaId: 'theirs' }, media: images, seed: () => kinetic(kRoot()), refusal: 'Media is not owned by the gallery owner' },
	{ what: 'a used child id is refused', name: 'kinetic-gallery.add-media', payload: { gallerySlotId: 'kg', mediaId: 'm2', childSlotId: 'k1' }, media: images, seed: () => kinetic(kRoot({ type: 'gallery', slots: [child('k1', 'm1')] })), refusal: 'Gallery child id already exists' },
	{ what: 'add-media without a media id', name: 'kinetic-gallery.add-media', payload: { gallerySlotId: 'kg' }, seed: () => kinetic(kRoot()), refusal: 'Media id is required' },
	{ what: 'a root of another type', name: 'kinetic-gallery.add-media', payload: { gallerySlotId: 'kg', mediaId: 'm2' }, media: images, seed: () => kinetic(kRoot({ type: 'text' })), refusal: 'Invalid Kinetic Gallery root type' },
	{ what: 'a root not named "gallery"', name: 'kinetic-gallery.set-headline', payload: { gallerySlotId: 'kg', text: 'x' }, seed: () => kinetic(kRoot({ name: 'image' })), refusal: 'Kinetic Gallery root slot not found' },
	{ what: 'a headline of 25 emoji is accepted', name: 'kinetic-gallery.set-headline', payload: { gallerySlotId: 'kg', text: '📷'.repeat(25) }, seed: () => kinetic(kRoot()), check: (after) => expect(kRootOf(after).text).toBe('📷'.repeat(25)) },
	{ what: 'a headline of 26 emoji is refused', name: 'kinetic-gallery.set-headline', payload: { gallerySlotId: 'kg', text: '📷'.repeat(26) }, seed: () => kinetic(kRoot()), refusal: 'Kinetic Gallery text cannot exceed 25 characters' },
	{ what: 'a headline loses its tags', name: 'kinetic-gallery.set-headline', payload: { gallerySlotId: 'kg', text: '<b>Hello</b>' }, seed: () => kinetic(kRoot()), check: (after) => expect(kRootOf(after).text).toBe('Hello') }
];

describe('gallery and kinetic gallery actions', () => {
	it.each(rows)('$what', (row) => runRow(row));

	it('refuses gallery settings aimed at another stack than the subject', async () => {
		const db = await seededDb(story());
		await expect(run(db, 'slot.gallery-set-settings', { stackId: 'other', slotId: 'g1', navigation: 'click' })).rejects.toThrow('Gallery settings must target the authorized stack');
	});

	it('attaches the moved children again with their new sorting', async () => {
		const db = await seededDb(story(), images);
		await run(db, 'slot.gallery-reorder', { slotId: 'g1', slotIds: ['c2', 'c1', 'c3'] });
		const relations = [...db.memory.media.relations.values()].map((each) => [each.objectId, each.sorting]);
		expect(relations).toEqual([['c2', 0], ['c1', 1]]);
		expect(gallerySlot(await storedStack(db)).primaryMediaId).toBe('m3');
	});
});
