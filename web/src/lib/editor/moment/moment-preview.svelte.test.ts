import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import type { MomentItem } from './moment-items';
import MomentPreviewSlider from './MomentPreviewSlider.svelte';
import MomentTextField from './MomentTextField.svelte';

const item = (id: string): MomentItem => ({
	kind: 'ready',
	id,
	slot: { id, type: 'media', primaryMediaId: `m-${id}`, properties: {} },
	media: { id: `m-${id}`, type: 'image', width: 1500, height: 1000, formats: { jpeg: { widths: [640], urls: { '640': `https://media.test/${id}.jpg` } } } }
});

describe('MomentPreviewSlider', () => {
	const restore: Array<() => void> = [];

	/** Takes the scroll end event away, as in the window toolkit's engine. */
	function withoutScrollEnd(): void {
		for (let holder: object | null = window; holder; holder = Object.getPrototypeOf(holder)) {
			const descriptor = Object.getOwnPropertyDescriptor(holder, 'onscrollend');
			if (!descriptor) continue;
			const owner = holder;
			delete (owner as Record<string, unknown>).onscrollend;
			restore.push(() => Object.defineProperty(owner, 'onscrollend', descriptor));
		}
	}

	/** Lays the slides out as a browser would: 300 px wide, 10 px apart, after 50 px, in a 400 px track. */
	function layOut(): void {
		const define = (name: 'offsetLeft' | 'offsetWidth' | 'clientWidth', read: (element: HTMLElement) => number) => {
			const previous = Object.getOwnPropertyDescriptor(HTMLElement.prototype, name);
			Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get() { return read(this as HTMLElement); } });
			restore.push(() => previous && Object.defineProperty(HTMLElement.prototype, name, previous));
		};
		const slideIndex = (element: HTMLElement) => (element.classList.contains('slide') ? [...element.parentElement!.children].indexOf(element) : -1);
		define('offsetLeft', (element) => (slideIndex(element) >= 0 ? 50 + slideIndex(element) * 310 : 0));
		define('offsetWidth', (element) => (slideIndex(element) >= 0 ? 300 : 400));
		define('clientWidth', () => 400);
	}

	beforeEach(() => {
		vi.useFakeTimers();
		layOut();
		if (!globalThis.ResizeObserver)
			vi.stubGlobal(
				'ResizeObserver',
				class {
					observe() {}
					unobserve() {}
					disconnect() {}
				}
			);
		Element.prototype.scrollTo ??= function (this: Element, options?: ScrollToOptions | number) {
			if (typeof options === 'object' && options.left !== undefined) this.scrollLeft = options.left;
		} as Element['scrollTo'];
	});

	afterEach(() => {
		vi.useRealTimers();
		for (const undo of restore.splice(0)) undo();
	});

	function mount() {
		const onselect = vi.fn();
		render(MomentPreviewSlider, { items: [item('a'), item('b'), item('c')], activeItemId: 'a', onselect });
		// Past the slider's own centring of the active slide.
		vi.advanceTimersByTime(1000);
		const track = document.querySelector<HTMLElement>('.track')!;
		return { onselect, track };
	}

	it('without a scroll end event, makes the slide left in the middle active 150 ms after the last scroll event', async () => {
		withoutScrollEnd();
		const { onselect, track } = mount();
		// A scroll the user did not make (the slider's own, or the browser clamping) picks nothing.
		track.scrollLeft = 320;
		await fireEvent.scroll(track);
		vi.advanceTimersByTime(1000);
		expect(onselect).not.toHaveBeenCalled();

		await fireEvent.wheel(track, { deltaX: 100 });
		track.scrollLeft = 100;
		await fireEvent.scroll(track);
		vi.advanceTimersByTime(100);
		// Scrolling goes on: the wait starts again.
		track.scrollLeft = 320;
		await fireEvent.scroll(track);
		vi.advanceTimersByTime(149);
		expect(onselect).not.toHaveBeenCalled();
		vi.advanceTimersByTime(1);
		expect(onselect).toHaveBeenCalledExactlyOnceWith('b');
	});

	it('with a scroll end event, settles on it at once', async () => {
		const { onselect, track } = mount();
		await fireEvent.touchStart(track);
		track.scrollLeft = 640;
		await fireEvent.scroll(track);
		vi.advanceTimersByTime(1000);
		expect(onselect).not.toHaveBeenCalled();
		track.dispatchEvent(new Event('scrollend'));
		expect(onselect).toHaveBeenCalledExactlyOnceWith('c');
	});

	it('leaves the choice to the end of a mouse drag, whose closing click is swallowed', async () => {
		withoutScrollEnd();
		const { onselect, track } = mount();
		await fireEvent.pointerDown(track, { pointerType: 'mouse', button: 0, clientX: 300 });
		await fireEvent.pointerMove(track, { pointerType: 'mouse', clientX: 298 });
		expect(track.scrollLeft).toBe(0);
		await fireEvent.pointerMove(track, { pointerType: 'mouse', clientX: -320 });
		await fireEvent.scroll(track);
		vi.advanceTimersByTime(200);
		expect(onselect).not.toHaveBeenCalled();
		await fireEvent.pointerUp(track, { pointerType: 'mouse', clientX: -320 });
		expect(onselect).toHaveBeenCalledExactlyOnceWith('c');
		await fireEvent.click(screen.getByRole('button', { name: 'Photo 3 of 3' }));
		expect(onselect).toHaveBeenCalledTimes(1);
	});

	it('selects a slide with Enter or Space, and by its dot', async () => {
		const { onselect } = mount();
		await fireEvent.keyDown(screen.getByRole('button', { name: 'Photo 2 of 3' }), { key: 'Enter' });
		await fireEvent.keyDown(screen.getByRole('button', { name: 'Photo 3 of 3' }), { key: ' ' });
		await fireEvent.click(screen.getByRole('group', { name: 'Choose a preview photo' }).querySelector('[aria-label="Preview photo 1"]')!);
		expect(onselect.mock.calls).toEqual([['b'], ['c'], ['a']]);
	});
});

describe('MomentTextField', () => {
	it('reports the plain text and count of content that arrives from elsewhere', async () => {
		const onupdate = vi.fn();
		const view = render(MomentTextField, { slotId: 's', stackId: 'st', uid: 'u', content: '<p class="text">Hello</p>', maxLength: 250, onupdate });
		await vi.waitFor(() => expect(onupdate).toHaveBeenLastCalledWith({ text: 'Hello', characterCount: 5 }));
		await view.rerender({ slotId: 's', stackId: 'st', uid: 'u', content: '<p class="text">Good<br>morning 🌅</p>', maxLength: 250, onupdate });
		await vi.waitFor(() => expect(onupdate).toHaveBeenLastCalledWith({ text: 'Good\nmorning 🌅', characterCount: 14 }));
		const field = screen.getByRole('textbox');
		expect(field.getAttribute('aria-multiline')).toBe('true');
	});
});
