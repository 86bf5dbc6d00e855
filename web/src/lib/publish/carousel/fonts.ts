// Loading the carousel's fonts in the page: one web-font style sheet per family (dropped
// as failed when it has not loaded within 10 seconds), then each face checked by loading a
// sample of the texts that use it. Page thread; touches `document.head` and `document.fonts`.

import { buildOrigins } from '$lib/api/app-config.svelte';
import { webFontStylesheetUrl } from '$lib/fonts/web-font-url';
import { carouselFont, isTextElement, type CarouselDocument, type FontKey } from './document';

export const stylesheetTimeoutMs = 10_000;

export const fontsFailedText = (families: string[]) =>
	`Carousel fonts could not be loaded: ${families.join(', ')}. Check the font files before generating or exporting.`;

const loadedSheets = new Map<string, Promise<boolean>>();

function loadStylesheet(href: string, timeoutMs: number): Promise<boolean> {
	const known = loadedSheets.get(href);
	if (known) return known;
	const loading = new Promise<boolean>((resolve) => {
		const link = document.createElement('link');
		link.rel = 'stylesheet';
		link.href = href;
		link.crossOrigin = 'anonymous';
		const timer = setTimeout(() => {
			link.remove();
			resolve(false);
		}, timeoutMs);
		link.addEventListener('load', () => (clearTimeout(timer), resolve(true)), { once: true });
		link.addEventListener('error', () => (clearTimeout(timer), link.remove(), resolve(false)), { once: true });
		document.head.append(link);
	}).then((ok) => {
		if (!ok) loadedSheets.delete(href);
		return ok;
	});
	loadedSheets.set(href, loading);
	return loading;
}

/** The texts of the document drawn in each editorial role, to check the faces against. */
function samplesOf(document: CarouselDocument): { serif: string; sans: string } {
	const texts = document.slides.flatMap((slide) => slide.elements.filter(isTextElement));
	const sample = (family: string) => texts.filter((text) => text.style.fontFamily === family).map((text) => text.text).join(' ').slice(0, 400) || 'Aa';
	return { serif: sample('editorial-serif'), sans: sample('editorial-sans') };
}

/**
 * Loads the document's chosen fonts; answers, by family name, which loaded. Older documents
 * without chosen fonts use the page's own fonts and load nothing.
 */
export async function loadCarouselFonts(document_: CarouselDocument, options: { origin?: string; timeoutMs?: number } = {}): Promise<Record<string, boolean>> {
	const fonts = document_.design.fonts;
	if (!fonts) return {};
	const samples = samplesOf(document_);
	const roles: Array<[FontKey, string]> = [
		[fonts.headline, samples.serif],
		[fonts.body, samples.sans]
	];
	const result: Record<string, boolean> = {};
	for (const [key, sample] of roles) {
		const font = carouselFont(key);
		if (result[font.family] === false) continue;
		const href = webFontStylesheetUrl(
			{ family: font.family, regular: 400, bold: font.weights.includes(700) ? 700 : undefined, italic: font.italic },
			options.origin ?? buildOrigins.fonts
		);
		let ok = await loadStylesheet(href, options.timeoutMs ?? stylesheetTimeoutMs);
		if (ok) {
			const face = `400 48px "${font.family}"`;
			try {
				await document.fonts.load(face, sample);
				ok = document.fonts.check(face, sample);
			} catch {
				ok = false;
			}
		}
		result[font.family] = (result[font.family] ?? true) && ok;
	}
	return result;
}
