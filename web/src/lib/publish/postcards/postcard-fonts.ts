// The two print faces of the postcard back, registered under their own names ("Postcard
// Message", "Postcard Address") so the preview measures and draws exactly the faces the
// printer uses, whatever else the page loads. The faces come from the web-font service
// (the interface's font origin): its style sheet is read for the font files (every unicode-range subset), and
// each file is added as a face of the print name. Page thread; touches `document.fonts`.

import { buildOrigins } from '$lib/api/app-config.svelte';
import { webFontStylesheetUrl } from '$lib/fonts/web-font-url';
import { addressFont, messageFont } from './card-geometry';
import type { MeasureText } from './postcard-message';

export const printFontUnavailable = 'Print font unavailable';

const loadTimeoutMs = 15_000;

/** Where each print face comes from. */
const printFaces = [
	{ name: messageFont.family, family: 'Courier Prime', size: messageFont.size },
	{ name: addressFont.family, family: 'Inter', size: addressFont.size }
] as const;

interface FaceSource {
	src: string;
	unicodeRange?: string;
}

/** The regular upright faces of a css2 style sheet: their `src` and unicode range. */
export function regularFacesOf(css: string): FaceSource[] {
	const faces: FaceSource[] = [];
	for (const [, body] of css.matchAll(/@font-face\s*\{([^}]*)\}/g)) {
		const descriptor = (name: string) => new RegExp(`${name}\\s*:\\s*([^;]+)`, 'i').exec(body)?.[1].trim();
		const style = descriptor('font-style') ?? 'normal';
		const weight = descriptor('font-weight') ?? '400';
		const src = descriptor('src');
		if (style !== 'normal' || weight !== '400' || !src) continue;
		faces.push({ src, unicodeRange: descriptor('unicode-range') });
	}
	return faces;
}

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
	return new Promise((resolve, reject) => {
		const timer = setTimeout(() => reject(new Error('timeout')), ms);
		work.then(
			(value) => (clearTimeout(timer), resolve(value)),
			(error) => (clearTimeout(timer), reject(error))
		);
	});
}

let loading: Promise<void> | null = null;

async function loadFace(face: (typeof printFaces)[number], origin: string): Promise<void> {
	const response = await fetch(webFontStylesheetUrl({ family: face.family, regular: 400 }, origin));
	if (!response.ok) throw new Error(`style sheet ${response.status}`);
	const sources = regularFacesOf(await response.text());
	if (sources.length === 0) throw new Error('no regular face');
	const faces = sources.map((source) => new FontFace(face.name, source.src, source.unicodeRange ? { unicodeRange: source.unicodeRange } : {}));
	await Promise.all(faces.map((fontFace) => fontFace.load()));
	for (const fontFace of faces) document.fonts.add(fontFace);
	await document.fonts.load(`${face.size}px "${face.name}"`, 'Aa');
}

/**
 * Loads both print faces once per page; a failure ("Print font unavailable") is
 * forgotten so a retry loads again.
 */
export function loadPostcardFonts(origin: string = buildOrigins.fonts): Promise<void> {
	loading ??= withTimeout(Promise.all(printFaces.map((face) => loadFace(face, origin))), loadTimeoutMs).then(
		() => undefined,
		() => {
			loading = null;
			throw new Error(printFontUnavailable);
		}
	);
	return loading;
}

/** Width in points of a text in a print face at its print size (canvas pixels stand for points). */
export function canvasMeasure(fontFamily: string, size: number): MeasureText {
	const context = document.createElement('canvas').getContext('2d');
	if (!context) return (text) => text.length * size * 0.6;
	context.font = `${size}px "${fontFamily}"`;
	context.fontKerning = 'normal';
	const cache = new Map<string, number>();
	return (text) => {
		let width = cache.get(text);
		if (width === undefined) {
			width = context.measureText(text).width;
			cache.set(text, width);
		}
		return width;
	};
}
