// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AutoAdvance, nextLoadedIndex } from './auto-advance';

/** An intersection observer the test drives by hand. */
class FakeObserver {
	static last: FakeObserver | null = null;
	constructor(readonly callback: IntersectionObserverCallback) {
		FakeObserver.last = this;
	}
	observe() {}
	disconnect() {}
	show(visible: boolean) {
		this.callback([{ isIntersecting: visible } as IntersectionObserverEntry], this as unknown as IntersectionObserver);
	}
}

describe('AutoAdvance', () => {
	let element: HTMLElement;
	beforeEach(() => {
		vi.useFakeTimers();
		vi.stubGlobal('IntersectionObserver', FakeObserver);
		element = document.createElement('div');
		element.innerHTML = '<button>inside</button>';
		document.body.append(element);
	});
	afterEach(() => {
		vi.useRealTimers();
		vi.unstubAllGlobals();
		element.remove();
	});

	it('advances every interval only while on screen and left alone', () => {
		const advance = vi.fn();
		const onStart = vi.fn();
		const timer = new AutoAdvance(element, advance, { onStart, intervalMs: 400 });
		vi.advanceTimersByTime(1000);
		expect(advance).not.toHaveBeenCalled();

		FakeObserver.last!.show(true);
		expect(onStart).toHaveBeenCalledTimes(1);
		vi.advanceTimersByTime(1000);
		expect(advance).toHaveBeenCalledTimes(2);

		element.dispatchEvent(new Event('pointerenter'));
		vi.advanceTimersByTime(1000);
		expect(advance).toHaveBeenCalledTimes(2);
		element.dispatchEvent(new Event('pointerleave'));
		expect(onStart).toHaveBeenCalledTimes(2);

		element.querySelector('button')!.focus();
		element.dispatchEvent(new FocusEvent('focusin'));
		vi.advanceTimersByTime(1000);
		expect(advance).toHaveBeenCalledTimes(2);
		element.querySelector('button')!.blur();
		element.dispatchEvent(new FocusEvent('focusout'));
		return Promise.resolve().then(() => {
			vi.advanceTimersByTime(400);
			expect(advance).toHaveBeenCalledTimes(3);

			FakeObserver.last!.show(false);
			vi.advanceTimersByTime(1000);
			expect(advance).toHaveBeenCalledTimes(3);
			timer.destroy();
		});
	});

	it('stops while paused, restarts on a new interval and stays stopped after destroy', () => {
		const advance = vi.fn();
		const timer = new AutoAdvance(element, advance);
		FakeObserver.last!.show(true);
		vi.advanceTimersByTime(800);
		expect(advance).toHaveBeenCalledTimes(1);

		timer.update({ paused: true });
		vi.advanceTimersByTime(2000);
		expect(advance).toHaveBeenCalledTimes(1);

		timer.update({ paused: false, intervalMs: 2000 });
		vi.advanceTimersByTime(1999);
		expect(advance).toHaveBeenCalledTimes(1);
		vi.advanceTimersByTime(1);
		expect(advance).toHaveBeenCalledTimes(2);

		timer.destroy();
		element.dispatchEvent(new Event('pointerleave'));
		vi.advanceTimersByTime(5000);
		expect(advance).toHaveBeenCalledTimes(2);
	});

	it('holds still in a hidden tab', () => {
		const advance = vi.fn();
		const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
		const timer = new AutoAdvance(element, advance);
		FakeObserver.last!.show(true);
		vi.advanceTimersByTime(2000);
		expect(advance).not.toHaveBeenCalled();
		visibility.mockReturnValue('visible');
		document.dispatchEvent(new Event('visibilitychange'));
		vi.advanceTimersByTime(800);
		expect(advance).toHaveBeenCalledTimes(1);
		timer.destroy();
		visibility.mockRestore();
	});
});

describe('nextLoadedIndex', () => {
	function image(loaded: boolean): HTMLImageElement {
		const element = document.createElement('img');
		Object.defineProperty(element, 'complete', { value: loaded });
		Object.defineProperty(element, 'naturalWidth', { value: loaded ? 640 : 0 });
		return element;
	}
	const video = () => document.createElement('video');

	it.each([
		['the next loaded image', [true, true, true], 0, 1, 1],
		['skips an image still loading', [true, false, true], 0, 1, 2],
		['wraps to the start', [true, true, true], 2, 1, 0],
		['wraps past unloaded images', [true, true, false], 1, 1, 0],
		['backwards wraps to the end', [true, true, true], 0, -1, 2],
		['stays put when nothing else has loaded', [true, false, false], 0, 1, 0],
		['a single photo stays put', [true], 0, 1, 0]
	])('%s', (_, loaded, index, step, expected) => {
		expect(nextLoadedIndex(loaded.map(image), index, step)).toBe(expected);
	});

	it('counts a complete image without a size as not loaded, and other elements as loaded', () => {
		const broken = document.createElement('img');
		Object.defineProperty(broken, 'complete', { value: true });
		expect(nextLoadedIndex([image(true), broken, video()], 0)).toBe(2);
		expect(nextLoadedIndex([image(true), null, image(true)], 0)).toBe(2);
	});
});
