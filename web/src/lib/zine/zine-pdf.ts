/**
 * Assembling the zine's PDFs from page images: the print sheets in booklet
 * order (two zine pages side by side per PDF page) or the reading copy in
 * page order, and the one-page folding guide. The pages come as JPEG bytes
 * from a callback, one at a time, so this module needs no canvas and runs in
 * Node as well as in the page.
 */
import { Duplex, PDFDocument, PrintScaling, StandardFonts, rgb } from 'pdf-lib';
import { bookletSheets, paperFormat } from './page-layouts';
import { validateZineDocument, type ZineDocument } from './zine-document';
import { foldingGuideLines, mmToPoints, type ExportMode } from './zine-print';

/** The interface's own name, written as the PDFs' creator. */
export const zineCreator = 'Velmora';

/** Lets the event loop run (a progress bar paints, input is handled) between two pages. */
export const yieldToEventLoop = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export interface AssembleOptions {
	document: ZineDocument;
	title: string;
	mode: ExportMode;
	/** The zine page as JPEG bytes; asked once per page, in the order the PDF needs them. */
	renderPage: (pageIndex: number) => Promise<Uint8Array>;
	onProgress?: (fraction: number) => void;
	yieldBetweenPages?: () => Promise<void>;
}

/** The zine pages on each PDF page, left to right. */
export function pdfPageGroups(pageCount: number, mode: ExportMode): number[][] {
	if (mode === 'reader') {
		bookletSheets(pageCount);
		return Array.from({ length: pageCount }, (_, index) => [index]);
	}
	return bookletSheets(pageCount).flatMap((sheet) => [sheet.front, sheet.back]);
}

/**
 * The zine's PDF: validated first, then one PDF page per group, each
 * (page width × pages on it) by page height, with the viewer asked not to
 * scale and, for print sheets, to flip on the short edge. Fails with the
 * document's or the page renderer's error; nothing partial is returned.
 */
export async function assembleZinePdf(options: AssembleOptions): Promise<Uint8Array> {
	const document = validateZineDocument(options.document);
	const format = paperFormat(document);
	const groups = pdfPageGroups(document.pages.length, options.mode);
	const pdf = await PDFDocument.create();
	pdf.setTitle(options.title);
	pdf.setCreator(zineCreator);
	const preferences = pdf.catalog.getOrCreateViewerPreferences();
	preferences.setPrintScaling(PrintScaling.None);
	if (options.mode === 'booklet') preferences.setDuplex(Duplex.DuplexFlipShortEdge);
	const pageWidth = mmToPoints(format.pageWidth);
	const pageHeight = mmToPoints(format.pageHeight);
	const yieldOnce = options.yieldBetweenPages ?? yieldToEventLoop;
	let rendered = 0;
	for (const group of groups) {
		const page = pdf.addPage([pageWidth * group.length, pageHeight]);
		for (const [position, pageIndex] of group.entries()) {
			const image = await pdf.embedJpg(await options.renderPage(pageIndex));
			page.drawImage(image, { x: position * pageWidth, y: 0, width: pageWidth, height: pageHeight });
			rendered++;
		}
		options.onProgress?.(rendered / document.pages.length);
		await yieldOnce();
	}
	return pdf.save();
}

export const guidePageSize: [number, number] = [595.28, 841.89];

/** The one-page folding guide: Helvetica 10 from the top left, 18 points a line. */
export async function foldingGuidePdf(document: ZineDocument, mode: ExportMode, title: string): Promise<Uint8Array> {
	const pdf = await PDFDocument.create();
	pdf.setTitle(title);
	pdf.setCreator(zineCreator);
	const font = await pdf.embedFont(StandardFonts.Helvetica);
	const page = pdf.addPage(guidePageSize);
	foldingGuideLines(document, mode).forEach((line, index) => {
		if (line) page.drawText(line, { x: 40, y: 795 - 18 * index, size: 10, font, color: rgb(0, 0, 0) });
	});
	return pdf.save();
}
