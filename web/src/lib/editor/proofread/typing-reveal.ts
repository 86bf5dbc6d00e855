// The typing reveal of streamed text: which clusters are shown, frame by frame. The
// text is cut into grapheme clusters, so an emoji, a flag or a family joined by zero
// width joiners appears whole, never as half a pair or a lone joiner. Without a
// segmenter the cut falls back to code points. Pure apart from the frame scheduler the
// caller hands in; the page passes requestAnimationFrame, tests a clock of their own.

export interface GraphemeSegmenter {
	segment(text: string): Iterable<{ segment: string }>;
}

function platformSegmenter(): GraphemeSegmenter | null {
	return typeof Intl !== 'undefined' && typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
}

/** The text's grapheme clusters, or its code points when there is no segmenter. */
export function splitGraphemes(text: string, segmenter: GraphemeSegmenter | null = platformSegmenter()): string[] {
	if (!segmenter) return Array.from(text);
	return Array.from(segmenter.segment(text), (part) => part.segment);
}

export interface FrameScheduler {
	request(callback: () => void): number;
	cancel(handle: number): void;
}

export const animationFrames: FrameScheduler = {
	request: (callback) => requestAnimationFrame(() => callback()),
	cancel: (handle) => cancelAnimationFrame(handle)
};

/**
 * Shows `text` a few clusters per frame. `setText` with text that starts with what is
 * already shown keeps going from there; any other text starts again from nothing.
 * `shown` reports each step. `dispose` stops the frame loop for good.
 */
export class TypingReveal {
	readonly #frames: FrameScheduler;
	readonly #segmenter: GraphemeSegmenter | null;
	readonly #shown: (text: string) => void;
	#clusters: string[] = [];
	#text = '';
	#count = 0;
	#perFrame: number;
	#frame: number | null = null;
	#disposed = false;

	constructor(options: {
		shown: (text: string) => void;
		maxCharsPerFrame?: number;
		frames?: FrameScheduler;
		segmenter?: GraphemeSegmenter | null;
	}) {
		this.#shown = options.shown;
		this.#perFrame = perFrame(options.maxCharsPerFrame);
		this.#frames = options.frames ?? animationFrames;
		this.#segmenter = options.segmenter === undefined ? platformSegmenter() : options.segmenter;
	}

	/** What is on screen now. */
	get shownText(): string {
		return this.#clusters.slice(0, this.#count).join('');
	}

	set maxCharsPerFrame(value: number) {
		this.#perFrame = perFrame(value);
	}

	setText(text: string): void {
		if (this.#disposed || text === this.#text) return;
		const previous = this.shownText;
		this.#text = text;
		this.#clusters = splitGraphemes(text, this.#segmenter);
		if (text.startsWith(previous)) {
			// Continue after the clusters that lie wholly inside what is shown: text that
			// completes a cluster (a joiner and the next person of a family) shows it whole
			// on the next frame.
			let length = 0;
			let count = 0;
			while (count < this.#clusters.length && length + this.#clusters[count].length <= previous.length) {
				length += this.#clusters[count].length;
				count += 1;
			}
			this.#count = count;
		} else {
			this.#count = 0;
			this.#shown('');
		}
		this.#schedule();
	}

	dispose(): void {
		this.#disposed = true;
		if (this.#frame !== null) this.#frames.cancel(this.#frame);
		this.#frame = null;
	}

	#schedule(): void {
		if (this.#disposed || this.#frame !== null || this.#count >= this.#clusters.length) return;
		this.#frame = this.#frames.request(() => this.#step());
	}

	#step(): void {
		this.#frame = null;
		if (this.#disposed) return;
		this.#count = Math.min(this.#clusters.length, this.#count + this.#perFrame);
		this.#shown(this.shownText);
		this.#schedule();
	}
}

function perFrame(value: number | undefined): number {
	return value !== undefined && Number.isFinite(value) && value >= 1 ? Math.floor(value) : 2;
}
