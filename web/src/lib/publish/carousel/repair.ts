// Repairs for carousels the compositor did not lay out: plans without an outline get their
// texts moved, resized or dropped until they are readable and clear of the photos (a photo
// of the slide may move up, down or sideways, or shrink, but never overlap more), and any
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
	type ImageElement,
	type MediaMap,
	type TextElement
} from './document';
import { boundsOf, polygonsCollide, rectPolygon, safeRect, sidesPassed, stripBox, visiblePolygon, type Polygon, type Rect } from './geometry';
import { measureCarouselText, type TextMeasureContext } from './measure';

export interface RepairOptions {
	mediaMap?: MediaMap;
	context: TextMeasureContext;
}

const margin = 72;
/** Between an element and a photo (or anything but two texts). */
const clearance = 36;
/** Between two texts. */
const textGap = 24;
/** A text this close to one on a neighbouring slide (shares of the slide) reads as a repeat across the swipe. */
const neighbourNear = { x: 0.12, y: 0.08 };
const neighbourPenalty = 0.25;
const priorityOrder = (text: TextElement) => (text.editorial?.priority === 'essential' ? 0 : text.editorial?.priority === 'supporting' ? 1 : 2);
const isHeadline = (text: TextElement) => (text.editorial ? text.editorial.role === 'headline' : text.style.fontSize >= 72);

function measuredHeight(text: TextElement, width: number, fontSize: number, families: CarouselFontFamilies, context: TextMeasureContext, content?: string) {
	const layout = measureCarouselText({ text: content ?? text.text, width, height: 1, style: { ...text.style, fontSize } }, context, families);
	return { layout, height: Math.max(0.02, (layout.contentHeightPx + 2 * text.style.padding) / slideHeight) };
}

/** The photos visible on a slide, in slide-local pixels; `element` when it is this slide's own and lies wholly on it. */
function photoBoxes(document: CarouselDocument, slideIndex: number, mediaMap: MediaMap | undefined): Array<{ box: Rect; element?: ImageElement }> {
	const boxes: Array<{ box: Rect; element?: ImageElement }> = [];
	document.slides.forEach((slide, index) => {
		for (const element of slide.elements) {
			if (!isImageElement(element)) continue;
			const polygon = visiblePolygon(element, index, mediaMap);
			if (!polygon) continue;
			const bounds = boundsOf(polygon);
			const local = { ...bounds, x: bounds.x - slideIndex * slideWidth };
			if (local.x >= slideWidth || local.x + local.width <= 0) continue;
			const own = index === slideIndex && !element.rotation && !element.locked && element.x >= 0 && element.y >= 0 && element.x + element.width <= 1 && element.y + element.height <= 1;
			// A photo that gives way is moved as its box; its picture keeps filling it.
			boxes.push(own ? { box: stripBox(element, 0), element } : { box: local });
		}
	});
	return boxes;
}

interface TextPlacement {
	text: TextElement;
	chosen?: { box: Rect; fontSize: number; variantIndex: number; content: string };
}

const priorityWeightOf = (text: TextElement) => (text.editorial?.priority === 'essential' ? 1000 : text.editorial?.priority === 'supporting' ? 10 : 1);

/** Places the slide's unlocked texts one by one (essential first) around the photos and the texts placed before. */
function placeTexts(texts: TextElement[], photos: Rect[], locked: Polygon[], families: CarouselFontFamilies, context: TextMeasureContext): TextPlacement[] {
	const placed = [...locked];
	return texts.map((text) => {
		const fontSize = Math.max(text.style.fontSize, 48);
		const floor = isHeadline(text) ? 72 : 48;
		const sizes = [...new Set([fontSize, fontSize - 8, floor])].filter((size) => size >= floor || size === fontSize);
		const variants = [text.text, ...(text.editorial?.variants ?? []).filter((variant) => variant !== text.text)];
		for (const [variantIndex, content] of variants.entries()) {
			for (const size of sizes) {
				const chosen = bestPosition({ ...text, style: { ...text.style, fontSize } }, content, size, photos, placed, families, context);
				if (chosen) {
					placed.push(rectPolygon(chosen.box));
					return { text, chosen: { ...chosen, variantIndex } };
				}
			}
		}
		return { text };
	});
}

/**
 * What a slide's placement loses (the weight of unplaced texts) and costs: per text its move
 * and shrink, and a penalty for each that sits where a text on a neighbouring slide does
 * (`neighbours`: their positions as shares of their own slide).
 */
function placementCost(placements: TextPlacement[], neighbours: ReadonlyArray<{ x: number; y: number }> = []): { lost: number; cost: number } {
	let lost = 0;
	let cost = 0;
	for (const { text, chosen } of placements) {
		if (!chosen) {
			lost += priorityWeightOf(text);
			continue;
		}
		const x = chosen.box.x / slideWidth;
		const y = chosen.box.y / slideHeight;
		const move = Math.abs(x - text.x) + Math.abs(y - text.y) + Math.abs(chosen.box.width / slideWidth - text.width);
		cost += 0.2 * move + 0.1 * (1 - chosen.fontSize / Math.max(text.style.fontSize, 48));
		if (neighbours.some((other) => Math.abs(other.x - x) <= neighbourNear.x && Math.abs(other.y - y) <= neighbourNear.y)) cost += neighbourPenalty;
	}
	return { lost, cost };
}

/** Where the texts of the slides beside this one sit, as shares of their own slides. */
function neighbourTexts(document: CarouselDocument, slideIndex: number): Array<{ x: number; y: number }> {
	return [document.slides[slideIndex - 1], document.slides[slideIndex + 1]]
		.flatMap((slide) => slide?.elements.filter(isTextElement) ?? [])
		.map((text) => ({ x: text.x, y: text.y }));
}

function overlapArea(a: Rect, b: Rect): number {
	const width = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
	const height = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
	return width > 0 && height > 0 ? width * height : 0;
}

/** Whether a text could fit at its floor size on a slide of its own (else moving photos cannot help). */
function fitsOnEmptySlide(text: TextElement, families: CarouselFontFamilies, context: TextMeasureContext): boolean {
	const floor = isHeadline(text) ? 72 : 48;
	const layout = measureCarouselText({ text: text.text, width: (slideWidth - 2 * margin) / slideWidth, height: (slideHeight - 2 * margin) / slideHeight, style: { ...text.style, fontSize: floor } }, context, families);
	return !layout.overflows;
}

const photoShifts = [-0.08, -0.04, 0.04, 0.08];
const photoScales = [0.94, 0.88, 0.82];

/**
 * Moved (up, down or sideways) or shrunk versions of a photo box that stay on its slide and
 * overlap the slide's other photos no more than it did, with what each costs.
 */
function photoAlternatives(box: Rect, others: readonly Rect[]): Array<{ box: Rect; cost: number }> {
	const alternatives: Array<{ box: Rect; cost: number }> = [];
	for (const shift of photoShifts) {
		alternatives.push({ box: { ...box, y: box.y + shift * slideHeight }, cost: Math.abs(shift) });
		alternatives.push({ box: { ...box, x: box.x + shift * slideWidth }, cost: Math.abs(shift) });
	}
	for (const scale of photoScales) {
		const width = box.width * scale;
		const height = box.height * scale;
		if (width < 0.02 * slideWidth) continue;
		for (const anchor of [0, 1, 0.5]) {
			alternatives.push({ box: { x: box.x + (box.width - width) / 2, y: box.y + (box.height - height) * anchor, width, height }, cost: 4 * (1 - scale) });
		}
	}
	const overlapping = (candidate: Rect) => others.reduce((sum, other) => sum + overlapArea(candidate, other), 0);
	const before = overlapping(box);
	return alternatives.filter(
		({ box: moved }) =>
			moved.x >= -1e-6 &&
			moved.y >= -1e-6 &&
			moved.x + moved.width <= slideWidth + 1e-6 &&
			moved.y + moved.height <= slideHeight + 1e-6 &&
			overlapping(moved) <= before + 1e-6
	);
}

/**
 * Lays out the texts of a plan without an outline: each text (essential first) takes the
 * readable size and the position nearest its own that stays in the safe area and clear of
 * photos and earlier texts. When texts do not fit, a photo of the slide may move or shrink a
 * little if that places more of the copy. Unplaced essential texts are reported, others removed.
 */
export function repairLegacyCarousel(document: CarouselDocument, families: CarouselFontFamilies, options: RepairOptions): CompositionReport {
	const report: CompositionReport = { engineVersion: 'legacy-repair-2', selectedVariants: [], omissions: [], issues: [] };
	const safe = safeRect(0, margin);
	document.slides.forEach((slide, slideIndex) => {
		const photos = photoBoxes(document, slideIndex, options.mediaMap);
		const locked: Polygon[] = [];
		for (const text of slide.elements.filter(isTextElement).filter((element) => element.locked)) {
			const polygon = visiblePolygon(text, 0);
			const overflowing = measureCarouselText(text, options.context, families).overflows;
			if ((polygon && sidesPassed(polygon, safe).length > 0) || overflowing) report.issues.push({ type: 'locked-text-invalid', elementId: text.id, beatId: text.editorial?.beatId });
			if (polygon) locked.push(polygon);
		}
		const texts = slide.elements
			.filter(isTextElement)
			.filter((element) => !element.locked)
			.map((text, index) => ({ text, index }))
			.sort((a, b) => priorityOrder(a.text) - priorityOrder(b.text) || a.index - b.index)
			.map(({ text }) => text);

		const neighbours = neighbourTexts(document, slideIndex);
		let placements = placeTexts(texts, photos.map((photo) => photo.box), locked, families, options.context);
		const initial = placementCost(placements, neighbours);
		const worthMoving = placements.some(({ text, chosen }) => !chosen && fitsOnEmptySlide(text, families, options.context));
		if (initial.lost > 0 && worthMoving) {
			// Only photos that belong to this slide and lie on it may give way, one at a time.
			let best = { ...initial, photoIndex: -1, box: undefined as Rect | undefined };
			photos.forEach((photo, photoIndex) => {
				if (!photo.element) return;
				const others = photos.filter((_, index) => index !== photoIndex).map((other) => other.box);
				for (const alternative of photoAlternatives(photo.box, others)) {
					const boxes = photos.map((other, index) => (index === photoIndex ? alternative.box : other.box));
					const tried = placeTexts(texts, boxes, locked, families, options.context);
					const outcome = placementCost(tried, neighbours);
					const cost = outcome.cost + alternative.cost;
					const better = outcome.lost < best.lost || (outcome.lost === best.lost && best.photoIndex >= 0 && cost < best.cost);
					if (better) {
						best = { lost: outcome.lost, cost, photoIndex, box: alternative.box };
						placements = tried;
					}
				}
			});
			const moved = photos[best.photoIndex]?.element;
			if (moved && best.box) {
				Object.assign(moved, { x: best.box.x / slideWidth, y: best.box.y / slideHeight, width: best.box.width / slideWidth, height: best.box.height / slideHeight });
			}
		}

		const removed = new Set<string>();
		for (const { text, chosen } of placements) {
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
					// Texts keep the text gap from texts and the wider gap from everything else.
					const others = document.slides.flatMap((other, index) =>
						other.elements
							.filter((element) => element.id !== text.id)
							.map((element) => ({ polygon: visiblePolygon(element, index, options.mediaMap), gap: isTextElement(element) ? textGap : clearance }))
					);
					if (others.some((other) => other.polygon && polygonsCollide(polygon, other.polygon, other.gap - 1e-6))) continue;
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
