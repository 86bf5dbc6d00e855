/**
 * The rules behind the slot and block selection bars: which controls a slot shows, what
 * removing a slot does, the mobile crop value, a photo's camera information, the z-index
 * reorder and the audio panel's starting values. Pure: records go in, decisions and
 * action payloads come out; the components push them.
 */
import type { Composition, CompositionEntry } from '$lib/content/content-types';
import type { CameraInfo } from '../layout-slot/camera-info';

/** The slot fields these rules read (a stored slot record fits). */
export interface SlotLike {
	id: string;
	type?: unknown;
	level?: unknown;
	text?: unknown;
	caption?: unknown;
	primaryMediaId?: unknown;
	mediaIds?: unknown;
	properties?: unknown;
	slots?: SlotLike[];
}

export type Properties = Record<string, unknown>;

export function propertiesOf(slot: object | null | undefined): Properties {
	const value = (slot as { properties?: unknown } | null | undefined)?.properties;
	return value && typeof value === 'object' && !Array.isArray(value) ? (value as Properties) : {};
}

export function slotType(slot: SlotLike): string {
	return typeof slot.type === 'string' && slot.type ? slot.type : 'empty';
}

function mediaIdsOf(slot: SlotLike): string[] {
	return Array.isArray(slot.mediaIds) ? slot.mediaIds.filter((id): id is string => typeof id === 'string' && id !== '') : [];
}

/** Empty: of type empty (or none) and holding no media, text or nested slots. */
export function isSlotEmpty(slot: SlotLike): boolean {
	return (
		slotType(slot) === 'empty' &&
		!slot.primaryMediaId &&
		mediaIdsOf(slot).length === 0 &&
		!(typeof slot.text === 'string' && slot.text !== '') &&
		(slot.slots?.length ?? 0) === 0
	);
}

export type SlotControl =
	| 'product'
	| 'audio'
	| 'alignment'
	| 'textSize'
	| 'indent'
	| 'convertToArticle'
	| 'convertToHeadline'
	| 'headlineWrap'
	| 'mobileCrop'
	| 'camera'
	| 'articleEdit'
	| 'gallery'
	| 'video'
	| 'zIndex'
	| 'remove';

export interface SlotControlInput {
	slot: SlotLike;
	/** The type of the block that holds the slot ("grid", "story" for a space block, …). */
	blockType: string;
	blockSlotCount: number;
	/** The editor mode ("issue" is the story editor). */
	mode: string;
	mobileView: boolean;
	/** The kinds of the slot's media ("image", "video", "audio"). */
	mediaKinds: ReadonlySet<string>;
	/** Whether the slot's text fits on one line (indent is offered only when it does not). */
	textOnOneLine: boolean;
	span: number;
	/** Editor layers whose panels exist: controls that open a missing one stay hidden. */
	layerAvailable: (kind: string) => boolean;
}

/** The story and space bar's controls for a slot, in the bar's order. */
export function slotBarControls(input: SlotControlInput): SlotControl[] {
	const type = slotType(input.slot);
	const level = Number(input.slot.level ?? 0) || 0;
	const grid = input.blockType === 'grid';
	const properties = propertiesOf(input.slot);
	const controls: SlotControl[] = [];
	if ((type === 'media' || type === 'product') && grid && input.layerAvailable('product-select')) controls.push('product');
	if (input.mediaKinds.has('audio')) controls.push('audio');
	if (type === 'text') {
		controls.push('alignment', 'textSize');
		if (!input.textOnOneLine && properties.alignment === 'left' && input.span >= 4) controls.push('indent');
		if (level === 0) {
			if (input.layerAvailable('article')) controls.push('convertToArticle');
			controls.push('convertToHeadline');
		}
	}
	if (type === 'headline') controls.push('headlineWrap');
	if (input.mobileView && type === 'media') controls.push('mobileCrop');
	if (type === 'media' && input.mediaKinds.has('image') && input.mode === 'issue') controls.push('camera');
	if (type === 'article' && input.layerAvailable('article')) controls.push('articleEdit');
	if (type === 'gallery' && input.layerAvailable('gallery') && input.layerAvailable('gallery-settings')) controls.push('gallery');
	if (type === 'media' && input.mediaKinds.has('video')) controls.push('video');
	if (grid && input.blockSlotCount > 1) controls.push('zIndex');
	controls.push('remove');
	return controls;
}

export interface PlannedAction {
	name: string;
	payload: Record<string, unknown>;
}

export interface RemoveSlotInput {
	slot: SlotLike;
	stackId: string;
	blockId: string;
	blockSlotCount: number;
	/** Whether the block is the stack's space block. */
	isSpaceBlock: boolean;
}

/** What "Remove slot" does in a story or space. */
export function removeSlotAction({ slot, stackId, blockId, blockSlotCount, isSpaceBlock }: RemoveSlotInput): PlannedAction {
	if (!isSlotEmpty(slot)) return { name: 'slot.empty', payload: { stackId, slotId: slot.id } };
	const level = Number(slot.level ?? 0) || 0;
	if (level === 0 && (isSpaceBlock || blockSlotCount > 1))
		return { name: 'block.remove-slot', payload: { stackId, blockId, slotId: slot.id } };
	if (level === 1) return { name: 'slot.gallery-remove', payload: { slotId: slot.id, stackId } };
	if (blockSlotCount === 1) return { name: 'block.remove', payload: { stackId, blockId } };
	return { name: 'block.remove-slot', payload: { stackId, blockId, slotId: slot.id } };
}

/** What "Remove slot" does on a page. */
export function removePageSlotAction({ slot, stackId, blockId, blockSlotCount }: Omit<RemoveSlotInput, 'isSpaceBlock'>): PlannedAction {
	if (!isSlotEmpty(slot)) return { name: 'slot.empty', payload: { stackId, slotId: slot.id } };
	if (blockSlotCount === 1) return { name: 'block.remove', payload: { stackId, blockId } };
	return { name: 'block.remove-slot', payload: { stackId, blockId, slotId: slot.id } };
}

/** The stored crop: null for automatic (absent or "-1"), else the number clamped to 0..100. */
export function storedMobileCrop(value: unknown): number | null {
	if (value === undefined || value === null || value === '' || value === '-1' || value === -1) return null;
	const number = Number(value);
	if (!Number.isFinite(number)) return null;
	return Math.min(100, Math.max(0, number));
}

/** A slider position as the property text: clamped and rounded to two decimals. */
export function mobileCropText(value: number): string {
	const clamped = Math.min(100, Math.max(0, value));
	return String(Math.round(clamped * 100) / 100);
}

/** Only photos wider than 4:5 have room to move sideways in the mobile frame. */
export function canAdjustMobileCrop(width: unknown, height: unknown): boolean {
	const w = Number(width);
	const h = Number(height);
	if (!(w > 0) || !(h > 0)) return false;
	return w / h > 0.8;
}

/** What a click on the crop button commits: automatic when a value is set, else the middle. */
export function toggledMobileCrop(current: number | null): number | null {
	return current === null ? 50 : null;
}

export type CameraCategory = 'camera' | 'focal' | 'exposure' | 'gps';

/** The flag each category sets on the slot. */
export const cameraCategoryFlags: Readonly<Record<CameraCategory, string>> = {
	camera: 'showExifCamera',
	focal: 'showExifFocal',
	exposure: 'showExifExposure',
	gps: 'showExifGPS'
};

/** The categories the photo has information for, in the panel's order. */
export function cameraCategories(info: CameraInfo): CameraCategory[] {
	const categories: CameraCategory[] = [];
	if (info.camera || info.lens) categories.push('camera');
	if (info.focalLength) categories.push('focal');
	const { iso, shutter, aperture } = info.exposure;
	if (iso !== undefined || shutter || aperture) categories.push('exposure');
	if (info.gpsPosition) categories.push('gps');
	return categories;
}

/**
 * The desktop composition after sending a slot to the back: it gets z-index 0 and every
 * other slot that was not above its old value moves up by one.
 */
export function sendSlotToBack(composition: Composition, slotIndex: number): Composition {
	const slots = composition.slots.map((entry) => ({ ...entry }));
	const target = slots[slotIndex];
	if (!target) return { ...composition, slots };
	const old = Number(target.zIndex ?? 0) || 0;
	slots.forEach((entry: CompositionEntry, index) => {
		if (index === slotIndex) entry.zIndex = 0;
		else if ((Number(entry.zIndex ?? 0) || 0) <= old) entry.zIndex = (Number(entry.zIndex ?? 0) || 0) + 1;
	});
	return { ...composition, slots };
}

export interface AudioSettings {
	volume: number;
	autoplay: boolean;
	loop: boolean;
	ambient: boolean;
}

/** The audio panel's starting values from the slot's properties. */
export function audioSettingsOf(properties: Properties): AudioSettings {
	const volume = Number.parseInt(String(properties.volume ?? ''), 10);
	const on = (value: unknown) => value === true || value === '1';
	return {
		volume: Number.isFinite(volume) ? Math.min(100, Math.max(0, volume)) : 100,
		autoplay: on(properties.autoplay),
		loop: properties.loop === undefined || properties.loop === null || on(properties.loop),
		ambient: properties.ambient === '1' || properties.ambient === true
	};
}

/** Whether the video switch "Video has sound" starts on. */
export function videoHasSound(properties: Properties, metadataSays: boolean | undefined): boolean {
	if (properties.sound === 'yes') return true;
	if (properties.sound === 'no') return false;
	return metadataSays === true;
}

/** The next value in a cycle, starting from the default when the current one is unknown. */
export function nextInCycle<T extends string>(cycle: readonly T[], current: unknown, fallback: T): T {
	const index = cycle.indexOf((cycle.includes(current as T) ? current : fallback) as T);
	return cycle[(index + 1) % cycle.length];
}

export type BlockControl = 'sectionSettings' | 'footerSettings' | 'background' | 'offsetAndAlignment' | 'grid' | 'addSlot' | 'deepLinkAndRemove';

export interface BlockControlInput {
	blockType: string;
	slotCount: number;
	isSpaceBlock: boolean;
	layerAvailable: (kind: string) => boolean;
}

/** Blocks that are a stack's fixed frame rather than content: no deep link, no removal. */
const frameBlockTypes = new Set(['hero', 'page-hero-section']);

/** The block bar's controls, in the bar's order. */
export function blockBarControls({ blockType, slotCount, isSpaceBlock, layerAvailable }: BlockControlInput): BlockControl[] {
	const controls: BlockControl[] = [];
	const spaceBlock = isSpaceBlock || blockType === 'story';
	const grid = blockType === 'grid';
	if (blockType === 'page-text-section' && layerAvailable('page-text-section')) controls.push('sectionSettings');
	if (blockType === 'page-footer-section' && layerAvailable('footer')) controls.push('footerSettings');
	if (!spaceBlock) controls.push('background');
	if (grid && slotCount > 1) controls.push('offsetAndAlignment');
	if (grid) controls.push('grid');
	if ((grid || spaceBlock) && slotCount < 3) controls.push('addSlot');
	if (!spaceBlock && !frameBlockTypes.has(blockType)) controls.push('deepLinkAndRemove');
	return controls;
}
