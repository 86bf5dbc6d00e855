// Generating a carousel with the AI planner: the plan's proposal becomes a document, is
// typeset and composed (or repaired when it has no outline), coloured in a rhythm, and gets
// a cover and a closing slide fitted to their texts. The service, the font and media
// preparation and the text measuring are passed in. Page thread (or Node in tests).

import type { CarouselPlan, CarouselService, PlanDocument } from './client';
import { composeCarousel } from './compose';
import {
	applySlideBackground,
	contrastRatio,
	defaultDesign,
	defaultFonts,
	hexOf,
	isTextElement,
	newCarouselId,
	oppositeColor,
	renumberZOrder,
	slideHeight,
	slideWidth,
	storedColor,
	textColorFor,
	type CarouselDocument,
	type CarouselFontFamilies,
	type CarouselSlide,
	type ColorName,
	type FontKey,
	type MediaMap,
	type SlideColor,
	type TextElement
} from './document';
import { measureCarouselText, type TextMeasureContext } from './measure';
import { repairLegacyCarousel } from './repair';
import { storyCoverId, storyThumbnailId } from './sources';

export const maxComposedSlides = 18;
export const tooManyPagesText =
	'The story needs more than 18 pages. Choose fewer photos or a shorter story angle to leave room for its cover and publication page.';
export const coverTooLongText = 'The title or publication name is too long for the cover. Shorten it before generating the carousel.';
export const textOnlyFallbackColor = '#e4d8c4';

const planSizes = { xs: 28, s: 40, m: 56, l: 88 } as const;

/** The planner's proposal as a carousel document (new ids, colours by contrast, estimated heights). */
export function planToDocument(plan: PlanDocument, brandBackground: SlideColor = 'paper', fonts: { headline: FontKey; body: FontKey } = defaultFonts): CarouselDocument {
	const design = { ...defaultDesign(), ...(plan.design ?? {}), fonts: { ...fonts } };
	const beats = plan.editorial?.beats;
	let z = 0;
	const slides: CarouselSlide[] = plan.slides.map((slide, index) => {
		const textColor = textColorFor(brandBackground);
		const elements = slide.elements.map((element) => {
			if (element.type === 'image') {
				return { id: newCarouselId(), type: 'image' as const, mediaId: element.mediaId, x: element.x, y: element.y, width: element.width, height: element.height, rotation: 0, zIndex: z++, fit: element.fit ?? 'cover', crop: { x: 0, y: 0, scale: 1 }, opacity: 1 };
			}
			const size = planSizes[element.size ?? 'm'] ?? planSizes.m;
			const editorial = element.editorial as TextElement['editorial'] | undefined;
			const padding = 16;
			const inner = element.width * slideWidth - 2 * padding;
			const perLine = Math.max(1, Math.floor(inner / (size * 0.52)));
			const lines = Math.ceil([...element.text].length / perLine);
			const height = Math.min(1, (lines * size * 1.25 + 2 * padding) / slideHeight);
			const text: TextElement = {
				id: newCarouselId(),
				type: 'text',
				text: element.text,
				x: element.x,
				y: element.y,
				width: element.width,
				height,
				rotation: 0,
				zIndex: z++,
				style: {
					fontFamily: editorial?.role === 'headline' ? 'editorial-serif' : editorial?.role === 'annotation' ? 'editorial-sans' : design.fontFamily,
					fontWeight: element.size === 'l' && !editorial ? 700 : 400,
					fontStyle: 'normal',
					fontSize: size,
					lineHeight: 1.25,
					textAlign: element.align ?? design.defaultTextAlign,
					color: textColor,
					padding
				},
				...(editorial ? { editorial } : {})
			};
			return text;
		});
		return {
			id: newCarouselId(),
			role: slide.role ?? (index === 0 ? 'cover' : 'image'),
			background: { type: 'solid', color: brandBackground },
			metadata: beats ? { beatId: beats[index]?.id ?? slide.beatId } : slide.beatId ? { beatId: slide.beatId } : undefined,
			elements
		};
	});
	const document: CarouselDocument = { version: 1, aspectRatio: '4:5', width: slideWidth, height: slideHeight, design, slides };
	if (plan.editorial) {
		document.editorial = plan.editorial;
		document.showEndBranding = false;
	}
	return document;
}

const continuesImage = (document: CarouselDocument, index: number) => {
	const previous = document.slides[index - 1];
	return previous !== undefined && previous.elements.some((element) => element.type === 'image' && element.x + element.width > 1 + 1e-6);
};

/** Colours the slides: custom colours for text-only slides, continuations like their owner, every third slide the opposite. */
export function applyColorRhythm(document: CarouselDocument, base: SlideColor, customColors: readonly string[]): void {
	const readable = customColors
		.map((color) => storedColor(color))
		.filter((color): color is SlideColor => color !== undefined && contrastRatio(hexOf(color), hexOf(textColorFor(color))) >= 4.5);
	const textColors = readable.length > 0 ? readable : [textOnlyFallbackColor as SlideColor];
	const opposite: ColorName = base === 'paper' || base === 'dark' ? oppositeColor(base) : oppositeColor(textColorFor(base));
	let nextCustom = 0;
	let rhythm = 0;
	document.slides.forEach((slide, index) => {
		let color: SlideColor;
		if (continuesImage(document, index)) color = document.slides[index - 1].background.color;
		else {
			rhythm += 1;
			const textOnly = slide.elements.length > 0 && slide.elements.every(isTextElement);
			if (textOnly) color = textColors[nextCustom++ % textColors.length];
			else color = rhythm % 3 === 0 ? opposite : base;
		}
		applySlideBackground(slide, color);
	});
}

export interface StoryTexts {
	title: string;
	publicationName: string;
	creatorName?: string;
}

function coverText(text: string, box: [number, number, number, number], fontSize: number, color: ColorName): TextElement {
	return {
		id: newCarouselId(),
		type: 'text',
		text,
		x: box[0],
		y: box[1],
		width: box[2],
		height: box[3],
		rotation: 0,
		zIndex: 0,
		style: { fontFamily: fontSize > 48 ? 'editorial-serif' : 'editorial-sans', fontWeight: 400, fontStyle: 'normal', fontSize, lineHeight: 1.12, textAlign: 'left', color, padding: 0 }
	};
}

const image = (mediaId: string, box: [number, number, number, number], fit: 'cover' | 'contain') => ({
	id: newCarouselId(),
	type: 'image' as const,
	mediaId,
	x: box[0],
	y: box[1],
	width: box[2],
	height: box[3],
	rotation: 0,
	zIndex: 0,
	fit,
	crop: { x: 0, y: 0, scale: 1 },
	opacity: 1
});

/** Puts a cover first and a closing slide last. Throws when the story already needs more than 18 pages. */
export function addCoverAndClosing(document: CarouselDocument, story: StoryTexts, mediaMap: MediaMap, brandBackground: SlideColor = 'paper'): void {
	if (document.slides.length > maxComposedSlides) throw new Error(tooManyPagesText);
	const hasCover = mediaMap.has(storyCoverId);
	const firstPhoto = document.slides.flatMap((slide) => slide.elements).find((element) => element.type === 'image');
	const thumbnailId = mediaMap.has(storyThumbnailId) ? storyThumbnailId : firstPhoto?.type === 'image' ? firstPhoto.mediaId : undefined;
	const coverColor = textColorFor(brandBackground);
	const cover: CarouselSlide = { id: newCarouselId(), role: 'cover', background: { type: 'solid', color: brandBackground }, elements: [] };
	if (hasCover) cover.elements.push(image(storyCoverId, [0, 0, 1, 1], 'contain'));
	else {
		if (thumbnailId) cover.elements.push(image(thumbnailId, [0.08, 0.08, 0.84, 0.46], 'cover'));
		cover.elements.push(coverText(story.title, [0.08, thumbnailId ? 0.59 : 0.24, 0.84, 0.23], 96, coverColor));
		cover.elements.push(coverText(story.publicationName, [0.08, 0.86, 0.84, 0.08], 48, coverColor));
	}
	const closing: CarouselSlide = { id: newCarouselId(), role: 'closing', background: { type: 'solid', color: 'dark' }, elements: [] };
	if (hasCover) closing.elements.push(image(storyCoverId, [0.25, 0.08, 0.5, 0.5], 'cover'));
	closing.elements.push(coverText(story.publicationName || story.title, [0.08, hasCover ? 0.63 : 0.32, 0.84, 0.19], 88, 'paper'));
	if (story.creatorName && story.creatorName !== story.publicationName) closing.elements.push(coverText(story.creatorName, [0.08, 0.86, 0.84, 0.08], 48, 'paper'));
	const base = document.slides.flatMap((slide) => slide.elements).length;
	[...cover.elements, ...closing.elements].forEach((element, index) => {
		element.zIndex = base + index;
	});
	document.slides = [cover, ...document.slides, closing];
	document.showEndBranding = false;
	renumberZOrder(document);
}

/** Shrinks the cover and closing texts by 4 px until they fit; their height becomes their content. */
export function fitCoverTexts(document: CarouselDocument, families: CarouselFontFamilies, context: TextMeasureContext): void {
	const ends = [document.slides[0], document.slides.at(-1)].filter((slide, index, list): slide is CarouselSlide => slide !== undefined && list.indexOf(slide) === index);
	for (const slide of ends) {
		for (const text of slide.elements.filter(isTextElement)) {
			let layout = measureCarouselText(text, context, families);
			while ((layout.overflows || layout.emergencyWordBreaks) && text.style.fontSize > 48) {
				text.style.fontSize = Math.max(48, text.style.fontSize - 4);
				layout = measureCarouselText(text, context, families);
			}
			if (layout.overflows || layout.emergencyWordBreaks) throw new Error(coverTooLongText);
			text.height = (layout.contentHeightPx + 2 * text.style.padding) / slideHeight;
		}
	}
}

/** Keeps the planner's proposal per selection, so a retry with the same photos reuses it. */
export class PlanCache {
	#key: string | undefined;
	#plan: CarouselPlan | undefined;

	get(selectedMediaIds: readonly string[] | undefined): CarouselPlan | undefined {
		return this.#key === JSON.stringify(selectedMediaIds ?? null) ? this.#plan : undefined;
	}

	set(selectedMediaIds: readonly string[] | undefined, plan: CarouselPlan): void {
		this.#key = JSON.stringify(selectedMediaIds ?? null);
		this.#plan = plan;
	}
}

export interface GenerateOptions {
	stackId: string;
	service: CarouselService;
	idempotencyKey: string;
	selectedMediaIds?: string[];
	planCache?: PlanCache;
	story: StoryTexts;
	mediaMap: MediaMap;
	brandBackground?: SlideColor;
	/** The headline and body fonts; the defaults when not given. */
	fonts?: { headline: FontKey; body: FontKey };
	customColors?: readonly string[];
	/** Learns media sizes and loads and checks the fonts; throws the fonts message on failure. */
	prepare: (document: CarouselDocument) => Promise<{ families: CarouselFontFamilies; context: TextMeasureContext }>;
	signal?: AbortSignal;
	pollMs?: number;
}

/** Plans, typesets, composes, colours and covers a new carousel. Throws with a text fit to show. */
export async function generateCarousel(options: GenerateOptions): Promise<CarouselDocument> {
	const cached = options.planCache?.get(options.selectedMediaIds);
	const plan =
		cached ??
		(await options.service.waitForPlan(options.stackId, options.idempotencyKey, {
			selectedMediaIds: options.selectedMediaIds,
			signal: options.signal,
			...(options.pollMs !== undefined ? { pollMs: options.pollMs } : {})
		}));
	options.planCache?.set(options.selectedMediaIds, plan);
	const brand = options.brandBackground ?? 'paper';
	const document = planToDocument(plan.document!, brand, options.fonts);
	const { families, context } = await options.prepare(document);
	options.signal?.throwIfAborted();
	if (document.editorial) composeCarousel(document, families, { context, mediaMap: options.mediaMap, pacing: 'sketchbook', maxSlides: maxComposedSlides });
	else repairLegacyCarousel(document, families, { context, mediaMap: options.mediaMap });
	applyColorRhythm(document, brand, options.customColors ?? []);
	addCoverAndClosing(document, options.story, options.mediaMap, brand);
	for (const slide of [document.slides[0], document.slides.at(-1)!]) applySlideBackground(slide, slide.background.color);
	fitCoverTexts(document, families, context);
	return document;
}
