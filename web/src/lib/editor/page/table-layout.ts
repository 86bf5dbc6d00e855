/**
 * How a page-list table lays out its row: the grid tracks of the title column and the
 * columns, and, for a full table (the title column and five columns), how many tracks
 * one line of a row gets in the width at hand. A full table that cannot give every
 * column a readable width keeps its first five or four columns on the first line of a
 * row and lets the rest continue on the line below, under the first tracks, so no cell
 * is squeezed below reading size and nothing is hidden.
 */
import { parseColumnWidth, type ColumnWidth } from '$lib/content/page-lists';

/** No track is narrower than this. */
export const minTrack = '4rem';
/** The width a cell needs to stay readable; decides how many tracks a full table's line gets. */
export const readableTrackPx = 96;
/** The gap between cells of a row, in pixels. */
export const trackGapPx = 12;
/** The title column and the most columns a table has. */
export const fullTableTracks = 6;
/** The fewest tracks a full table's line keeps. */
const fewestTracks = 4;

export interface TableLayout {
	/** Tracks on one line of a row; cells beyond them continue on the next line. */
	tracks: number;
	/** The grid-template-columns value of a row. */
	template: string;
}

function widthOf(text: string | undefined): ColumnWidth | undefined {
	try {
		return parseColumnWidth(text);
	} catch {
		// A width the table refuses is shown as no width at all.
		return undefined;
	}
}

/** The pixels a track needs at least: its fixed width when it has one, else a readable width. */
function neededPx(width: ColumnWidth | undefined): number {
	return width?.unit === 'px' ? Math.max(readableTrackPx, width.value) : readableTrackPx;
}

/**
 * Tracks for one line of a row. Tables below the full count always use one line; a full
 * table takes six tracks when they fit `available` pixels, else five, else four. An
 * unknown width (0, not yet measured) counts as room for everything.
 */
export function tableTracks(widths: readonly (string | undefined)[], available: number): number {
	const count = widths.length;
	if (count < fullTableTracks || !(available > 0)) return count;
	const parsed = widths.map(widthOf);
	for (let tracks = count; tracks > fewestTracks; tracks -= 1) {
		const needed = parsed.slice(0, tracks).reduce((sum, width) => sum + neededPx(width), 0) + (tracks - 1) * trackGapPx;
		if (needed <= available) return tracks;
	}
	return fewestTracks;
}

/**
 * The track list for the first `tracks` widths. Pixel widths are kept; a percentage is a
 * share of what the pixel columns and the gaps leave; columns without a width share the
 * rest, the title column with a larger share. Every track is at least `minTrack`.
 */
export function tableTemplate(widths: readonly (string | undefined)[], tracks = widths.length): string {
	const used = widths.slice(0, tracks).map(widthOf);
	const fixedPx = used.reduce((sum, width) => sum + (width?.unit === 'px' ? width.value : 0), 0) + Math.max(0, used.length - 1) * trackGapPx;
	return used
		.map((width, index) => {
			if (width?.unit === 'px') return `minmax(${minTrack}, ${width.value}px)`;
			if (width?.unit === '%') return `minmax(${minTrack}, calc((100% - ${fixedPx}px) * ${width.value / 100}))`;
			return `minmax(${minTrack}, ${index === 0 ? '1.4fr' : '1fr'})`;
		})
		.join(' ');
}

/** The layout of a table whose title column and columns have these stored widths. */
export function tableLayout(widths: readonly (string | undefined)[], available: number): TableLayout {
	const tracks = tableTracks(widths, available);
	return { tracks, template: tableTemplate(widths, tracks) };
}
