import { describe, expect, it } from 'vitest';
import { addCoverAndClosing, applyColorRhythm, coverTooLongText, fitCoverTexts, generateCarousel, planToDocument, tooManyPagesText } from './generate';
import { cannedPlanDocument } from '../../../../stand-in/routes/carousel';
import type { CarouselService, PlanDocument } from './client';
import { emptyCarousel, type CarouselDocument, type CarouselMedia, type TextElement } from './document';
import { FixedMetricsContext, testFamilies } from './testing/fixed-metrics';

const media = new Map<string, CarouselMedia>(['a', 'b', 'c'].map((id, index) => [id, { id, width: [1500, 800, 1200][index], height: 1000, url: `http://x/${id}.png` }]));

describe('planToDocument', () => {
	it('sizes the plan texts and estimates their heights', () => {
		const document = planToDocument({ slides: [{ elements: [{ type: 'text', text: 'x'.repeat(100), size: 'l', x: 0.1, y: 0.1, width: 0.5 }] }] }, 'dark');
		const text = document.slides[0].elements[0] as TextElement;
		// inner 508 px / (88 × 0.52) → 11 characters a line → 10 lines
		expect(text.style).toMatchObject({ fontSize: 88, fontWeight: 700, color: 'paper', lineHeight: 1.25, padding: 16 });
		expect(text.height).toBeCloseTo((10 * 88 * 1.25 + 32) / 1350);
		expect(document.design.fonts).toEqual({ headline: 'instrument-serif', body: 'newsreader' });
	});
});

describe('colour rhythm', () => {
	const slides = (kinds: Array<'photo' | 'text' | 'bridge'>): CarouselDocument => {
		const document = emptyCarousel();
		document.slides = kinds.map((kind, index) => ({
			id: `s${index}`,
			role: 'image',
			background: { type: 'solid', color: 'paper' },
			elements: kind === 'text'
				? [{ ...(planToDocument({ slides: [{ elements: [{ type: 'text', text: 't', x: 0, y: 0, width: 0.5 }] }] }).slides[0].elements[0]) }]
				: [{ id: `i${index}`, type: 'image', mediaId: 'a', x: 0.1, y: 0.1, width: kind === 'bridge' ? 1.5 : 0.8, height: 0.5, rotation: 0, zIndex: index, fit: 'cover', crop: { x: 0, y: 0, scale: 1 }, opacity: 1 }]
		}));
		return document;
	};

	it('gives text slides the readable custom colours in turn, continuations their owner, every third the opposite', () => {
		const document = slides(['photo', 'text', 'photo', 'bridge', 'photo', 'text', 'text']);
		applyColorRhythm(document, 'paper', ['#777777', '#1d3557', '#f1c40f']);
		expect(document.slides.map((slide) => slide.background.color)).toEqual(['paper', '#1d3557', 'dark', 'paper', 'paper', '#f1c40f', '#1d3557']);
		expect((document.slides[1].elements[0] as TextElement).style.color).toBe('paper');
	});

	it('falls back to a warm paper for text slides without readable custom colours', () => {
		const document = slides(['text']);
		applyColorRhythm(document, 'paper', []);
		expect(document.slides[0].background.color).toBe('#e4d8c4');
	});
});

describe('cover and closing', () => {
	it('refuses a story that already needs more than 18 pages', () => {
		const document = emptyCarousel();
		document.slides = Array.from({ length: 19 }, (_, index) => ({ ...emptyCarousel().slides[0], id: `s${index}` }));
		expect(() => addCoverAndClosing(document, { title: 'T', publicationName: 'P' }, media)).toThrow(tooManyPagesText);
	});

	it('shrinks long cover texts and refuses one that cannot fit', () => {
		const document = emptyCarousel();
		addCoverAndClosing(document, { title: 'A rather long title for a story about the harbour at dawn', publicationName: 'Harbour Notes', creatorName: 'Ada' }, media);
		fitCoverTexts(document, testFamilies, new FixedMetricsContext());
		const title = document.slides[0].elements.find((element) => element.type === 'text') as TextElement;
		expect(title.style.fontSize).toBeLessThan(96);
		expect(document.slides.at(-1)!.elements.map((element) => element.type === 'text' && element.text)).toEqual(['Harbour Notes', 'Ada']);

		const hopeless = emptyCarousel();
		addCoverAndClosing(hopeless, { title: 'Pneumonoultramicroscopicsilicovolcanoconiosis', publicationName: 'P' }, media);
		expect(() => fitCoverTexts(hopeless, testFamilies, new FixedMetricsContext())).toThrow(coverTooLongText);
	});
});

describe('generateCarousel', () => {
	it('turns a planned outline into a composed strip between a cover and a closing slide', async () => {
		const plan = cannedPlanDocument('Morning at the harbour', ['a', 'b', 'c']) as PlanDocument;
		const service = { waitForPlan: async () => ({ id: 'p', status: 'ready', document: plan, errorCode: null }) } as unknown as CarouselService;
		const document = await generateCarousel({
			stackId: 's',
			service,
			idempotencyKey: 'k',
			story: { title: 'Morning at the harbour', publicationName: 'Harbour Notes' },
			mediaMap: media,
			prepare: async () => ({ families: testFamilies, context: new FixedMetricsContext() })
		});
		expect(document.slides[0].role).toBe('cover');
		expect(document.slides.at(-1)!.role).toBe('closing');
		expect(document.showEndBranding).toBe(false);
		expect((document.composition as { engineVersion: string }).engineVersion).toBe('editorial-compositor-3-sketchbook');
		const z = document.slides.flatMap((slide) => slide.elements.map((element) => element.zIndex)).sort((x, y) => x - y);
		expect(z).toEqual(z.map((_, index) => index));
	});
});
