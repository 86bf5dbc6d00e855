// The geometry of the preview slider: the start and end padding that let the first and
// last slide sit in the middle, the slide nearest the middle, and the scroll position
// that centres a slide. Pure: boxes in, numbers out.

/** The least padding at either end of the track, in px. */
export const minimumEdgePadding = 12;
/** How long after the last scroll event scrolling counts as ended where no end event exists. */
export const scrollEndFallbackMs = 150;
/** How far the mouse moves before a press becomes a drag, in px. */
export const dragThreshold = 4;

/** Padding at one end: half of what the track is wider than the slide there, at least 12 px. */
export function edgePadding(trackWidth: number, slideWidth: number): number {
	return Math.max(minimumEdgePadding, (trackWidth - slideWidth) / 2);
}

export interface SlideBox {
	/** Left edge inside the scrolled content, in px. */
	left: number;
	width: number;
}

/** The index of the slide whose middle is nearest the middle of the visible track, or -1. */
export function centredSlideIndex(slides: readonly SlideBox[], scrollLeft: number, trackWidth: number): number {
	const middle = scrollLeft + trackWidth / 2;
	let best = -1;
	let bestDistance = Infinity;
	slides.forEach((slide, index) => {
		const distance = Math.abs(slide.left + slide.width / 2 - middle);
		if (distance < bestDistance) {
			best = index;
			bestDistance = distance;
		}
	});
	return best;
}

/** The scroll position that puts the slide's middle in the middle of the track (never negative). */
export function centringScrollLeft(slide: SlideBox, trackWidth: number): number {
	return Math.max(0, slide.left + slide.width / 2 - trackWidth / 2);
}
