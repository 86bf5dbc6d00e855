// Answers the public web-font hosts with real font files from Debian's font packages
// (fonts-inter, fonts-ebgaramond, fonts-courier-prime), so flows measure and draw text with
// actual glyphs. Families without a local file get a 404 style sheet, as an unknown family
// would. Register after `fencedContext`: later routes take precedence.

import { readFile } from 'node:fs/promises';
import type { BrowserContext } from 'playwright-core';

const faces: Record<string, Array<{ weight: number; style: 'normal' | 'italic'; file: string }>> = {
	Inter: [
		{ weight: 400, style: 'normal', file: '/usr/share/fonts/opentype/inter/Inter-Regular.otf' },
		{ weight: 700, style: 'normal', file: '/usr/share/fonts/opentype/inter/Inter-Bold.otf' },
		{ weight: 400, style: 'italic', file: '/usr/share/fonts/opentype/inter/Inter-Italic.otf' }
	],
	'EB Garamond': [
		{ weight: 400, style: 'normal', file: '/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf' },
		{ weight: 700, style: 'normal', file: '/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Bold.otf' },
		{ weight: 400, style: 'italic', file: '/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Italic.otf' }
	],
	'Courier Prime': [
		{ weight: 400, style: 'normal', file: '/usr/share/fonts/opentype/courier-prime/Courier Prime.otf' },
		{ weight: 700, style: 'normal', file: '/usr/share/fonts/opentype/courier-prime/Courier Prime Bold.otf' }
	]
};

// The carousel's default families have no Debian package; the host answers them with EB
// Garamond's files, so a carousel in its default fonts is still measured with real glyphs.
faces['Instrument Serif'] = faces['EB Garamond'];
faces.Newsreader = faces['EB Garamond'];

const cors = { 'Access-Control-Allow-Origin': '*' };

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

export async function serveLocalWebFonts(context: BrowserContext): Promise<void> {
	const files = new Map(Object.values(faces).flat().map((face, index) => [`/local/${index}.otf`, face.file]));
	const pathOf = new Map([...files].map(([path, file]) => [file, path]));
	await context.route('https://fonts.googleapis.com/**', async (route) => {
		const family = new URL(route.request().url()).searchParams.get('family')?.split(':')[0] ?? '';
		const known = faces[family];
		if (!known) return route.fulfill({ status: 404, headers: cors, contentType: 'text/css', body: '' });
		const css = known
			.map((face) => `@font-face{font-family:"${family}";font-style:${face.style};font-weight:${face.weight};src:url(https://fonts.gstatic.com${pathOf.get(face.file)}) format("opentype");}`)
			.join('\n');
		return route.fulfill({ status: 200, headers: cors, contentType: 'text/css', body: css });
	});
	await context.route('https://fonts.gstatic.com/**', async (route) => {
		const file = files.get(new URL(route.request().url()).pathname);
		if (!file) return route.fulfill({ status: 404, headers: cors, body: '' });
		return route.fulfill({ status: 200, headers: cors, contentType: 'font/otf', body: servableFontBytes(await readFile(file)) });
	});
}
