import { describe, expect, it } from 'vitest';
import {
	activeAfterRemoval,
	cutToFreePlaces,
	momentItemOf,
	momentItems,
	momentSlotsOf,
	planFiles,
	planMediaDrop,
	slotsWithoutUpload,
	type MomentSlot,
	type MomentUpload
} from './moment-items';
import { centredSlideIndex, edgePadding } from './moment-slider';

const readyPhoto = { id: 'ready', type: 'image', formats: { jpeg: { widths: [640], urls: { '640': 'x.jpg' } } }, width: 1600, height: 1000 };
const convertingPhoto = { id: 'converting', type: 'image', formats: {} };
const videoWithoutMp4 = { id: 'video', type: 'video', formats: { jpeg: { widths: [640], urls: {} } } };
const media = { ready: readyPhoto, converting: convertingPhoto, video: videoWithoutMp4 };

const upload = (id: string, slotId: string, createdAt: number, status = 'uploading'): MomentUpload => ({ id, createdAt, uploadDraft: { slotId, status } });
const place = (id: string, primaryMediaId: string | null = null): MomentSlot => ({ id, type: primaryMediaId ? 'media' : 'empty', primaryMediaId, mediaIds: primaryMediaId ? [primaryMediaId] : [] });

describe('a photo place', () => {
	it.each([
		['a ready photo', place('s', 'ready'), [], 'ready', null],
		['a ready photo wins over a running upload', place('s', 'ready'), [upload('u1', 's', 1)], 'ready', null],
		['an empty place with an upload', place('s'), [upload('u1', 's', 1)], 'uploading', 'u1'],
		['the newest live upload, not the newest one', place('s'), [upload('u1', 's', 1), upload('u2', 's', 3, 'error'), upload('u3', 's', 2, 'complete'), upload('u4', 's', 4, 'canceled')], 'uploading', 'u3'],
		['an upload into another place does not count', place('s'), [upload('u1', 'other', 1)], null, null],
		['only failed or cancelled uploads give no item', place('s'), [upload('u1', 's', 1, 'error'), upload('u2', 's', 2, 'canceled')], null, null],
		['a photo still converting', place('s', 'converting'), [], 'processing', null],
		['a video without its MP4 is not ready', place('s', 'video'), [], 'processing', null],
		['a media not yet known locally', place('s', 'unknown'), [], 'processing', null],
		['an upload over a converting photo shows the upload', place('s', 'converting'), [upload('u1', 's', 1)], 'uploading', 'u1'],
		['an empty place', place('s'), [], null, null]
	])('%s', (_what, slot, uploads, kind, uploadId) => {
		const item = momentItemOf(slot, media, uploads);
		expect(item?.kind ?? null).toBe(kind);
		expect(item?.kind === 'uploading' ? item.upload.id : null).toBe(uploadId);
	});

	it('reads an upload addressed by object rather than slot', () => {
		const byObject: MomentUpload = { id: 'u', createdAt: 1, uploadDraft: { objectType: 'slot', objectId: 's', status: 'pending' } };
		expect(momentItemOf(place('s'), media, [byObject])?.kind).toBe('uploading');
	});

	it('lists a gallery by its nested places in order, leaving out empty ones', () => {
		const gallery: MomentSlot = { id: 'g', type: 'gallery', slots: [place('c1', 'ready'), place('c2'), place('c3', 'converting'), place('c4')] };
		const items = momentItems(gallery, media, [upload('u', 'c4', 1)]);
		expect(items.map((item) => [item.id, item.kind])).toEqual([
			['c1', 'ready'],
			['c3', 'processing'],
			['c4', 'uploading']
		]);
	});

	it('finds text and photos in the first slots of the first two blocks', () => {
		const blocks = [
			{ id: 'b1', slots: [{ id: 'text', type: 'text' }] },
			{ id: 'b2', slots: [{ id: 'photos', type: 'gallery' }, { id: 'other' }] }
		];
		expect(momentSlotsOf(blocks)).toMatchObject({ textSlot: { id: 'text' }, photoSlot: { id: 'photos' } });
		expect(momentSlotsOf(blocks.slice(0, 1))).toMatchObject({ textSlot: { id: 'text' }, photoSlot: null });
	});
});

describe('the active photo after a removal', () => {
	const three = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
	it.each([
		['removing the active middle one makes the next active', three, 'b', 'b', 'c'],
		['removing the active last one makes the previous active', three, 'c', 'c', 'b'],
		['removing the active first one makes the next active', three, 'a', 'a', 'b'],
		['removing another one keeps the active one', three, 'a', 'c', 'a'],
		['with no active one given the first counts as active', three, null, 'a', 'b'],
		['removing the only one leaves none', [{ id: 'a' }], 'a', 'a', null]
	])('%s', (_what, items, active, removed, expected) => {
		expect(activeAfterRemoval(items, active, removed)).toBe(expected);
	});
});

describe('the photo limit', () => {
	it.each([
		['files fill an empty moment as a gallery', 3, 0, 'empty', true, { accepted: 3, cut: false, gallery: true }],
		['one file into an empty slot stays a single photo', 1, 0, 'empty', true, { accepted: 1, cut: false, gallery: false }],
		['one file next to a photo makes a gallery', 1, 1, 'media', true, { accepted: 1, cut: false, gallery: true }],
		['one file into an emptied gallery stays in the gallery', 1, 0, 'gallery', true, { accepted: 1, cut: false, gallery: true }],
		['files beyond the free places are cut', 4, 3, 'gallery', true, { accepted: 2, cut: true, gallery: true }],
		['a sixth photo is refused', 1, 5, 'gallery', true, { accepted: 0, cut: true, gallery: false }],
		['without multiple drop only the first file goes, replacing', 3, 1, 'media', false, { accepted: 1, cut: false, gallery: false }]
	])('%s', (_what, files, photos, slotType, multiple, plan) => {
		expect(planFiles(files, photos, slotType, multiple)).toEqual(plan);
	});

	it.each([
		['a photo into an empty moment goes into the slot', 'image', false, 0, 'empty', { into: 'slot' }],
		['a photo next to others gets a new place', 'image', false, 2, 'gallery', { into: 'new-nested-slot' }],
		['a sixth photo is refused with the limit', 'image', false, 5, 'gallery', { refused: 'You can add up to 5 photos to this story.' }],
		['a video is refused in a moment', 'video', false, 0, 'empty', { refused: 'Moments support photos only.' }],
		['an audio is refused where videos are allowed', 'audio', true, 0, 'empty', { refused: 'That media type is not supported here.' }],
		['a video is taken where videos are allowed', 'video', true, 1, 'media', { into: 'new-nested-slot' }]
	])('a dropped media item: %s', (_what, type, allowVideo, photos, slotType, decision) => {
		expect(planMediaDrop(type, allowVideo, photos, slotType)).toEqual(decision);
	});

	it.each([
		['all fit into an empty moment', ['m1', 'm2'], 0, ['m1', 'm2']],
		['cut to the free places in the given order', ['m1', 'm2', 'm3', 'm4'], 3, ['m1', 'm2']],
		['a repeated id takes one place', ['m1', 'm1', 'm2'], 3, ['m1', 'm2']],
		['none left at five photos', ['m1'], 5, []]
	])('pasting: %s', (_what, ids, photos, expected) => {
		expect(cutToFreePlaces(ids, photos)).toEqual(expected);
	});
});

it('removes again the nested places whose upload never started, failed or was cancelled', () => {
	const uploads = [upload('u1', 'c1', 1, 'complete'), upload('u2', 'c2', 2, 'error'), upload('u3', 'c3', 3, 'canceled'), upload('u5', 'c5', 4)];
	expect(slotsWithoutUpload(['c1', 'c2', 'c3', 'c4', 'c5'], uploads)).toEqual(['c2', 'c3', 'c4']);
});

describe('the preview slider', () => {
	it.each([
		['half the spare width', 400, 200, 100],
		['at least 12 px when the slide is nearly as wide', 400, 390, 12],
		['at least 12 px when the slide is wider', 300, 500, 12]
	])('end padding: %s', (_what, track, slide, padding) => {
		expect(edgePadding(track, slide)).toBe(padding);
	});

	it.each([
		['at the start the first slide is centred', 0, 0],
		['a scroll past half a slide centres the second', 170, 1],
		['scrolled to the end the last is centred', 600, 2]
	])('%s', (_what, scrollLeft, index) => {
		// 300 px slides after 50 px padding, 10 px apart, in a 400 px track.
		const slides = [0, 1, 2].map((i) => ({ left: 50 + i * 310, width: 300 }));
		expect(centredSlideIndex(slides, scrollLeft, 400)).toBe(index);
	});
});
