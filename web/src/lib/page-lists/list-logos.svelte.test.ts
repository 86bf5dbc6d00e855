import { describe, expect, it, vi } from 'vitest';
import { AssetCache, type PageAsset } from './asset-cache';
import { ListLogos } from './list-logos.svelte';

const item = (assetId: string) => ({ properties: { assetId } });
const asset = (id: string): PageAsset => ({ id, url: `https://cdn.example/${id}.svg` });

describe('ListLogos', () => {
	it('lets the view and the settings share one read and asks again only for new ids', async () => {
		const fetcher = vi.fn(async (ids: readonly string[]) => ids.filter((id) => id !== 'gone').map(asset));
		const cache = new AssetCache(fetcher);
		const view = new ListLogos(cache);
		const settings = new ListLogos(cache);
		view.follow('acc-1', [item('a'), item(' b '), item('gone')]);
		settings.follow('acc-1', [item('a'), item('b'), item('gone')]);
		await vi.waitFor(() => expect(view.logo('acc-1', 'b')?.url).toBe('https://cdn.example/b.svg'));
		expect(settings.logo('acc-1', 'a')?.id).toBe('a');
		expect(view.logo('acc-1', 'gone')).toBeUndefined();
		expect(fetcher).toHaveBeenCalledTimes(1);
		// Known and known-missing ids are not asked for again; a new one is.
		view.follow('acc-1', [item('a'), item('gone'), item('c')]);
		await vi.waitFor(() => expect(view.logo('acc-1', 'c')).toBeDefined());
		expect(fetcher.mock.calls.map(([ids]) => ids)).toEqual([['a', 'b', 'gone'], ['c']]);
	});

	it('shows a put asset at once and survives a failed read', async () => {
		const cache = new AssetCache(async () => {
			throw new Error('offline');
		});
		const logos = new ListLogos(cache);
		logos.follow('acc-1', [item('x')]);
		logos.put(asset('fresh'));
		expect(logos.logo('acc-1', 'fresh')?.id).toBe('fresh');
		await Promise.resolve();
		expect(logos.logo('acc-1', 'x')).toBeUndefined();
		expect(logos.logo('acc-1', '')).toBeUndefined();
	});
});
