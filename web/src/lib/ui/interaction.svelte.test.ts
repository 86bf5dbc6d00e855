import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyToClipboard, isInteractiveElement } from './interaction';

afterEach(() => {
	vi.unstubAllGlobals();
	document.body.innerHTML = '';
});

describe('isInteractiveElement', () => {
	it.each([
		['a span inside a button', '<button><span id="t">x</span></button>', true],
		['a link', '<a id="t" href="/x">x</a>', true],
		['inside editable content', '<div contenteditable="true"><p id="t">x</p></div>', true],
		['an element of role button', '<div role="button"><i id="t"></i></div>', true],
		['a summary', '<details><summary id="t">x</summary></details>', true],
		['plain content', '<div><p id="t">x</p></div>', false]
	])('%s: %s', (_name, html, expected) => {
		document.body.innerHTML = html;
		expect(isInteractiveElement(document.getElementById('t'))).toBe(expected);
	});

	it('is false for targets that are not elements', () => {
		expect(isInteractiveElement(null)).toBe(false);
		expect(isInteractiveElement(window)).toBe(false);
	});
});

describe('copyToClipboard', () => {
	it('uses the system clipboard and reports a refusal as false', async () => {
		const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('denied'));
		vi.stubGlobal('navigator', { clipboard: { writeText } });
		expect(await copyToClipboard('a')).toBe(true);
		expect(await copyToClipboard('b')).toBe(false);
		expect(writeText).toHaveBeenNthCalledWith(2, 'b');
	});

	it('falls back to the copy command and leaves nothing behind', async () => {
		vi.stubGlobal('navigator', {});
		const execCommand = vi.fn().mockReturnValue(true);
		Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true });
		expect(await copyToClipboard('caption')).toBe(true);
		expect(execCommand).toHaveBeenCalledWith('copy');
		expect(document.querySelector('textarea')).toBeNull();
	});
});
