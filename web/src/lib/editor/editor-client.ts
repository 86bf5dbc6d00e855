/**
 * The service calls of the visual editor that no repository owns: the embed look-up and
 * publishing a stack directly. Typed arguments in, typed results or thrown service errors
 * out; never a toast.
 */
import { apiRequest } from '$lib/api/app-client';
import type { StackRecord } from '$lib/api/records';
import type { EmbedLookup } from '$lib/content/embeds';

function unwrapData<T>(body: unknown): T {
	if (body && typeof body === 'object' && 'data' in body) return (body as { data: T }).data;
	return body as T;
}

/** The provider's title, text and thumbnail of an address; null when the look-up fails. */
export async function lookupEmbed(url: string): Promise<EmbedLookup | null> {
	try {
		const body = await apiRequest(`/embed/lookup?${new URLSearchParams({ url })}`);
		const raw = unwrapData<Record<string, unknown> | null>(body);
		if (!raw || typeof raw !== 'object') return null;
		const text = (value: unknown) => (typeof value === 'string' ? value : null);
		return { thumbnailUrl: text(raw.thumbnailUrl) ?? text(raw.thumbnail), title: text(raw.title), text: text(raw.text) };
	} catch {
		return null;
	}
}

/** Publishes a stack, at a given time or now (no body); returns the stored stack. */
export async function publishStack(stackId: string, publishDate?: Date): Promise<StackRecord> {
	const init: RequestInit = { method: 'POST' };
	if (publishDate) init.body = JSON.stringify({ publishDate: publishDate.toISOString() });
	return unwrapData<StackRecord>(await apiRequest(`/stack/${encodeURIComponent(stackId)}/publish`, init));
}
