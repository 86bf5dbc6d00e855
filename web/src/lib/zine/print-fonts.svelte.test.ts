import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadPrintFont } from './print-fonts';
import { buildOrigins } from '$lib/api/app-config.svelte';

const links = () => [...document.head.querySelectorAll<HTMLLinkElement>('link[data-print-font]')];
const settle = (link: HTMLLinkElement, outcome: 'load' | 'error') => link.dispatchEvent(new Event(outcome));
const faceLoad = vi.fn<(font: string, text: string) => Promise<unknown[]>>();
const originalFonts = Object.getOwnPropertyDescriptor(document, 'fonts');

beforeEach(() => {
	Object.defineProperty(document, 'fonts', { value: { load: faceLoad }, configurable: true });
	faceLoad.mockReset();
});

afterEach(() => {
	vi.useRealTimers();
	for (const link of links()) link.remove();
	if (originalFonts) Object.defineProperty(document, 'fonts', originalFonts);
	else delete (document as { fonts?: unknown }).fonts;
});

describe('loadPrintFont', () => {
	it('adds one stylesheet per family, shared by callers, and loads the face for the text', async () => {
		faceLoad.mockResolvedValue([{}]);
		const first = loadPrintFont('Lora', 'Hello');
		const second = loadPrintFont('Lora', '');
		expect(links()).toHaveLength(1);
		expect(links()[0].href).toBe(`${buildOrigins.fonts}/css2?family=Lora&display=swap`);
		settle(links()[0], 'load');
		await Promise.all([first, second]);
		expect(faceLoad.mock.calls).toEqual([
			['400 16px "Lora"', 'Hello'],
			['400 16px "Lora"', ' ']
		]);
		await loadPrintFont('Lora', 'again');
		expect(links()).toHaveLength(1);
	});

	// The loaded families stay shared for the page's life, so each case uses its own family.
	it.each([
		['a stylesheet that fails', 'Spectral', (link: HTMLLinkElement) => settle(link, 'error'), 'Could not load Spectral. Try again.'],
		['a stylesheet without the face', 'Literata', (link: HTMLLinkElement) => (faceLoad.mockResolvedValue([]), settle(link, 'load')), 'Font Literata is unavailable. Choose another font.']
	])('removes the link after %s so the next call tries again', async (_what, family, fail, message) => {
		const loading = loadPrintFont(family, 'x');
		fail(links()[0]);
		await expect(loading).rejects.toThrow(message);
		expect(links()).toHaveLength(0);
		faceLoad.mockResolvedValue([{}]);
		const retry = loadPrintFont(family, 'x');
		expect(links()).toHaveLength(1);
		settle(links()[0], 'load');
		await expect(retry).resolves.toBeUndefined();
	});

	it('gives up on a stylesheet after 15 seconds', async () => {
		vi.useFakeTimers();
		const loading = loadPrintFont('Manrope', 'x');
		const outcome = expect(loading).rejects.toThrow('Could not load Manrope. Try again.');
		await vi.advanceTimersByTimeAsync(15_000);
		await outcome;
		expect(links()).toHaveLength(0);
	});

	it.each(['Body Serif', 'Lora"); x', ''])('refuses %j without touching the page', async (family) => {
		await expect(loadPrintFont(family, 'x')).rejects.toThrow('Invalid font family');
		expect(links()).toHaveLength(0);
	});
});
