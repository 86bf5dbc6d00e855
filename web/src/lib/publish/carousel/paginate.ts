// Pagination of an outlined carousel: the beats of the editorial outline become pages
// within the slide budget: extra pages for beats with many photos, a separate page for a
// beat's long copy, and spreads, where a wide photo gets the following page to run into.
// Pure and deterministic (stable choices, no randomness).

import {
	cloneDocument,
	isImageElement,
	isTextElement,
	maxCarouselSlides,
	type CarouselDocument,
	type CarouselElement,
	type CarouselSlide,
	type EditorialBeat,
	type ImageElement,
	type MediaMap,
	type PaginationKind,
	type TextElement
} from './document';

export type CarouselPacing = 'sketchbook' | 'compact';

export interface PaginateOptions {
	maxSlides?: number;
	spreadLimit?: number;
	pacing?: CarouselPacing;
	imageFlow?: 'continuous' | 'per-slide';
	mediaMap?: MediaMap;
}

export interface PacingReport {
	mode: CarouselPacing;
	sourceBeatCount: number;
	imageCount: number;
	maxSlides: number;
	preferredSlides: number;
	plannedSlides: number;
	spreadCount: number;
	constrainedByBudget: boolean;
	reducedSpreadsForFit: boolean;
}

export interface Pagination {
	slides: CarouselSlide[];
	report: PacingReport;
}

export const pacingConstants = {
	spreadsPerImage: 0.4,
	heroAspectMin: 1.15,
	heroAspectMax: 6,
	separateCopyThreshold: 200,
	continueImageBonus: 0.35
} as const;

interface Page {
	beat: EditorialBeat;
	beatIndex: number;
	source: CarouselSlide;
	indexInBeat: number;
	images: ImageElement[];
	texts: TextElement[];
	kind: PaginationKind;
	spreadImageId?: string;
}

const firstVariant = (text: TextElement) => text.editorial?.variants?.[0] ?? text.text;
const describes = (text: TextElement) => text.editorial?.describesMediaId;

function aspectOf(image: ImageElement, mediaMap: MediaMap | undefined): number | undefined {
	const media = mediaMap?.get(image.mediaId);
	return media && media.width > 0 && media.height > 0 ? media.width / media.height : undefined;
}

function sourcePages(document: CarouselDocument, maxSlides: number) {
	const beats = document.editorial?.beats ?? [];
	if (beats.length === 0 || beats.length > maxSlides) throw new Error(`The selected story has more beats than its ${maxSlides}-slide budget`);
	const byBeat = new Map<string, CarouselSlide[]>();
	for (const slide of document.slides) {
		const beatId = slide.metadata?.beatId;
		if (!beatId) throw new Error('Every generated page must reference an editorial beat');
		byBeat.set(beatId, [...(byBeat.get(beatId) ?? []), slide]);
	}
	return beats.map((beat, beatIndex) => {
		const slides = byBeat.get(beat.id);
		if (!slides) throw new Error(`Missing source page for beat: ${beat.id}`);
		const elements: CarouselElement[] = slides.flatMap((slide) => slide.elements);
		const source: CarouselSlide = { ...slides[0], role: beat.role, elements };
		return {
			beat,
			beatIndex,
			source,
			images: elements.filter(isImageElement),
			texts: elements.filter(isTextElement)
		};
	});
}

function checkOptions(options: PaginateOptions): { maxSlides: number; spreadLimit: number | undefined } {
	const maxSlides = options.maxSlides ?? maxCarouselSlides;
	if (!Number.isInteger(maxSlides) || maxSlides < 1 || maxSlides > maxCarouselSlides) throw new Error('maxSlides must be an integer from 1–20');
	const spreadLimit = options.spreadLimit;
	if (spreadLimit !== undefined && (!Number.isInteger(spreadLimit) || spreadLimit < 0 || spreadLimit > maxCarouselSlides)) {
		throw new Error('spreadLimit must be a non-negative integer no greater than 20');
	}
	return { maxSlides, spreadLimit };
}

function qualifiesForTextPage(entry: { beat: EditorialBeat; images: ImageElement[]; texts: TextElement[] }): boolean {
	const general = entry.texts.filter((text) => !describes(text));
	if (entry.images.length === 0 || general.length === 0) return false;
	if (entry.beat.role === 'cover') return true;
	const characters = general.reduce((sum, text) => sum + [...firstVariant(text)].length, 0);
	return general.length > 1 && characters > pacingConstants.separateCopyThreshold;
}

/** Splits the outline's beats into pages and picks the spreads. Throws on a bad outline or options. */
export function paginateCarousel(document: CarouselDocument, options: PaginateOptions = {}): Pagination {
	const { maxSlides, spreadLimit } = checkOptions(options);
	const pacing = options.pacing ?? 'sketchbook';
	const entries = sourcePages(document, maxSlides);
	const imageCount = entries.reduce((sum, entry) => sum + entry.images.length, 0);
	const qualifying = entries.filter(qualifiesForTextPage).length;

	let pages: Page[];
	let spreadCount = 0;
	let unlimitedSpreads = 0;
	let heroesWithContinuation = 0;
	if (pacing === 'compact') {
		pages = entries.map((entry) => ({ ...entry, indexInBeat: 0, kind: entry.images.length > 0 ? 'image' : 'text' }));
	} else {
		let budget = maxSlides - entries.length;
		const groups = entries.map((entry) => (entry.images.length > 0 ? 1 : 0));
		while (budget > 0) {
			let best = -1;
			for (let index = 0; index < entries.length; index++) {
				if (entries[index].images.length <= groups[index]) continue;
				const ratio = entries[index].images.length / groups[index];
				if (best < 0 || ratio > entries[best].images.length / groups[best]) best = index;
			}
			if (best < 0) break;
			groups[best] += 1;
			budget -= 1;
		}
		const textPage = entries.map((entry) => {
			if (budget <= 0 || !qualifiesForTextPage(entry)) return false;
			budget -= 1;
			return true;
		});

		pages = [];
		entries.forEach((entry, beatIndex) => {
			const beatPages: Page[] = [];
			const base = { beat: entry.beat, beatIndex, source: entry.source };
			if (textPage[beatIndex]) beatPages.push({ ...base, indexInBeat: 0, images: [], texts: [], kind: 'text' });
			const n = entry.images.length;
			const g = groups[beatIndex];
			for (let k = 0; k < g; k++) {
				const images = entry.images.slice(Math.floor((k * n) / g), Math.floor(((k + 1) * n) / g));
				beatPages.push({ ...base, indexInBeat: 0, images, texts: [], kind: 'image' });
			}
			if (beatPages.length === 0) beatPages.push({ ...base, indexInBeat: 0, images: [], texts: [], kind: 'text' });
			for (const text of entry.texts) {
				const target = beatPages.find((page) => page.images.some((image) => image.mediaId === describes(text))) ?? beatPages[0];
				target.texts.push(text);
			}
			beatPages.forEach((page, index) => {
				page.indexInBeat = index;
			});
			pages.push(...beatPages);
		});

		if (options.imageFlow !== 'per-slide') {
			const isHero = (page: Page) => {
				if (page.images.length !== 1) return false;
				const aspect = aspectOf(page.images[0], options.mediaMap);
				return aspect !== undefined && aspect >= pacingConstants.heroAspectMin && aspect <= pacingConstants.heroAspectMax;
			};
			const continuationOf = (index: number): Page | undefined => {
				const next = pages[index + 1];
				const photo = pages[index].images[0]?.mediaId;
				if (!next || next.images.length > 0 || next.kind !== 'text') return undefined;
				return next.texts.every((text) => !describes(text) || describes(text) === photo) ? next : undefined;
			};
			const heroes = pages.filter(isHero);
			heroesWithContinuation = pages.filter((page, index) => isHero(page) && continuationOf(index)).length;
			unlimitedSpreads =
				imageCount === 1
					? heroesWithContinuation > 0
						? 1
						: 0
					: Math.min(heroes.length, Math.round(imageCount * pacingConstants.spreadsPerImage));
			const wanted = spreadLimit === undefined ? unlimitedSpreads : Math.min(unlimitedSpreads, spreadLimit);
			const photoOrder = entries.flatMap((entry) => entry.images.map((image) => image.id));
			const used = new Set<Page>();
			for (let t = 0; t < wanted; t++) {
				const target = wanted > 1 ? (t * (imageCount - 1)) / (wanted - 1) : (imageCount - 1) * pacingConstants.continueImageBonus;
				let chosen: { index: number; distance: number } | undefined;
				pages.forEach((page, index) => {
					if (!isHero(page) || used.has(page)) return;
					if (budget <= 0 && !continuationOf(index)) return;
					const image = page.images[0];
					const beatImages = entries[page.beatIndex].images;
					const asked = page.beat.transition === 'continue-image' && beatImages.at(-1)?.id === image.id;
					const distance = Math.abs(photoOrder.indexOf(image.id) - target) - (asked ? pacingConstants.continueImageBonus : 0);
					if (!chosen || distance < chosen.distance) chosen = { index, distance };
				});
				if (!chosen) break;
				const start = pages[chosen.index];
				used.add(start);
				start.kind = 'spread-start';
				start.spreadImageId = start.images[0].mediaId;
				const existing = continuationOf(chosen.index);
				if (existing) {
					existing.kind = 'spread-continuation';
					existing.spreadImageId = start.spreadImageId;
				} else {
					const moved = start.texts.filter((text) => text.editorial?.role !== 'headline');
					start.texts = start.texts.filter((text) => text.editorial?.role === 'headline');
					const inserted: Page = { ...start, images: [], texts: moved, kind: 'spread-continuation', spreadImageId: start.spreadImageId, indexInBeat: start.indexInBeat + 1 };
					pages.splice(chosen.index + 1, 0, inserted);
					for (let index = chosen.index + 2; index < pages.length && pages[index].beat === start.beat; index++) pages[index].indexInBeat += 1;
					budget -= 1;
				}
				spreadCount += 1;
			}
		}
	}

	const wanted =
		entries.reduce((sum, entry) => sum + Math.max(1, entry.images.length), 0) +
		qualifying +
		unlimitedSpreads -
		Math.min(unlimitedSpreads, heroesWithContinuation);
	const slides = pagesToSlides(pages);
	return {
		slides,
		report: {
			mode: pacing,
			sourceBeatCount: entries.length,
			imageCount,
			maxSlides,
			preferredSlides: Math.min(maxCarouselSlides, wanted),
			plannedSlides: slides.length,
			spreadCount,
			constrainedByBudget: wanted > maxSlides,
			reducedSpreadsForFit: spreadLimit !== undefined && spreadLimit < unlimitedSpreads
		}
	};
}

const maxPageIdLength = 64;

function pagesToSlides(pages: Page[]): CarouselSlide[] {
	const taken = new Set<string>();
	const beatPageCounts = new Map<EditorialBeat, number>();
	for (const page of pages) beatPageCounts.set(page.beat, (beatPageCounts.get(page.beat) ?? 0) + 1);
	return pages.map((page) => {
		let id = page.source.id;
		if (page.indexInBeat > 0) {
			const suffix = `~page-${page.indexInBeat + 1}`;
			let candidate = page.source.id.slice(0, maxPageIdLength - suffix.length) + suffix;
			for (let k = 2; taken.has(candidate); k++) {
				const unique = `${suffix}-${k}`;
				candidate = page.source.id.slice(0, maxPageIdLength - unique.length) + unique;
			}
			id = candidate;
		}
		taken.add(id);
		const last = page.indexInBeat === (beatPageCounts.get(page.beat) ?? 1) - 1;
		let role = page.beat.role;
		if (page.indexInBeat > 0) {
			if (page.beat.role === 'closing') role = last ? 'closing' : 'image';
			else if (page.kind === 'spread-continuation') role = 'image';
			else role = page.images.length > 0 ? 'detail' : 'setup';
		}
		const elements = cloneDocument([...page.images, ...page.texts]);
		return {
			id,
			role,
			background: cloneDocument(page.source.background),
			metadata: {
				...cloneDocument(page.source.metadata ?? {}),
				beatId: page.beat.id,
				pagination: {
					sourceSlideId: page.source.id,
					pageIndex: page.indexInBeat,
					kind: page.kind,
					...(page.spreadImageId ? { spreadImageId: page.spreadImageId } : {})
				}
			},
			elements
		};
	});
}
