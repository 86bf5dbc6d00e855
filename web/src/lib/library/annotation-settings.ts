// Reads the contact-sheet and upload-width settings from the service's settings object,
// each within its bounds. Pure; any thread.

export interface AnnotationSettings {
	gridColumns: number;
	gridRows: number;
	contactSheetCellPx: number;
	desktopCatalogueUploadWidth: number;
	desktopSelectUploadWidth: number;
}

const bounded = {
	gridColumns: { key: 'VL_ANNOTATION_GRID_COLUMNS', fallback: 4, min: 1, max: 6 },
	gridRows: { key: 'VL_ANNOTATION_GRID_ROWS', fallback: 4, min: 1, max: 6 },
	contactSheetCellPx: { key: 'VL_ANNOTATION_CONTACT_SHEET_CELL_PX', fallback: 980, min: 320, max: 1600 },
	desktopCatalogueUploadWidth: { key: 'VL_DESKTOP_CATALOGUE_UPLOAD_WIDTH', fallback: 1200, min: 640, max: 2500 },
	desktopSelectUploadWidth: { key: 'VL_DESKTOP_SELECT_UPLOAD_WIDTH', fallback: 2500, min: 1200, max: 6000 }
} as const;

/** Largest contact sheet the annotation model reads well; a bigger grid falls back to 4 × 4. */
const maxGridCells = 24;

function integerOf(value: unknown): number | undefined {
	if (typeof value === 'number') return Number.isInteger(value) ? value : undefined;
	if (typeof value === 'string' && /^\s*[+-]?\d+\s*$/.test(value)) return Number.parseInt(value, 10);
	return undefined;
}

export function annotationSettings(settings: Record<string, unknown> | null | undefined): AnnotationSettings {
	const read = (name: keyof typeof bounded) => {
		const { key, fallback, min, max } = bounded[name];
		const value = integerOf(settings?.[key]);
		return value !== undefined && value >= min && value <= max ? value : fallback;
	};
	const result: AnnotationSettings = {
		gridColumns: read('gridColumns'),
		gridRows: read('gridRows'),
		contactSheetCellPx: read('contactSheetCellPx'),
		desktopCatalogueUploadWidth: read('desktopCatalogueUploadWidth'),
		desktopSelectUploadWidth: read('desktopSelectUploadWidth')
	};
	if (result.gridColumns * result.gridRows > maxGridCells) {
		result.gridColumns = bounded.gridColumns.fallback;
		result.gridRows = bounded.gridRows.fallback;
	}
	return result;
}

export function gridSize(settings: AnnotationSettings): number {
	return settings.gridColumns * settings.gridRows;
}
