/**
 * The arithmetic of printing a zine, kept apart from canvas and PDF so it
 * runs anywhere: units, which rendition to load, where a photo lands in its
 * frame, how a text breaks into lines (given a width measure), the page
 * number rule, the export's file names, the folding guide's lines, the key of
 * a prepared export and the count of photos below the chosen quality. Pure
 * functions.
 */
import { bookletSheets, mergedSpreadOf, pagePhotoFrames, frameRectOf, paperFormat, type PaperFormat, type Rect } from './page-layouts';
import type { ZineDocument, ZinePhoto, ZineText } from './zine-document';

export const mmPerInch = 25.4;
export const pointsPerInch = 72;

export const mmToPoints = (mm: number) => (mm * pointsPerInch) / mmPerInch;
export const pointsToMm = (points: number) => (points * mmPerInch) / pointsPerInch;

/** Canvas pixels of one page at the dpi. */
export function canvasSizeOf(format: Pick<PaperFormat, 'pageWidth' | 'pageHeight'>, dpi: number): { width: number; height: number } {
	return { width: Math.round((format.pageWidth / mmPerInch) * dpi), height: Math.round((format.pageHeight / mmPerInch) * dpi) };
}

export interface MediaFormat {
	widths?: number[];
	urls?: Record<string, string>;
}

/** A media record as the renderer reads it, or an override standing in for a temporary replacement. */
export interface ZineMedia {
	id?: string;
	formats?: Record<string, MediaFormat | undefined> | null;
	width?: number;
	height?: number;
	thumbnail?: string | null;
	filename?: string;
	/** The preview copy of a temporary replacement, shown on screen. */
	screenUrl?: string;
	temporaryReplacement?: { expiresAt: number; original: ZineMedia };
	[key: string]: unknown;
}

export type ZineMediaMap = Readonly<Record<string, ZineMedia | undefined>>;

const formatPreference = ['avif', 'webp', 'jpeg', 'png', 'jpg'];

/** Every rendition URL, smallest width first; at one width the preferred format first. */
export function renditionsOf(media: ZineMedia): { width: number; url: string }[] {
	const list: { width: number; url: string }[] = [];
	for (const name of formatPreference) {
		const format = media.formats?.[name];
		for (const [width, url] of Object.entries(format?.urls ?? {})) {
			const value = Number(width);
			if (Number.isFinite(value) && typeof url === 'string' && url) list.push({ width: value, url });
		}
	}
	return list.sort((a, b) => a.width - b.width);
}

/**
 * The URL to load: on screen the replacement's preview copy when there is
 * one; otherwise the first rendition at least as wide as needed, else the
 * widest, else the thumbnail, else "".
 */
export function mediaImageUrl(media: ZineMedia | null | undefined, neededWidth = 1200, mode: 'screen' | 'print' = 'screen'): string {
	if (!media) return '';
	if (mode === 'screen' && media.screenUrl) return media.screenUrl;
	const renditions = renditionsOf(media);
	const wide = renditions.find((rendition) => rendition.width >= neededWidth) ?? renditions[renditions.length - 1];
	return wide?.url ?? media.thumbnail ?? '';
}

const aspectOf = (media: ZineMedia | undefined) => (media?.width && media?.height ? media.width / media.height : undefined);

/** The width in millimetres the whole photo takes when it fills (or fits) the rectangle. */
export function displayedWidthMm(rect: Rect, media: ZineMedia | undefined, fit: ZinePhoto['fit']): number {
	const aspect = aspectOf(media);
	if (aspect === undefined) return rect.w;
	return fit === 'contain' ? Math.min(rect.w, rect.h * aspect) : Math.max(rect.w, rect.h * aspect);
}

/** Pixels wide the photo must be to fill (or fit) the rectangle at the dpi. */
export function neededPixelWidth(rect: Rect, media: ZineMedia | undefined, fit: ZinePhoto['fit'], dpi: number): number {
	return Math.ceil((displayedWidthMm(rect, media, fit) / mmPerInch) * dpi);
}

/**
 * Where an image of natural size lands for a placement in the rectangle: scaled
 * to fill ("cover") or to show whole ("contain"), then shifted by the focal
 * point x, y (the share of the overflow left of and above the visible part).
 */
export function placeImage(rect: Rect, naturalWidth: number, naturalHeight: number, placement: Pick<ZinePhoto, 'fit' | 'x' | 'y'>): Rect {
	const scales = [rect.w / naturalWidth, rect.h / naturalHeight];
	const scale = placement.fit === 'contain' ? Math.min(...scales) : Math.max(...scales);
	const w = naturalWidth * scale;
	const h = naturalHeight * scale;
	return { x: rect.x + (rect.w - w) * placement.x, y: rect.y + (rect.h - h) * placement.y, w, h };
}

/** Whether the page prints its number: inside pages with a margin of 5 mm or more, not "full", not merged. */
export function showsPageNumber(document: ZineDocument, pageIndex: number): boolean {
	const page = document.pages[pageIndex];
	if (!page || !document.pageNumbers || document.margin < 5) return false;
	if (pageIndex === 0 || pageIndex === document.pages.length - 1) return false;
	return page.layout !== 'full' && !mergedSpreadOf(document, pageIndex);
}

/** The page number's right edge and baseline in millimetres, and its type size. */
export function pageNumberPlacement(format: Pick<PaperFormat, 'pageWidth' | 'pageHeight'>, margin: number): { x: number; y: number; size: number } {
	return { x: format.pageWidth - margin, y: format.pageHeight - 0.42 * margin, size: 2.35 };
}

export interface TextLine {
	text: string;
	x: number;
	y: number;
}

export interface TextLayout {
	lines: TextLine[];
	overflow: boolean;
	/** The canvas font of the text at its size in millimetres. */
	font: string;
	size: number;
}

export const textSizeMm = (points: number) => (points * mmPerInch) / pointsPerInch;
export const canvasFont = (family: string, sizeMm: number) => `400 ${sizeMm}px "${family}"`;

/**
 * Breaks a text into lines within the frame (millimetres), given the width of
 * a string set in the text's font and size. Line breaks (CR LF, CR, LF) end
 * paragraphs; words fill a line while it fits; a word wider than the frame
 * alone breaks between characters. It overflows when the lines are taller
 * than the frame or one is wider.
 */
export function layoutTextWith(text: ZineText, frame: Rect, measure: (value: string) => number): TextLayout {
	const size = textSizeMm(text.size);
	const step = size * (text.lineHeight ?? 1.35);
	const fits = (value: string) => measure(value) <= frame.w;
	const rows: string[] = [];
	for (const paragraph of text.text.split(/\r\n|\r|\n/)) {
		let line = '';
		for (const word of paragraph.split(/\s+/).filter(Boolean)) {
			const candidate = line ? `${line} ${word}` : word;
			if (fits(candidate)) {
				line = candidate;
				continue;
			}
			if (line) rows.push(line);
			line = '';
			if (fits(word)) {
				line = word;
				continue;
			}
			for (const character of word) {
				if (line && !fits(line + character)) {
					rows.push(line);
					line = '';
				}
				line += character;
			}
		}
		rows.push(line);
	}
	const block = rows.length * step;
	const room = Math.max(0, frame.h - block);
	const align = text.verticalAlign ?? 'top';
	const top = frame.y + (align === 'center' ? room / 2 : align === 'bottom' ? room : 0);
	const x = text.align === 'center' ? frame.x + frame.w / 2 : frame.x;
	const lines = rows.map((row, index) => ({ text: row, x, y: top + size + index * step }));
	const overflow = block > frame.h + 1e-9 || rows.some((row) => measure(row) > frame.w + 1e-9);
	return { lines, overflow, font: canvasFont(text.font, size), size };
}

export type ExportMode = 'booklet' | 'reader';
export type ExportDpi = 300 | 150;

/**
 * The PDF's file name: the title with every run of other characters than
 * letters, digits, "_" and "-" made one "-", cut to 80 characters (else
 * "print-zine"), then the format and the dpi; the guide adds
 * "-folding-guide".
 */
export function zineFileName(title: string, mode: ExportMode, dpi: number, guide = false): string {
	const base = [...title.replace(/[^\p{L}\p{N}_-]+/gu, '-')].slice(0, 80).join('') || 'print-zine';
	return `${base}-${mode === 'booklet' ? 'print-sheets' : 'reading-copy'}-${dpi}dpi${guide ? '-folding-guide' : ''}.pdf`;
}

/** The folding guide's lines, in order (empty strings are blank lines). */
export function foldingGuideLines(document: ZineDocument, mode: ExportMode): string[] {
	const format = paperFormat(document);
	const count = document.pages.length;
	const sheets = bookletSheets(count);
	const pair = ([left, right]: [number, number]) => `${left + 1} / ${right + 1}`;
	const lines = [
		'VELMORA / PRINT ZINE',
		'',
		`${count} pages / ${sheets.length} sheets / ${format.label} paper`,
		`Finished page: ${format.pageWidth} x ${format.pageHeight} mm`,
		'',
		'Print the print-sheets PDF in landscape at 100% / actual size.',
		'Duplex: flip on the short edge. One PDF page per paper side.',
		'Do not apply Booklet or 2-up again. Test the first two PDF pages.',
		'Keep these instructions separate from your print job.',
		'',
		'Fold each sheet in half. Nest sheet 2 inside sheet 1, and so on.',
		'The highest sheet number is at the centre. Staple or stitch the fold.',
		'',
		`Sheet${' '.repeat(13)}Front (left / right)${' '.repeat(13)}Back (left / right)`,
		...sheets.map((sheet, index) => `${index + 1}${' '.repeat(23)}${pair(sheet.front)}${' '.repeat(30)}${pair(sheet.back)}`),
		'',
		'Edge-to-edge photos need borderless printing.',
		'RGB output; no bleed, trim marks or binding creep compensation.'
	];
	if (mode === 'reader') lines.push('This reading copy is sequential. Export Print sheets for folding.');
	return lines;
}

/**
 * The key a prepared export is kept under: the document without its
 * replacements, the title, and the URL each used photo prints from, so a
 * new replacement or rendition also asks for a new export.
 */
export function preparedResultKey(document: ZineDocument, title: string, mediaById: ZineMediaMap): string {
	const { replacements: _replacements, ...rest } = document;
	const mediaIds = new Set<string>();
	for (const page of document.pages) for (const photo of page.slots) if (photo) mediaIds.add(photo.mediaId);
	for (const photo of Object.values(document.merges)) if (photo) mediaIds.add(photo.mediaId);
	const urls = [...mediaIds].sort().map((id) => [id, mediaImageUrl(mediaById[id], Number.POSITIVE_INFINITY, 'print')]);
	return JSON.stringify({ document: rest, title, urls });
}

/** Every placement of the document with the rectangle it prints in (millimetres; spreads twice the page width). */
export function placementsOf(document: ZineDocument): { photo: ZinePhoto; rect: Rect }[] {
	const format = paperFormat(document);
	const { pageWidth: width, pageHeight: height } = format;
	const placements: { photo: ZinePhoto; rect: Rect }[] = [];
	document.pages.forEach((page, index) => {
		if (mergedSpreadOf(document, index)) return;
		const frames = pagePhotoFrames(page, width, height, document.margin);
		page.slots.forEach((photo, slot) => {
			if (photo && frames[slot]) placements.push({ photo, rect: frameRectOf(photo, frames[slot], width, height) });
		});
	});
	for (const photo of Object.values(document.merges)) {
		if (!photo) continue;
		const whole = { x: 0, y: 0, w: 2 * width, h: height };
		placements.push({ photo, rect: frameRectOf(photo, whole, 2 * width, height) });
	}
	return placements;
}
