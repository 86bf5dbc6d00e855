/**
 * What a featured content section lists: up to three stories of the chosen space (or
 * top-level spaces), the featured ones in the owner's order, else the newest published.
 * A request counter lets only the newest load reach the view, so a slow answer for an
 * old space never replaces the list of the space chosen since. Pure apart from the
 * injected lister.
 */
import type { StackSummary, StackSummaryFilters } from '$lib/api/stack-lists';

export const featuredLimit = 3;

export type SummaryLister = (filters: StackSummaryFilters) => Promise<StackSummary[]>;

/** The featured items, falling back to the newest published when none are featured. */
export async function loadFeaturedItems(spaceId: string, list: SummaryLister): Promise<StackSummary[]> {
	const base: StackSummaryFilters = spaceId ? { type: 'story', stackId: spaceId } : { type: 'space', stackId: null };
	const featured = await list({ ...base, published: true, isFeatured: true, sort: 'sorting', direction: 'asc', limit: featuredLimit });
	if (featured.length > 0) return featured.slice(0, featuredLimit);
	const newest = await list({ ...base, published: true, sort: 'published_at', direction: 'desc', limit: featuredLimit });
	return newest.slice(0, featuredLimit);
}

/** Hands each answer on only while it belongs to the newest request. */
export class LatestRequest {
	#counter = 0;

	async run<T>(work: () => Promise<T>, apply: (value: T) => void, failed: (error: unknown) => void): Promise<void> {
		const mine = ++this.#counter;
		try {
			const value = await work();
			if (mine === this.#counter) apply(value);
		} catch (error) {
			if (mine === this.#counter) failed(error);
		}
	}

	/** Drops whatever is on its way (the view is going). */
	cancel(): void {
		this.#counter++;
	}
}

export function emptyFeaturedText(spaceId: string): string {
	return `No published ${spaceId ? 'stories' : 'spaces'} yet.`;
}
