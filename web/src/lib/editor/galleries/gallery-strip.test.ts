// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { GalleryStripController, type SliderClass } from './gallery-strip';

/** The strip's markup with items of the given widths on a 1000 px track. */
function stripOf(widths: number[]) {
	const root = document.createElement('section');
	root.innerHTML = `
		<span class="gallery-strip__counter"></span>
		<button class="gallery-strip__previous" hidden></button><button class="gallery-strip__next" hidden></button>
		<div class="gallery-strip__track">${widths.map((_, index) => `<figure class="gallery-strip__item" data-slot-id="p${index}"><img src="p${index}.jpg"></figure>`).join('')}</div>`;
	document.body.append(root);
	const track = root.querySelector<HTMLElement>('.gallery-strip__track')!;
	const sizes = new Map<Element, number>([[track, 1000]]);
	track.querySelectorAll('figure').forEach((item, index) => sizes.set(item, widths[index]));
	vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
		return { width: sizes.get(this) ?? 0 } as DOMRect;
	});
	return { root, track, sizes };
}

function fakeSlider() {
	const made: Array<{ options: Record<string, unknown>; update: ReturnType<typeof vi.fn>; moveToIdx: ReturnType<typeof vi.fn>; add: ReturnType<typeof vi.fn> }> = [];
	class Slider {
		size = 1000;
		slides: HTMLElement[] = [];
		animator = { active: false };
		track: Record<string, unknown>;
		update = vi.fn((options: Record<string, unknown>) => (this.options = options));
		moveToIdx = vi.fn();
		destroy = vi.fn();
		constructor(
			_: HTMLElement,
			public options: Record<string, unknown>
		) {
			const add = vi.fn();
			this.track = { details: { abs: 0, rel: 0, position: 0, min: 0, max: 1, slides: [] }, to: vi.fn(), add };
			made.push({ options, update: this.update, moveToIdx: this.moveToIdx, add });
		}
	}
	return { Slider: Slider as unknown as SliderClass, made };
}

afterEach(() => {
	vi.restoreAllMocks();
	document.body.innerHTML = '';
});

describe('GalleryStripController', () => {
	it('loops an overflowing strip with hidden copies, and drops them once it fits', () => {
		const { root, track, sizes } = stripOf([600, 600]);
		const { Slider, made } = fakeSlider();
		const strip = new GalleryStripController(root, Slider, { autoScroll: false, paused: false });

		const clones = () => [...track.querySelectorAll('[data-gallery-clone]')];
		expect(clones()).toHaveLength(2);
		expect(clones().every((clone) => clone.getAttribute('aria-hidden') === 'true' && !clone.hasAttribute('data-slot-id'))).toBe(true);
		expect(track.querySelectorAll('[data-slot-id]')).toHaveLength(2);
		expect(made[0].options).toMatchObject({ loop: true, drag: true, mode: 'free', rubberband: false, selector: '.gallery-strip__item' });
		expect(root.querySelector<HTMLButtonElement>('.gallery-strip__next')!.hidden).toBe(false);
		expect(root.querySelector('.gallery-strip__counter')!.textContent).toBe('01 / 02');
		expect(track.querySelector('img')!.draggable).toBe(false);

		track.querySelectorAll('figure:not([data-gallery-clone])').forEach((item) => sizes.set(item, 300));
		strip.refresh(true);
		expect(clones()).toHaveLength(0);
		expect(made[0].update.mock.lastCall?.[0]).toMatchObject({ loop: false, drag: false });
		expect(root.querySelector<HTMLButtonElement>('.gallery-strip__previous')!.hidden).toBe(true);

		strip.destroy();
		expect(root.classList.contains('gallery-strip--ready')).toBe(false);
	});

	it('puts the copies back after a photo the page appended, in photo order', () => {
		const { root, track, sizes } = stripOf([600, 600]);
		const { Slider } = fakeSlider();
		const strip = new GalleryStripController(root, Slider, { autoScroll: false, paused: false });
		const added = document.createElement('figure');
		added.className = 'gallery-strip__item';
		added.dataset.slotId = 'p2';
		sizes.set(added, 100);
		track.append(added);
		strip.refresh(true);
		const order = [...track.children].map((item) => (item.hasAttribute('data-gallery-clone') ? 'copy' : (item as HTMLElement).dataset.slotId));
		expect(order).toEqual(['p0', 'p1', 'p2', 'copy', 'copy', 'copy']);
		expect(root.querySelector('.gallery-strip__counter')!.textContent).toBe('01 / 03');
		strip.destroy();
		expect(track.querySelectorAll('[data-gallery-clone]')).toHaveLength(0);
	});

	it('takes sideways wheels but leaves Ctrl and vertical ones to the page', () => {
		const { root, track } = stripOf([600, 600]);
		const { Slider, made } = fakeSlider();
		const strip = new GalleryStripController(root, Slider, { autoScroll: false, paused: false });
		const send = (init: WheelEventInit) => {
			const event = new WheelEvent('wheel', { ...init, cancelable: true });
			track.dispatchEvent(event);
			return event.defaultPrevented;
		};
		expect(send({ deltaX: 200, ctrlKey: true })).toBe(false);
		expect(send({ deltaY: 200 })).toBe(false);
		expect(made[0].add).not.toHaveBeenCalled();
		expect(send({ deltaX: 200 })).toBe(true);
		expect(made[0].add).toHaveBeenCalledWith(0.2);
		strip.destroy();
	});

	it('undoes its start when the slider cannot be built, and says why', () => {
		const { root, track } = stripOf([600, 600]);
		track.scrollLeft = 120;
		class Broken {
			constructor() {
				throw new Error('no slider');
			}
		}
		expect(() => new GalleryStripController(root, Broken as unknown as SliderClass, { autoScroll: false, paused: false })).toThrow('no slider');
		expect(root.classList.contains('gallery-strip--ready')).toBe(false);
		expect(track.querySelectorAll('[data-gallery-clone]')).toHaveLength(0);
		expect(track.scrollLeft).toBe(120);
	});
});
