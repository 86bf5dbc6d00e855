/**
 * State the page editor's parts share: the index of the open section picker (so the
 * inserters around it can mark themselves) and the account's site footer, read from
 * the signed-in account's branding. Page thread only.
 */
import type { ServiceRecord } from '$lib/api/records';
import { readFooterSettings, type FooterSettings } from '$lib/content/presets';

class PageInserter {
	openIndex: number | null = $state(null);

	reset(): void {
		this.openIndex = null;
	}
}

export const pageInserter = new PageInserter();

/** The account's site footer (its branding's `footer`, normalised), or null when it has none. */
export function siteFooterOf(account: ServiceRecord | null | undefined): FooterSettings | null {
	const properties = account?.properties as Record<string, unknown> | undefined;
	const branding = properties?.branding as Record<string, unknown> | undefined;
	const footer = branding?.footer;
	return footer && typeof footer === 'object' ? readFooterSettings(footer as { style?: unknown; headline?: unknown }) : null;
}
