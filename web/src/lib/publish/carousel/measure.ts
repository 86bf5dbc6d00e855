// Measuring and wrapping carousel text. The measuring itself is passed in: the page hands a
// canvas 2D context, Node tests a context with fixed metrics, so the same wrapping runs in
// both. Pure apart from setting the given context's `font`.

import { slideHeight, slideWidth, type CarouselFontFamilies, type TextElement } from './document';

/** The part of a canvas 2D context that text measuring uses. */
export interface TextMeasureContext {
	font: string;
	measureText(text: string): TextMetricsLike;
}

export interface TextMetricsLike {
	width: number;
	actualBoundingBoxLeft?: number;
	actualBoundingBoxRight?: number;
	actualBoundingBoxAscent?: number;
	actualBoundingBoxDescent?: number;
	fontBoundingBoxAscent?: number;
	fontBoundingBoxDescent?: number;
}

export interface CarouselTextLayout {
	lines: string[];
	fontSizePx: number;
	lineHeightPx: number;
	paddingPx: number;
	innerWidthPx: number;
	contentHeightPx: number;
	baselineOffsetPx: number;
	horizontalOverflow: boolean;
	verticalOverflow: boolean;
	emergencyWordBreaks: boolean;
	overflows: boolean;
}

/** What measuring needs of a text element (a candidate may be measured before it exists). */
export type MeasurableText = Pick<TextElement, 'text' | 'width' | 'height' | 'style'>;

const tolerance = 0.5;
const noBreakSpaces = /[\u00a0\u202f]/;
const cjkRun = /(\p{Script=Han}|\p{Script=Hiragana}|\p{Script=Katakana}|\p{Script=Hangul})/u;

export function cssFontOf(style: MeasurableText['style'], families: CarouselFontFamilies): string {
	const family = style.fontFamily === 'editorial-sans' ? families.sans : families.serif;
	return `${style.fontStyle === 'italic' ? 'italic ' : ''}${style.fontWeight} ${style.fontSize}px ${family}`;
}

export function textWidth(context: TextMeasureContext, text: string): number {
	const metrics = context.measureText(text);
	const glyphs = (metrics.actualBoundingBoxLeft ?? 0) + (metrics.actualBoundingBoxRight ?? 0);
	return Math.max(metrics.width, glyphs);
}

let segmenter: Intl.Segmenter | null | undefined;
function graphemes(text: string): string[] | null {
	if (segmenter === undefined) segmenter = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
	return segmenter ? [...segmenter.segment(text)].map((part) => part.segment) : null;
}

/** Cuts a word into pieces no wider than the width, at grapheme clusters (at least one per piece). */
function cutWord(context: TextMeasureContext, word: string, width: number): string[] {
	const clusters = noBreakSpaces.test(word) ? null : graphemes(word);
	if (!clusters) return [word];
	const pieces: string[] = [];
	let piece = '';
	for (const cluster of clusters) {
		if (piece !== '' && textWidth(context, piece + cluster) > width + tolerance) {
			pieces.push(piece);
			piece = cluster;
		} else piece += cluster;
	}
	if (piece !== '') pieces.push(piece);
	return pieces;
}

function wrapParagraph(context: TextMeasureContext, paragraph: string, width: number): string[] {
	const words = paragraph.split(/[ \t]+/).filter((word) => word !== '');
	if (words.length === 0) return [''];
	const lines: string[] = [];
	let line = '';
	for (const word of words) {
		const candidate = line === '' ? word : `${line} ${word}`;
		if (textWidth(context, candidate) <= width + tolerance) {
			line = candidate;
			continue;
		}
		if (line !== '') lines.push(line);
		line = '';
		if (textWidth(context, word) <= width + tolerance) {
			line = word;
			continue;
		}
		const pieces = cutWord(context, word, width);
		lines.push(...pieces.slice(0, -1));
		line = pieces.at(-1) ?? '';
	}
	lines.push(line);
	return lines;
}

function wrapText(context: TextMeasureContext, paragraphs: string[], width: number): string[] {
	return paragraphs.flatMap((paragraph) => wrapParagraph(context, paragraph, width));
}

/** Words as the emergency-break check sees them: split at white space and at CJK characters. */
function breakUnits(text: string): string[] {
	return text
		.split(/\s+/)
		.flatMap((word) => word.split(cjkRun))
		.filter((unit) => unit !== '');
}

const characterCount = (text: string) => [...text].length;

/** Lays a text out in its box: wrapped and balanced lines, metrics and overflow flags. */
export function measureCarouselText(element: MeasurableText, context: TextMeasureContext, families: CarouselFontFamilies): CarouselTextLayout {
	const { style } = element;
	const fontSizePx = style.fontSize;
	const paddingPx = style.padding;
	const lineHeightPx = fontSizePx * style.lineHeight;
	const innerWidthPx = element.width * slideWidth - 2 * paddingPx;
	const innerHeightPx = element.height * slideHeight - 2 * paddingPx;
	context.font = cssFontOf(style, families);

	const paragraphs = element.text.replace(/\r\n?/g, '\n').split('\n');
	let lines = wrapText(context, paragraphs, Math.max(innerWidthPx, 0));
	if (lines.length >= 2 && innerWidthPx > 0) {
		// Narrow the width to the least that keeps the line count, so lines come out even.
		const words = paragraphs.flatMap((paragraph) => paragraph.split(/[ \t]+/)).filter((word) => word !== '');
		const widest = Math.max(0, ...words.map((word) => textWidth(context, word)));
		let low = Math.min(widest, innerWidthPx);
		let high = innerWidthPx;
		const count = lines.length;
		if (wrapText(context, paragraphs, low).length === count) high = low;
		while (high - low > 1) {
			const middle = (low + high) / 2;
			if (wrapText(context, paragraphs, middle).length === count) high = middle;
			else low = middle;
		}
		lines = wrapText(context, paragraphs, high);
	}

	const sample = context.measureText('MgÅÉpq');
	let ascent = sample.fontBoundingBoxAscent ?? sample.actualBoundingBoxAscent;
	let descent = sample.fontBoundingBoxDescent ?? sample.actualBoundingBoxDescent;
	if (ascent === undefined || descent === undefined) {
		ascent = fontSizePx * 0.8;
		descent = fontSizePx * 0.2;
	}
	const baselineOffsetPx = (lineHeightPx - ascent - descent) / 2 + ascent;
	const contentHeightPx = Math.max(lines.length * lineHeightPx, (lines.length - 1) * lineHeightPx + ascent + descent);

	const emergencyWordBreaks = breakUnits(element.text).some(
		(unit) => characterCount(unit) > 1 && textWidth(context, unit) > innerWidthPx + tolerance
	);
	const horizontalOverflow = innerWidthPx <= 0 || lines.some((line) => textWidth(context, line) > innerWidthPx + tolerance);
	const verticalOverflow = innerHeightPx <= 0 || contentHeightPx > innerHeightPx + tolerance;
	return {
		lines,
		fontSizePx,
		lineHeightPx,
		paddingPx,
		innerWidthPx,
		contentHeightPx,
		baselineOffsetPx,
		horizontalOverflow,
		verticalOverflow,
		emergencyWordBreaks,
		overflows: horizontalOverflow || verticalOverflow
	};
}
