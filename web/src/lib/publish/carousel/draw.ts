// Drawing one slide of the strip on a 2D canvas context, for the editor preview and the
// export: the background, the end branding panel when it falls on this slide, then every
// element of the strip that reaches this slide in strip-wide z-order. Touches only the
// context it is given; page thread (or a fake context in tests).

import {
	allElements,
	hexOf,
	isImageElement,
	slideHeight,
	slideWidth,
	type CarouselDocument,
	type CarouselFontFamilies,
	type CarouselElement,
	type ImageElement,
	type MediaMap,
	type TextElement
} from './document';
import { pictureRect, polygonOnSlide, stripBox, visiblePolygon } from './geometry';
import { measureCarouselText, type TextMeasureContext } from './measure';

export const missingImageColor = '#d8d4cc';

/** The part of CanvasRenderingContext2D that drawing uses. */
export interface DrawContext extends TextMeasureContext {
	fillStyle: string | CanvasGradient | CanvasPattern;
	strokeStyle: string | CanvasGradient | CanvasPattern;
	lineWidth: number;
	globalAlpha: number;
	textAlign: CanvasTextAlign;
	textBaseline: CanvasTextBaseline;
	save(): void;
	restore(): void;
	translate(x: number, y: number): void;
	rotate(angle: number): void;
	beginPath(): void;
	rect(x: number, y: number, width: number, height: number): void;
	clip(): void;
	fillRect(x: number, y: number, width: number, height: number): void;
	strokeRect(x: number, y: number, width: number, height: number): void;
	fillText(text: string, x: number, y: number): void;
	drawImage(image: CanvasImageSource, dx: number, dy: number, dw: number, dh: number): void;
}

export interface DrawableImage {
	source: CanvasImageSource;
	width: number;
	height: number;
}

export interface EndBranding {
	slideIndex: number;
	/** Panel left edge and width, in slide pixels. */
	x: number;
	width: number;
	margin: number;
	logoSize: number;
	drawLogo: boolean;
}

/** The dark end panel in the free room right of the last element on the last slide, or null. */
export function endBranding(document: CarouselDocument): EndBranding | null {
	if (document.showEndBranding === false || document.slides.length === 0) return null;
	const last = document.slides.length - 1;
	let rightmost = -Infinity;
	for (const { element, slideIndex } of allElements(document)) {
		const box = stripBox(element, slideIndex);
		const angle = (element.rotation * Math.PI) / 180;
		const rotatedWidth = Math.abs(box.width * Math.cos(angle)) + Math.abs(box.height * Math.sin(angle));
		rightmost = Math.max(rightmost, box.x + box.width / 2 + rotatedWidth / 2);
	}
	const start = Math.max(rightmost, last * slideWidth) - last * slideWidth;
	const width = slideWidth - start;
	if (width < 1) return null;
	const margin = Math.min(54, width / 4);
	const logoSize = Math.min(144, width - 2 * margin);
	return { slideIndex: last, x: start, width, margin, logoSize, drawLogo: logoSize >= 24 };
}

/** The brand mark: a white square frame holding a smaller white square. */
function drawBrandMark(context: DrawContext, x: number, y: number, size: number): void {
	context.save();
	context.fillStyle = '#ffffff';
	context.strokeStyle = '#ffffff';
	context.lineWidth = Math.max(2, size / 12);
	const inset = context.lineWidth / 2;
	context.strokeRect(x + inset, y + inset, size - 2 * inset, size - 2 * inset);
	context.fillRect(x + size * 0.3, y + size * 0.3, size * 0.4, size * 0.4);
	context.restore();
}

function drawImageElement(context: DrawContext, element: ImageElement, box: { x: number; y: number; width: number; height: number }, image: DrawableImage | undefined): void {
	context.save();
	context.globalAlpha = Math.min(1, Math.max(0, element.opacity));
	context.translate(box.x + box.width / 2, box.y + box.height / 2);
	context.rotate((element.rotation * Math.PI) / 180);
	context.translate(-box.width / 2, -box.height / 2);
	context.beginPath();
	context.rect(0, 0, box.width, box.height);
	context.clip();
	if (!image) {
		context.fillStyle = missingImageColor;
		context.fillRect(0, 0, box.width, box.height);
	} else {
		const drawn = pictureRect({ x: 0, y: 0, width: box.width, height: box.height }, element, image);
		context.drawImage(image.source, drawn.x, drawn.y, drawn.width, drawn.height);
	}
	context.restore();
}

function drawTextElement(context: DrawContext, element: TextElement, box: { x: number; y: number; width: number; height: number }, families: CarouselFontFamilies): void {
	const layout = measureCarouselText(element, context, families);
	context.save();
	context.translate(box.x + box.width / 2, box.y + box.height / 2);
	context.rotate((element.rotation * Math.PI) / 180);
	context.translate(-box.width / 2, -box.height / 2);
	if (element.style.backgroundColor) {
		context.fillStyle = hexOf(element.style.backgroundColor);
		context.fillRect(0, 0, box.width, box.height);
	}
	context.fillStyle = hexOf(element.style.color);
	context.textBaseline = 'alphabetic';
	context.textAlign = element.style.textAlign;
	const x = element.style.textAlign === 'center' ? box.width / 2 : element.style.textAlign === 'right' ? box.width - layout.paddingPx : layout.paddingPx;
	layout.lines.forEach((line, index) => {
		context.fillText(line, x, layout.paddingPx + layout.baselineOffsetPx + index * layout.lineHeightPx);
	});
	context.restore();
}

export interface DrawSlideOptions {
	images: ReadonlyMap<string, DrawableImage>;
	mediaMap: MediaMap;
	families: CarouselFontFamilies;
}

/** The elements drawn on a slide (from any slide of the strip), in drawing order. */
export function elementsOnSlide(document: CarouselDocument, slideIndex: number, mediaMap: MediaMap): Array<{ element: CarouselElement; slideIndex: number }> {
	return allElements(document)
		.filter(({ element, slideIndex: owner }) => {
			const polygon = visiblePolygon(element, owner, mediaMap);
			return polygon !== null && polygonOnSlide(polygon, slideIndex);
		})
		.map((entry, order) => ({ ...entry, order }))
		.sort((a, b) => a.element.zIndex - b.element.zIndex || a.order - b.order);
}

export function drawSlide(context: DrawContext, document: CarouselDocument, slideIndex: number, options: DrawSlideOptions): void {
	const slide = document.slides[slideIndex];
	context.save();
	context.fillStyle = hexOf(slide.background.color);
	context.fillRect(0, 0, slideWidth, slideHeight);
	const branding = endBranding(document);
	if (branding && branding.slideIndex === slideIndex) {
		context.fillStyle = hexOf('dark');
		context.fillRect(branding.x, 0, branding.width, slideHeight);
		if (branding.drawLogo) {
			drawBrandMark(context, branding.x + branding.width - branding.margin - branding.logoSize, slideHeight - 54 - branding.logoSize, branding.logoSize);
		}
	}
	for (const { element, slideIndex: owner } of elementsOnSlide(document, slideIndex, options.mediaMap)) {
		const box = stripBox(element, owner - slideIndex);
		if (isImageElement(element)) drawImageElement(context, element, box, options.images.get(element.mediaId));
		else drawTextElement(context, element, box, options.families);
	}
	context.restore();
}
