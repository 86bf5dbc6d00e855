// What a new postcard starts from: the moment's opening text as the note and the photos
// of its picture slot as front choices. Pure.

import { stripTags } from '$lib/content/rich-text';
import { maxMessageLength } from './postcard-message';

interface SlotLike {
	text?: unknown;
	primaryMediaId?: unknown;
	mediaIds?: unknown;
	slots?: unknown;
}

interface StackLike {
	contentDraft?: { blocks?: unknown } | null;
}

export interface MediaLike {
	id: string;
	type?: unknown;
	width?: unknown;
	height?: unknown;
	[key: string]: unknown;
}

function blocksOf(stack: StackLike): Array<{ slots?: unknown }> {
	const blocks = stack.contentDraft?.blocks;
	return Array.isArray(blocks) ? blocks : [];
}

function firstSlot(block: { slots?: unknown } | undefined): SlotLike | undefined {
	return Array.isArray(block?.slots) ? (block.slots[0] as SlotLike | undefined) : undefined;
}

/**
 * The first slot's text of the first block, without markup, trimmed and cut to the note's
 * limit. Paragraph ends and line breaks become line breaks, so paragraphs do not run together.
 */
export function defaultPostcardNote(stack: StackLike): string {
	const html = firstSlot(blocksOf(stack)[0])?.text;
	if (typeof html !== 'string') return '';
	const withBreaks = html.replace(/<br\s*\/?>/gi, '\n').replace(/<\/(p|h[1-6]|li|blockquote|div)>/gi, '$&\n');
	const plain = stripTags(withBreaks).replace(/\n{3,}/g, '\n\n').trim();
	return [...plain].slice(0, maxMessageLength).join('').trim();
}

function mediaIdsOf(slot: SlotLike | undefined, into: string[]): string[] {
	if (!slot || typeof slot !== 'object') return into;
	const own = [slot.primaryMediaId, ...(Array.isArray(slot.mediaIds) ? slot.mediaIds : [])];
	for (const id of own) if (typeof id === 'string' && id !== '' && !into.includes(id)) into.push(id);
	if (Array.isArray(slot.slots)) for (const child of slot.slots) mediaIdsOf(child as SlotLike, into);
	return into;
}

/** The images of the second block's first slot and its nested slots, in slot order. */
export function frontPhotoChoices<M extends MediaLike>(stack: StackLike, media: Readonly<Record<string, M | undefined>>): M[] {
	const ids = mediaIdsOf(firstSlot(blocksOf(stack)[1]), []);
	return ids.map((id) => media[id]).filter((record): record is M => record !== undefined && record.type === 'image');
}

/** Whether a photo stands upright (taller than wide); such photos turn clockwise onto the front. */
export function isPortrait(media: MediaLike): boolean {
	const width = Number(media.width);
	const height = Number(media.height);
	return Number.isFinite(width) && Number.isFinite(height) && height > width;
}
