import { describe, expect, it } from 'vitest';
import { annotationSettings, gridSize } from './annotation-settings';

describe('annotationSettings', () => {
	it('uses the defaults for an empty settings object', () => {
		expect(annotationSettings({})).toEqual({
			gridColumns: 4,
			gridRows: 4,
			contactSheetCellPx: 980,
			desktopCatalogueUploadWidth: 1200,
			desktopSelectUploadWidth: 2500
		});
	});

	it.each([
		['texts are parsed as integers', { VL_ANNOTATION_GRID_COLUMNS: '6', VL_ANNOTATION_GRID_ROWS: 3 }, { gridColumns: 6, gridRows: 3 }],
		['columns × rows over 24 falls back to 4 × 4', { VL_ANNOTATION_GRID_COLUMNS: 5, VL_ANNOTATION_GRID_ROWS: 5 }, { gridColumns: 4, gridRows: 4 }],
		['out of bounds falls back', { VL_ANNOTATION_GRID_COLUMNS: 7, VL_ANNOTATION_CONTACT_SHEET_CELL_PX: 300 }, { gridColumns: 4, contactSheetCellPx: 980 }],
		['fractions and junk fall back', { VL_DESKTOP_CATALOGUE_UPLOAD_WIDTH: 800.5, VL_DESKTOP_SELECT_UPLOAD_WIDTH: '3000px' }, { desktopCatalogueUploadWidth: 1200, desktopSelectUploadWidth: 2500 }],
		['bounds themselves are accepted', { VL_DESKTOP_CATALOGUE_UPLOAD_WIDTH: 640, VL_DESKTOP_SELECT_UPLOAD_WIDTH: '6000' }, { desktopCatalogueUploadWidth: 640, desktopSelectUploadWidth: 6000 }]
	])('%s', (_name, settings, expected) => {
		expect(annotationSettings(settings)).toMatchObject(expected);
	});

	it('gives the grid size of a 6 × 4 sheet', () => {
		expect(gridSize(annotationSettings({ VL_ANNOTATION_GRID_COLUMNS: 6, VL_ANNOTATION_GRID_ROWS: 4 }))).toBe(24);
	});
});
