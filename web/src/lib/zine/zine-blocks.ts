/**
 * The zine document as it is stored in a stack: one "print-page" block per
 * page in the draft, the merged spreads as properties naming the partner
 * page, and the settings in a stack property. Reads a draft into a validated
 * document and writes a document back as blocks. Pure functions; callable
 * anywhere (the stand-in builds its zines with them too).
 */
import type { Block, CompositionEntry, ContentDraft, Properties, Slot } from '../content/content-types';
import { isLayoutId, pageLayout } from './page-layouts';
import {
	readZineSettings,
	validateZineDocument,
	ZineDocumentError,
	type ZineDocument,
	type ZineFrame,
	type ZinePage,
	type ZinePhoto,
	type ZineText
} from './zine-document';

export const printPageBlockType = 'print-page';

const fail = (message: string): never => {
	throw new ZineDocumentError([message]);
};

/**
 * Stored texts carry these five references; decoding is one pass, so a text
 * that really says "&quot;" (stored as "&amp;quot;") keeps saying it.
 */
const storedReferences: Readonly<Record<string, string>> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" };

function decodeStoredText(text: string): string {
	return text.replace(/&(?:amp|lt|gt|quot|#39);/g, (reference) => storedReferences[reference]);
}

function encodeStoredText(text: string): string {
	return text.replace(/[&<>]/g, (character) => (character === '&' ? '&amp;' : character === '<' ? '&lt;' : '&gt;'));
}

const numberOr = (value: unknown, fallback: number): number => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

function frameFrom(properties: Properties): ZineFrame | undefined {
	if (properties.printFrameX === undefined || properties.printFrameX === null) return undefined;
	return {
		x: properties.printFrameX as number,
		y: properties.printFrameY as number,
		w: properties.printFrameW as number,
		h: properties.printFrameH as number
	};
}

function frameProperties(frame: ZineFrame | undefined): Properties {
	return frame ? { printFrameX: frame.x, printFrameY: frame.y, printFrameW: frame.w, printFrameH: frame.h } : {};
}

const isTextSlot = (slot: Slot) => slot.type === 'text' || slot.type === 'headline';

function photoFrom(slot: Slot): ZinePhoto | null {
	const mediaIds = Array.isArray(slot.mediaIds) ? slot.mediaIds : [];
	if ((slot.slots ?? []).length > 0 || (slot.text ?? '') !== '' || (slot.type !== 'empty' && slot.type !== 'media'))
		fail('Print frames must be empty or photo slots');
	if (slot.type === 'empty') {
		if (slot.primaryMediaId || mediaIds.length > 0) fail('Empty print frames cannot contain media');
		return null;
	}
	if (!slot.primaryMediaId || mediaIds.length !== 1 || mediaIds[0] !== slot.primaryMediaId)
		fail('Print frames must reference exactly one photo');
	const properties = slot.properties ?? {};
	const photo: ZinePhoto = {
		mediaId: slot.primaryMediaId as string,
		fit: (properties.printFit as ZinePhoto['fit']) ?? 'cover',
		x: numberOr(properties.printX, 0.5),
		y: numberOr(properties.printY, 0.5)
	};
	const frame = frameFrom(properties);
	if (frame) photo.frame = frame;
	return photo;
}

function textFrom(slot: Slot, layout: string): ZineText {
	if (slot.primaryMediaId || (slot.mediaIds ?? []).length > 0) fail('Print text cannot contain photos');
	const properties = slot.properties ?? {};
	const text: ZineText = {
		text: decodeStoredText(typeof slot.text === 'string' ? slot.text : ''),
		font: properties.printFont as string,
		size: properties.printSize as number,
		lineHeight: numberOr(properties.printLineHeight, 1.35),
		align: properties.printAlign as ZineText['align'],
		verticalAlign: (properties.printVerticalAlign as ZineText['verticalAlign']) ?? (layout === 'minimal' ? 'center' : 'top')
	};
	const frame = frameFrom(properties);
	if (frame) text.frame = frame;
	return text;
}

/** Positions of one kind of slot: none when all are implicit and fill the layout. */
function positionsOf(slots: Slot[], frames: number): number[] | undefined {
	const implicit = slots.every((slot) => slot.properties?.printPosition === undefined || slot.properties?.printPosition === null);
	if (implicit && slots.length === frames) return undefined;
	return slots.map((slot, index) => numberOr(slot.properties?.printPosition, index));
}

const stringProperty = (block: Block, key: string): string | undefined =>
	typeof block.properties?.[key] === 'string' ? (block.properties[key] as string) : undefined;

/**
 * The zine document of a draft: null when it has no "print-page" block;
 * otherwise the document read from the blocks and the settings of the given
 * copy ("draft" reads "printSettings", "published" reads
 * "publishedPrintSettings"). Fails with a `ZineDocumentError` when the blocks
 * or the result break the zine's rules.
 */
export function zineFromDraft(
	contentDraft: Pick<ContentDraft, 'blocks'> | null | undefined,
	properties: Record<string, unknown> | null | undefined,
	copy: 'draft' | 'published' = 'draft'
): ZineDocument | null {
	const blocks = contentDraft?.blocks ?? [];
	if (!blocks.some((block) => block.type === printPageBlockType)) return null;
	if (blocks.some((block) => block.type !== printPageBlockType)) fail('Print zines can contain only print-page blocks');
	const settings = readZineSettings(properties?.[copy === 'draft' ? 'printSettings' : 'publishedPrintSettings']);
	const pages: ZinePage[] = [];
	const merges: Record<string, ZinePhoto | null> = {};
	blocks.forEach((block, index) => {
		const layoutId = block.properties?.printLayout;
		if (!isLayoutId(layoutId)) return fail('Unknown print page layout');
		const layout = pageLayout(layoutId);
		const spreadWith = stringProperty(block, 'printSpreadWith');
		const spreadFrom = stringProperty(block, 'printSpreadFrom');
		if (spreadWith !== undefined && spreadFrom !== undefined) fail('A page cannot belong to two spreads');
		const slots = block.slots ?? [];
		if (spreadWith !== undefined) {
			const next = blocks[index + 1];
			if (!next || next.id !== spreadWith || stringProperty(next, 'printSpreadFrom') !== block.id || slots.length !== 1)
				fail('Invalid merged print spread');
			merges[String(index)] = photoFrom(slots[0]);
		}
		if (spreadFrom !== undefined) {
			const previous = blocks[index - 1];
			if (!previous || previous.id !== spreadFrom || stringProperty(previous, 'printSpreadWith') !== block.id || slots.length !== 0)
				fail('Invalid merged print spread');
		}
		if (spreadWith !== undefined || spreadFrom !== undefined) {
			pages.push({ id: block.id, layout: layoutId, slots: Array.from({ length: layout.photos }, () => null) });
			return;
		}
		const photoSlots = slots.filter((slot) => !isTextSlot(slot));
		const textSlots = slots.filter(isTextSlot);
		const page: ZinePage = { id: block.id, layout: layoutId, slots: photoSlots.map(photoFrom) };
		if (textSlots.length > 0) page.texts = textSlots.map((slot) => textFrom(slot, layoutId));
		const slotPositions = positionsOf(photoSlots, layout.photos);
		if (slotPositions) page.slotPositions = slotPositions;
		const textPositions = positionsOf(textSlots, layout.texts);
		if (textPositions) page.textPositions = textPositions;
		pages.push(page);
	});
	return validateZineDocument({ ...settings, pages, merges });
}

const printBlockKeys = ['printLayout', 'printSpreadWith', 'printSpreadFrom'];

function pageSlot(id: string, sorting: number, fields: Partial<Slot>): Slot {
	return { id, type: 'empty', sorting, level: 0, primaryMediaId: null, mediaIds: [], text: '', properties: {}, slots: [], ...fields };
}

function photoSlot(id: string, sorting: number, photo: ZinePhoto | null, position: number | undefined): Slot {
	const properties: Properties = position === undefined ? {} : { printPosition: position };
	if (!photo) return pageSlot(id, sorting, { properties });
	return pageSlot(id, sorting, {
		type: 'media',
		primaryMediaId: photo.mediaId,
		mediaIds: [photo.mediaId],
		properties: { ...properties, printFit: photo.fit, printX: photo.x, printY: photo.y, ...frameProperties(photo.frame) }
	});
}

function textSlot(id: string, sorting: number, text: ZineText, position: number | undefined): Slot {
	const properties: Properties = position === undefined ? {} : { printPosition: position };
	Object.assign(properties, frameProperties(text.frame));
	if (text.verticalAlign !== undefined) properties.printVerticalAlign = text.verticalAlign;
	properties.printFont = text.font;
	properties.printSize = text.size;
	if (text.lineHeight !== undefined) properties.printLineHeight = text.lineHeight;
	properties.printAlign = text.align;
	return pageSlot(id, sorting, { type: 'text', text: encodeStoredText(text.text), properties });
}

function fullWidth(count: number) {
	const entries: CompositionEntry[] = Array.from({ length: count }, () => ({ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 0 }));
	return { gridColumnStart: 1, gridColumnEnd: 13, slots: entries };
}

/**
 * The page blocks of a document, in page order. A block that had the same id
 * before keeps its other properties and fields.
 */
export function zineToBlocks(document: ZineDocument, previousBlocks: readonly Block[] = []): Block[] {
	const previous = new Map(previousBlocks.map((block) => [block.id, block]));
	const pageCount = document.pages.length;
	const isMergedLeft = (index: number) => index % 2 === 1 && index + 1 < pageCount - 1 && Object.hasOwn(document.merges, String(index));
	return document.pages.map((page, index) => {
		const before = previous.get(page.id);
		const kept: Properties = {};
		for (const [key, value] of Object.entries(before?.properties ?? {})) if (!printBlockKeys.includes(key)) kept[key] = value;
		const properties: Properties = { ...kept, printLayout: page.layout };
		let slots: Slot[];
		if (isMergedLeft(index)) {
			properties.printSpreadWith = document.pages[index + 1].id;
			slots = [photoSlot(`${page.id}_spread_0`, 0, document.merges[String(index)] ?? null, undefined)];
		} else if (index >= 2 && isMergedLeft(index - 1)) {
			properties.printSpreadFrom = document.pages[index - 1].id;
			slots = [];
		} else {
			const photos = page.slots.map((photo, slotIndex) =>
				photoSlot(`${page.id}_frame_${page.slotPositions?.[slotIndex] ?? slotIndex}`, slotIndex, photo, page.slotPositions?.[slotIndex])
			);
			const texts = (page.texts ?? []).map((text, textIndex) =>
				textSlot(`${page.id}_text_${page.textPositions?.[textIndex] ?? textIndex}`, photos.length + textIndex, text, page.textPositions?.[textIndex])
			);
			slots = [...photos, ...texts];
		}
		const { id: _id, type: _type, presetName: _preset, composition: _c, compositionM: _m, properties: _p, slots: _s, ...otherFields } = before ?? ({} as Partial<Block>);
		return {
			...otherFields,
			id: page.id,
			type: printPageBlockType,
			presetName: 'custom',
			composition: fullWidth(slots.length),
			compositionM: fullWidth(slots.length),
			properties,
			slots
		} as Block;
	});
}

/** The draft with its blocks replaced by the document's page blocks. */
export function zineIntoDraft<T extends ContentDraft>(contentDraft: T, document: ZineDocument): T {
	return { ...contentDraft, blocks: zineToBlocks(document, contentDraft.blocks ?? []) };
}
