import { describe, expect, it, vi } from 'vitest';
import { AssetCache, assetIdsOf, type PageAsset } from './asset-cache';
import { assetAccept } from './asset-files';

const ids = (count: number) => Array.from({ length: count }, (_, index) => `asset-${index}`);
const found = (wanted: readonly string[], missing: ReadonlySet<string> = new Set()) => wanted.filter((id) => !missing.has(id)).map((id): PageAsset => ({ id, url: `https://cdn.example/${id}.png` }));

describe('AssetCache', () => {
	it.each([
		[50, [50]],
		[51, [50, 1]],
		[101, [50, 50, 1]]
	])('asks for %i ids in batches of %j', async (count, batches) => {
		const fetcher = vi.fn(async (wanted: readonly string[]) => found(wanted));
		const cache = new AssetCache(fetcher);
		const result = await cache.loadAssets('acc-1', ids(count));
		expect(fetcher.mock.calls.map(([wanted]) => wanted.length)).toEqual(batches);
		expect(Object.keys(result)).toHaveLength(count);
	});

	it('dedupes, trims, remembers missing ids and asks again for nothing it knows', async () => {
		const fetcher = vi.fn(async (wanted: readonly string[]) => found(wanted, new Set(['gone'])));
		const cache = new AssetCache(fetcher);
		const first = await cache.loadAssets('acc-1', ['a', ' a ', 'gone', '', 'b']);
		expect(fetcher).toHaveBeenCalledTimes(1);
		expect(fetcher.mock.calls[0][0]).toEqual(['a', 'gone', 'b']);
		expect(Object.keys(first)).toEqual(['a', 'b']);
		expect(await cache.loadAssets('acc-1', ['b', 'gone', 'a'])).toEqual({ b: first.b, a: first.a });
		expect(fetcher).toHaveBeenCalledTimes(1);
		// Another account knows nothing yet.
		await cache.loadAssets('acc-2', ['a']);
		expect(fetcher).toHaveBeenCalledTimes(2);
	});

	it('shares a read in flight and keeps a put asset', async () => {
		let release!: () => void;
		const gate = new Promise<void>((resolve) => (release = resolve));
		const fetcher = vi.fn(async (wanted: readonly string[]) => {
			await gate;
			return found(wanted);
		});
		const cache = new AssetCache(fetcher);
		const one = cache.loadAssets('acc-1', ['a', 'b']);
		const two = cache.loadAssets('acc-1', ['b']);
		release();
		expect(Object.keys(await one)).toEqual(['a', 'b']);
		expect(await two).toEqual({ b: { id: 'b', url: 'https://cdn.example/b.png' } });
		expect(fetcher).toHaveBeenCalledTimes(1);
		cache.putAsset('acc-1', { id: 'new', url: 'https://cdn.example/new.svg' });
		expect(await cache.loadAssets('acc-1', ['new'])).toEqual({ new: { id: 'new', url: 'https://cdn.example/new.svg' } });
		expect(fetcher).toHaveBeenCalledTimes(1);
	});

	it('leaves ids unknown after a failed read, so a later load asks again', async () => {
		const fetcher = vi.fn().mockRejectedValueOnce(new Error('offline')).mockImplementation(async (wanted: readonly string[]) => found(wanted));
		const cache = new AssetCache(fetcher);
		await expect(cache.loadAssets('acc-1', ['a'])).rejects.toThrow('offline');
		expect(await cache.loadAssets('acc-1', ['a'])).toHaveProperty('a');
	});
});

describe('asset helpers', () => {
	it('lists the distinct asset ids of a list', () => {
		expect(assetIdsOf([{ properties: { assetId: 'a' } }, { properties: { assetId: ' a' } }, { properties: { assetId: '' } }, { properties: null }, { properties: { assetId: 'b' } }])).toEqual(['a', 'b']);
	});

	it.each([
		['pageLogo', 'image/png,image/svg+xml,.png,.svg'],
		['logo', 'image/jpeg,image/png,image/svg+xml,.jpg,.jpeg,.png,.svg'],
		['font', 'font/woff,font/woff2,font/ttf,.woff,.woff2,.ttf']
	] as const)('gives the %s picker %s', (kind, accept) => {
		expect(assetAccept(kind)).toBe(accept);
	});
});
