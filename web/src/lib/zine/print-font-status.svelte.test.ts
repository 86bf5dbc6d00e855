// The zine editor's print faces: loaded once per family for the characters in use,
// "unavailable" when a face will not load, loaded again when new characters appear.
import { describe, expect, it, vi } from 'vitest';
import { PrintFontStatus } from './print-font-status.svelte';

describe('PrintFontStatus', () => {
	it('loads a family once, and again only for characters it has not loaded', async () => {
		const load = vi.fn(async (_family: string, _sample: string) => {});
		const fonts = new PrintFontStatus(load);
		fonts.ensure('Inter', 'Harbour');
		expect(fonts.state('Inter')).toBe('loading');
		fonts.ensure('Inter', 'Harbour');
		await vi.waitFor(() => expect(fonts.state('Inter')).toBe('ready'));
		fonts.ensure('Inter', 'bar Hour');
		expect(load).toHaveBeenCalledTimes(1);
		fonts.ensure('Inter', 'Ærø');
		await vi.waitFor(() => expect(load).toHaveBeenCalledTimes(2));
		expect(load.mock.calls[1]).toEqual(['Inter', 'Ærø']);
		expect(fonts.state('Inter')).toBe('ready');
	});

	it('marks a face that will not load unavailable, and tries it again on request', async () => {
		const load = vi.fn(async (_family: string, _sample: string): Promise<void> => {
			throw new Error('Font Lora is unavailable. Choose another font.');
		});
		const fonts = new PrintFontStatus(load);
		fonts.ensure('Lora', 'x');
		await vi.waitFor(() => expect(fonts.state('Lora')).toBe('unavailable'));
		fonts.ensure('Lora', 'x');
		expect(load).toHaveBeenCalledTimes(1);
		load.mockResolvedValueOnce(undefined);
		fonts.retry('Lora', 'x');
		await vi.waitFor(() => expect(fonts.state('Lora')).toBe('ready'));
	});
});
