// Real pictures from uploaded bytes, with libvips's command-line tools: the size, the
// orientation and a few camera facts of an original ("vipsheader"), and every rendition
// the interface asks for, made from the original at that width and format ("vips
// thumbnail", turned upright, never enlarged) and cached beside it. The widths offered go
// up to the original's own, so a large original gives large renditions and print checks
// see its real pixels. At most a few conversions run at once; asking for one already
// being made waits for it.

import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import type { BlobStore } from './blob-store';

const run = promisify(execFile);

/** Rendition widths below an original's own width; its own width is always offered too. */
const standardWidths = [320, 640, 960, 1280, 1920, 2560, 3840];
export const renditionFormats = ['webp', 'jpeg'] as const;
export type RenditionFormat = (typeof renditionFormats)[number];

// libvips picks the writer by the file's extension and takes its options after it.
const savers: Record<RenditionFormat, { extension: string; options: string }> = {
	jpeg: { extension: '.jpg', options: '[Q=86,strip,background=255]' },
	webp: { extension: '.webp', options: '[Q=82,strip]' }
};
export const renditionTypes: Record<RenditionFormat, string> = { jpeg: 'image/jpeg', webp: 'image/webp' };

export interface PictureFacts {
	/** As shown: the stored orientation already applied. */
	width: number;
	height: number;
	/** Camera facts found in the file's EXIF data (Make, Model, ExposureTime, FNumber, ISO). */
	exifData: Record<string, string | number>;
}

const maxConversions = 3;
let running = 0;
const waiting: Array<() => void> = [];

async function limited<T>(work: () => Promise<T>): Promise<T> {
	if (running >= maxConversions) await new Promise<void>((resolve) => waiting.push(resolve));
	running += 1;
	try {
		return await work();
	} finally {
		running -= 1;
		waiting.shift()?.();
	}
}

/** The value of a "vipsheader -a" field: the raw form in parentheses when it has one. */
function headerValue(line: string, raw: boolean): string {
	const value = line.slice(line.indexOf(':') + 1).trim();
	const open = value.indexOf(' (');
	if (open < 0) return value;
	return raw ? value.slice(open + 2).split(',')[0].trim() : value.slice(0, open).trim();
}

function rational(text: string): number | undefined {
	const [top, bottom] = text.split('/').map(Number);
	const value = bottom ? top / bottom : top;
	return Number.isFinite(value) ? Math.round(value * 100) / 100 : undefined;
}

/** Size and camera facts of a picture file; fails when libvips cannot read it as an image. */
export async function pictureFacts(file: string): Promise<PictureFacts> {
	const { stdout } = await limited(() => run('vipsheader', ['-a', file], { maxBuffer: 4 * 1024 * 1024 }));
	const fields = new Map<string, string>();
	for (const line of stdout.split('\n')) {
		const colon = line.indexOf(':');
		if (colon > 0) fields.set(line.slice(0, colon).trim(), line);
	}
	const number = (name: string) => Number(headerValue(fields.get(name) ?? '', false));
	let width = number('width');
	let height = number('height');
	if (!(width > 0 && height > 0)) throw new Error(`Not a picture: ${file}`);
	// Orientations 5 to 8 are turned a quarter: the picture is shown with its sides swapped.
	if (number('orientation') >= 5 && number('orientation') <= 8) [width, height] = [height, width];
	const exifData: Record<string, string | number> = {};
	const text = (name: string, key: string) => {
		const line = fields.get(name);
		if (line) exifData[key] = headerValue(line, false);
	};
	const value = (name: string, key: string) => {
		const line = fields.get(name);
		const parsed = line ? rational(headerValue(line, true)) : undefined;
		if (parsed !== undefined) exifData[key] = parsed;
	};
	text('exif-ifd0-Make', 'Make');
	text('exif-ifd0-Model', 'Model');
	const exposure = fields.get('exif-ifd2-ExposureTime');
	if (exposure) exifData.ExposureTime = headerValue(exposure, true);
	value('exif-ifd2-FNumber', 'FNumber');
	value('exif-ifd2-ISOSpeedRatings', 'ISO');
	return { width, height, exifData };
}

/** The widths offered for an original `width` pixels wide. */
export function renditionWidthsFor(width: number): number[] {
	return [...standardWidths.filter((standard) => standard < width), Math.round(width)];
}

/**
 * The file of the original's rendition at `width` in `format` (made now when not cached):
 * at most `width` wide, upright, in sRGB. Fails when libvips cannot convert it.
 */
export function renditionFile(blobs: BlobStore, digest: string, width: number, format: RenditionFormat): Promise<string> {
	const { extension, options } = savers[format];
	return blobs.derivedFile(`${digest}-${width}${extension}`, (target) =>
		limited(() =>
			run('vips', [
				'thumbnail',
				blobs.path(digest),
				`${target}${options}`,
				String(width),
				'--height',
				'100000',
				'--size',
				'down',
				'--export-profile',
				'srgb'
			]).then(() => undefined)
		)
	);
}
