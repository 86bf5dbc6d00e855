/**
 * The logos a logo list shows, for the list's view on the page and its settings layer
 * alike: follows the list's items, asks the account's asset cache for the ids it does
 * not know yet, and holds what came back so the view redraws. A failed read leaves the
 * logos unknown; the view shows captions for them.
 */
import { assetCache as sharedCache, assetIdsOf, type AssetCache, type PageAsset } from './asset-cache';

export class ListLogos {
	#found = $state<Record<string, PageAsset>>({});
	#cache: AssetCache;

	constructor(cache: AssetCache = sharedCache) {
		this.#cache = cache;
	}

	/** Loads the logos the items name that the cache neither holds nor knows to be missing. */
	follow(uid: string, items: readonly { properties?: Record<string, unknown> | null }[]): void {
		const ids = assetIdsOf(items).filter((id) => !this.#cache.has(uid, id));
		if (ids.length === 0) return;
		this.#cache
			.loadAssets(uid, ids)
			.then((found) => (this.#found = { ...this.#found, ...found }))
			.catch(() => undefined);
	}

	/** An asset this editor made (an upload), shown at once. */
	put(asset: PageAsset): void {
		this.#found = { ...this.#found, [asset.id]: asset };
	}

	/** The logo of an asset id, when known. */
	logo(uid: string, id: unknown): PageAsset | undefined {
		if (typeof id !== 'string' || !id.trim()) return undefined;
		const trimmed = id.trim();
		return this.#found[trimmed] ?? this.#cache.asset(uid, trimmed);
	}
}
