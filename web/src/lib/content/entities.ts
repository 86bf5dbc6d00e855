/**
 * HTML character references: the small decoder used on stored texts and URLs,
 * and the encoder used whenever a plain text is put into HTML. Pure functions,
 * callable anywhere.
 */

const namedEntities: Readonly<Record<string, string>> = {
	amp: '&',
	lt: '<',
	gt: '>',
	quot: '"',
	apos: "'",
	nbsp: '\u00a0',
	copy: '©',
	reg: '®',
	trade: '™',
	mdash: '—',
	ndash: '–',
	// Curly quotes become straight ones: stored texts compare and search as typed.
	ldquo: '"',
	rdquo: '"',
	lsquo: "'",
	rsquo: "'",
	hellip: '…',
	bull: '•',
	middot: '·',
	euro: '€',
	pound: '£',
	yen: '¥',
	cent: '¢',
	deg: '°',
	plusmn: '±',
	times: '×',
	divide: '÷',
	frac12: '½',
	frac14: '¼',
	frac34: '¾',
	para: '¶',
	sect: '§',
	dagger: '†',
	Dagger: '‡',
	larr: '←',
	rarr: '→',
	uarr: '↑',
	darr: '↓',
	harr: '↔'
};

const referencePattern = /&(?:#([0-9]+)|#[xX]([0-9a-fA-F]+)|([A-Za-z][A-Za-z0-9]*));/g;

function decodeCodePoint(code: number, written: string): string {
	// Beyond Unicode or a lone surrogate would make an invalid string; keep the text.
	if (!Number.isSafeInteger(code) || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
		return written;
	}
	return String.fromCodePoint(code);
}

/**
 * Decodes decimal and hexadecimal references and the supported named ones.
 * Anything else stays as written; a value that is not text comes back as it is.
 */
export function decodeHtmlEntities<T>(text: T): T | string {
	if (typeof text !== 'string') return text;
	return text.replace(referencePattern, (written, decimal, hex, name) => {
		if (decimal !== undefined) return decodeCodePoint(Number.parseInt(decimal, 10), written);
		if (hex !== undefined) return decodeCodePoint(Number.parseInt(hex, 16), written);
		return Object.hasOwn(namedEntities, name) ? namedEntities[name] : written;
	});
}

/** Decodes references in a text (the string-typed form of `decodeHtmlEntities`). */
export function decodeEntitiesInText(text: string): string {
	return decodeHtmlEntities(text) as string;
}

const namedReferences: Readonly<Record<string, string>> = {
	'&': '&amp;',
	'<': '&lt;',
	'>': '&gt;',
	'"': '&quot;',
	"'": '&apos;'
};

export interface EncodeOptions {
	useNamedReferences?: boolean;
}

/**
 * Escapes the five characters that mean something in HTML. One pass over the
 * text, so an ampersand produced by the escaping is never escaped again.
 */
export function encodeHtmlEntities(text: string, options: EncodeOptions = {}): string {
	return text.replace(/[&<>"']/g, (character) =>
		options.useNamedReferences ? namedReferences[character] : `&#${character.charCodeAt(0)};`
	);
}
