// @vitest-environment jsdom
// The strip and the engine on a DOM, with a fake clock, seeded random and fake Web
// Animations: what moves, what pauses, and what falls back.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KineticClock } from './kinetic-clock';
import { KineticGallery, kineticClasses } from './kinetic-gallery';
import { boxesOverlap, seededRandom, stripTileSize } from './kinetic-layout';
import { KineticStrip, stripDraggingClass } from './kinetic-strip';

// When a test's input event was made, if not when it is dispatched (the clock's time then).
const madeAt = new WeakMap<Event, number>();

class FakeClock implements KineticClock {
	time = 0;
	#next = 1;
	#timers = new Map<number, { at: number; run: () => void }>();
	#frames = new Map<number, (time: number) => void>();

	now = () => this.time;
	eventTime = (event: Event) => madeAt.get(event) ?? this.time;
	setTimeout = (run: () => void, ms: number) => {
		const id = this.#next++;
		this.#timers.set(id, { at: this.time + ms, run });
		return id;
	};
	clearTimeout = (id: number) => void this.#timers.delete(id);
	requestFrame = (run: (time: number) => void) => {
		const id = this.#next++;
		this.#frames.set(id, run);
		return id;
	};
	cancelFrame = (id: number) => void this.#frames.delete(id);

	get framesPending(): number {
		return this.#frames.size;
	}

	/** Moves time on, running the timers that fall due in order. */
	advance(ms: number): void {
		const end = this.time + ms;
		for (;;) {
			const due = [...this.#timers.entries()].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
			if (!due) break;
			this.#timers.delete(due[0]);
			this.time = due[1].at;
			due[1].run();
		}
		this.time = end;
	}

	frame(ms = 16): void {
		this.time += ms;
		const frames = [...this.#frames.values()];
		this.#frames.clear();
		for (const run of frames) run(this.time);
	}
}

class FakeAnimation {
	currentTime = 0;
	playState: 'running' | 'paused' | 'finished' | 'idle' = 'running';
	onfinish: (() => void) | null = null;
	constructor(
		readonly element: HTMLElement,
		readonly keyframes: Array<{ transform: string }>,
		readonly options: { duration: number }
	) {}
	pause() {
		this.playState = 'paused';
	}
	play() {
		this.playState = 'running';
	}
	cancel() {
		this.playState = 'idle';
	}
	finish() {
		this.currentTime = this.options.duration;
		this.playState = 'finished';
		this.onfinish?.();
	}
}

let animations: FakeAnimation[] = [];

function rect(width: number, height: number): DOMRect {
	return { x: 0, y: 0, left: 0, top: 0, right: width, bottom: height, width, height, toJSON: () => ({}) } as DOMRect;
}

function pointer(type: string, clientX: number, extra: Record<string, unknown> = {}): Event {
	const Constructor = (window as unknown as { PointerEvent?: typeof MouseEvent }).PointerEvent ?? MouseEvent;
	return new Constructor(type, { bubbles: true, button: 0, clientX, clientY: 450, ...extra });
}

function picture(name: string): HTMLImageElement {
	const image = document.createElement('img');
	image.src = `https://media.example/${name}.jpg`;
	return image;
}

const settle = async () => {
	for (let round = 0; round < 20; round++) await Promise.resolve();
};

beforeEach(() => {
	animations = [];
	HTMLElement.prototype.animate = function (this: HTMLElement, keyframes: unknown, options: unknown) {
		const animation = new FakeAnimation(this, keyframes as Array<{ transform: string }>, options as { duration: number });
		animations.push(animation);
		return animation as unknown as Animation;
	} as typeof HTMLElement.prototype.animate;
});

afterEach(() => {
	document.body.innerHTML = '';
	vi.unstubAllGlobals();
	delete (HTMLElement.prototype as Partial<HTMLElement>).animate;
});

describe('KineticStrip', () => {
	function strip(options: { bottom?: boolean; items?: string[] } = {}) {
		const clock = new FakeClock();
		const element = document.createElement('div');
		element.getBoundingClientRect = () => rect(1000, 500);
		document.body.append(element);
		const made = new KineticStrip(element, { bottom: options.bottom ?? true, clock });
		made.setItems((options.items ?? ['a', 'b', 'c']).map((key) => ({ key, image: picture(key), title: `<b>${key}</b>` })));
		return { clock, element, strip: made };
	}

	it('repeats one image into five tiles laid out side by side, with titles as text', () => {
		const { element, strip: made } = strip({ items: ['only'] });
		const tiles = [...element.querySelectorAll<HTMLElement>('.kinetic-strip-tile')];
		expect(tiles).toHaveLength(5);
		expect(tiles.every((tile) => tile.dataset.kineticGalleryKey === 'only' && tile.title === '<b>only</b>' && tile.querySelector('b') === null)).toBe(true);
		const width = stripTileSize({ width: 1000, height: 500 }).width;
		expect(made.positions.map((position) => Math.round(position.x))).toEqual([0, 1, 2, 3, 4].map((index) => Math.round(index * width)));
		expect(tiles[0].style.width).toBe(`${width}px`);
	});

	it('drifts left while drifting and comes to rest without it', () => {
		const { clock, strip: made } = strip();
		made.setDrift(true);
		for (let frame = 0; frame < 200; frame++) clock.frame(16);
		expect(made.velocity).toBeCloseTo(-40, 0);
		expect(made.offset).toBeLessThan(-40);
		made.setDrift(false);
		for (let frame = 0; frame < 400 && clock.framesPending > 0; frame++) clock.frame(16);
		expect(clock.framesPending).toBe(0);
		const rest = made.offset;
		clock.frame(16);
		expect(made.offset).toBe(rest);
	});

	it('drags after 6 px, clamps the throw at 4000 px/s and keeps it on a quick release', () => {
		const { clock, element, strip: made } = strip();
		element.dispatchEvent(pointer('pointerdown', 100));
		clock.time += 16;
		element.dispatchEvent(pointer('pointermove', 105));
		expect(made.dragging).toBe(false);
		expect(made.offset).toBe(0);
		clock.time += 16;
		element.dispatchEvent(pointer('pointermove', 160));
		expect(made.dragging).toBe(true);
		expect(element.classList.contains(stripDraggingClass)).toBe(true);
		expect(made.offset).toBe(60);
		for (const x of [400, 640, 880]) {
			clock.time += 16;
			element.dispatchEvent(pointer('pointermove', x));
		}
		expect(made.velocity).toBe(4000);
		expect(made.offset).toBe(780);
		clock.time += 10;
		element.dispatchEvent(pointer('pointerup', 880));
		expect(element.classList.contains(stripDraggingClass)).toBe(false);
		clock.frame(16);
		expect(made.offset).toBeGreaterThan(780 + 50);
		expect(made.velocity).toBeLessThan(4000);
	});

	it('keeps the throw of a quick release that a busy page handles late', () => {
		const { clock, element, strip: made } = strip();
		element.dispatchEvent(pointer('pointerdown', 100));
		for (const x of [160, 400, 640]) {
			clock.time += 16;
			element.dispatchEvent(pointer('pointermove', x));
		}
		const release = pointer('pointerup', 640);
		madeAt.set(release, clock.time + 10);
		clock.time += 200;
		element.dispatchEvent(release);
		expect(made.velocity).toBeGreaterThan(1000);
		const at = made.offset;
		clock.frame(16);
		expect(made.offset).toBeGreaterThan(at + 10);
	});

	it('swallows the click that ends a drag, and only that one', () => {
		const { clock, element } = strip();
		const clicks = vi.fn();
		document.body.addEventListener('click', clicks);
		element.dispatchEvent(pointer('pointerdown', 100));
		clock.time += 16;
		element.dispatchEvent(pointer('pointermove', 200));
		element.dispatchEvent(pointer('pointerup', 200));
		element.dispatchEvent(new MouseEvent('click', { bubbles: true }));
		expect(clicks).not.toHaveBeenCalled();
		element.dispatchEvent(pointer('pointerdown', 100));
		element.dispatchEvent(pointer('pointerup', 100));
		element.dispatchEvent(new MouseEvent('click', { bubbles: true }));
		expect(clicks).toHaveBeenCalledOnce();
		document.body.removeEventListener('click', clicks);
	});

	it.each([
		{ what: 'leftwards', moves: [60, -200, -440] },
		{ what: 'rightwards', moves: [160, 400, 640] }
	])('a release after resting more than 80 ms stops the throw ($what)', ({ moves }) => {
		const { clock, element, strip: made } = strip();
		element.dispatchEvent(pointer('pointerdown', 100));
		for (const x of moves) {
			clock.time += 16;
			element.dispatchEvent(pointer('pointermove', x));
		}
		expect(Math.abs(made.velocity)).toBeGreaterThan(1000);
		const at = made.offset;
		clock.time += 81;
		element.dispatchEvent(pointer('pointerup', moves[moves.length - 1]));
		expect(made.velocity).toBe(0);
		clock.frame(16);
		expect(made.offset).toBe(at);
		expect(clock.framesPending).toBe(0);
	});

	it('ignores presses on buttons and other mouse buttons, and moves with a horizontal wheel only', () => {
		const { clock, element, strip: made } = strip();
		const button = document.createElement('button');
		element.append(button);
		button.dispatchEvent(pointer('pointerdown', 100));
		clock.time += 16;
		element.dispatchEvent(pointer('pointermove', 300));
		expect(made.dragging).toBe(false);
		element.dispatchEvent(pointer('pointerdown', 100, { button: 2 }));
		element.dispatchEvent(pointer('pointermove', 300));
		expect(made.offset).toBe(0);

		const sideways = new WheelEvent('wheel', { deltaX: 30, deltaY: 5, cancelable: true });
		element.dispatchEvent(sideways);
		expect(made.offset).toBe(-30);
		expect(sideways.defaultPrevented).toBe(true);
		const down = new WheelEvent('wheel', { deltaX: 5, deltaY: 30, cancelable: true });
		element.dispatchEvent(down);
		expect(made.offset).toBe(-30);
		expect(down.defaultPrevented).toBe(false);
	});
});

describe('KineticGallery', () => {
	interface Setup {
		layout?: string;
		keys?: string[];
		size?: [number, number];
		ratio?: [number, number];
		motionLayer?: boolean;
		reducedMotion?: boolean;
		maxItems?: number;
	}

	function section(setup: Setup = {}) {
		const [width, height] = setup.size ?? [1200, 700];
		const [sourceWidth, sourceHeight] = setup.ratio ?? [1600, 1067];
		const element = document.createElement('div');
		element.dataset.kineticGalleryLayout = setup.layout ?? 'scatter';
		const headline = document.createElement('h2');
		headline.dataset.kineticGalleryHeadline = '';
		headline.append(document.createElement('span'));
		element.append(headline);
		for (const key of setup.keys ?? ['a', 'b', 'c', 'd', 'e', 'f']) {
			const source = document.createElement('div');
			source.dataset.kineticGallerySource = '';
			source.dataset.kineticGalleryKey = key;
			source.dataset.kineticGalleryWidth = String(sourceWidth);
			source.dataset.kineticGalleryHeight = String(sourceHeight);
			source.append(picture(key));
			element.append(source);
		}
		if (setup.motionLayer ?? true) {
			const motion = document.createElement('div');
			motion.dataset.kineticGalleryMotion = '';
			motion.hidden = true;
			element.append(motion);
		}
		const button = document.createElement('button');
		button.dataset.kineticGalleryPlayback = '';
		button.dataset.playLabel = 'Play';
		button.dataset.pauseLabel = 'Pause';
		button.hidden = true;
		element.append(button);
		element.getBoundingClientRect = () => rect(width, height);
		document.body.append(element);
		vi.stubGlobal('matchMedia', (query: string) => ({
			matches: query.includes('reduce') && (setup.reducedMotion ?? false),
			addEventListener: () => {},
			removeEventListener: () => {}
		}));
		const clock = new FakeClock();
		const availability: boolean[] = [];
		const log = vi.fn();
		const gallery = new KineticGallery(element, {
			random: seededRandom(42),
			clock,
			maxItems: setup.maxItems,
			log,
			onMotionAvailabilityChange: (available) => availability.push(available)
		});
		return { element, gallery, clock, availability, log, button, motion: element.querySelector<HTMLElement>('[data-kinetic-gallery-motion]') };
	}

	it.each([
		{ what: 'reduced motion', setup: { reducedMotion: true } },
		{ what: 'no motion layer', setup: { motionLayer: false } },
		{ what: 'a section of no size', setup: { size: [0, 700] as [number, number] } },
		{ what: 'no source at all', setup: { keys: [] } }
	])('shows the still fallback and no playback button with $what', async ({ setup }) => {
		const { element, gallery, button, motion, availability } = section(setup);
		await gallery.start();
		expect(element.classList.contains(kineticClasses.fallback)).toBe(true);
		expect(element.classList.contains(kineticClasses.enhanced)).toBe(false);
		expect(button.hidden).toBe(true);
		if (motion) expect(motion.hidden).toBe(true);
		expect(animations).toEqual([]);
		expect(availability).toEqual([]);
	});

	it('falls back where Web Animations are missing', async () => {
		delete (HTMLElement.prototype as Partial<HTMLElement>).animate;
		const { element, gallery } = section();
		await gallery.start();
		expect(element.classList.contains(kineticClasses.fallback)).toBe(true);
	});

	it('starts four drifting images inside the section, none overlapping, each leaving on the left', async () => {
		const { element, gallery, button, motion, availability } = section();
		await gallery.start();
		expect(element.classList.contains(kineticClasses.enhanced)).toBe(true);
		expect(motion!.hidden).toBe(false);
		expect(availability).toEqual([true]);
		expect([button.hidden, button.textContent, button.getAttribute('aria-label'), button.getAttribute('aria-pressed')]).toEqual([
			false,
			'Pause',
			'Pause Kinetic Gallery',
			'false'
		]);
		const active = gallery.activeImages;
		expect(active.map((image) => image.key)).toEqual(['a', 'b', 'c', 'd']);
		for (const [index, { box, speed }] of active.entries()) {
			expect(box.x).toBeGreaterThanOrEqual(0);
			expect(box.x + box.width).toBeLessThanOrEqual(1200);
			expect(box.y + box.height).toBeLessThanOrEqual(700);
			expect(active.filter((_, other) => other !== index).some((other) => boxesOverlap(box, other.box))).toBe(false);
			const animation = animations[index];
			expect(animation.keyframes[1].transform).toBe(`translate3d(${-box.width}px, ${box.y}px, 0)`);
			expect(animation.options.duration).toBeCloseTo(((box.x + box.width) / (speed * 60)) * 1000, 6);
		}
	});

	it('pauses off screen and on a hidden page, and plays again when both are back', async () => {
		const { gallery } = section();
		await gallery.start();
		const states = () => animations.filter((animation) => animation.playState !== 'idle').map((animation) => animation.playState);
		gallery.setInView(false);
		expect(new Set(states())).toEqual(new Set(['paused']));
		gallery.setInView(true);
		expect(new Set(states())).toEqual(new Set(['running']));
		Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
		document.dispatchEvent(new Event('visibilitychange'));
		expect(new Set(states())).toEqual(new Set(['paused']));
		Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
		document.dispatchEvent(new Event('visibilitychange'));
		expect(new Set(states())).toEqual(new Set(['running']));
	});

	it('the playback button stops and lays the images out again inside the section, then starts them anew', async () => {
		const { gallery, button } = section();
		await gallery.start();
		const before = animations.length;
		animations.forEach((animation) => (animation.currentTime = animation.options.duration * 0.9));
		button.click();
		expect([button.textContent, button.getAttribute('aria-label'), button.getAttribute('aria-pressed')]).toEqual(['Play', 'Play Kinetic Gallery', 'true']);
		expect(animations.slice(0, before).every((animation) => animation.playState === 'idle')).toBe(true);
		for (const { box } of gallery.activeImages) {
			expect(box.x).toBeGreaterThanOrEqual(0);
			expect(box.x + box.width).toBeLessThanOrEqual(1200 + 1e-9);
		}
		button.click();
		expect(button.getAttribute('aria-label')).toBe('Pause Kinetic Gallery');
		expect(animations.slice(before).map((animation) => animation.playState)).toEqual(['running', 'running', 'running', 'running']);
	});

	it('an image that left is replaced from the right; with no free place it tries again after 150 ms', async () => {
		// Portraits as tall as the section: two can only sit side by side.
		const { gallery, clock } = section({ keys: ['a', 'b', 'c'], size: [1000, 300], ratio: [500, 1000], maxItems: 2 });
		await gallery.start();
		expect(gallery.activeImages.map((image) => image.key)).toEqual(['a', 'b']);
		animations[0].finish();
		await settle();
		expect(gallery.activeImages.map((image) => image.key)).toEqual(['b', 'c']);
		const entering = gallery.activeImages[1].box;
		expect(entering.x).toBeGreaterThanOrEqual(1000);
		// "c" still waits at the right edge: "a" finds no place there.
		animations[1].finish();
		await settle();
		expect(gallery.activeImages.map((image) => image.key)).toEqual(['c']);
		clock.advance(149);
		await settle();
		expect(gallery.activeImages.map((image) => image.key)).toEqual(['c']);
		animations[2].currentTime = animations[2].options.duration * 0.5;
		clock.advance(1);
		await settle();
		expect(gallery.activeImages.map((image) => image.key)).toEqual(['c', 'a']);
	});

	it('a strip with one image runs as five tiles and drifts', async () => {
		const { element, gallery, clock } = section({ layout: 'strip-bottom', keys: ['solo'] });
		await gallery.start();
		expect(element.querySelectorAll('.kinetic-strip-tile')).toHaveLength(5);
		expect(element.classList.contains(kineticClasses.enhanced)).toBe(true);
		clock.frame(16);
		clock.frame(16);
		expect(gallery.strip!.offset).toBeLessThan(0);
		gallery.setPlaying(false);
		for (let frame = 0; frame < 400 && clock.framesPending > 0; frame++) clock.frame(16);
		expect(clock.framesPending).toBe(0);
	});

	it('refresh takes up added and removed sources by key and keeps the turn on the same image', async () => {
		const { element, gallery } = section({ keys: ['a', 'b', 'c', 'd', 'e', 'f'] });
		await gallery.start();
		element.querySelector('[data-kinetic-gallery-key="b"]')!.remove();
		const added = element.querySelector('[data-kinetic-gallery-key="f"]')!.cloneNode(true) as HTMLElement;
		added.dataset.kineticGalleryKey = 'g';
		element.querySelector('[data-kinetic-gallery-motion]')!.before(added);
		await gallery.refresh();
		const keys = gallery.activeImages.map((image) => image.key);
		expect(keys).not.toContain('b');
		// "e" was next in turn: it fills the place "b" left.
		expect(keys).toEqual(['a', 'c', 'd', 'e']);
		expect(element.querySelectorAll('[data-kinetic-gallery-motion] .kinetic-gallery-item')).toHaveLength(6);
	});

	it('destroy stops everything and takes its clones and classes away', async () => {
		const { element, gallery, motion } = section();
		await gallery.start();
		gallery.destroy();
		expect(motion!.children).toHaveLength(0);
		expect(element.classList.contains(kineticClasses.enhanced)).toBe(false);
		expect(animations.every((animation) => animation.playState === 'idle')).toBe(true);
	});
});
