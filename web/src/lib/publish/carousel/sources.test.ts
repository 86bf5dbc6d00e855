import { describe, expect, it } from 'vitest';
import { carouselMediaOf, countDirectSlides, layoutFromImages, noReadyImagesText } from './sources';
import type { CarouselMedia } from './document';

// A photo of aspect 0.8 is exactly one slide wide in the continuous strip.
const photo = (id: string, width: number, height = 1000): CarouselMedia => ({ id, width, height, url: `http://x/${id}.png` });
const slideWide = (id: string, slides: number) => photo(id, 800 * slides);

describe('layoutFromImages', () => {
	it('continuous: photos that add up to 20.4 slides leave out the one crossing the limit and all after', () => {
		const images = [...Array.from({ length: 19 }, (_, index) => slideWide(`p${index}`, 1)), slideWide('crossing', 1.4), slideWide('after', 0.5)];
		const { document, omitted, slideCount } = layoutFromImages(images, 'continuous');
		expect(slideCount).toBe(19);
		expect(omitted).toBe(2);
		expect(document.slides.flatMap((slide) => slide.elements.map((element) => element.type === 'image' && element.mediaId))).not.toContain('crossing');
		expect(countDirectSlides(images, 'continuous').overLimit).toBe(true);
	});

	it('continuous: attaches each photo to the slide it starts in and rounds the strip up', () => {
		const { document, slideCount } = layoutFromImages([slideWide('a', 0.6), slideWide('b', 1), slideWide('c', 0.5)], 'continuous');
		expect(slideCount).toBe(3);
		expect(document.slides.map((slide) => slide.elements.length)).toEqual([2, 1, 0]);
		const b = document.slides[0].elements[1];
		expect(b.x).toBeCloseTo(0.6);
		expect(b.width).toBeCloseTo(1);
		expect(document.slides.map((slide) => slide.role)).toEqual(['cover', 'image', 'image']);
	});

	it.each([
		{ name: 'narrower than 0.02 of a slide', media: photo('thin', 15) },
		{ name: 'size 0', media: photo('zero', 0) },
		{ name: 'NaN size', media: photo('nan', Number.NaN) }
	])('omits a photo $name and counts it', ({ media }) => {
		const { omitted, document } = layoutFromImages([media, slideWide('ok', 1)], 'continuous');
		expect(omitted).toBe(1);
		expect(document.slides).toHaveLength(1);
	});

	it('61 photos of the least width start on two slides: the 0.02 floor fits 50 on one', () => {
		const tiny = Array.from({ length: 61 }, (_, index) => photo(`t${index}`, 16));
		const { document, omitted } = layoutFromImages(tiny, 'continuous');
		expect(document.slides.map((slide) => slide.elements.length)).toEqual([50, 11]);
		expect(omitted).toBe(0);
	});

	it('per slide: one photo per slide, inset by padding, at most 20', () => {
		const images = Array.from({ length: 22 }, (_, index) => photo(`p${index}`, 1500));
		const { document, omitted } = layoutFromImages(images, 'per-slide', { padding: true });
		expect(document.slides).toHaveLength(20);
		expect(omitted).toBe(2);
		expect(document.slides[0].elements[0]).toMatchObject({ x: 0.05, y: 0.05, width: 0.9, height: 0.9, fit: 'contain' });
	});

	it.each(['continuous', 'per-slide'] as const)('%s: only photos without sizes is the no-ready-images error', (mode) => {
		expect(() => layoutFromImages([photo('a', 0, 0), photo('b', Number.NaN)], mode)).toThrow(noReadyImagesText);
	});
});

describe('carouselMediaOf', () => {
	it('collects ready images once, in order, with the cover and thumbnail entries', () => {
		const { mediaIds, mediaMap } = carouselMediaOf(
			{
				layout: 'moment',
				contentDraft: {
					blocks: [{ slots: [{ primaryMediaId: 'm2', mediaIds: [], slots: [{ primaryMediaId: 'm3', mediaIds: [], slots: [] }] }] }] as never,
					mediaIds: ['m1', 'm2', 'pending'],
					detachedMediaIds: ['m4', 'video'],
					coverImageUrl: 'https://cdn.example/cover.jpg',
					thumbnailSize: { width: 400, height: 300 }
				},
				thumbnailUrl: 'javascript:alert(1)'
			},
			[
				{ id: 'm1', width: 10, height: 10 },
				{ id: 'm2', width: 10, height: 10 },
				{ id: 'm3', width: 10, height: 10 },
				{ id: 'm4', width: 10, height: 10 },
				{ id: 'pending', isReady: false },
				{ id: 'video', type: 'video' }
			]
		);
		expect(mediaIds).toEqual(['m2', 'm3', 'm1', 'm4']);
		expect(mediaMap.get('@story/cover')).toMatchObject({ url: 'https://cdn.example/cover.jpg', width: 0 });
		expect(mediaMap.has('@story/thumbnail')).toBe(false);
	});
});
