import { describe, expect, it } from 'vitest';
import { carouselControls, carouselRegionId, carouselSliderOptions, slideStepAt } from './carousel';

describe('carousel frame', () => {
	it.each([
		// width, default per view and spacing, compact per view
		[320, 1.15, 16, 1.65],
		[639, 1.15, 16, 1.65],
		[640, 2.25, 18, 3.15],
		[919, 2.25, 18, 3.15],
		[920, 3.35, 20, 4.4],
		[1239, 3.35, 20, 4.4],
		[1240, 4.25, 22, 5.5],
		[2560, 4.25, 22, 5.5]
	])('at %i px shows %f slides spaced %i (compact %f)', (width, perView, spacing, compact) => {
		expect(slideStepAt(width)).toMatchObject({ perView, spacing });
		expect(slideStepAt(width, 'compact')).toMatchObject({ perView: compact, spacing });
	});

	it('hands the same steps to the slider as breakpoints, snapping without rubber band', () => {
		expect(carouselSliderOptions('compact')).toEqual({
			mode: 'snap',
			rubberband: false,
			slides: { perView: 1.65, spacing: 16 },
			breakpoints: {
				'(min-width: 640px)': { slides: { perView: 3.15, spacing: 18 } },
				'(min-width: 920px)': { slides: { perView: 4.4, spacing: 20 } },
				'(min-width: 1240px)': { slides: { perView: 5.5, spacing: 22 } }
			}
		});
	});

	it.each([
		['Harbour zine', 'carousel-harbour-zine'],
		['Ada’s  space!', 'carousel-ada-s-space-'],
		['  Notes 2026  ', 'carousel--notes-2026-'],
		['Über Café', 'carousel--ber-caf-'],
		['', 'carousel-']
	])('the region of %j is %s', (title, id) => {
		expect(carouselRegionId(title)).toBe(id);
	});

	it.each([
		['no slider yet', null, { canMove: false, atStart: true, atEnd: true }],
		['everything fits', { abs: 0, minIdx: 0, maxIdx: 0 }, { canMove: false, atStart: true, atEnd: true }],
		['at the start', { abs: 0, minIdx: 0, maxIdx: 3 }, { canMove: true, atStart: true, atEnd: false }],
		['in the middle', { abs: 2, minIdx: 0, maxIdx: 3 }, { canMove: true, atStart: false, atEnd: false }],
		['at the end', { abs: 3, minIdx: 0, maxIdx: 3 }, { canMove: true, atStart: false, atEnd: true }]
	])('controls %s', (_name, details, controls) => {
		expect(carouselControls(details)).toEqual(controls);
	});
});
