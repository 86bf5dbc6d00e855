/**
 * Making a web-font family usable on a canvas before a zine page is measured
 * or drawn: one stylesheet link per family from the web-font service (the
 * interface's font origin),
 * shared by every caller, then the regular face loaded for the text at hand.
 * A failed load removes its link and entry so the next call tries again.
 * Runs on the page's main thread (it touches the document).
 */
import { buildOrigins } from '$lib/api/app-config.svelte';
import { webFontStylesheetUrl } from '../fonts/web-font-url';
import { isPrintFont } from './page-layouts';

const stylesheetTimeoutMs = 15_000;

interface FontEntry {
	link: HTMLLinkElement;
	loaded: Promise<void>;
}

const entries = new Map<string, FontEntry>();

function forget(family: string, entry: FontEntry): void {
	entry.link.remove();
	if (entries.get(family) === entry) entries.delete(family);
}

function addStylesheet(family: string): FontEntry {
	const link = document.createElement('link');
	link.rel = 'stylesheet';
	link.href = webFontStylesheetUrl({ family, regular: 400 }, buildOrigins.fonts);
	link.dataset.printFont = family;
	const loaded = new Promise<void>((resolve, reject) => {
		const timer = setTimeout(() => reject(new Error('timeout')), stylesheetTimeoutMs);
		link.addEventListener('load', () => (clearTimeout(timer), resolve()), { once: true });
		link.addEventListener('error', () => (clearTimeout(timer), reject(new Error('error'))), { once: true });
	});
	document.head.append(link);
	return { link, loaded };
}

/**
 * Loads the family's regular face for the sample text. Fails with "Invalid
 * font family" for a name that is not a print font, "Could not load <family>.
 * Try again." when the stylesheet does not load within 15 seconds, and "Font
 * <family> is unavailable. Choose another font." when no face loads.
 */
export async function loadPrintFont(family: string, sampleText = ''): Promise<void> {
	if (!isPrintFont(family)) throw new Error('Invalid font family');
	let entry = entries.get(family);
	if (!entry) {
		entry = addStylesheet(family);
		entries.set(family, entry);
	}
	try {
		await entry.loaded;
	} catch {
		forget(family, entry);
		throw new Error(`Could not load ${family}. Try again.`);
	}
	let faces: FontFace[] = [];
	try {
		faces = await document.fonts.load(`400 16px "${family}"`, sampleText || ' ');
	} catch {
		faces = [];
	}
	if (faces.length === 0) {
		forget(family, entry);
		throw new Error(`Font ${family} is unavailable. Choose another font.`);
	}
}
