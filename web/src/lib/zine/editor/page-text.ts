/**
 * A zine text as the page shows it: laid out exactly as it will print (the print
 * face, the renderer's line breaking and positions), or the state that stops that:
 * its face still loading, or unavailable. Pure: the layout function comes in.
 */
import type { Rect } from '../page-layouts';
import type { PrintFontState } from '../print-font-status.svelte';
import type { ZineFrame, ZineText } from '../zine-document';
import type { TextLayout, TextLine } from '../zine-print';

export type PageText = { state: 'loading' } | { state: 'unavailable' } | { state: 'ready'; lines: TextLine[]; overflow: boolean; size: number };

export const textDoesNotFit = 'Text does not fit';
export const fontUnavailable = 'Font unavailable · Edit text';

/** The text box's frame in millimetres from its page fractions. */
export function frameInMm(frame: ZineFrame, page: { width: number; height: number }): Rect {
	return { x: frame.x * page.width, y: frame.y * page.height, w: frame.w * page.width, h: frame.h * page.height };
}

export function pageText(text: ZineText, frame: Rect, font: PrintFontState | undefined, layout: (text: ZineText, frame: Rect) => TextLayout): PageText {
	if (font === 'unavailable') return { state: 'unavailable' };
	if (font !== 'ready') return { state: 'loading' };
	const laid = layout(text, frame);
	return { state: 'ready', lines: laid.lines, overflow: laid.overflow, size: laid.size };
}
