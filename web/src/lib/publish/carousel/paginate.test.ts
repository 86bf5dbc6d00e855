import { describe, expect, it } from 'vitest';
import { paginateCarousel } from './paginate';
import { outlinedCarousel, type BeatSpec } from './testing/outline';

const long = (n: number) => 'word '.repeat(Math.ceil(n / 5)).slice(0, n);

describe('paginateCarousel', () => {
	it.each([
		{ name: '21 beats', beats: 21, options: {}, message: 'The selected story has more beats than its 20-slide budget' },
		{ name: 'more beats than maxSlides', beats: 3, options: { maxSlides: 2 }, message: 'The selected story has more beats than its 2-slide budget' },
		{ name: 'maxSlides 0', beats: 1, options: { maxSlides: 0 }, message: 'maxSlides must be an integer from 1–20' },
		{ name: 'maxSlides 1.5', beats: 1, options: { maxSlides: 1.5 }, message: 'maxSlides must be an integer from 1–20' },
		{ name: 'spreadLimit 21', beats: 1, options: { spreadLimit: 21 }, message: 'spreadLimit must be a non-negative integer no greater than 20' },
		{ name: 'spreadLimit −1', beats: 1, options: { spreadLimit: -1 }, message: 'spreadLimit must be a non-negative integer no greater than 20' }
	])('refuses $name', ({ beats, options, message }) => {
		const { document } = outlinedCarousel(Array.from({ length: beats }, () => ({ texts: [{ text: 'x' }] })));
		expect(() => paginateCarousel(document, options)).toThrow(message);
	});

	it('refuses slides without a beat and beats without a slide', () => {
		const { document } = outlinedCarousel([{ texts: [{ text: 'a' }] }, { texts: [{ text: 'b' }] }]);
		const orphan = structuredClone(document);
		delete orphan.slides[1].metadata;
		expect(() => paginateCarousel(orphan)).toThrow('Every generated page must reference an editorial beat');
		const missing = structuredClone(document);
		missing.slides[1].metadata!.beatId = 'beat-1';
		expect(() => paginateCarousel(missing)).toThrow('Missing source page for beat: beat-2');
	});

	it('gives extra pages to the beat with the most photos per page, earlier beats first on ties', () => {
		const { document } = outlinedCarousel([{ photos: [0.8, 0.8, 0.8, 0.8] }, { photos: [0.8, 0.8] }, { photos: [0.8] }]);
		const { slides } = paginateCarousel(document, { maxSlides: 5 });
		expect(slides.map((slide) => [slide.metadata?.beatId, slide.elements.length])).toEqual([
			['beat-1', 1], ['beat-1', 1], ['beat-1', 2], ['beat-2', 2], ['beat-3', 1]
		]);
		expect(slides.map((slide) => slide.id)).toEqual(['slide-1', 'slide-1~page-2', 'slide-1~page-3', 'slide-2', 'slide-3']);
		expect(slides.map((slide) => slide.role)).toEqual(['cover', 'detail', 'detail', 'image', 'image']);
	});

	it.each([
		{ name: 'two general texts over 200 characters', texts: [{ text: long(120) }, { text: long(81) }], separate: true },
		{ name: 'exactly 200 characters', texts: [{ text: long(120) }, { text: long(80) }], separate: false },
		{ name: 'one long text', texts: [{ text: long(300) }], separate: false },
		{ name: 'first variants count, not the texts', texts: [{ text: long(300), variants: ['short'] }, { text: long(300), variants: ['short'] }], separate: false },
		{ name: 'a caption of a photo does not count', texts: [{ text: long(150) }, { text: long(150), describes: 0 }], separate: false }
	])('a separate text page: $name', ({ texts, separate }) => {
		const { document } = outlinedCarousel([{ role: 'setup', photos: [0.8], texts }]);
		const { slides } = paginateCarousel(document);
		expect(slides[0].metadata?.pagination?.kind === 'text').toBe(separate);
		expect(slides).toHaveLength(separate ? 2 : 1);
	});

	it('one landscape photo with a following text page makes one spread into it', () => {
		const { document, mediaMap } = outlinedCarousel([{ role: 'image', photos: [1.5], texts: [{ text: 'Headline', role: 'headline' }] }, { role: 'closing', texts: [{ text: 'More text' }] }]);
		const { slides, report } = paginateCarousel(document, { mediaMap });
		expect(slides.map((slide) => slide.metadata?.pagination?.kind)).toEqual(['spread-start', 'spread-continuation']);
		expect(slides[1].metadata?.pagination?.spreadImageId).toBe('m1-1');
		expect(report.spreadCount).toBe(1);
		expect(report.plannedSlides).toBe(2);
	});

	it.each([
		{ name: 'one hero without a continuation page', beats: [{ photos: [1.5] }] as BeatSpec[], spreads: 0 },
		{ name: 'portrait photos are no heroes', beats: [{ photos: [0.8] }, { photos: [0.8] }, { photos: [0.8] }], spreads: 0 },
		{ name: 'round(5 × 0.4) of five heroes', beats: Array.from({ length: 5 }, () => ({ photos: [1.5] })), spreads: 2 },
		{ name: 'too wide to be a hero', beats: [{ photos: [7] }, { photos: [7] }, { photos: [7] }], spreads: 0 }
	])('spread count: $name', ({ beats, spreads }) => {
		const { document, mediaMap } = outlinedCarousel(beats);
		const { slides, report } = paginateCarousel(document, { mediaMap });
		expect(report.spreadCount).toBe(spreads);
		expect(slides.filter((slide) => slide.metadata?.pagination?.kind === 'spread-continuation')).toHaveLength(spreads);
	});

	it('a spread without a free continuation inserts one and moves the non-headline texts there', () => {
		const beats = Array.from({ length: 5 }, (_, index) => ({ role: 'image', photos: [1.5], texts: [{ text: `Head ${index}`, role: 'headline' as const }, { text: `Note ${index}` }] }));
		const { document, mediaMap } = outlinedCarousel(beats);
		const { slides } = paginateCarousel(document, { mediaMap });
		const start = slides.findIndex((slide) => slide.metadata?.pagination?.kind === 'spread-start');
		expect(slides[start].elements.map((element) => element.type)).toEqual(['image', 'text']);
		expect(slides[start + 1].elements.map((element) => (element.type === 'text' ? element.text : element.type))).toEqual([expect.stringMatching(/^Note/)]);
		expect(slides[start + 1].role).toBe('image');
	});

	it('spreadLimit and compact pacing cap the spreads and say so', () => {
		const beats = Array.from({ length: 5 }, () => ({ photos: [1.5, 1.5] }));
		const { document, mediaMap } = outlinedCarousel(beats);
		const limited = paginateCarousel(document, { mediaMap, spreadLimit: 1 });
		expect(limited.report.spreadCount).toBe(1);
		expect(limited.report.reducedSpreadsForFit).toBe(true);
		const compact = paginateCarousel(document, { mediaMap, pacing: 'compact' });
		expect(compact.slides).toHaveLength(5);
		expect(compact.report.spreadCount).toBe(0);
		expect(compact.report.preferredSlides).toBeGreaterThan(5);
	});
});
