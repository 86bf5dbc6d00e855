// The personal note on the back of a postcard: which characters the typewriter print face
// can set, and how the note breaks into lines inside the message box, measured with the
// same face the printer uses. Measurement is passed in (canvas in the page, fixed widths
// in tests). Pure.

import { messageBox, messageFont } from './card-geometry';

export const maxMessageLength = 450;

export const messageErrors = {
	characters: 'Courier Prime cannot print some characters in your note. Remove emoji or unsupported characters.',
	tooLong: 'Keep your message within 450 characters.',
	wordTooWide: 'A word is too wide for the card. Add a space or shorten it.',
	tooTall: 'Your message is too tall for the card. Shorten it or remove some line breaks.'
} as const;

/** Width of a text in points, set in the message face at its print size. */
export type MeasureText = (text: string) => number;

// Inclusive code point ranges the print face has glyphs for (checked after NFC).
const printableRanges: ReadonlyArray<readonly [number, number]> = [
	[0x09, 0x0a],
	[0x0d, 0x0d],
	[0x20, 0x7e],
	[0xa0, 0x137],
	[0x139, 0x148],
	[0x14a, 0x17e],
	[0x192, 0x192],
	[0x218, 0x21b],
	[0x237, 0x237],
	[0x2c6, 0x2c7],
	[0x2d8, 0x2dd],
	[0x326, 0x326],
	[0x394, 0x394],
	[0x3a9, 0x3a9],
	[0x3bc, 0x3bc],
	[0x3c0, 0x3c0],
	[0x1e80, 0x1e85],
	[0x1ef2, 0x1ef3],
	[0x2011, 0x2011],
	[0x2013, 0x2014],
	[0x2018, 0x201a],
	[0x201c, 0x201e],
	[0x2020, 0x2022],
	[0x2026, 0x2026],
	[0x2030, 0x2030],
	[0x2032, 0x2033],
	[0x2039, 0x203a],
	[0x2044, 0x2044],
	[0x2074, 0x2074],
	[0x20a3, 0x20a3],
	[0x20a9, 0x20a9],
	[0x20ac, 0x20ac],
	[0x2122, 0x2122],
	[0x2202, 0x2202],
	[0x220f, 0x220f],
	[0x2211, 0x2212],
	[0x2215, 0x2215],
	[0x221a, 0x221a],
	[0x221e, 0x221e],
	[0x222b, 0x222b],
	[0x2248, 0x2248],
	[0x2260, 0x2260],
	[0x2264, 0x2265],
	[0x25ca, 0x25ca],
	[0xfb01, 0xfb02]
];

function isPrintable(codePoint: number): boolean {
	return printableRanges.some(([low, high]) => codePoint >= low && codePoint <= high);
}

/** Whether every character of the note (composed to NFC first) has a glyph in the print face. */
export function isPrintableMessage(text: string): boolean {
	for (const character of text.normalize('NFC')) {
		if (!isPrintable(character.codePointAt(0)!)) return false;
	}
	return true;
}

/** The note as it is printed: NFC, one kind of line break, tabs as four spaces, trimmed. */
export function normalizeMessage(text: string): string {
	return text.normalize('NFC').replace(/\r\n?/g, '\n').replace(/\t/g, '    ').trim();
}

/** How many characters the note counts against the limit (code points of the trimmed note). */
export function messageLength(text: string): number {
	return [...text.normalize('NFC').replace(/\r\n?/g, '\n').trim()].length;
}

export interface WrappedMessage {
	lines: string[];
	maxLines: number;
	/** Top of the first line, centring the block in the message box. */
	y: number;
	error: string | null;
}

/** Breaks one paragraph at spaces; reports whether a single word is wider than the box. */
function wrapParagraph(paragraph: string, measure: MeasureText, width: number): { lines: string[]; wordTooWide: boolean } {
	const fits = (text: string) => measure(text) <= width + 0.001;
	const lines: string[] = [];
	let wordTooWide = false;
	let line = '';
	for (const run of paragraph.match(/ +|[^ ]+/g) ?? []) {
		if (fits(line + run)) {
			line += run;
			continue;
		}
		if (run.startsWith(' ')) {
			// The break swallows the spaces: trailing on this line, leading on the next.
			if (line !== '') lines.push(line.trimEnd());
			line = '';
			continue;
		}
		if (line.trim() !== '') lines.push(line.trimEnd());
		line = run;
		if (!fits(run)) wordTooWide = true;
	}
	lines.push(line.trimEnd());
	return { lines, wordTooWide };
}

/**
 * Lines of the note inside the message box, the number that fit, where the block
 * starts, and the first problem: unprintable characters first, then more than 450
 * characters, a word wider than the box, more lines than fit; null when it prints.
 */
export function wrapPostcardMessage(text: string, measure: MeasureText): WrappedMessage {
	const note = normalizeMessage(text);
	const maxLines = Math.floor(messageBox.height / messageFont.lineHeight);
	const lines: string[] = [];
	let wordTooWide = false;
	if (note !== '') {
		for (const paragraph of note.split('\n')) {
			const wrapped = wrapParagraph(paragraph, measure, messageBox.width);
			lines.push(...wrapped.lines);
			wordTooWide ||= wrapped.wordTooWide;
		}
	}
	let error: string | null = null;
	if (!isPrintableMessage(text)) error = messageErrors.characters;
	else if (messageLength(text) > maxMessageLength) error = messageErrors.tooLong;
	else if (wordTooWide) error = messageErrors.wordTooWide;
	else if (lines.length > maxLines) error = messageErrors.tooTall;
	const y = messageBox.y + Math.max(0, (messageBox.height - lines.length * messageFont.lineHeight) / 2);
	return { lines, maxLines, y, error };
}
