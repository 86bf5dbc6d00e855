// Repairs for carousels the compositor did not lay out: plans without an outline get their
// texts moved, resized or dropped until they are readable and clear of the photos, and any
// carousel gets its texts re-fitted after a font change. Pure; text is measured through the
// passed-in context.

import type { CompositionReport } from './compose';
import {
	isImageElement,
	isTextElement,
	slideHeight,
	slideWidth,
	type CarouselDocument,
	type CarouselFontFamilies,
	type MediaMap,
	type TextElement
} from './document';
import { boundsOf, polygonsCollide, rectPolygon, safeRect, sidesPassed, visiblePolygon, type Polygon, type Rect } from './geometry';
import { measureCarouselText, type TextMeasureContext } from './measure';

export interface RepairOptions {
	mediaMap?: MediaMap;
	context: TextMeasureContext;
}

const margin = 72;
const clearance = 36;
const priorityOrder = (text: TextElement) => (text.editorial?.priority === 'essential' ? 0 : text.editorial?.priority === 'supporting' ? 1 : 2);
const isHeadline = (text: TextElement) => (text.editorial ? text.editorial.role === 'headline' : text.style.fontSize >= 72);

function measuredHeight(text: TextElement, width: number, fontSize: number, families: CarouselFontFamilies, context: TextMeasureContext, content?: string) {
	const layout = measureCarouselText({ text: content ?? text.text, width, height: 1, style: { ...text.style, fontSize } }, context, families);
	return { layout, height: Math.max(0.02, (layout.contentHeightPx + 2 * text.style.padding) / slideHeight) };
}

/** Strip-pixel boxes of the photos visible on a slide, in slide-local pixels. */
function photoBoxes(document: CarouselDocument, slideIndex: number, mediaMap: MediaMap | undefined): Rect[] {
	const boxes: Rect[] = [];
	document.slides.forEach((slide, index) => {
		for (const element of slide.elements) {
			if (!isImageElement(element)) continue;
			const polygon = visiblePolygon(element, index, mediaMap);
			if (!polygon) continue;
			const bounds = boundsOf(polygon);
			const local = { ...bounds, x: bounds.x - slideIndex * slideWidth };
			if (local.x < slideWidth && local.x + local.width > 0) boxes.push(local);
		}
	});
	return boxes;
}

/**
 * Lays out the texts of a plan without an outline: each text (essential first) takes the
 * readable size and the position nearest its own that stays in the safe area and clear of
 * photos and earlier texts. Unplaced essential texts are reported, others removed.
 */
export function repairLegacyCarousel(document: CarouselDocument, families: CarouselFontFamilies, options: RepairOptions): CompositionReport {
	const report: CompositionReport = { engineVersion: 'legacy-repair-2', selectedVariants: [], omissions: [], issues: [] };
	const safe = safeRect(0, margin);
	document.slides.forEach((slide, slideIndex) => {
		const photos = photoBoxes(document, slideIndex, options.mediaMap);
		const placed: Polygon[] = [];
		for (const text of slide.elements.filter(isTextElement).filter((element) => element.locked)) {
			const polygon = visiblePolygon(text, 0);
			const overflowing = measureCarouselText(text, options.context, families).overflows;
			if ((polygon && sidesPassed(polygon, safe).length > 0) || overflowing) report.issues.push({ type: 'locked-text-invalid', elementId: text.id, beatId: text.editorial?.beatId });
			if (polygon) placed.push(polygon);
		}
		const texts = slide.elements
			.filter(isTextElement)
			.filter((element) => !element.locked)
			.map((text, index) => ({ text, index }))
			.sort((a, b) => priorityOrder(a.text) - priorityOrder(b.text) || a.index - b.index)
			.map(({ text }) => text);
		const removed = new Set<string>();
		for (const text of texts) {
			text.style.fontSize = Math.max(text.style.fontSize, 48);
			const floor = isHeadline(text) ? 72 : 48;
			const sizes = [...new Set([text.style.fontSize, text.style.fontSize - 8, floor])].filter((size) => size >= floor || size === text.style.fontSize);
			const variants = [text.text, ...(text.editorial?.variants ?? []).filter((variant) => variant !== text.text)];
			let chosen: { box: Rect; fontSize: number; variantIndex: number; content: string } | undefined;
			for (const [variantIndex, content] of variants.entries()) {
				for (const fontSize of sizes) {
					chosen = bestPosition(text, content, fontSize, photos, placed, families, options.context);
					if (chosen) {
						chosen.variantIndex = variantIndex;
						break;
					}
				}
				if (chosen) break;
			}
			if (!chosen) {
				if (text.editorial?.priority === 'essential') report.issues.push({ type: 'essential-copy-unplaced', elementId: text.id, beatId: text.editorial.beatId });
				else {
					removed.add(text.id);
					report.omissions.push({ elementId: text.id, beatId: text.editorial?.beatId, reason: 'space' });
				}
				continue;
			}
			Object.assign(text, {
				x: chosen.box.x / slideWidth,
				y: chosen.box.y / slideHeight,
				width: chosen.box.width / slideWidth,
				height: chosen.box.height / slideHeight,
				text: chosen.content
			});
			text.style.fontSize = chosen.fontSize;
			if (chosen.variantIndex > 0) report.selectedVariants.push({ elementId: text.id, variantIndex: chosen.variantIndex });
			placed.push(rectPolygon(chosen.box));
		}
		slide.elements = slide.elements.filter((element) => !removed.has(element.id));
	});
	document.composition = report;
	return report;
}

function bestPosition(
	text: TextElement,
	content: string,
	fontSize: number,
	photos: Rect[],
	placed: Polygon[],
	families: CarouselFontFamilies,
	context: TextMeasureContext
): { box: Rect; fontSize: number; variantIndex: number; content: string } | undefined {
	const own = { x: text.x * slideWidth, y: text.y * slideHeight, width: text.width * slideWidth };
	const right = slideWidth - margin;
	const xs = [margin, Math.min(own.x, 0.76 * slideWidth), ...photos.map((photo) => photo.x + photo.width + clearance)];
	let best: { box: Rect; cost: number } | undefined;
	for (const x of [...new Set(xs)]) {
		const nextPhoto = photos.filter((photo) => photo.x >= x).sort((a, b) => a.x - b.x)[0];
		const widths = [Math.min(own.width, right - x), ...(nextPhoto ? [nextPhoto.x - clearance - x] : [right - x])];
		for (const width of [...new Set(widths)]) {
			if (width < 0.2 * slideWidth) continue;
			const { layout, height: heightFraction } = measuredHeight(text, width / slideWidth, fontSize, families, context, content);
			if (layout.horizontalOverflow || (isHeadline(text) && layout.lines.length > 3)) continue;
			const height = heightFraction * slideHeight;
			const ys = [own.y, margin, slideHeight - margin - height, ...photos.flatMap((photo) => [photo.y + photo.height + clearance, photo.y - clearance - height])];
			for (const y of ys) {
				const box = { x, y, width, height };
				if (x < margin - 1e-6 || y < margin - 1e-6 || x + width > right + 1e-6 || y + height > slideHeight - margin + 1e-6) continue;
				const polygon = rectPolygon(box);
				if (photos.some((photo) => polygonsCollide(polygon, rectPolygon(photo), clearance - 1e-6))) continue;
				if (placed.some((other) => polygonsCollide(polygon, other, clearance - 1e-6))) continue;
				const cost = Math.abs(x - own.x) / slideWidth + Math.abs(y - own.y) / slideHeight + Math.abs(width - own.width) / slideWidth;
				if (!best || cost < best.cost) best = { box, cost };
			}
		}
	}
	return best && { box: best.box, fontSize, variantIndex: 0, content };
}

/**
 * After a font change: each unlocked text takes the largest size (its own, then 4 px steps
 * down to its floor) that wraps without overflow or emergency breaks, stays in the safe area
 * and, on outlined carousels, clear of other elements; its height follows the measurement.
 */
export function refitCarouselText(document: CarouselDocument, families: CarouselFontFamilies, options: RepairOptions): void {
	const outlined = document.editorial !== undefined;
	document.slides.forEach((slide, slideIndex) => {
		const safe = outlined ? safeRect(slideIndex, margin) : safeRect(slideIndex, 0);
		for (const text of slide.elements.filter(isTextElement)) {
			if (text.locked) continue;
			const own = text.style.fontSize;
			const floor = Math.min(own, isHeadline(text) ? 72 : 48);
			let fitted: { fontSize: number; height: number } | undefined;
			let last: { fontSize: number; height: number } | undefined;
			for (let fontSize = own; fontSize >= floor; fontSize -= 4) {
				const { layout, height } = measuredHeight(text, text.width, fontSize, families, options.context);
				last = { fontSize, height };
				if (layout.horizontalOverflow || layout.emergencyWordBreaks) continue;
				const polygon = visiblePolygon({ ...text, height }, slideIndex);
				if (!polygon || sidesPassed(polygon, safe).length > 0) continue;
				if (outlined) {
					const others = document.slides.flatMap((other, index) =>
						other.elements.filter((element) => element.id !== text.id).map((element) => visiblePolygon(element, index, options.mediaMap))
					);
					if (others.some((other) => other && polygonsCollide(polygon, other, (isTextElement(text) ? 24 : 36) - 1e-6))) continue;
				}
				fitted = { fontSize, height };
				break;
			}
			const result = fitted ?? last;
			if (!result) continue;
			text.style.fontSize = result.fontSize;
			text.height = result.height;
		}
	});
}
