// The web-font service's part the interface needs, played from Debian's font packages
// (installed by tools/setup.sh): "css2" style sheets under "/fonts/css2" on the API
// origin, and the font files they name under "/fonts/files/". The interface asks there
// whenever it runs against the stand-in (its font origin, set like the service origins),
// so print zines, postcards and carousels draw real glyphs with no network. Families
// without a Debian package are played by the nearest packaged face of their kind. The
// zine's font catalogue lists only the families that have their own files.

import { readFile } from 'node:fs/promises';
import { fontFamilyPattern } from '../src/lib/fonts/web-font-url';
import type { Reply } from './http-kit';

interface Face {
	weight: number;
	style: 'normal' | 'italic';
	file: string;
}

const otf = '/usr/share/fonts/opentype';
const ttf = '/usr/share/fonts/truetype';

const faces = (regular: string, bold: string, italic?: string, boldItalic?: string): Face[] => [
	{ weight: 400, style: 'normal', file: regular },
	{ weight: 700, style: 'normal', file: bold },
	...(italic ? [{ weight: 400, style: 'italic' as const, file: italic }] : []),
	...(boldItalic ? [{ weight: 700, style: 'italic' as const, file: boldItalic }] : [])
];

/** Families with files of their own, by the name the web-font service gives them. */
const packaged: Record<string, Face[]> = {
	Inter: faces(`${otf}/inter/Inter-Regular.otf`, `${otf}/inter/Inter-Bold.otf`, `${otf}/inter/Inter-Italic.otf`, `${otf}/inter/Inter-BoldItalic.otf`),
	'EB Garamond': faces(`${otf}/ebgaramond/EBGaramond12-Regular.otf`, `${otf}/ebgaramond/EBGaramond12-Bold.otf`, `${otf}/ebgaramond/EBGaramond12-Italic.otf`),
	'Courier Prime': faces(`${otf}/courier-prime/Courier Prime.otf`, `${otf}/courier-prime/Courier Prime Bold.otf`, `${otf}/courier-prime/Courier Prime Italic.otf`, `${otf}/courier-prime/Courier Prime Bold Italic.otf`),
	Roboto: faces(`${ttf}/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf`, `${ttf}/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf`, `${ttf}/roboto/unhinted/RobotoTTF/Roboto-Italic.ttf`, `${ttf}/roboto/unhinted/RobotoTTF/Roboto-BoldItalic.ttf`),
	'Open Sans': faces(`${ttf}/open-sans/OpenSans-Regular.ttf`, `${ttf}/open-sans/OpenSans-Bold.ttf`, `${ttf}/open-sans/OpenSans-Italic.ttf`, `${ttf}/open-sans/OpenSans-BoldItalic.ttf`),
	Lato: faces(`${ttf}/lato/Lato-Regular.ttf`, `${ttf}/lato/Lato-Bold.ttf`, `${ttf}/lato/Lato-Italic.ttf`, `${ttf}/lato/Lato-BoldItalic.ttf`),
	Manrope: faces(`${ttf}/manrope/Manrope-Regular.ttf`, `${ttf}/manrope/Manrope-Bold.ttf`)
};

/** The carousel's faces that Debian does not package, each played by a packaged face of its kind. */
const standIns: Record<string, string> = {
	'Instrument Serif': 'EB Garamond',
	Newsreader: 'EB Garamond',
	'Source Serif 4': 'EB Garamond',
	Fraunces: 'EB Garamond',
	'Playfair Display': 'EB Garamond',
	'DM Serif Display': 'EB Garamond',
	'Bricolage Grotesque': 'Inter',
	'IBM Plex Mono': 'Courier Prime'
};

/** The families a zine text may pick from: those with files of their own, Inter first. */
export const catalogueFamilies: readonly string[] = Object.keys(packaged);

const files = [...new Set(Object.values(packaged).flat().map((face) => face.file))];
const fileIndex = new Map(files.map((file, index) => [file, index]));

function facesOf(family: string): Face[] | undefined {
	return packaged[family] ?? packaged[standIns[family]];
}

/**
 * The font file as Chromium's font sanitizer accepts it. Debian's Courier Prime names its
 * CFF font "Courier Prime", and the sanitizer refuses a space in a CFF font name ("Failed
 * to parse Name INDEX data"), so spaces there become hyphens (same length, nothing moves).
 */
export function servableFontBytes(bytes: Buffer): Buffer {
	if (bytes.toString('latin1', 0, 4) !== 'OTTO') return bytes;
	const copy = Buffer.from(bytes);
	const tables = copy.readUInt16BE(4);
	for (let index = 0; index < tables; index += 1) {
		const entry = 12 + 16 * index;
		if (copy.toString('latin1', entry, entry + 4) !== 'CFF ') continue;
		const cff = copy.readUInt32BE(entry + 8);
		const names = cff + copy.readUInt8(cff + 2);
		const count = copy.readUInt16BE(names);
		if (count === 0) return copy;
		const offSize = copy.readUInt8(names + 2);
		const offset = (at: number) => copy.readUIntBE(names + 3 + at * offSize, offSize);
		const data = names + 3 + (count + 1) * offSize - 1;
		for (let at = data + offset(0); at < data + offset(count); at += 1) if (copy[at] === 0x20) copy[at] = 0x2d;
	}
	return copy;
}

// Style sheets and fonts are read by pages of any origin (a canvas that draws with them
// must stay readable), as the web-font service serves them.
const open = { 'Access-Control-Allow-Origin': '*' };

/**
 * The answer to a request under "/fonts/" on the API origin: a "css2" style sheet for the
 * family named by `family` (404 for a family without a face), or a font file it names.
 */
export async function webFontRequest(method: string, path: string, query: URLSearchParams, origin: string): Promise<Reply> {
	if (method !== 'GET') return { status: 405, raw: '', headers: open };
	if (path === '/fonts/css2') {
		const family = (query.get('family') ?? '').split(':')[0].trim();
		const known = fontFamilyPattern.test(family) ? facesOf(family) : undefined;
		if (!known) return { status: 404, raw: '', contentType: 'text/css', headers: open };
		const css = known
			.map((face) => {
				const file = `${origin}/fonts/files/${fileIndex.get(face.file)}${face.file.slice(face.file.lastIndexOf('.'))}`;
				const format = face.file.endsWith('.otf') ? 'opentype' : 'truetype';
				return `@font-face{font-family:"${family}";font-style:${face.style};font-weight:${face.weight};font-display:swap;src:url(${file}) format("${format}");}`;
			})
			.join('\n');
		return { status: 200, raw: css, contentType: 'text/css; charset=utf-8', headers: open };
	}
	const match = /^\/fonts\/files\/(\d+)\.(otf|ttf)$/.exec(path);
	const file = match ? files[Number(match[1])] : undefined;
	if (!file) return { status: 404, raw: '', headers: open };
	try {
		return { status: 200, raw: servableFontBytes(await readFile(file)), contentType: file.endsWith('.otf') ? 'font/otf' : 'font/ttf', headers: open };
	} catch {
		// A font package missing on this machine: the family is unavailable, as an unknown one is.
		return { status: 404, raw: '', headers: open };
	}
}
