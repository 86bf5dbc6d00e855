// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { isOneLine, measuringClass, observeOneLine } from './one-line-observer';

describe('one-line rule', () => {
	it.each([
		['no text', [], true],
		['rectangles on the first line', [100, 100.4, 101], true],
		['just under half a line below', [100, 109.9], true],
		['half a line below starts a second line', [100, 110], false],
		['a wrapped second line', [100, 120, 100], false]
	])('%s', (_what, tops, oneLine) => expect(isOneLine(tops, 20)).toBe(oneLine));
});

describe('shared one-line observer', () => {
	const disconnects: string[] = [];

	afterEach(() => {
		vi.unstubAllGlobals();
		disconnects.length = 0;
	});

	it('serves every user of an element with one observer and stops with the last', () => {
		let created = 0;
		vi.stubGlobal(
			'ResizeObserver',
			class {
				constructor() {
					created += 1;
				}
				observe() {}
				disconnect() {
					disconnects.push('resize');
				}
			}
		);
		const element = document.createElement('div');
		// No text to measure (the DOM here cannot measure text): on one line.
		document.body.append(element);
		const first = vi.fn();
		const second = vi.fn();
		const stopFirst = observeOneLine(element, first);
		const stopSecond = observeOneLine(element, second);
		expect(created).toBe(1);
		expect(first).toHaveBeenCalledWith(true);
		expect(second).toHaveBeenCalledWith(true);
		expect(element.classList.contains(measuringClass)).toBe(true);
		stopFirst();
		expect(disconnects).toEqual([]);
		stopSecond();
		expect(disconnects).toEqual(['resize']);
		// A new user after the last left starts a new observer.
		observeOneLine(element, vi.fn())();
		expect(created).toBe(2);
	});
});
