import { describe, expect, it } from 'vitest';
import { cameraInfoOf } from '../layout-slot/camera-info';
import {
	audioSettingsOf,
	blockBarControls,
	cameraCategories,
	canAdjustMobileCrop,
	mobileCropText,
	removePageSlotAction,
	removeSlotAction,
	sendSlotToBack,
	slotBarControls,
	storedMobileCrop,
	toggledMobileCrop,
	videoHasSound,
	type SlotControlInput,
	type SlotLike
} from './slot-rules';

function controls(overrides: Partial<SlotControlInput> & { slot: SlotLike }): string[] {
	return slotBarControls({
		blockType: 'grid',
		blockSlotCount: 1,
		mode: 'issue',
		mobileView: false,
		mediaKinds: new Set(),
		textOnOneLine: false,
		span: 6,
		layerAvailable: () => true,
		...overrides
	});
}

describe('slot bar controls', () => {
	it.each<[string, Partial<SlotControlInput> & { slot: SlotLike }, string[]]>([
		['empty slot alone in its block', { slot: { id: 's', type: 'empty' } }, ['remove']],
		[
			'text slot aligned left that wraps, wide enough',
			{ slot: { id: 's', type: 'text', properties: { alignment: 'left' } } },
			['alignment', 'textSize', 'indent', 'convertToArticle', 'convertToHeadline', 'remove']
		],
		['text on one line: no indent', { slot: { id: 's', type: 'text', properties: { alignment: 'left' } }, textOnOneLine: true }, ['alignment', 'textSize', 'convertToArticle', 'convertToHeadline', 'remove']],
		['text centred by default: no indent', { slot: { id: 's', type: 'text' } }, ['alignment', 'textSize', 'convertToArticle', 'convertToHeadline', 'remove']],
		['text three columns wide: no indent', { slot: { id: 's', type: 'text', properties: { alignment: 'left' } }, span: 3 }, ['alignment', 'textSize', 'convertToArticle', 'convertToHeadline', 'remove']],
		['text inside a gallery: no conversions', { slot: { id: 's', type: 'text', level: 1 } }, ['alignment', 'textSize', 'remove']],
		['headline', { slot: { id: 's', type: 'headline' } }, ['headlineWrap', 'remove']],
		[
			'photo in the story editor, mobile view, two-slot grid',
			{ slot: { id: 's', type: 'media' }, mediaKinds: new Set(['image']), mobileView: true, blockSlotCount: 2 },
			['product', 'mobileCrop', 'camera', 'zIndex', 'remove']
		],
		['photo in a space: no camera panel', { slot: { id: 's', type: 'media' }, mediaKinds: new Set(['image']), mode: 'space' }, ['product', 'remove']],
		['video in a text block: no product, no z-index', { slot: { id: 's', type: 'media' }, mediaKinds: new Set(['video']), blockType: 'text', blockSlotCount: 2 }, ['video', 'remove']],
		['audio', { slot: { id: 's', type: 'media' }, mediaKinds: new Set(['audio']) }, ['product', 'audio', 'remove']],
		['article', { slot: { id: 's', type: 'article' } }, ['articleEdit', 'remove']],
		['gallery', { slot: { id: 's', type: 'gallery' } }, ['gallery', 'remove']]
	])('%s', (_what, input, expected) => {
		expect(controls(input)).toEqual(expected);
	});

	it('leaves out every control whose panel is not built', () => {
		const none = { layerAvailable: () => false };
		expect(controls({ slot: { id: 's', type: 'media' }, mediaKinds: new Set(['image']), ...none })).toEqual(['camera', 'remove']);
		expect(controls({ slot: { id: 's', type: 'text' }, ...none })).toEqual(['alignment', 'textSize', 'convertToHeadline', 'remove']);
		expect(controls({ slot: { id: 's', type: 'article' }, ...none })).toEqual(['remove']);
		expect(controls({ slot: { id: 's', type: 'gallery' }, ...none })).toEqual(['remove']);
	});
});

describe('removing a slot', () => {
	const empty = { id: 's1', type: 'empty' };
	const base = { stackId: 'st', blockId: 'b1' };

	it.each([
		['empty slot of a two-slot block removes just the slot', { slot: empty, blockSlotCount: 2, isSpaceBlock: false }, 'block.remove-slot', { stackId: 'st', blockId: 'b1', slotId: 's1' }],
		['empty slot of the space block removes the slot even when alone', { slot: empty, blockSlotCount: 1, isSpaceBlock: true }, 'block.remove-slot', { stackId: 'st', blockId: 'b1', slotId: 's1' }],
		['empty slot inside a gallery', { slot: { ...empty, level: 1 }, blockSlotCount: 1, isSpaceBlock: false }, 'slot.gallery-remove', { slotId: 's1', stackId: 'st' }],
		['only empty slot of a block removes the block', { slot: empty, blockSlotCount: 1, isSpaceBlock: false }, 'block.remove', { stackId: 'st', blockId: 'b1' }],
		['filled slot is emptied', { slot: { id: 's1', type: 'media', mediaIds: ['m1'], primaryMediaId: 'm1' }, blockSlotCount: 1, isSpaceBlock: false }, 'slot.empty', { stackId: 'st', slotId: 's1' }],
		['empty type holding text counts as filled', { slot: { id: 's1', type: 'empty', text: 'x' }, blockSlotCount: 2, isSpaceBlock: false }, 'slot.empty', { stackId: 'st', slotId: 's1' }]
	])('%s', (_what, input, name, payload) => {
		expect(removeSlotAction({ ...base, ...input })).toEqual({ name, payload });
	});

	it.each([
		['only empty slot', { slot: empty, blockSlotCount: 1 }, 'block.remove'],
		['another empty slot', { slot: empty, blockSlotCount: 3 }, 'block.remove-slot'],
		['filled slot', { slot: { id: 's1', type: 'text', text: '<p>a</p>' }, blockSlotCount: 1 }, 'slot.empty']
	])('on a page: %s', (_what, input, name) => {
		expect(removePageSlotAction({ ...base, ...input }).name).toBe(name);
	});
});

describe('mobile crop', () => {
	it.each([
		['absent', undefined, null],
		['automatic', '-1', null],
		['a value', '37.5', 37.5],
		['above the range', '140', 100],
		['below the range', '-5', 0],
		['not a number', 'abc', null]
	])('stored value: %s', (_what, value, expected) => expect(storedMobileCrop(value)).toBe(expected));

	it.each([
		['exactly 4:5 cannot move', 800, 1000, false],
		['4.01:5 can', 802, 1000, true],
		['landscape can', 1200, 800, true],
		['unknown size cannot', undefined, 1000, false]
	])('adjusting: %s', (_what, width, height, expected) => expect(canAdjustMobileCrop(width, height)).toBe(expected));

	it('rounds to two decimals, clamps, and toggles between 50 and automatic', () => {
		expect(mobileCropText(33.33333)).toBe('33.33');
		expect(mobileCropText(101)).toBe('100');
		expect(mobileCropText(-2)).toBe('0');
		expect(toggledMobileCrop(null)).toBe(50);
		expect(toggledMobileCrop(12)).toBeNull();
	});
});

describe('camera information', () => {
	it('prefers Model to Make and Lens to LensModel, rounds the focal length and writes "s" once', () => {
		const info = cameraInfoOf({ Make: 'Maker', Model: 'M 10', LensModel: 'Zoom', FocalLength: '35.6', ExposureTime: '1/250', FNumber: 2.8, ISO: 200 });
		expect(info).toEqual({ camera: 'M 10', lens: 'Zoom', focalLength: '36 mm', exposure: { iso: 200, shutter: '1/250s', aperture: 'f/2.8' } });
		expect(cameraInfoOf({ Make: 'Maker', ShutterSpeed: '2s', FocalLength: 'wide' })).toEqual({
			camera: 'Maker',
			focalLength: 'wide',
			exposure: { shutter: '2s' }
		});
	});

	it('leaves out values that are not numbers where numbers are needed', () => {
		expect(cameraInfoOf({ ISO: 'auto', Aperture: 'open' }).exposure).toEqual({});
		expect(cameraInfoOf({ Aperture: '4' }).exposure).toEqual({ aperture: 'f/4' });
	});

	it('lists only the categories with a known value', () => {
		const info = cameraInfoOf({ Model: 'M', ISO: 100, GPSPositionDeg: '1 N, 2 E' });
		expect(cameraCategories(info)).toEqual(['camera', 'exposure', 'gps']);
		expect(cameraCategories(cameraInfoOf({}))).toEqual([]);
	});
});

describe('sending a slot to the back', () => {
	it('puts the slot at 0 and lifts only the slots that were not above it', () => {
		const composition = {
			slots: [
				{ gridColumnStart: 1, gridColumnEnd: 7, zIndex: 1 },
				{ gridColumnStart: 5, gridColumnEnd: 13, zIndex: 2 },
				{ gridColumnStart: 3, gridColumnEnd: 9, zIndex: 3 }
			]
		};
		const next = sendSlotToBack(composition, 1);
		expect(next.slots.map((slot) => slot.zIndex)).toEqual([2, 0, 3]);
		expect(composition.slots[1].zIndex).toBe(2);
	});
});

describe('audio and video panels', () => {
	it.each([
		['nothing stored', {}, { volume: 100, autoplay: false, loop: true, ambient: false }],
		['stored texts', { volume: '40', autoplay: '1', loop: '0', ambient: '1' }, { volume: 40, autoplay: true, loop: false, ambient: true }],
		['autoplay stored as true', { autoplay: true, loop: '1' }, { volume: 100, autoplay: true, loop: true, ambient: false }]
	])('audio defaults: %s', (_what, properties, expected) => expect(audioSettingsOf(properties)).toEqual(expected));

	it.each([
		['"yes" wins over silent metadata', { sound: 'yes' }, false, true],
		['"no" wins over loud metadata', { sound: 'no' }, true, false],
		['absent follows the metadata', {}, true, true],
		['absent without metadata is off', {}, undefined, false]
	])('video sound: %s', (_what, properties, metadata, expected) => expect(videoHasSound(properties, metadata)).toBe(expected));
});

describe('block bar controls', () => {
	const all = () => true;
	it.each([
		['two-slot grid', { blockType: 'grid', slotCount: 2, isSpaceBlock: false }, ['background', 'offsetAndAlignment', 'grid', 'addSlot', 'deepLinkAndRemove']],
		['three-slot grid has no "Add slot"', { blockType: 'grid', slotCount: 3, isSpaceBlock: false }, ['background', 'offsetAndAlignment', 'grid', 'deepLinkAndRemove']],
		['one-slot grid has no offset or alignment', { blockType: 'grid', slotCount: 1, isSpaceBlock: false }, ['background', 'grid', 'addSlot', 'deepLinkAndRemove']],
		['space block', { blockType: 'story', slotCount: 2, isSpaceBlock: true }, ['addSlot']],
		['full space block', { blockType: 'story', slotCount: 3, isSpaceBlock: true }, []],
		['hero', { blockType: 'hero', slotCount: 1, isSpaceBlock: false }, ['background']],
		['text section', { blockType: 'page-text-section', slotCount: 1, isSpaceBlock: false }, ['sectionSettings', 'background', 'deepLinkAndRemove']],
		['footer', { blockType: 'page-footer-section', slotCount: 1, isSpaceBlock: false }, ['footerSettings', 'background', 'deepLinkAndRemove']]
	])('%s', (_what, input, expected) => {
		expect(blockBarControls({ ...input, layerAvailable: all })).toEqual(expected);
	});

	it('hides the settings of sections whose panel is not built', () => {
		expect(blockBarControls({ blockType: 'page-text-section', slotCount: 1, isSpaceBlock: false, layerAvailable: () => false })).toEqual(['background', 'deepLinkAndRemove']);
	});
});
