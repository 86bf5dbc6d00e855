/**
 * Laying out a zine text with its print face on a canvas: the one measure that the
 * page on screen, the preview and the PDF share, so what the editor shows breaks where
 * the print does. The family must be loaded first (`loadPrintFont`). Page thread only
 * (it uses a canvas of the document).
 */
import type { Rect } from './page-layouts';
import type { ZineText } from './zine-document';
import { canvasFont, layoutTextWith, textSizeMm, type TextLayout } from './zine-print';

/**
 * Canvas engines round small font sizes when measuring (a 3.88 px line can
 * measure as if set at 4 px) and let clipped text pass as fitting; measuring
 * and drawing at this multiple of the size and dividing back avoids it.
 */
export const textScale = 100;
let measuringContext: CanvasRenderingContext2D | null | undefined;

function measurer(): CanvasRenderingContext2D {
	if (measuringContext === undefined) measuringContext = document.createElement('canvas').getContext('2d');
	if (!measuringContext) throw new Error('Unable to measure text');
	return measuringContext;
}

/** Lines of a text in a frame (millimetres); the family must be loaded first. */
export function layoutText(text: ZineText, frame: Rect): TextLayout {
	const context = measurer();
	context.font = canvasFont(text.font, textSizeMm(text.size) * textScale);
	return layoutTextWith(text, frame, (value) => context.measureText(value).width / textScale);
}

