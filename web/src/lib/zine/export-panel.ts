/**
 * The export panel's texts and choices, apart from its component: the two
 * formats and qualities, the low-resolution notice, the prepare and download
 * labels, and whether a prepared PDF still matches what is on screen. Pure.
 */
import type { ExportDpi, ExportMode } from './zine-print';

export const exportFormats: readonly { mode: ExportMode; label: string; help: string }[] = [
	{ mode: 'booklet', label: 'Print sheets', help: 'Paired pages for double-sided printing, folding, and binding.' },
	{ mode: 'reader', label: 'Reading copy', help: 'One zine page per PDF page, in reading order, for viewing and sharing.' }
];

export const exportQualities: readonly { dpi: ExportDpi; label: string }[] = [
	{ dpi: 300, label: '300 DPI · Best for print' },
	{ dpi: 150, label: '150 DPI · Smaller file' }
];

export const printingInstructions =
	'Print at actual size, landscape, double-sided, flipping on the short edge. Do not apply booklet ordering again.';
export const guideNote = 'Keep the folding guide separate from your print job.';

/** "<n> photo is below <dpi> PPI at this size." or nothing when every photo is sharp enough. */
export function lowResolutionNotice(count: number, dpi: number): string {
	if (count <= 0) return '';
	return `${count} ${count === 1 ? 'photo is' : 'photos are'} below ${dpi} PPI at this size.`;
}

/** The prepare button: "Prepare PDF (<dpi> DPI)", or "Preparing <percent>%…" while it runs. */
export function prepareLabel(dpi: number, progress: number | null): string {
	if (progress === null) return `Prepare PDF (${dpi} DPI)`;
	return `Preparing ${Math.round(Math.min(1, Math.max(0, progress)) * 100)}%…`;
}

export const formatLabel = (mode: ExportMode) => exportFormats.find((format) => format.mode === mode)!.label;

export function downloadLabel(mode: ExportMode, dpi: number): string {
	return `Download ${formatLabel(mode)} (${dpi} DPI)`;
}

export interface PreparedPdf {
	key: string;
	mode: ExportMode;
	dpi: number;
	pdf: Uint8Array;
	guide: Uint8Array;
}

/** Whether a prepared PDF may be offered: same content key, format and quality as chosen now. */
export function isPreparedCurrent(prepared: PreparedPdf | null, key: string, mode: ExportMode, dpi: number): prepared is PreparedPdf {
	return !!prepared && prepared.key === key && prepared.mode === mode && prepared.dpi === dpi;
}
