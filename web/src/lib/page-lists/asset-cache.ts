/**
 * Page assets (logos) by id, per account: what is known, what the service said does not
 * exist, and the reads on their way, so a list that names the same logos again asks for
 * nothing and two editors asking at once share one request. Reads go out in batches of
 * 50 ids. Page thread; the fetcher is injectable for tests.
 */
import { apiRequest } from '$lib/api/app-client';

export interface PageAsset {
	id: string;
	url?: string;
	name?: string;
	mimeType?: string;
	type?: string;
	[key: string]: unknown;
}

export type AssetFetcher = (ids: readonly string[]) => Promise<PageAsset[]>;

const batchSize = 50;

/** GET /asset?id=…&id=…; the service leaves out ids it does not know. */
export const fetchAssets: AssetFetcher = async (ids) => {
	const query = new URLSearchParams(ids.map((id) => ['id', id]));
	const reply = await apiRequest<{ data?: PageAsset[] } | PageAsset[]>(`/asset?${query}`);
	const list = Array.isArray(reply) ? reply : (reply?.data ?? []);
	return list.filter((asset): asset is PageAsset => Boolean(asset && typeof asset.id === 'string'));
};

interface AccountAssets {
	known: Map<string, PageAsset>;
	missing: Set<string>;
	pending: Map<string, Promise<void>>;
}

export class AssetCache {
	#accounts = new Map<string, AccountAssets>();
	#fetch: AssetFetcher;

	constructor(fetcher: AssetFetcher = fetchAssets) {
		this.#fetch = fetcher;
	}

	#account(uid: string): AccountAssets {
		let entry = this.#accounts.get(uid);
		if (!entry) this.#accounts.set(uid, (entry = { known: new Map(), missing: new Set(), pending: new Map() }));
		return entry;
	}

	/** The found assets among the ids; a failed read rejects and leaves the ids unknown. */
	async loadAssets(uid: string, ids: readonly string[]): Promise<Record<string, PageAsset>> {
		const account = this.#account(uid);
		const wanted = [...new Set(ids.map((id) => id.trim()).filter(Boolean))];
		await Promise.all(wanted.map((id) => account.pending.get(id)).filter(Boolean));
		const ask = wanted.filter((id) => !account.known.has(id) && !account.missing.has(id) && !account.pending.has(id));
		const reads: Promise<void>[] = [];
		for (let start = 0; start < ask.length; start += batchSize) {
			const batch = ask.slice(start, start + batchSize);
			const read = this.#fetch(batch).then((found) => {
				for (const asset of found) account.known.set(asset.id, asset);
				for (const id of batch) if (!account.known.has(id)) account.missing.add(id);
			});
			const settled = read.finally(() => batch.forEach((id) => account.pending.delete(id)));
			for (const id of batch) account.pending.set(id, settled.catch(() => undefined));
			reads.push(settled);
		}
		await Promise.all(reads);
		// Ids another caller started asking for while this one waited.
		await Promise.all(wanted.map((id) => account.pending.get(id)).filter(Boolean));
		return Object.fromEntries(wanted.flatMap((id) => (account.known.has(id) ? [[id, account.known.get(id)!]] : [])));
	}

	putAsset(uid: string, asset: PageAsset): void {
		const account = this.#account(uid);
		account.known.set(asset.id, asset);
		account.missing.delete(asset.id);
	}

	/** A known asset, without asking. */
	asset(uid: string, id: string): PageAsset | undefined {
		return this.#accounts.get(uid)?.known.get(id);
	}

	has(uid: string, id: string): boolean {
		const account = this.#accounts.get(uid);
		return Boolean(account && (account.known.has(id) || account.missing.has(id)));
	}

	reset(): void {
		this.#accounts.clear();
	}
}

export const assetCache = new AssetCache();

/** The distinct asset ids the items of a list name. */
export function assetIdsOf(slots: readonly { properties?: Record<string, unknown> | null }[]): string[] {
	const ids = slots.map((slot) => slot.properties?.assetId).filter((id): id is string => typeof id === 'string' && id.trim() !== '');
	return [...new Set(ids.map((id) => id.trim()))];
}

/**
 * The asset questions page-list actions ask, answered on the page from what the cache
 * holds: a logo is usable when the account's cache knows it (an upload puts it there, an
 * import loads it first). Attaching and releasing are the service's work.
 */
export function cachedAssetRepository(cache: AssetCache = assetCache) {
	return {
		async isOwnedLogo(assetId: string, uid: string): Promise<boolean> {
			const asset = cache.asset(uid, assetId);
			return Boolean(asset && (asset.uid === undefined || asset.uid === uid) && (asset.type === undefined || asset.type === 'logo'));
		},
		async attach(): Promise<void> {},
		async releaseIfUnreferenced(): Promise<void> {}
	};
}
