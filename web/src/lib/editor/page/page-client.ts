/**
 * The service calls of the page sections: the story index of a space (or of every
 * space). Typed results; failures are thrown for the section to show. Never toasts.
 */
import { apiRequest } from '$lib/api/app-client';
import { queryString } from '$lib/api/url-parts';

export interface StoryIndexEntry {
	id: string;
	title: string;
	url: string;
	path: string;
	coverImageUrl: string | null;
}

export interface StoryIndexReply {
	items: StoryIndexEntry[];
	spaceMissing: boolean;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export async function fetchStoryIndex(spaceId: string, featuredOnly: boolean): Promise<StoryIndexReply> {
	const reply = await apiRequest<{ items?: unknown; spaceMissing?: unknown; data?: { items?: unknown; spaceMissing?: unknown } }>(
		`/stack/story-index${queryString({ space_id: spaceId || undefined, featured: featuredOnly ? '1' : undefined })}`
	);
	const body = reply?.data && typeof reply.data === 'object' ? reply.data : reply;
	const items = Array.isArray(body?.items) ? body.items : [];
	return {
		items: items
			.filter((item): item is Record<string, unknown> => !!item && typeof item === 'object')
			.map((item) => ({
				id: text(item.id),
				title: text(item.title),
				url: text(item.url),
				path: text(item.path),
				coverImageUrl: text(item.coverImageUrl) || null
			})),
		spaceMissing: body?.spaceMissing === true
	};
}
