import { describe, expect, it } from 'vitest';
import { bridgeRects, CarouselCompositionError, composeCarousel, narrativeFindings } from './compose';
import { FixedMetricsContext, testFamilies } from './testing/fixed-metrics';
import { outlinedCarousel, type BeatSpec } from './testing/outline';
import type { CarouselDocument, ImageElement } from './document';

const compose = (beats: BeatSpec[], options: { pacing?: 'sketchbook' | 'compact'; maxSlides?: number } = {}) => {
	const { document, mediaMap } = outlinedCarousel(beats);
	const report = composeCarousel(document, testFamilies, { context: new FixedMetricsContext(), mediaMap, ...options });
	return { document, report, mediaMap };
};

function fragments(document: CarouselDocument, mediaId: string): number[] {
	const index = document.slides.findIndex((slide) => slide.elements.some((e) => e.type === 'image' && e.mediaId === mediaId && e.x + e.width > 1));
	const image = document.slides[index].elements.find((e): e is ImageElement => e.type === 'image' && e.mediaId === mediaId)!;
	return [(1 - image.x) * 1080, (image.x + image.width - 1) * 1080];
}

describe('composeCarousel', () => {
	it('a single landscape photo spreads over its text page with at least 324 px on each slide', () => {
		const { document, report } = compose([
			{ role: 'image', photos: [1.5], texts: [{ text: 'A morning by the lake', role: 'headline', priority: 'essential' }] },
			{ role: 'closing', texts: [{ text: 'We stayed until the light was gone.', priority: 'essential' }] }
		]);
		expect(document.slides).toHaveLength(2);
		expect(document.slides[0].metadata?.bridgeToSlideId).toBe(document.slides[1].id);
		const [owner, next] = fragments(document, 'm1-1');
		expect(owner).toBeGreaterThanOrEqual(324);
		expect(next).toBeGreaterThanOrEqual(324);
		expect(report.pacing?.spreadCount).toBe(1);
		expect(report.engineVersion).toBe('editorial-compositor-3-sketchbook');
	});

	it('keeps every element in the safe area and apart by the gap', () => {
		const { document } = compose([
			{ photos: [0.8], texts: [{ text: 'Cover line', role: 'headline', priority: 'essential' }] },
			{ role: 'image', photos: [1.5, 0.75], texts: [{ text: 'Two views of the square', priority: 'supporting' }] },
			{ role: 'image', photos: [1.33], texts: [{ text: 'The market at noon', describes: 0 }] },
			{ role: 'closing', texts: [{ text: 'Thanks for reading', role: 'headline' }] }
		]);
		document.slides.forEach((slide) => {
			for (const element of slide.elements) {
				expect(element.y * 1350).toBeGreaterThanOrEqual(72 - 1e-6);
				expect((element.y + element.height) * 1350).toBeLessThanOrEqual(1278 + 1e-6);
				expect(element.x * 1080).toBeGreaterThanOrEqual(72 - 20);
			}
		});
		expect(narrativeFindings(document)).toEqual([]);
	});

	it('places only one of two identical non-essential texts on a page', () => {
		const { document, report } = compose([{ role: 'image', texts: [{ text: 'Same words' }, { text: ' same WORDS ' }] }]);
		const texts = document.slides[0].elements.filter((e) => e.type === 'text');
		expect(texts).toHaveLength(1);
		expect(report.omissions).toEqual([expect.objectContaining({ reason: 'editorial-balance' })]);
	});

	it('is reproducible: the same outline gives the same strip', () => {
		const beats: BeatSpec[] = [{ photos: [1.5, 0.8, 1.2], texts: [{ text: 'Opening', role: 'headline' }] }, { role: 'image', photos: [2] }, { role: 'closing', texts: [{ text: 'End' }] }];
		expect(compose(beats).document.slides).toEqual(compose(beats).document.slides);
	});

	it('compact pacing makes no spreads and no extra pages', () => {
		const { document, report } = compose(
			[{ photos: [1.5, 1.5] }, { role: 'image', photos: [1.5, 1.5] }, { role: 'closing', texts: [{ text: 'End of story' }] }],
			{ pacing: 'compact' }
		);
		expect(document.slides).toHaveLength(3);
		expect(report.pacing?.spreadCount).toBe(0);
	});

	it.each([
		{ name: 'no outline', mutate: (d: CarouselDocument) => { delete d.editorial; }, message: 'An editorial plan is required by the compositor' },
		{ name: 'a locked element', mutate: (d: CarouselDocument) => { d.slides[0].elements[0].locked = true; }, message: 'Initial composition must not be applied to locked/manual layouts' },
		{ name: 'no beats', mutate: (d: CarouselDocument) => { d.editorial!.beats = []; }, message: 'The editorial plan must contain 1–20 beats and the document 1–20 slides' }
	])('refuses $name', ({ mutate, message }) => {
		const { document, mediaMap } = outlinedCarousel([{ photos: [1], texts: [{ text: 'x' }] }]);
		mutate(document);
		expect(() => composeCarousel(document, testFamilies, { context: new FixedMetricsContext(), mediaMap })).toThrow(message);
	});

	it('fails readably with the report when essential copy cannot fit', () => {
		const huge = 'unbreakable'.repeat(20);
		try {
			compose([{ role: 'image', texts: [{ text: huge, priority: 'essential' }] }]);
			expect.unreachable();
		} catch (error) {
			expect(error).toBeInstanceOf(CarouselCompositionError);
			expect((error as CarouselCompositionError).message).toBe('The selected story could not be composed readably. Use fewer images or a shorter story angle.');
			expect((error as CarouselCompositionError).report.issues.map((issue) => issue.type)).toContain('no-feasible-layout');
		}
	});
});

describe('bridgeRects', () => {
	it.each([
		{ name: 'a square photo is too narrow to bridge from a spread start (1206 < 1350)', aspect: 1, spreadStart: true, count: 0 },
		{ name: 'a square photo bridges from an ordinary page at full height', aspect: 1, spreadStart: false, count: 9 },
		{ name: 'a portrait photo never reaches 1080 px', aspect: 0.8, spreadStart: false, count: 0 },
		{ name: 'a panorama too low is refused', aspect: 7, spreadStart: false, count: 0 }
	])('$name', ({ aspect, spreadStart, count }) => {
		expect(bridgeRects(aspect, spreadStart)).toHaveLength(count);
	});

	it.each([
		{ aspect: 1, spreadStart: false, width: 1080, fragment: 240 },
		{ aspect: 1.5, spreadStart: true, width: 1350, fragment: 324 }
	])('keeps at least $fragment px on each slide and $width px of width (aspect $aspect)', ({ aspect, spreadStart, width, fragment }) => {
		const rects = bridgeRects(aspect, spreadStart);
		expect(rects.length).toBeGreaterThan(0);
		for (const rect of rects) {
			expect(rect.width).toBeGreaterThanOrEqual(width);
			expect(1080 - rect.x).toBeGreaterThanOrEqual(fragment);
			expect(rect.x + rect.width - 1080).toBeGreaterThanOrEqual(fragment);
			expect(rect.x + rect.width).toBeLessThanOrEqual(2 * 1080 - 72 + 1e-9);
			expect([72, 1350 - 72 - rect.height]).toContain(rect.y);
		}
	});
});
