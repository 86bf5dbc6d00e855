/**
 * `KineticGallery`: the engine that sets a kinetic gallery section in motion. It reads
 * only the section's markup and data attributes (layout, effect, sources with their
 * key and size, headline, motion layer, playback button), so the same code runs in the
 * editor and on a published page. Scattered images drift left as Web Animations of
 * their transform (nothing is laid out per frame); the strip layouts hand over to
 * `KineticStrip`. Motion pauses off screen, on a hidden page and when paused with the
 * button; reduced motion, a missing motion layer, a zero size or no Web Animations
 * leave the still fallback. The engine owns what it adds to the motion layer and the
 * classes it sets on the section. Page thread only.
 */
import { browserClock, type KineticClock, type KineticCursor } from './kinetic-clock';
import {
	driftSeconds,
	headlineFontSize,
	headlineLimit,
	maxActiveImages,
	placeScatterImage,
	placementRetryMs,
	ratioOf,
	scaleBox,
	type Box,
	type Random,
	type Size
} from './kinetic-layout';
import { KineticStrip } from './kinetic-strip';

export interface KineticGalleryOptions {
	/** The most images drifting at once (4 by default). */
	maxItems?: number;
	random?: Random;
	playing?: boolean;
	onMotionAvailabilityChange?: (available: boolean) => void;
	cursor?: KineticCursor;
	clock?: KineticClock;
	/** Where failures are reported; the console by default. */
	log?: (message: string, error: unknown) => void;
}

export const kineticClasses = {
	fallback: 'kinetic-gallery--fallback',
	enhanced: 'kinetic-gallery--enhanced',
	headlineReady: 'kinetic-gallery--headline-ready',
	headlineAppear: 'kinetic-gallery-headline--appear-in',
	item: 'kinetic-gallery-item',
	appear: 'appear',
	appearIn: 'kinetic-gallery-item--appear-in'
} as const;

const appearStepMs = 120;

interface Visual {
	key: string;
	signature: string;
	ratio: number;
	title: string;
	element: HTMLElement;
	image: HTMLImageElement;
	/** Null until decoded; false when the picture could not be decoded. */
	usable: boolean | null;
}

interface ActiveImage {
	visual: Visual;
	box: Box;
	speed: number;
	animation: Animation | null;
}

function sourceImage(source: Element): HTMLImageElement | null {
	return source.querySelector('img');
}

function signatureOf(source: HTMLElement, image: HTMLImageElement | null, title: string): string {
	const data = source.dataset;
	return [image?.getAttribute('src') ?? '', image?.getAttribute('srcset') ?? '', data.kineticGalleryWidth ?? '', data.kineticGalleryHeight ?? '', title].join('\n');
}

export class KineticGallery {
	readonly #section: HTMLElement;
	readonly #maxItems: number;
	readonly #random: Random;
	readonly #clock: KineticClock;
	readonly #cursor: KineticCursor | undefined;
	readonly #onAvailability: ((available: boolean) => void) | undefined;
	readonly #log: (message: string, error: unknown) => void;
	#playing: boolean;
	#inView = true;
	#pageVisible = true;
	#reducedMotion = false;
	#enhanced = false;
	#destroyed = false;
	#size: Size = { width: 0, height: 0 };
	#visuals: Visual[] = [];
	#active: ActiveImage[] = [];
	#nextIndex = 0;
	#regionIndex = 0;
	#strip: KineticStrip | null = null;
	#retry: number | null = null;
	#generation = 0;
	readonly #stops: Array<() => void> = [];

	constructor(section: HTMLElement, options: KineticGalleryOptions = {}) {
		this.#section = section;
		this.#maxItems = Math.max(1, Math.min(options.maxItems ?? maxActiveImages, maxActiveImages));
		this.#random = options.random ?? Math.random;
		this.#clock = options.clock ?? browserClock;
		this.#cursor = options.cursor;
		this.#onAvailability = options.onMotionAvailabilityChange;
		this.#log = options.log ?? ((message, error) => console.error(message, error));
		this.#playing = options.playing ?? true;
	}

	get layout(): string {
		return this.#section.dataset.kineticGalleryLayout || 'scatter';
	}

	get enhanced(): boolean {
		return this.#enhanced;
	}

	get playing(): boolean {
		return this.#playing;
	}

	/** The drifting images' keys and boxes where they started, in spawn order. */
	get activeImages(): Array<{ key: string; box: Box; speed: number }> {
		return this.#active.map((item) => ({ key: item.visual.key, box: { ...item.box }, speed: item.speed }));
	}

	get strip(): KineticStrip | null {
		return this.#strip;
	}

	get #motion(): HTMLElement | null {
		return this.#section.querySelector<HTMLElement>('[data-kinetic-gallery-motion]');
	}

	get #playback(): HTMLButtonElement | null {
		return this.#section.querySelector<HTMLButtonElement>('[data-kinetic-gallery-playback]');
	}

	get #headline(): HTMLElement | null {
		return this.#section.querySelector<HTMLElement>('[data-kinetic-gallery-headline]');
	}

	get #moving(): boolean {
		return this.#enhanced && this.#playing && !this.#reducedMotion && this.#inView && this.#pageVisible;
	}

	/** Installs the observers, fits the headline and sets the section in motion; any failure leaves the fallback. */
	async start(): Promise<void> {
		try {
			this.#installObservers();
			await this.#prepareHeadline();
			if (this.#destroyed) return;
			await this.#prepareAndActivate();
		} catch (error) {
			this.#log('Kinetic Gallery enhancement failed', error);
			this.#showFallback();
		}
	}

	/** Takes up changed sources: new ones join, removed ones go, changed ones are decoded again. */
	async refresh(): Promise<void> {
		if (this.#destroyed) return;
		try {
			const nextKey = this.#visuals[this.#nextIndex % Math.max(1, this.#visuals.length)]?.key;
			this.#reconcileVisuals();
			const kept = this.#visuals.findIndex((visual) => visual.key === nextKey);
			this.#nextIndex = kept >= 0 ? kept : 0;
			if (!this.#enhanced) {
				await this.#prepareAndActivate();
				return;
			}
			if (this.#strip) {
				this.#strip.setItems(this.#stripItems());
				if (this.#visuals.length === 0) this.#showFallback();
				return;
			}
			// Places that opened up are filled inside the section, as at the start: images
			// arriving one by one (uploads) show at once instead of drifting in from the right.
			await this.#fill(true);
			if (this.#active.length === 0) this.#showFallback();
			else this.#updateMotion();
		} catch (error) {
			this.#log('Kinetic Gallery refresh failed', error);
			this.#showFallback();
		}
	}

	/** Sizes the headline to its container (capped in strip layouts). */
	fitHeadline(): void {
		const headline = this.#headline;
		if (!headline) return;
		const text = headline.firstElementChild as HTMLElement | null;
		if (!text) return;
		headline.style.fontSize = '100px';
		const size = headlineFontSize(headline.clientWidth, text.getBoundingClientRect().width, headlineLimit(this.layout, this.#measure().height));
		if (size === null) headline.style.removeProperty('font-size');
		else headline.style.fontSize = `${size}px`;
	}

	setInView(inView: boolean): void {
		this.#inView = inView;
		this.#updateMotion();
	}

	setPlaying(playing: boolean): void {
		if (this.#playing === playing) return;
		this.#playing = playing;
		if (!playing && !this.#strip) this.#recompose();
		this.#updatePlayback();
		this.#updateMotion();
	}

	destroy(): void {
		this.#destroyed = true;
		this.#generation += 1;
		for (const stop of this.#stops.splice(0)) stop();
		this.#tearDownMotion();
		for (const visual of this.#visuals) visual.element.remove();
		this.#visuals = [];
		this.#section.classList.remove(kineticClasses.enhanced, kineticClasses.fallback);
	}

	#installObservers(): void {
		const view = this.#section.ownerDocument.defaultView;
		if (typeof ResizeObserver === 'function') {
			const observer = new ResizeObserver(() => this.#resized());
			observer.observe(this.#section);
			this.#stops.push(() => observer.disconnect());
		}
		const document = this.#section.ownerDocument;
		const visibility = () => {
			this.#pageVisible = document.visibilityState !== 'hidden';
			this.#updateMotion();
		};
		this.#pageVisible = document.visibilityState !== 'hidden';
		document.addEventListener('visibilitychange', visibility);
		this.#stops.push(() => document.removeEventListener('visibilitychange', visibility));
		const query = typeof view?.matchMedia === 'function' ? view.matchMedia('(prefers-reduced-motion: reduce)') : null;
		this.#reducedMotion = query?.matches ?? false;
		if (query) {
			const changed = (event: MediaQueryListEvent) => {
				this.#reducedMotion = event.matches;
				if (event.matches) this.#showFallback();
				else void this.#prepareAndActivate().catch((error) => {
					this.#log('Kinetic Gallery enhancement failed', error);
					this.#showFallback();
				});
			};
			query.addEventListener('change', changed);
			this.#stops.push(() => query.removeEventListener('change', changed));
		}
		const button = this.#playback;
		if (button) {
			const toggle = () => this.setPlaying(!this.#playing);
			button.addEventListener('click', toggle);
			this.#stops.push(() => button.removeEventListener('click', toggle));
		}
	}

	async #prepareHeadline(): Promise<void> {
		const headline = this.#headline;
		if (!headline) return;
		const fonts = (this.#section.ownerDocument as Document & { fonts?: { ready?: Promise<unknown> } }).fonts;
		// A headline measured in the fallback font would be refitted as soon as the real one arrives.
		if (fonts?.ready) await fonts.ready;
		this.fitHeadline();
		if (!this.#reducedMotion) headline.classList.add(kineticClasses.headlineAppear);
		this.#section.classList.add(kineticClasses.headlineReady);
	}

	#measure(): Size {
		const rect = this.#section.getBoundingClientRect();
		return { width: rect.width, height: rect.height };
	}

	async #prepareAndActivate(): Promise<void> {
		const generation = ++this.#generation;
		this.#tearDownMotion();
		this.#size = this.#measure();
		const motion = this.#motion;
		const animates = typeof this.#section.animate === 'function';
		if (this.#reducedMotion || !motion || this.#size.width <= 0 || this.#size.height <= 0 || !animates) {
			this.#showFallback();
			return;
		}
		this.#reconcileVisuals();
		if (this.layout === 'strip-top' || this.layout === 'strip-bottom') {
			const items = this.#stripItems();
			if (items.length === 0) {
				this.#showFallback();
				return;
			}
			this.#strip = new KineticStrip(motion, { bottom: this.layout === 'strip-bottom', cursor: this.#cursor, clock: this.#clock, host: this.#section });
			// The motion layer is still hidden here: the strip takes the section's size.
			this.#strip.layout(this.#size);
			this.#strip.setItems(items);
		} else {
			await this.#fill(true);
			if (generation !== this.#generation || this.#destroyed) return;
			if (this.#active.length === 0) {
				this.#showFallback();
				return;
			}
		}
		this.#activate();
	}

	#activate(): void {
		const motion = this.#motion!;
		motion.hidden = false;
		this.#section.classList.remove(kineticClasses.fallback);
		this.#section.classList.add(kineticClasses.enhanced);
		const wasEnhanced = this.#enhanced;
		this.#enhanced = true;
		this.#active.forEach((item, index) => this.#appear(item.visual, index));
		this.#updatePlayback();
		if (!wasEnhanced) this.#onAvailability?.(true);
		this.#updateMotion();
	}

	#showFallback(): void {
		this.#generation += 1;
		this.#tearDownMotion();
		this.#section.classList.remove(kineticClasses.enhanced);
		this.#section.classList.add(kineticClasses.fallback);
		const motion = this.#motion;
		if (motion) motion.hidden = true;
		const wasEnhanced = this.#enhanced;
		this.#enhanced = false;
		this.#updatePlayback();
		if (wasEnhanced) this.#onAvailability?.(false);
	}

	#tearDownMotion(): void {
		if (this.#retry !== null) this.#clock.clearTimeout(this.#retry);
		this.#retry = null;
		for (const item of this.#active) {
			item.animation?.cancel();
			item.visual.element.hidden = true;
		}
		this.#active = [];
		this.#strip?.destroy();
		this.#strip = null;
	}

	/** Makes the visuals match the sources by key, keeping the ones that did not change. */
	#reconcileVisuals(): void {
		const motion = this.#motion;
		const document = this.#section.ownerDocument;
		const sources = [...this.#section.querySelectorAll<HTMLElement>('[data-kinetic-gallery-source]')];
		const previous = new Map(this.#visuals.map((visual) => [visual.key, visual]));
		const next: Visual[] = [];
		for (const source of sources) {
			const key = source.dataset.kineticGalleryKey ?? '';
			const image = sourceImage(source);
			if (!key || !image || next.some((visual) => visual.key === key)) continue;
			const title = source.querySelector('[data-kinetic-gallery-caption]')?.textContent?.trim() ?? '';
			const signature = signatureOf(source, image, title);
			const known = previous.get(key);
			if (known && known.signature === signature) {
				previous.delete(key);
				next.push(known);
				continue;
			}
			const element = document.createElement('div');
			element.className = kineticClasses.item;
			element.hidden = true;
			const clone = image.cloneNode(true) as HTMLImageElement;
			clone.alt = '';
			clone.draggable = false;
			clone.removeAttribute('id');
			element.append(clone);
			// Text only: a caption is never markup here.
			if (title) element.title = title;
			motion?.append(element);
			next.push({
				key,
				signature,
				ratio: ratioOf(source.dataset.kineticGalleryWidth, source.dataset.kineticGalleryHeight),
				title,
				element,
				image: clone,
				usable: null
			});
		}
		for (const gone of previous.values()) {
			const active = this.#active.find((item) => item.visual === gone);
			if (active) {
				active.animation?.cancel();
				this.#active = this.#active.filter((item) => item !== active);
			}
			gone.element.remove();
		}
		// A changed visual that was drifting is replaced by its new picture at the next spawn.
		this.#active = this.#active.filter((item) => next.includes(item.visual));
		this.#visuals = next;
	}

	#stripItems() {
		return this.#visuals.map((visual) => ({ key: visual.key, image: visual.image, title: visual.title }));
	}

	async #decode(visual: Visual): Promise<boolean> {
		if (visual.usable !== null) return visual.usable;
		try {
			if (typeof visual.image.decode === 'function') await visual.image.decode();
			visual.usable = true;
		} catch {
			visual.usable = false;
		}
		return visual.usable;
	}

	#usableCount(): number {
		return this.#visuals.filter((visual) => visual.usable !== false).length;
	}

	/** Spawns images until the active count is reached or no place is free. */
	async #fill(firstFill: boolean): Promise<void> {
		const generation = this.#generation;
		let misses = 0;
		while (this.#active.length < Math.min(this.#maxItems, this.#usableCount()) && misses < this.#visuals.length) {
			const placed = await this.#spawn(firstFill);
			if (generation !== this.#generation || this.#destroyed) return;
			if (placed === 'no-place') return;
			if (placed === 'skipped') misses += 1;
		}
	}

	#nextVisual(): Visual | null {
		const count = this.#visuals.length;
		for (let step = 0; step < count; step++) {
			const visual = this.#visuals[(this.#nextIndex + step) % count];
			if (visual.usable === false || this.#active.some((item) => item.visual === visual)) continue;
			this.#nextIndex = (this.#nextIndex + step + 1) % count;
			return visual;
		}
		return null;
	}

	async #spawn(firstFill: boolean): Promise<'placed' | 'skipped' | 'no-place'> {
		const visual = this.#nextVisual();
		if (!visual) return 'no-place';
		const generation = this.#generation;
		if (!(await this.#decode(visual))) return 'skipped';
		if (generation !== this.#generation || this.#destroyed) return 'skipped';
		const placement = placeScatterImage({
			size: this.#size,
			ratio: visual.ratio,
			firstFill,
			active: this.#active.map((item) => this.#currentBox(item)),
			regionIndex: this.#regionIndex,
			random: this.#random
		});
		if (!placement) {
			// Give the back of this visual's turn: it comes first again.
			this.#nextIndex = this.#visuals.indexOf(visual);
			if (!firstFill) this.#scheduleRetry();
			return 'no-place';
		}
		this.#regionIndex = placement.regionIndex;
		const item: ActiveImage = { visual, box: placement.box, speed: placement.speed, animation: null };
		this.#active.push(item);
		visual.element.style.width = `${placement.box.width}px`;
		visual.element.style.height = `${placement.box.height}px`;
		visual.element.style.zIndex = String(placement.zIndex);
		visual.element.style.transform = `translate3d(${placement.box.x}px, ${placement.box.y}px, 0)`;
		visual.element.hidden = false;
		if (this.#enhanced) {
			this.#appear(visual, 0);
			this.#updateMotion();
		}
		return 'placed';
	}

	#scheduleRetry(): void {
		if (this.#retry !== null) return;
		this.#retry = this.#clock.setTimeout(() => {
			this.#retry = null;
			if (this.#enhanced && !this.#destroyed) void this.#fill(false);
		}, placementRetryMs);
	}

	#appear(visual: Visual, index: number): void {
		const element = visual.element;
		element.classList.add(kineticClasses.appear, this.#section.dataset.kineticGalleryEffect === 'slide' ? 'slide' : 'fade');
		element.style.setProperty('--kinetic-gallery-appear-delay', `${index * appearStepMs}ms`);
		const appearIn = () => element.classList.add(kineticClasses.appearIn);
		if (visual.image.complete) appearIn();
		else visual.image.addEventListener('load', appearIn, { once: true });
	}

	/** The box an image occupies now: its start moved along its drift. */
	#currentBox(item: ActiveImage): Box {
		const animation = item.animation;
		const duration = driftSeconds(item.box, item.speed) * 1000;
		const time = Number(animation?.currentTime ?? 0);
		const progress = duration > 0 ? Math.min(1, Math.max(0, time / duration)) : 0;
		return { ...item.box, x: item.box.x + (-item.box.width - item.box.x) * progress };
	}

	#animate(item: ActiveImage): void {
		const { box } = item;
		const animation = item.visual.element.animate(
			[{ transform: `translate3d(${box.x}px, ${box.y}px, 0)` }, { transform: `translate3d(${-box.width}px, ${box.y}px, 0)` }],
			{ duration: driftSeconds(box, item.speed) * 1000, easing: 'linear', fill: 'forwards' }
		);
		item.animation = animation;
		animation.onfinish = () => {
			if (item.animation !== animation || !this.#active.includes(item)) return;
			this.#active = this.#active.filter((each) => each !== item);
			animation.cancel();
			item.visual.element.hidden = true;
			void this.#fill(false);
		};
	}

	#updateMotion(): void {
		if (this.#strip) {
			this.#strip.setDrift(this.#moving);
			return;
		}
		for (const item of this.#active) {
			if (this.#moving) {
				if (!item.animation) this.#animate(item);
				else if (item.animation.playState === 'paused') item.animation.play();
			} else if (item.animation && item.animation.playState !== 'paused') item.animation.pause();
		}
	}

	#updatePlayback(): void {
		const button = this.#playback;
		if (!button) return;
		button.hidden = !this.#enhanced;
		const label = this.#playing ? button.dataset.pauseLabel || 'Pause' : button.dataset.playLabel || 'Play';
		button.textContent = label;
		button.setAttribute('aria-label', `${label} Kinetic Gallery`);
		button.setAttribute('aria-pressed', String(!this.#playing));
	}

	/** Paused by the button: the visible images are laid out again inside the section, standing still. */
	#recompose(): void {
		const placed: Box[] = [];
		for (const item of this.#active) {
			const current = this.#currentBox(item);
			item.animation?.cancel();
			item.animation = null;
			const placement = placeScatterImage({
				size: this.#size,
				ratio: item.visual.ratio,
				firstFill: true,
				active: placed,
				regionIndex: this.#regionIndex,
				random: this.#random
			});
			if (placement) this.#regionIndex = placement.regionIndex;
			const box = placement?.box ?? { ...current, x: Math.min(Math.max(0, current.x), Math.max(0, this.#size.width - current.width)) };
			item.box = box;
			placed.push(box);
			item.visual.element.style.transform = `translate3d(${box.x}px, ${box.y}px, 0)`;
		}
	}

	#resized(): void {
		if (this.#destroyed) return;
		const size = this.#measure();
		if (size.width === this.#size.width && size.height === this.#size.height) return;
		this.fitHeadline();
		if (!this.#enhanced) {
			void this.refresh();
			return;
		}
		const previous = this.#size;
		this.#size = size;
		if (size.width <= 0 || size.height <= 0) {
			this.#showFallback();
			return;
		}
		if (this.#strip) {
			this.#strip.layout(size);
			return;
		}
		for (const item of this.#active) {
			const box = scaleBox(this.#currentBox(item), previous, size);
			item.animation?.cancel();
			item.animation = null;
			item.box = box;
			item.visual.element.style.width = `${box.width}px`;
			item.visual.element.style.height = `${box.height}px`;
			item.visual.element.style.transform = `translate3d(${box.x}px, ${box.y}px, 0)`;
		}
		this.#updateMotion();
	}
}

export interface MountedKineticGallery {
	gallery: KineticGallery;
	destroy(): void;
}

/**
 * Starts the engine on a section and follows whether it is on screen (any pixel of it
 * counts). What a published page runs for each section, and what the editor's view runs.
 */
export function mountKineticGallery(section: HTMLElement, options: KineticGalleryOptions = {}): MountedKineticGallery {
	const gallery = new KineticGallery(section, options);
	let observer: IntersectionObserver | null = null;
	if (typeof IntersectionObserver === 'function') {
		observer = new IntersectionObserver((entries) => {
			const entry = entries[entries.length - 1];
			if (entry) gallery.setInView(entry.isIntersecting);
		}, { threshold: 0.01 });
		observer.observe(section);
	}
	void gallery.start();
	return {
		gallery,
		destroy() {
			observer?.disconnect();
			gallery.destroy();
		}
	};
}
