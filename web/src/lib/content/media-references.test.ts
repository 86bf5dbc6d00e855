import { describe, expect, it } from 'vitest';
import { newBlock, newSlot, textClassesOf } from './blocks';
import type { Slot } from './content-types';
import { readingTime } from './content-limits';
import {
	collectAssetReferences,
	collectMediaSlots,
	collectStackMediaIds,
	contentMediaOrder,
	objectReferencesMedia,
	referencesMedia
} from './media-references';

const media = (id: string, primary: string | null, extra: string[] = []): Slot => ({
	...newSlot({ id, type: 'media' }),
	primaryMediaId: primary,
	mediaIds: primary ? [primary, ...extra] : extra
});

function draft() {
	const gallery: Slot = { ...newSlot({ id: 'gallery-1', type: 'gallery' }), slots: [media('g-child-1', 'm-g1'), media('g-child-2', 'm-g2')] };
	const list: Slot = { ...newSlot({ id: 'list-1', type: 'list' }), slots: [media('item-1', 'm-l1'), newSlot({ id: 'item-2', level: 1 })] };
	const text = newSlot({ id: 'text-1', type: 'text', text: '<p>a</p>' });
	return {
		blocks: [
			newBlock({ id: 'block-1', type: 'grid', slots: [media('media-1', 'm-1', ['m-x']), text] }),
			newBlock({ id: 'block-2', type: 'grid', slots: [gallery, list, media('media-2', 'm-1')] })
		],
		mediaIds: [] as string[]
	};
}

describe('media order and media slots', () => {
	it('orders distinct primaries as a reader meets them', () => {
		expect(contentMediaOrder(draft())).toEqual(['m-1', 'm-g1', 'm-l1']);
	});

	it('collects media slots with list children in place, plus asked-for slots', () => {
		expect(collectMediaSlots(draft()).map((slot) => slot.id)).toEqual(['media-1', 'gallery-1', 'item-1', 'item-2', 'media-2']);
		expect(collectMediaSlots(draft(), ['text-1', 'media-1']).map((slot) => slot.id)).toEqual([
			'media-1',
			'gallery-1',
			'item-1',
			'item-2',
			'media-2',
			'text-1'
		]);
	});

	it('collects every media id of a stack once', () => {
		const contentDraft = { ...draft(), mediaIds: ['m-draft', 'm-1'] };
		const spaceBlock = { id: 'space-block', slots: [media('space-slot', 'm-space')] };
		expect(collectStackMediaIds({ contentDraft, spaceBlock })).toEqual(['m-space', 'm-draft', 'm-1', 'm-x', 'm-g1', 'm-g2', 'm-l1']);
	});
});

describe('references', () => {
	const tree = {
		id: 'root',
		cover: { coverMediaId: 'm-cover' },
		blocks: [{ id: 'b1', slots: [{ id: 's1', mediaIds: ['m-1'], properties: { assetId: 'asset-1' } }] }, { id: 'b2', properties: { assetId: '' } }],
		note: 'm-2'
	};

	it('finds media under media keys only', () => {
		expect(referencesMedia(tree, 'm-cover')).toBe(true);
		expect(referencesMedia(tree, 'm-1')).toBe(true);
		expect(referencesMedia(tree, 'm-2')).toBe(false);
		expect(objectReferencesMedia(tree, 'b1', 'm-1')).toBe(true);
		expect(objectReferencesMedia(tree, 'b2', 'm-1')).toBe(false);
	});

	it('lists asset references of objects with ids', () => {
		expect(collectAssetReferences(tree)).toEqual([{ objectId: 's1', assetId: 'asset-1' }]);
	});
});

describe('new records and small rules', () => {
	it('gives a new block full-width compositions on both screens', () => {
		const block = newBlock({ type: 'grid' });
		expect(block.id).toHaveLength(21);
		expect(block).toMatchObject({
			presetName: 'custom',
			properties: {},
			slots: [],
			composition: { gridColumnStart: 1, gridColumnEnd: 13, slots: [] },
			compositionM: { gridColumnStart: 1, gridColumnEnd: 13, slots: [] }
		});
		expect(block.composition).not.toBe(block.compositionM);
	});

	it('starts a new slot without media whatever it is given', () => {
		const slot = newSlot({ type: 'media', primaryMediaId: 'm-1', mediaIds: ['m-1'], sorting: 3 });
		expect(slot).toMatchObject({ type: 'media', sorting: 3, level: 0, primaryMediaId: null, mediaIds: [], text: '', slots: [] });
	});

	it.each([
		[{ textSize: 'large', alignment: 'justified' }, ['large', 'align-justified']],
		[{ textSize: 'normal', alignment: 'middle' }, []],
		[{ alignment: 'left' }, ['align-left']]
	])('gives text classes for %o', (properties, expected) => {
		expect(textClassesOf({ properties })).toEqual(expected);
	});

	it.each([
		['a short text', 'word '.repeat(10), '2'],
		['words decide', 'a '.repeat(1000), '5'],
		['characters decide', 'x'.repeat(9000), '10']
	])('reads %s', (_name, text, minutes) => {
		expect(readingTime(text)).toBe(minutes);
	});
});
