/**
 * The arithmetic of the horizontal carousel frame: how many slides show at each
 * window width (two variants), the slider options that carry it, the region id made
 * from the title, and which of the previous and next buttons can act. Pure;
 * Carousel.svelte owns the slider itself.
 */
import type { KeenSliderOptions, TrackDetails } from 'keen-slider';

export type CarouselVariant = 'default' | 'compact';

export interface SlideStep {
	/** The window width from which the step applies, in CSS pixels. */
	minWidth: number;
	perView: number;
	spacing: number;
}

/**
 * Slides per view and the gap between them, narrowest first. The fractions leave a
 * part of the next card in view, which tells the reader there is more to the right.
 */
export const carouselSteps: Readonly<Record<CarouselVariant, readonly SlideStep[]>> = {
	default: [
		{ minWidth: 0, perView: 1.15, spacing: 16 },
		{ minWidth: 640, perView: 2.25, spacing: 18 },
		{ minWidth: 920, perView: 3.35, spacing: 20 },
		{ minWidth: 1240, perView: 4.25, spacing: 22 }
	],
	compact: [
		{ minWidth: 0, perView: 1.65, spacing: 16 },
		{ minWidth: 640, perView: 3.15, spacing: 18 },
		{ minWidth: 920, perView: 4.4, spacing: 20 },
		{ minWidth: 1240, perView: 5.5, spacing: 22 }
	]
};

/** The step that applies at a window width (the narrowest for anything below 640). */
export function slideStepAt(width: number, variant: CarouselVariant = 'default'): SlideStep {
	const steps = carouselSteps[variant];
	return steps.reduce((found, step) => (width >= step.minWidth ? step : found), steps[0]);
}

/** Snapping without rubber band; wider windows switch through media-query breakpoints. */
export function carouselSliderOptions(variant: CarouselVariant = 'default'): KeenSliderOptions {
	const [narrowest, ...wider] = carouselSteps[variant];
	return {
		mode: 'snap',
		rubberband: false,
		slides: { perView: narrowest.perView, spacing: narrowest.spacing },
		breakpoints: Object.fromEntries(
			wider.map((step) => [`(min-width: ${step.minWidth}px)`, { slides: { perView: step.perView, spacing: step.spacing } }])
		)
	};
}

/** "carousel-" and the title in lower case, every run of characters other than a–z and 0–9 made one "-". */
export function carouselRegionId(title: string): string {
	return `carousel-${title.toLowerCase().replace(/[^a-z0-9]+/g, '-')}`;
}

export interface CarouselControls {
	/** Whether the buttons show at all: the slides overflow the frame. */
	canMove: boolean;
	atStart: boolean;
	atEnd: boolean;
}

/** Buttons from the slider's track; none before the slider has measured its slides. */
export function carouselControls(details: Pick<TrackDetails, 'abs' | 'minIdx' | 'maxIdx'> | null | undefined): CarouselControls {
	if (!details || !Number.isFinite(details.maxIdx) || !Number.isFinite(details.minIdx)) return { canMove: false, atStart: true, atEnd: true };
	return {
		canMove: details.maxIdx > details.minIdx,
		atStart: details.abs <= details.minIdx,
		atEnd: details.abs >= details.maxIdx
	};
}
