/**
 * The horizontal strip's controller: puts a slider on the strip's track, measures
 * whether the photos overflow it, keeps one loop copy of each photo when the slider
 * would otherwise show a hole, drives the previous/next buttons, keys, wheel and
 * counter, scrolls slowly on its own when asked, and plays gallery videos only while
 * they can be seen. The markup (section, counter, buttons, track of figures) belongs to
 * GalleryStrip.svelte; the controller only adds copies at the end of the track, which
 * the component never renders. Page thread only; `destroy` undoes everything.
 */
import type { KeenSliderInstance, KeenSliderOptions } from 'keen-slider';
import { autoScrollStep, mayPlay, measureStrip, stripCounter, stripLayoutChanged, widthTolerancePx, wheelTrackDelta, type StripLayout } from './gallery-view';

export type SliderClass = new (container: HTMLElement, options?: KeenSliderOptions) => KeenSliderInstance;

export interface StripOptions {
	autoScroll: boolean;
	paused: boolean;
}

export const itemSelector = '.gallery-strip__item';
const readyClass = 'gallery-strip--ready';
/** After a drag, a step or a wheel the strip holds still this long before moving on its own. */
const interactionPauseMs = 1500;
const watchedAttributes = ['src', 'srcset', 'sizes', 'poster', 'alt', 'width', 'height'];

export class GalleryStripController {
	#root: HTMLElement;
	#Slider: SliderClass;
	#track: HTMLElement;
	#counter: HTMLElement | null;
	#previous: HTMLButtonElement | null;
	#next: HTMLButtonElement | null;
	#autoScroll: boolean;
	#paused: boolean;
	#slider: KeenSliderInstance | null = null;
	#items: HTMLElement[] = [];
	#clones = new Map<HTMLElement, HTMLElement>();
	#dirty = new Set<HTMLElement>();
	#layout: StripLayout | null = null;
	#widths = new Map<Element, number>();
	#videos: HTMLVideoElement[] = [];
	#dragging = false;
	#hovered = false;
	#inView = true;
	#interactedUntil = 0;
	#interactionTimer: ReturnType<typeof setTimeout> | null = null;
	#pending: { geometry: boolean } | null = null;
	#scheduled: number | null = null;
	#frame: number | null = null;
	#lastFrame = 0;
	#resize: ResizeObserver | null = null;
	#mutations: MutationObserver | null = null;
	#intersection: IntersectionObserver | null = null;
	#motion: MediaQueryList | null = null;
	#stops: Array<() => void> = [];

	/**
	 * Builds the slider on the strip inside `root`. A failure leaves the strip as it was
	 * (scroll position included) and is thrown to the caller.
	 */
	constructor(root: HTMLElement, Slider: SliderClass, { autoScroll, paused }: StripOptions) {
		this.#root = root;
		this.#Slider = Slider;
		const track = root.querySelector<HTMLElement>('.gallery-strip__track');
		if (!track) throw new Error('The gallery strip has no track');
		this.#track = track;
		this.#counter = root.querySelector('.gallery-strip__counter');
		this.#previous = root.querySelector('.gallery-strip__previous');
		this.#next = root.querySelector('.gallery-strip__next');
		this.#autoScroll = autoScroll;
		this.#paused = paused;
		const scrolled = track.scrollLeft;
		try {
			this.initialize();
			this.listen();
			if (this.#layout?.overflow && this.#slider && scrolled > 0 && this.#slider.size > 0) this.#slider.track.to(scrolled / this.#slider.size);
		} catch (error) {
			this.destroy();
			track.scrollLeft = scrolled;
			throw error;
		}
	}

	initialize(): void {
		// The browser may have scrolled the clipped track to a focused photo; the slider owns the position now.
		this.#track.scrollLeft = 0;
		this.#root.classList.add(readyClass);
		if (typeof ResizeObserver === 'function') {
			this.#resize = new ResizeObserver((entries) => {
				let moved = false;
				for (const entry of entries) {
					const width = entry.contentRect.width;
					const before = this.#widths.get(entry.target);
					this.#widths.set(entry.target, width);
					if (width > 0 && (before === undefined || Math.abs(before - width) > widthTolerancePx)) moved = true;
				}
				if (moved) this.scheduleRefresh(true);
			});
		}
		if (typeof MutationObserver === 'function') {
			this.#mutations = new MutationObserver((records) => {
				for (const record of records) {
					const item = this.#items.find((each) => each.contains(record.target));
					if (item) this.#dirty.add(item);
				}
				if (this.#dirty.size > 0) this.scheduleRefresh(false);
			});
		}
		this.refresh(true);
	}

	listen(): void {
		const on = <K extends keyof HTMLElementEventMap>(target: EventTarget, type: K | string, handler: (event: HTMLElementEventMap[K]) => void, options?: AddEventListenerOptions) => {
			target.addEventListener(type, handler as EventListener, options);
			this.#stops.push(() => target.removeEventListener(type, handler as EventListener, options));
		};
		if (this.#previous) on(this.#previous, 'click', () => this.step(-1));
		if (this.#next) on(this.#next, 'click', () => this.step(1));
		on(this.#track, 'wheel', (event: WheelEvent) => this.wheel(event), { passive: false });
		on(this.#track, 'keydown', (event: KeyboardEvent) => this.#key(event));
		on(this.#root, 'pointerenter', () => {
			this.#hovered = true;
			this.syncPlayback();
		});
		on(this.#root, 'pointerleave', () => {
			this.#hovered = false;
			this.syncPlayback();
		});
		on(this.#root, 'focusin', () => this.syncPlayback());
		on(this.#root, 'focusout', () => queueMicrotask(() => this.syncPlayback()));
		on(document, 'visibilitychange', () => this.syncPlayback());
		if (typeof matchMedia === 'function') {
			this.#motion = matchMedia('(prefers-reduced-motion: reduce)');
			on(this.#motion, 'change', () => this.syncPlayback());
		}
		if (typeof IntersectionObserver === 'function') {
			this.#intersection = new IntersectionObserver(
				(entries) => {
					const entry = entries[entries.length - 1];
					if (entry) this.#inView = entry.isIntersecting;
					if (this.#inView && this.#pending) this.scheduleRefresh(this.#pending.geometry);
					this.syncPlayback();
				},
				{ threshold: 0.01 }
			);
			this.#intersection.observe(this.#root);
		}
	}

	/** How long a step animates: none when the reader asked for less motion. */
	animation(): number {
		return this.#motion?.matches ? 0 : 280;
	}

	/** Re-reads the photos and rebuilds what changed; while a drag runs it waits for the drop. */
	refresh(geometry = true): void {
		if (this.#dragging) {
			this.#pending = { geometry: geometry || Boolean(this.#pending?.geometry) };
			return;
		}
		this.#pending = null;
		const items = this.getAuthoredItems();
		const setChanged = items.length !== this.#items.length || items.some((item, index) => item !== this.#items[index]);
		if (setChanged) {
			const added = items.filter((item) => !this.#items.includes(item));
			this.#items = items;
			this.#observe();
			for (const item of added) this.prepareItem(item);
			// The component appends new photos after the copies; copies go back to the end.
			for (const item of items) {
				const clone = this.#clones.get(item);
				if (clone) this.#track.append(clone);
			}
		}
		let layoutChanged = false;
		if (geometry || !this.#layout) {
			const layout = this.measureLayout();
			layoutChanged = stripLayoutChanged(this.#layout, layout);
			this.#layout = layout;
		}
		const clonesChanged = this.updateLoopCopies();
		for (const item of this.#dirty) if (item.isConnected) this.prepareItem(item);
		this.#dirty.clear();
		this.cacheVideos();
		if (setChanged || clonesChanged || layoutChanged || !this.#slider) this.updateSlider();
		this.syncControls();
		this.syncPlayback();
	}

	/** The photos the component rendered, never the loop copies. */
	getAuthoredItems(): HTMLElement[] {
		return [...this.#track.querySelectorAll<HTMLElement>(`:scope > ${itemSelector}:not([data-gallery-clone])`)];
	}

	/** A dragged photo must move the strip, not start the browser's image drag. */
	prepareItem(item: HTMLElement): void {
		for (const image of item.querySelectorAll('img')) image.draggable = false;
	}

	measureLayout(): StripLayout {
		const width = (element: Element) => element.getBoundingClientRect().width;
		return measureStrip(width(this.#track), this.#items.map(width));
	}

	/** Returns whether any copy was added or removed. */
	updateLoopCopies(): boolean {
		const wanted = this.#layout?.needsCopies ?? false;
		let changed = false;
		for (const [item, clone] of this.#clones) {
			if (wanted && this.#items.includes(item) && !this.#dirty.has(item)) continue;
			for (const video of clone.querySelectorAll('video')) video.pause();
			clone.remove();
			this.#clones.delete(item);
			changed = true;
		}
		if (!wanted) return changed;
		for (const item of this.#items) {
			if (this.#clones.has(item)) continue;
			const clone = item.cloneNode(true) as HTMLElement;
			clone.setAttribute('data-gallery-clone', '');
			clone.setAttribute('aria-hidden', 'true');
			clone.inert = true;
			// A copy must never be found as the slot it shows.
			for (const marked of [clone, ...clone.querySelectorAll('[data-slot-id]')]) marked.removeAttribute('data-slot-id');
			const scale = item.style.getPropertyValue('--gallery-strip-scale');
			if (scale) clone.style.setProperty('--gallery-strip-scale', scale);
			this.#clones.set(item, clone);
			changed = true;
		}
		if (changed) for (const item of this.#items) this.#track.append(this.#clones.get(item)!);
		return changed;
	}

	cacheVideos(): void {
		this.#videos = [...this.#track.querySelectorAll<HTMLVideoElement>('video')];
	}

	updateSlider(): void {
		const options = this.sliderOptions();
		if (!this.#slider) {
			this.#slider = new this.#Slider(this.#track, options);
			return;
		}
		const details = this.#slider.track.details;
		const position = details?.position ?? 0;
		this.#slider.update(options);
		const after = this.#slider.track.details;
		if (!after) return;
		this.#slider.track.to(options.loop ? position : Math.max(after.min, Math.min(after.max, position)));
	}

	sliderOptions(): KeenSliderOptions {
		const overflow = this.#layout?.overflow ?? false;
		return {
			selector: itemSelector,
			mode: 'free',
			rubberband: false,
			drag: overflow,
			loop: overflow,
			renderMode: 'precision',
			defaultAnimation: { duration: this.animation() },
			slides: { perView: 'auto', spacing: this.#layout?.gap ?? 12 },
			dragStarted: () => {
				this.#dragging = true;
				this.syncPlayback();
			},
			dragEnded: () => {
				this.#dragging = false;
				this.interact();
				if (this.#pending) this.refresh(this.#pending.geometry);
			},
			detailsChanged: () => {
				this.#syncCounter();
				this.syncVideos();
			}
		};
	}

	/** Coalesces observer bursts into one refresh a frame; a strip off screen waits until it shows. */
	scheduleRefresh(geometry: boolean): void {
		this.#pending = { geometry: geometry || Boolean(this.#pending?.geometry) };
		if (!this.#inView || this.#scheduled !== null) return;
		this.#scheduled = requestAnimationFrame(() => {
			this.#scheduled = null;
			if (this.#pending) this.refresh(this.#pending.geometry);
		});
	}

	update({ autoScroll, paused }: Partial<StripOptions>): void {
		if (autoScroll !== undefined) this.#autoScroll = autoScroll;
		if (paused !== undefined) this.#paused = paused;
		this.syncPlayback();
	}

	/** Shows previous/next only when there is somewhere to go, and updates the counter. */
	syncControls(): void {
		const overflow = this.#layout?.overflow ?? false;
		if (this.#previous) this.#previous.hidden = !overflow;
		if (this.#next) this.#next.hidden = !overflow;
		this.#syncCounter();
	}

	/** Plays gallery videos whose slide shows at least partly, while playback is allowed. */
	syncVideos(): void {
		const allowed = this.canPlay();
		const slides = this.#slider?.slides ?? [];
		const details = this.#slider?.track.details;
		for (const video of this.#videos) {
			const index = slides.findIndex((slide) => slide.contains(video));
			const visible = index >= 0 && (details?.slides[index]?.portion ?? 0) > 0;
			if (allowed && visible && video.hasAttribute('data-gallery-autoplay')) void video.play()?.catch(() => undefined);
			else video.pause();
		}
	}

	/** A reader's move holds auto-scroll and videos for a moment. */
	interact(): void {
		this.#interactedUntil = performance.now() + interactionPauseMs;
		if (this.#interactionTimer) clearTimeout(this.#interactionTimer);
		this.#interactionTimer = setTimeout(() => {
			this.#interactionTimer = null;
			this.syncPlayback();
		}, interactionPauseMs);
		this.syncPlayback();
	}

	step(direction: -1 | 1): void {
		const slider = this.#slider;
		if (!slider?.track.details) return;
		slider.moveToIdx(slider.track.details.abs + direction, true, { duration: this.animation() });
		this.interact();
	}

	wheel(event: WheelEvent): void {
		const slider = this.#slider;
		if (!slider) return;
		const delta = wheelTrackDelta(event, slider.size, this.#layout?.overflow ?? false);
		if (delta === null) return;
		event.preventDefault();
		slider.track.add(delta);
		this.interact();
	}

	canPlay(): boolean {
		const active = document.activeElement;
		return (
			!this.#dragging &&
			performance.now() >= this.#interactedUntil &&
			mayPlay({
				inView: this.#inView,
				paused: this.#paused,
				pageVisible: document.visibilityState !== 'hidden',
				reducedMotion: this.#motion?.matches ?? false,
				hovered: this.#hovered,
				focused: Boolean(active && active !== document.body && this.#root.contains(active))
			})
		);
	}

	syncPlayback(): void {
		const scroll = this.#autoScroll && (this.#layout?.overflow ?? false) && this.#slider !== null && this.canPlay();
		if (scroll && this.#frame === null) {
			this.#lastFrame = performance.now();
			this.#frame = requestAnimationFrame((now) => this.tick(now));
		} else if (!scroll) this.stop();
		this.syncVideos();
	}

	tick(now: number): void {
		this.#frame = null;
		const slider = this.#slider;
		if (!slider || !this.#autoScroll || !this.canPlay()) return;
		const elapsed = now - this.#lastFrame;
		this.#lastFrame = now;
		if (!slider.animator.active) slider.track.add(autoScrollStep(elapsed, slider.size));
		this.#frame = requestAnimationFrame((next) => this.tick(next));
	}

	stop(): void {
		if (this.#frame !== null) cancelAnimationFrame(this.#frame);
		this.#frame = null;
	}

	removeClones(): void {
		for (const clone of this.#clones.values()) {
			for (const video of clone.querySelectorAll('video')) video.pause();
			clone.remove();
		}
		this.#clones.clear();
	}

	destroy(): void {
		this.stop();
		if (this.#scheduled !== null) cancelAnimationFrame(this.#scheduled);
		this.#scheduled = null;
		if (this.#interactionTimer) clearTimeout(this.#interactionTimer);
		this.#interactionTimer = null;
		for (const stop of this.#stops.splice(0)) stop();
		this.#resize?.disconnect();
		this.#mutations?.disconnect();
		this.#intersection?.disconnect();
		for (const video of this.#track.querySelectorAll('video')) video.pause();
		this.#slider?.destroy();
		this.#slider = null;
		this.removeClones();
		this.#root.classList.remove(readyClass);
		if (this.#previous) this.#previous.hidden = true;
		if (this.#next) this.#next.hidden = true;
	}

	#observe(): void {
		this.#resize?.disconnect();
		this.#mutations?.disconnect();
		this.#widths.clear();
		this.#resize?.observe(this.#track);
		for (const item of this.#items) {
			this.#resize?.observe(item);
			this.#mutations?.observe(item, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: watchedAttributes });
		}
	}

	#key(event: KeyboardEvent): void {
		const slider = this.#slider;
		const details = slider?.track.details;
		if (!slider || !details || !(this.#layout?.overflow ?? false)) return;
		const first = details.abs - (((details.rel % this.#items.length) + this.#items.length) % this.#items.length);
		if (event.key === 'ArrowLeft') this.step(-1);
		else if (event.key === 'ArrowRight') this.step(1);
		else if (event.key === 'Home' || event.key === 'End') {
			slider.moveToIdx(event.key === 'Home' ? first : first + this.#items.length - 1, true, { duration: this.animation() });
			this.interact();
		} else return;
		event.preventDefault();
	}

	#syncCounter(): void {
		if (!this.#counter) return;
		this.#counter.textContent = stripCounter(this.#slider?.track.details?.rel ?? 0, this.#items.length);
	}
}
