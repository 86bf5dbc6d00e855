import { afterEach, describe, expect, it } from 'vitest';
import { block, image, mediaSlot, runRow, seededDb, run, slot, stack, storedStack, type CatalogueRow } from './catalogue-fixtures.test-support';
import { registerCanvasLayoutDocument } from './canvas-layout';
import { mediaOwnerMismatch } from './media-actions';

const story = () => {
	const seed = stack([
		block('b1', [mediaSlot('s1', 'm1'), slot('e1')]),
		block('b2', [slot('g1', { type: 'gallery', primaryMediaId: 'm3', slots: [mediaSlot('c1', 'm3', { level: 1 }), slot('c2', { level: 1 })] })]),
		block('b3', [slot('l1', { type: 'list', properties: { listKind: 'link-list' }, slots: [slot('li1', { level: 1, name: 'item' })] })])
	]);
	seed.contentDraft.mediaIds = ['m1', 'm3'];
	seed.contentDraft.detachedMediaIds = ['m5'];
	return seed;
};
const noBlocks = () => stack([]);
const slotOf = (after: ReturnType<typeof story>, id: string) => {
	for (const each of after.contentDraft.blocks)
		for (const candidate of each.slots) {
			if (candidate.id === id) return candidate;
			for (const child of candidate.slots) if (child.id === id) return child;
		}
	throw new Error(`no slot ${id}`);
};
const media = [image('m1'), image('m3'), image('m5'), image('m6'), image('aud', { type: 'audio' }), image('vid', { type: 'video' }), image('art', { type: 'article', content: { headline: '<i>Deep</i> dive', text: '<p>t</p>', wordCount: 3 } }), image('theirs', { uid: 'u2' })];

const rows: CatalogueRow[] = [
	{ what: 'into the root of a story without blocks joins the media order', name: 'media.attach-media', payload: { mediaId: 'm6' }, media, seed: noBlocks, check: (after) => expect(after.contentDraft.mediaIds).toEqual(['m6']) },
	{
		what: 'into the root of a story with blocks joins the detached list',
		name: 'media.attach-media',
		payload: { mediaId: 'm6' },
		media,
		seed: story,
		check: (after) => expect(after.contentDraft).toMatchObject({ mediaIds: ['m1', 'm3'], detachedMediaIds: ['m5', 'm6'] })
	},
	{
		what: 'a media already in the draft only leaves the detached list',
		name: 'media.attach-media',
		payload: { mediaId: 'm1' },
		media,
		seed: () => {
			const seed = story();
			seed.contentDraft.detachedMediaIds = ['m1', 'm5'];
			return seed;
		},
		check: (after) => expect(after.contentDraft).toMatchObject({ mediaIds: ['m1', 'm3'], detachedMediaIds: ['m5'] })
	},
	{
		what: 'into an empty slot places the media at its position and detaches nothing',
		name: 'media.attach-media',
		payload: { mediaId: 'm5', slotId: 'e1' },
		media,
		seed: story,
		check: (after) => {
			expect(slotOf(after, 'e1')).toMatchObject({ type: 'media', primaryMediaId: 'm5', mediaIds: ['m5'] });
			expect(after.contentDraft.mediaIds).toEqual(['m1', 'm5', 'm3']);
			expect(after.contentDraft.detachedMediaIds).toEqual([]);
		}
	},
	{
		what: 'replacing a primary detaches the old one when nothing else uses it',
		name: 'media.attach-media',
		payload: { mediaId: 'm6', slotId: 's1' },
		media,
		seed: story,
		check: (after) => {
			expect(slotOf(after, 's1')).toMatchObject({ primaryMediaId: 'm6', mediaIds: ['m6'] });
			expect(after.contentDraft.mediaIds).toEqual(['m6', 'm3']);
			expect(after.contentDraft.detachedMediaIds).toEqual(['m5', 'm1']);
		}
	},
	{ what: 'audio into a media slot only joins its media ids', name: 'media.attach-media', payload: { mediaId: 'aud', slotId: 's1' }, media, seed: story, check: (after) => expect(slotOf(after, 's1')).toMatchObject({ primaryMediaId: 'm1', mediaIds: ['m1', 'aud'] }) },
	{
		what: 'an article media turns the slot into an article',
		name: 'media.attach-media',
		payload: { mediaId: 'art', slotId: 'e1' },
		media,
		seed: story,
		check: (after) => expect(slotOf(after, 'e1')).toMatchObject({ type: 'article', caption: 'Deep dive', text: '<p>t</p>', properties: { wordCount: '3', characterCount: '0' } })
	},
	{
		what: 'into the first gallery child makes the gallery follow it',
		name: 'media.attach-media',
		payload: { mediaId: 'm6', slotId: 'c1' },
		media,
		seed: story,
		check: (after) => {
			expect(slotOf(after, 'g1').primaryMediaId).toBe('m6');
			expect(after.contentDraft.mediaIds).toEqual(['m1', 'm6']);
		}
	},
	{
		what: 'into a space block slot writes the space block',
		name: 'media.attach-media',
		payload: { mediaId: 'm6', slotId: 'sp1' },
		media,
		seed: () => ({ ...story(), spaceBlock: { id: 'sb', slots: [slot('sp1')] } }),
		check: (after) => {
			expect(after.spaceBlock!.slots[0]).toMatchObject({ type: 'media', primaryMediaId: 'm6' });
			expect(after.contentDraft.mediaIds).toEqual(['m1', 'm3']);
		}
	},
	{ what: 'list items accept only images', name: 'media.attach-media', payload: { mediaId: 'vid', slotId: 'li1' }, media, seed: story, refusal: 'List items only accept image media' },
	{ what: 'an unknown slot names stack and slot', name: 'media.attach-media', payload: { mediaId: 'm6', slotId: 'zz' }, media, seed: story, refusal: 'Slot not found in stack st1 or its spaceBlock: zz' },
	{ what: 'items of another owner are refused', name: 'media.attach-media', payload: { items: [{ mediaId: 'm6' }, { mediaId: 'theirs' }] }, media, seed: story, refusal: mediaOwnerMismatch },
	{ what: 'a single media of another owner known locally is refused', name: 'media.attach-media', payload: { mediaId: 'theirs', slotId: 'e1' }, media, seed: story, refusal: mediaOwnerMismatch },
	{ what: 'a single media not known locally is left to the service', name: 'media.attach-media', payload: { mediaId: 'fresh', slotId: 'e1' }, media, seed: story, check: (after) => expect(slotOf(after, 'e1').primaryMediaId).toBe('fresh') },
	{ what: 'another stack than the subject is refused', name: 'media.attach-media', payload: { stackId: 'st2', mediaId: 'm6' }, media, seed: story, refusal: 'Invalid media attachment target' },
	{
		what: 'the same primary again keeps slot and media order',
		name: 'media.attach-media',
		payload: { mediaId: 'm1', slotId: 's1' },
		media,
		seed: story,
		check: (after, record) => {
			expect(slotOf(after, 's1')).toMatchObject({ primaryMediaId: 'm1', mediaIds: ['m1'] });
			expect(after.contentDraft.mediaIds).toEqual(['m1', 'm3']);
			expect((record.operations[0].data as { mutations: { op: string }[] }).mutations.map((each) => each.op)).toEqual(['replaceSlot']);
		}
	},
	{
		what: 'media.detach-media removes the media everywhere and detaches it',
		name: 'media.detach-media',
		payload: { mediaId: 'm3', addToDetachedMediaIds: true },
		media,
		seed: story,
		check: (after) => {
			expect(slotOf(after, 'c1')).toMatchObject({ type: 'empty', primaryMediaId: null });
			expect(slotOf(after, 'g1').primaryMediaId).toBeNull();
			expect(after.contentDraft.mediaIds).toEqual(['m1']);
			expect(after.contentDraft.detachedMediaIds).toEqual(['m5', 'm3']);
		}
	},
	{
		what: 'media.detach-media of audio does not join the detached list',
		name: 'media.detach-media',
		payload: { mediaId: 'aud', addToDetachedMediaIds: true },
		media,
		seed: () => {
			const seed = story();
			seed.contentDraft.blocks[0].slots[0].mediaIds.push('aud');
			return seed;
		},
		check: (after) => expect(after.contentDraft.detachedMediaIds).toEqual(['m5'])
	}
];

describe('media actions', () => {
	it.each(rows)('$what', (row) => runRow(row));
});

describe('media.detach-media and the board layout', () => {
	afterEach(() => registerCanvasLayoutDocument(null));

	it('drops the media from the layout and unsets its positions and its group children’s', async () => {
		registerCanvasLayoutDocument({
			removeMedia: (layout, mediaId) => {
				const nodes = (layout as { nodes: { id: string; mediaId?: string; children?: string[] }[] }).nodes;
				const gone = nodes.filter((node) => node.mediaId === mediaId);
				if (gone.length === 0) return null;
				return { layout: { nodes: nodes.filter((node) => !gone.includes(node)) }, removedIds: gone.flatMap((node) => node.children ?? []) };
			}
		});
		const seed = story();
		seed.properties = {
			'canvas-layout-v1': { nodes: [{ id: 'n1', mediaId: 'm1', children: ['k1'] }, { id: 'n2', mediaId: 'm3' }] },
			'canvas-m1-position': '1, 2',
			'canvas-k1-position': '3, 4',
			'canvas-m3-position': '5, 6'
		};
		const db = await seededDb(seed, media);
		await run(db, 'media.detach-media', { mediaId: 'm1' });
		expect((await storedStack(db)).properties).toEqual({
			'canvas-layout-v1': { nodes: [{ id: 'n2', mediaId: 'm3' }] },
			'canvas-m3-position': '5, 6'
		});
	});
});
