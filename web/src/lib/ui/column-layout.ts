// Column arithmetic for `ColumnLayout`: how many columns fit and which item goes where.

export interface ColumnOptions {
	minColumnWidth?: number;
	minColumns?: number;
	maxColumns?: number;
}

export function columnCount(width: number, { minColumnWidth = 280, minColumns = 2, maxColumns = 4 }: ColumnOptions = {}): number {
	const fitting = Math.floor(width / minColumnWidth);
	if (!Number.isFinite(fitting) || fitting <= 0) return minColumns;
	return Math.max(minColumns, Math.min(maxColumns, fitting));
}

/** Deals items out round-robin: item i goes to column i mod columns. */
export function distributeToColumns<T>(items: readonly T[], columns: number): T[][] {
	const result: T[][] = Array.from({ length: Math.max(1, columns) }, () => []);
	items.forEach((item, index) => result[index % result.length].push(item));
	return result;
}
