// Layout math of a windowed tile grid: how many columns fit, how tall a row is, and
// which rows (with an overscan margin) intersect the viewport, so a list of 20,000
// tiles mounts only the few dozen on screen. Pure; any thread.

export interface GridWindowInput {
	count: number;
	containerWidth: number;
	viewportHeight: number;
	scrollTop: number;
	/** Smallest tile width. */
	minCellWidth: number;
	gap: number;
	/** Height a tile adds under its square picture (tools, file name). */
	footerHeight: number;
	/** Rows rendered above and below the viewport. */
	overscanRows?: number;
}

export interface GridWindow {
	columns: number;
	cellWidth: number;
	rowHeight: number;
	totalHeight: number;
	firstIndex: number;
	/** One past the last rendered index. */
	endIndex: number;
	/** Offset of the first rendered row from the top of the grid. */
	offsetTop: number;
}

export function gridWindow(input: GridWindowInput): GridWindow {
	const overscan = input.overscanRows ?? 2;
	const width = Math.max(input.containerWidth, input.minCellWidth);
	const columns = Math.max(1, Math.floor((width + input.gap) / (input.minCellWidth + input.gap)));
	const cellWidth = Math.floor((width - input.gap * (columns - 1)) / columns);
	const rowHeight = cellWidth + input.footerHeight + input.gap;
	const rows = Math.ceil(input.count / columns);
	const totalHeight = Math.max(0, rows * rowHeight - input.gap);
	const firstRow = Math.max(0, Math.floor(input.scrollTop / rowHeight) - overscan);
	const lastRow = Math.min(rows, Math.ceil((input.scrollTop + Math.max(input.viewportHeight, rowHeight)) / rowHeight) + overscan);
	return {
		columns,
		cellWidth,
		rowHeight,
		totalHeight,
		firstIndex: Math.min(input.count, firstRow * columns),
		endIndex: Math.min(input.count, lastRow * columns),
		offsetTop: firstRow * rowHeight
	};
}
