// Small text helpers for showing service-provided text in controls.

/**
 * Removes every "<" with what follows up to and including the next ">". An unclosed
 * "<" near the end takes the rest of the text with it.
 */
export function stripTags(text: string): string {
	return text.replace(/<[^>]*(>|$)/g, '');
}

/** Every run of white space (line breaks included) as one blank. */
export function collapseWhiteSpace(text: string): string {
	return text.replace(/\s+/g, ' ');
}

/**
 * The part of `inserted` that fits a field holding `currentLength` characters
 * (of which `replacedLength` are about to be replaced) under `limit`.
 */
export function fitInsertedText(inserted: string, currentLength: number, replacedLength: number, limit: number): string {
	const room = Math.max(0, limit - (currentLength - replacedLength));
	return Array.from(inserted).slice(0, room).join('');
}
