/**
 * The geometry of a print zine: the paper formats, the twelve page layouts
 * with their photo and text frames in millimetres, the reading spreads of a
 * booklet and its imposition onto folded sheets. Pure computation with no
 * state; the document, the renderer and the PDF export all read it.
 */

export type PaperId = 'a4' | 'a3' | 'letter' | 'legal' | 'tabloid';

export interface PaperFormat {
	id: PaperId;
	label: string;
	/** One sheet, printed in landscape and folded once to two pages. */
	sheetWidth: number;
	sheetHeight: number;
	pageWidth: number;
	pageHeight: number;
	finishedLabel: string;
}

export const paperFormats: readonly PaperFormat[] = [
	{ id: 'a4', label: 'A4', sheetWidth: 297, sheetHeight: 210, pageWidth: 148.5, pageHeight: 210, finishedLabel: 'A5' },
	{ id: 'a3', label: 'A3', sheetWidth: 420, sheetHeight: 297, pageWidth: 210, pageHeight: 297, finishedLabel: 'A4' },
	{ id: 'letter', label: 'US Letter', sheetWidth: 279.4, sheetHeight: 215.9, pageWidth: 139.7, pageHeight: 215.9, finishedLabel: 'Half Letter' },
	{ id: 'legal', label: 'US Legal', sheetWidth: 355.6, sheetHeight: 215.9, pageWidth: 177.8, pageHeight: 215.9, finishedLabel: 'Half Legal' },
	{ id: 'tabloid', label: 'US Tabloid', sheetWidth: 431.8, sheetHeight: 279.4, pageWidth: 215.9, pageHeight: 279.4, finishedLabel: 'Letter' }
];

export const paperIds: readonly PaperId[] = paperFormats.map((format) => format.id);

export type LayoutId =
	| 'single'
	| 'full'
	| 'landscape'
	| 'diptych'
	| 'stacked'
	| 'three'
	| 'cover'
	| 'note'
	| 'photo-note'
	| 'minimal'
	| 'quad'
	| 'blank';

export interface PageLayout {
	id: LayoutId;
	label: string;
	photos: number;
	texts: number;
	description: string;
}

export const printZinePageLayouts: readonly PageLayout[] = [
	{ id: 'single', label: 'One photo', photos: 1, texts: 0, description: 'A little room around one photograph' },
	{ id: 'full', label: 'Full page', photos: 1, texts: 0, description: 'One photograph, right to the edge' },
	{ id: 'landscape', label: 'Landscape', photos: 1, texts: 0, description: 'A quiet, centred landscape' },
	{ id: 'diptych', label: 'Side by side', photos: 2, texts: 0, description: 'Two vertical frames' },
	{ id: 'stacked', label: 'Two photos', photos: 2, texts: 0, description: 'Two photographs, one above the other' },
	{ id: 'three', label: 'Three photos', photos: 3, texts: 0, description: 'Three equal frames' },
	{ id: 'cover', label: 'Cover', photos: 0, texts: 3, description: 'Title, subtitle and credit' },
	{ id: 'note', label: 'Note', photos: 0, texts: 1, description: 'A quiet paragraph' },
	{ id: 'photo-note', label: 'Photo + Note', photos: 1, texts: 1, description: 'One photograph and a little text' },
	{ id: 'minimal', label: 'Minimal text', photos: 0, texts: 1, description: 'A little text in the middle' },
	{ id: 'quad', label: 'Four photos', photos: 4, texts: 0, description: 'A simple contact sheet' },
	{ id: 'blank', label: 'Blank page', photos: 0, texts: 0, description: 'Space to pause' }
];

const layoutsById = new Map<string, PageLayout>(printZinePageLayouts.map((layout) => [layout.id, layout]));

export function isLayoutId(value: unknown): value is LayoutId {
	return typeof value === 'string' && layoutsById.has(value);
}

/** The layout record; an unknown id fails with "Unknown page layout: <id>". */
export function pageLayout(id: string): PageLayout {
	const layout = layoutsById.get(id);
	if (!layout) throw new Error(`Unknown page layout: ${id}`);
	return layout;
}

/** A rectangle in millimetres from the page's top-left corner. */
export interface Rect {
	x: number;
	y: number;
	w: number;
	h: number;
}

/** The format named by the document's paper; an unknown id fails with "Unknown paper format: <id>". */
export function paperFormat(document: { paper: string }): PaperFormat {
	const format = paperFormats.find((each) => each.id === document.paper);
	if (!format) throw new Error(`Unknown paper format: ${document.paper}`);
	return format;
}

const grids: Partial<Record<LayoutId, { columns: number; rows: number; aspect: number }>> = {
	diptych: { columns: 2, rows: 1, aspect: 2 / 3 },
	stacked: { columns: 1, rows: 2, aspect: 3 / 2 },
	three: { columns: 1, rows: 3, aspect: 3 / 2 },
	quad: { columns: 2, rows: 2, aspect: 1 }
};

/**
 * The layout's photo frames on a page of W × H millimetres. The margin is
 * clamped to a quarter of the shorter side so that frames always keep a
 * positive size; "full" ignores it. Fails on a non-positive page size or an
 * unknown layout.
 */
export function photoFramesOf(layoutId: string, width: number, height: number, margin: number | null | undefined = 10): Rect[] {
	if (!(width > 0) || !(height > 0)) throw new Error('Page dimensions must be positive.');
	const layout = pageLayout(layoutId);
	if (layout.photos === 0) return [];
	if (layout.id === 'full') return [{ x: 0, y: 0, w: width, h: height }];
	const given = Number.isFinite(margin) ? (margin as number) : 0;
	const m = Math.min(Math.max(given, 0), Math.min(width / 4, height / 4));
	const gap = m === 0 ? 4 : Math.min(4, m);
	if (layout.id === 'single') return [{ x: m, y: m, w: width - 2 * m, h: height - 2 * m }];
	if (layout.id === 'landscape') {
		const h = Math.min(height - 2 * m, (width - 2 * m) / 1.5);
		return [{ x: m, y: (height - h) / 2, w: width - 2 * m, h }];
	}
	if (layout.id === 'photo-note') {
		const inset = Math.max(m, 0.12 * width);
		const w = width - 2 * inset;
		return [{ x: inset, y: Math.max(m, 0.12 * height), w, h: Math.min(w / 1.5, 0.5 * height) }];
	}
	const grid = grids[layout.id]!;
	const { columns, rows, aspect } = grid;
	const cellWidth = Math.min((width - 2 * m - gap * (columns - 1)) / columns, ((height - 2 * m - gap * (rows - 1)) / rows) * aspect);
	const cellHeight = cellWidth / aspect;
	const left = (width - cellWidth * columns - gap * (columns - 1)) / 2;
	const top = (height - cellHeight * rows - gap * (rows - 1)) / 2;
	return Array.from({ length: columns * rows }, (_, n) => ({
		x: left + (n % columns) * (cellWidth + gap),
		y: top + Math.floor(n / columns) * (cellHeight + gap),
		w: cellWidth,
		h: cellHeight
	}));
}

/** The layout's text frames; every text frame starts at 12 % of the width and spans 76 %. */
export function textFramesOf(layoutId: string, width: number, height: number): Rect[] {
	const layout = pageLayout(layoutId);
	const frame = (y: number, h: number): Rect => ({ x: 0.12 * width, y: y * height, w: 0.76 * width, h: h * height });
	switch (layout.id) {
		case 'cover':
			return [frame(0.25, 0.24), frame(0.52, 0.2), frame(0.84, 0.09)];
		case 'minimal':
			return [frame(0.35, 0.3)];
		case 'photo-note':
			return [frame(0.68, 0.22)];
		case 'note':
			return [frame(0.18, 0.64)];
		default:
			return [];
	}
}

function reorder(frames: Rect[], positions: readonly number[] | undefined): Rect[] {
	if (!positions) return frames;
	return positions.map((position) => frames[position]).filter((frame): frame is Rect => !!frame);
}

/** The page's photo frames: frame i is layout frame slotPositions[i] when the page has positions. */
export function pagePhotoFrames(page: { layout: string; slotPositions?: readonly number[] }, width: number, height: number, margin: number): Rect[] {
	return reorder(photoFramesOf(page.layout, width, height, margin), page.slotPositions);
}

/** The page's text frames, reordered by its text positions like `pagePhotoFrames`. */
export function pageTextFrames(page: { layout: string; textPositions?: readonly number[] }, width: number, height: number): Rect[] {
	return reorder(textFramesOf(page.layout, width, height), page.textPositions);
}

/** An own frame in page fractions scaled to the page, else the layout's rectangle. */
export function frameRectOf(item: { frame?: Rect | null } | null | undefined, layoutRect: Rect, width: number, height: number): Rect {
	const frame = item?.frame;
	if (!frame) return layoutRect;
	return { x: frame.x * width, y: frame.y * height, w: frame.w * width, h: frame.h * height };
}

export const minBookletPages = 4;
export const maxBookletPages = 80;

/** Fails unless n is a whole number of folded sheets from 4 to 80 pages. */
export function checkBookletPageCount(pageCount: number): void {
	if (!Number.isInteger(pageCount) || pageCount < minBookletPages || pageCount > maxBookletPages || pageCount % 4 !== 0)
		throw new Error('A folded booklet needs a multiple of four pages (at least four).');
}

export type Spread = [number | null, number | null];

/** The spreads in reading order: the front cover alone on the right, pairs, the back cover alone on the left. */
export function readingSpreads(pageCount: number): Spread[] {
	const spreads: Spread[] = [[null, 0]];
	for (let left = 1; left + 1 <= pageCount - 2; left += 2) spreads.push([left, left + 1]);
	spreads.push([pageCount - 1, null]);
	return spreads;
}

export interface BookletSheet {
	/** Zine page indexes, left then right, as they print side by side. */
	front: [number, number];
	back: [number, number];
}

/**
 * The sheets of a booklet, outermost first: each front carries the last unused
 * outer page on the left and the first unused page on the right, so that the
 * nested and folded sheets read in order. Checks the page count first.
 */
export function bookletSheets(pageCount: number): BookletSheet[] {
	checkBookletPageCount(pageCount);
	return Array.from({ length: pageCount / 4 }, (_, j) => ({
		front: [pageCount - 1 - 2 * j, 2 * j],
		back: [2 * j + 1, pageCount - 2 - 2 * j]
	}));
}

const interfaceFacePrefixes = ['zivudedavev', 'body', 'accent', 'items'];

/**
 * A family the web-font service can serve for print: 1 to 60 letters, digits
 * and spaces, and none of the interface's own face names, which would pick up
 * the app's faces instead of the printed one.
 */
export function isPrintFont(family: unknown): family is string {
	if (typeof family !== 'string' || !/^[A-Za-z0-9 ]{1,60}$/.test(family)) return false;
	const lower = family.toLowerCase();
	return !interfaceFacePrefixes.some((prefix) => lower.startsWith(prefix));
}

export interface MergedSpread {
	leftIndex: number;
	slot: unknown;
	/** 0 for the left page, 1 for the right. */
	side: 0 | 1;
}

/** The merged spread that covers a page, or null. */
export function mergedSpreadOf(
	document: { pages: readonly unknown[]; merges: Readonly<Record<string, unknown>> },
	pageIndex: number
): MergedSpread | null {
	const leftIndex = pageIndex % 2 === 1 ? pageIndex : pageIndex - 1;
	if (leftIndex < 1 || leftIndex + 1 >= document.pages.length - 1) return null;
	const key = String(leftIndex);
	if (!Object.hasOwn(document.merges, key)) return null;
	return { leftIndex, slot: document.merges[key], side: pageIndex === leftIndex ? 0 : 1 };
}

/** The media placed on pages or in merged spreads (a merged photo counted once, from its left page). */
export function usedMediaIds(document: {
	pages: readonly { slots: readonly ({ mediaId: string } | null)[] }[];
	merges: Readonly<Record<string, { mediaId: string } | null>>;
}): Set<string> {
	const used = new Set<string>();
	document.pages.forEach((page, index) => {
		const merged = mergedSpreadOf(document, index);
		if (merged) {
			const photo = merged.slot as { mediaId: string } | null;
			if (merged.side === 0 && photo) used.add(photo.mediaId);
			return;
		}
		for (const photo of page.slots) if (photo) used.add(photo.mediaId);
	});
	return used;
}
