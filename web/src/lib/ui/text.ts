// Small text helpers for showing service-provided text in controls.

/**
 * Removes every "<" with what follows up to and including the next ">". An unclosed
 * "<" near the end takes the rest of the text with it.
 */
export function stripTags(text: string): string {
	return text.replace(/<[^>]*(>|$)/g, '');
}

/** A count with its noun: "1 file", "3 files". */
export function itemCountText(n: number, one: string, many: string): string {
	return `${n} ${n === 1 ? one : many}`;
}

/** "A" or "An" for the word that follows, by its first letter: "An issue", "A moment". */
export function indefiniteArticle(word: string): 'A' | 'An' {
	return /^[aeiou]/iu.test(word.trim()) ? 'An' : 'A';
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

// Embedding, override and isolate controls (U+202A–U+202E, U+2066–U+2069) and the
// direction marks (U+200E, U+200F, U+061C).
const bidiControls = /[\u200e\u200f\u061c\u202a-\u202e\u2066-\u2069]/g;

/**
 * A title or name from the service as it is shown: without the bidirectional embedding,
 * override and isolate controls, so "photo\u202egpj.exe" cannot pass for "photoexe.jpg",
 * and without the direction marks, as a leading one sets the direction of the dir="auto"
 * element showing the name ("\u200fjpg.\u200fholiday.exe" would read "holiday.exe.jpg").
 * Right-to-left text itself keeps its direction; the elements showing it isolate it
 * from the text around (dir="auto").
 */
export function shownName(text: string): string {
	return text.replace(bidiControls, '');
}

/** A name shown on its own, or `fallback` when nothing but space is left of it. */
export function shownNameOr(text: string | null | undefined, fallback: string): string {
	return shownName(text ?? '').trim() || fallback;
}

/**
 * A name set into a sentence of plain text (a status line, a toast, a tooltip, a question),
 * where no element of its own can isolate it: `shownName` between a first-strong isolate
 * and its end, the plain-text form of dir="auto", so right-to-left letters in the name
 * cannot carry the words around it along.
 */
export function isolatedName(text: string): string {
	return `\u2068${shownName(text)}\u2069`;
}
