/**
 * The one counting rule of the text fields: code points in document order, plus one
 * character for every break between two text blocks and one for every hard break. The
 * counter, the blur-save limit, the 90 % threshold and the over-limit marks all use it,
 * so what the counter says is what the save refuses. Pure: takes a ProseMirror node.
 */
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';

const surrogate = /[\ud800-\udfff]/;

/** Code points in a string (an emoji counts once, not as two UTF-16 units). */
export function codePointCount(text: string): number {
	// Most text has no surrogates; then every unit is one code point.
	if (!surrogate.test(text)) return text.length;
	let count = 0;
	for (let i = 0; i < text.length; i++) {
		const unit = text.charCodeAt(i);
		if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
			const next = text.charCodeAt(i + 1);
			if (next >= 0xdc00 && next <= 0xdfff) i++;
		}
		count++;
	}
	return count;
}

/** UTF-16 offset in `text` after `points` code points (clamped to the text's length). */
export function utf16OffsetOf(text: string, points: number): number {
	let offset = 0;
	for (let seen = 0; seen < points && offset < text.length; seen++) {
		const unit = text.charCodeAt(offset);
		const pair = unit >= 0xd800 && unit <= 0xdbff && offset + 1 < text.length;
		offset += pair && text.charCodeAt(offset + 1) >= 0xdc00 && text.charCodeAt(offset + 1) <= 0xdfff ? 2 : 1;
	}
	return offset;
}

/** A text node's place in the count: its document position and the characters before it. */
export interface CountedText {
	pos: number;
	text: string;
	before: number;
}

/**
 * Walks the document in order and hands every text node with the count before it to
 * `visit`; returns the total. Breaks count where they stand, so text after a break is
 * measured against the limit after that break.
 */
export function walkCountedText(doc: ProseMirrorNode, visit?: (entry: CountedText) => void): number {
	let count = 0;
	let textBlocks = 0;
	doc.descendants((node, pos) => {
		if (node.isTextblock) {
			if (textBlocks > 0) count += 1;
			textBlocks++;
			return true;
		}
		if (node.isText) {
			const text = node.text ?? '';
			visit?.({ pos, text, before: count });
			count += codePointCount(text);
			return false;
		}
		if (node.type.name === 'hardBreak') {
			count += 1;
			return false;
		}
		return true;
	});
	return count;
}

/** The characters of a document under the counting rule. */
export function countDocumentCharacters(doc: ProseMirrorNode): number {
	return walkCountedText(doc);
}

/** Whether the counter shows: once the count is above 90 % of a set limit. */
export function counterShown(count: number, limit: number): boolean {
	return limit > 0 && count * 10 > limit * 9;
}

export function isOverLimit(count: number, limit: number): boolean {
	return limit > 0 && count > limit;
}
