// Quality issues of a carousel, as the editor lists them and export checks them: missing
// media, unreadable or unsafe text, empty slides, broken bridges, fonts that did not load
// and gaps in the story. Pure; text is measured through the passed-in context.

import { narrativeFindings } from './compose';
import {
	contrastRatio,
	hexOf,
	isTextElement,
	type CarouselDocument,
	type CarouselFontFamilies,
	type MediaMap,
	type TextElement
} from './document';
import { polygonOnSlide, polygonsCollide, safeRect, sidesPassed, slideRect, visiblePolygon, type Polygon } from './geometry';
import { measureCarouselText, type TextMeasureContext } from './measure';

export type CarouselIssueType =
	| 'missing-media'
	| 'text-overflow'
	| 'empty-slide'
	| 'font-unavailable'
	| 'text-too-small'
	| 'unsafe-text'
	| 'text-collision'
	| 'low-contrast'
	| 'broken-bridge'
	| 'narrative-incomplete';

export interface CarouselIssue {
	type: CarouselIssueType;
	slideId: string;
	elementId?: string;
	message: string;
}

export interface CarouselIssuesInput {
	document: CarouselDocument;
	mediaMap: MediaMap;
	/** Whether each family loaded, by family name. */
	fonts: Record<string, boolean>;
	fontFamilies: CarouselFontFamilies;
	context: TextMeasureContext;
}

export const outlinedMargin = 72;
const minimumContrast = 4.5;

export const issueTexts = {
	'missing-media': 'References an image that no longer exists — replace it before exporting.',
	'text-overflow': 'Text does not fit its box. Shorten it or enlarge the box.',
	'empty-slide': 'Has no visible content.',
	'text-too-small': 'Text is below its readability floor. Use larger type or less copy.',
	'text-collision': 'Text overlaps another element or lacks enough clearance.',
	'low-contrast': 'Text and background need more contrast.',
	'broken-bridge': 'An image continuation is broken. Restore the spanning image and slide order, or generate a new composition.',
	'narrative-incomplete': 'An essential beat or its context is missing. Restore it or generate a shorter story.'
} as const;

export const fontUnavailableText = (family: string) => `The font “${family}” could not be loaded.`;

/** "top", "top and left", "top, right, and bottom". */
export function conjunctionList(items: string[]): string {
	if (items.length <= 1) return items.join('');
	if (items.length === 2) return `${items[0]} and ${items[1]}`;
	return `${items.slice(0, -1).join(', ')}, and ${items.at(-1)}`;
}

export function unsafeTextMessage(sides: string[], margin: number): string {
	const s = sides.length > 1 ? 's' : '';
	return margin > 0
		? `Text box crosses the ${margin}px ${conjunctionList(sides)} margin${s}, drawn by the guides.`
		: `Text box runs past the ${conjunctionList(sides)} edge${s} of the slide.`;
}

/** The family name a CSS family list starts with, unquoted. */
export function familyName(cssFamily: string): string {
	return cssFamily.split(',')[0].trim().replace(/^["']|["']$/g, '');
}

export const readabilityFloor = (text: TextElement) => (text.editorial?.role === 'headline' ? 72 : 48);

export const isBlockingIssue = (issue: Pick<CarouselIssue, 'type'>) => issue.type === 'missing-media' || issue.type === 'font-unavailable';

/** Every quality issue of the document, slide by slide. */
export function carouselIssues(input: CarouselIssuesInput): CarouselIssue[] {
	const { document, mediaMap, fonts, fontFamilies, context } = input;
	const outlined = document.editorial !== undefined;
	const margin = outlined ? outlinedMargin : 0;
	const issues: CarouselIssue[] = [];
	const shapes: Array<{ slideIndex: number; id: string; text: boolean; polygon: Polygon }> = [];
	document.slides.forEach((slide, slideIndex) => {
		for (const element of slide.elements) {
			const polygon = visiblePolygon(element, slideIndex, mediaMap);
			if (polygon) shapes.push({ slideIndex, id: element.id, text: isTextElement(element), polygon });
		}
	});
	const reportedFamilies = new Set<string>();

	document.slides.forEach((slide, slideIndex) => {
		const add = (type: CarouselIssueType, message: string, elementId?: string) => issues.push({ type, slideId: slide.id, elementId, message });
		if (!shapes.some((shape) => polygonOnSlide(shape.polygon, slideIndex))) add('empty-slide', issueTexts['empty-slide']);
		for (const element of slide.elements) {
			if (element.type === 'image') {
				const media = mediaMap.get(element.mediaId);
				if (!media || !(media.url || media.thumbnailUrl || media.srcset?.length)) add('missing-media', issueTexts['missing-media'], element.id);
				continue;
			}
			const cssFamily = element.style.fontFamily === 'editorial-sans' ? fontFamilies.sans : fontFamilies.serif;
			const name = familyName(cssFamily);
			if (fonts[name] === false && !reportedFamilies.has(name)) {
				reportedFamilies.add(name);
				add('font-unavailable', fontUnavailableText(name), element.id);
			}
			if (measureCarouselText(element, context, fontFamilies).overflows) add('text-overflow', issueTexts['text-overflow'], element.id);
			if (element.style.fontSize < readabilityFloor(element)) add('text-too-small', issueTexts['text-too-small'], element.id);
			const polygon = visiblePolygon(element, slideIndex, mediaMap);
			if (polygon) {
				const sides = sidesPassed(polygon, margin > 0 ? safeRect(slideIndex, margin) : slideRect(slideIndex));
				if (sides.length > 0) add('unsafe-text', unsafeTextMessage(sides, margin), element.id);
				if (outlined) {
					const crowded = shapes.some(
						(shape) => shape.id !== element.id && polygonsCollide(polygon, shape.polygon, (shape.text ? 24 : 36) - 1e-6)
					);
					if (crowded) add('text-collision', issueTexts['text-collision'], element.id);
				}
			}
			const background = element.style.backgroundColor ?? slide.background.color;
			if (contrastRatio(hexOf(element.style.color), hexOf(background)) < minimumContrast) add('low-contrast', issueTexts['low-contrast'], element.id);
		}
		const bridgeTo = slide.metadata?.bridgeToSlideId;
		if (bridgeTo) {
			const next = document.slides[slideIndex + 1];
			const passes = next?.id === bridgeTo && slide.elements.some((element) => element.type === 'image' && element.x + element.width > 1 + 1e-6);
			if (!passes) add('broken-bridge', issueTexts['broken-bridge']);
		}
		const pagination = slide.metadata?.pagination;
		if (pagination?.kind === 'spread-continuation') {
			const previous = document.slides[slideIndex - 1];
			const spans = previous?.elements.some(
				(element) => element.type === 'image' && element.mediaId === pagination.spreadImageId && element.x + element.width > 1 + 1e-6
			);
			if (!spans) add('broken-bridge', issueTexts['broken-bridge']);
		}
	});

	if (outlined) {
		const flagged = new Set<string>();
		for (const finding of narrativeFindings(document)) {
			const beatSlide = document.slides.find((slide) => slide.metadata?.beatId === finding.beatId) ?? document.slides[0];
			if (flagged.has(beatSlide.id)) continue;
			flagged.add(beatSlide.id);
			issues.push({ type: 'narrative-incomplete', slideId: beatSlide.id, message: issueTexts['narrative-incomplete'] });
		}
	}
	return issues;
}
