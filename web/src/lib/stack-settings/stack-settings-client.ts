// The service calls of a stack's settings: flags, slug, SEO, unpublish, reset, move,
// removal, the publishing rhythm's preview and save, the account's phone number, the
// linked board, the story's media, the spaces and a space's stories. Typed arguments
// in, typed results out; failures are thrown as the application client's errors,
// whose message is the service's. Never shows anything or navigates.

import { apiRequest } from '$lib/api/app-client';
import { pathSegment, queryString } from '$lib/api/url-parts';
import { parseBoardContent, type BoardContent } from '$lib/boards/board-document';
import type { BoardActionInput } from '$lib/boards/board-actions';
import { sessionSenderId } from '$lib/content/action';
import type { Flags, SyncMedia } from './stack-settings';

interface DataReply<T> {
	data?: T;
}

const stackPath = (id: string, rest = '') => `/stack/${pathSegment(id)}${rest}`;
const json = (method: string, body?: unknown): RequestInit =>
	body === undefined ? { method } : { method, body: JSON.stringify(body) };

export interface SlugReply {
	slug: string;
	url: string;
	path: string;
}

export interface SeoReply {
	seoTitle: string;
	seoDescription: string;
}

export interface UnpublishReply {
	publishedAt: unknown;
	newsletterStatus: unknown;
	newsletterScheduledAt: unknown;
}

export interface SchedulePreview {
	schedule: unknown;
	occurrences: unknown[];
}

export interface LinkedBoard {
	id: string;
	name: string;
	thumbnailUrl: string | null;
	content: BoardContent;
}

const textOr = (value: unknown, fallback = ''): string => (typeof value === 'string' ? value : fallback);

export const stackSettingsClient = {
	async updateFlags(stackId: string, flags: Partial<Flags>): Promise<void> {
		await apiRequest(stackPath(stackId), json('PATCH', flags));
	},

	async updateSlug(stackId: string, slug: string): Promise<SlugReply> {
		const reply = await apiRequest<DataReply<Partial<SlugReply>>>(stackPath(stackId, '/slug'), json('PUT', { slug }));
		const data = reply?.data ?? {};
		return { slug: textOr(data.slug, slug), url: textOr(data.url), path: textOr(data.path) };
	},

	async updateSeo(stackId: string, seo: { seoTitle?: string; seoDescription?: string }): Promise<SeoReply> {
		const reply = await apiRequest<DataReply<Partial<SeoReply>>>(stackPath(stackId, '/seo'), json('PATCH', seo));
		const data = reply?.data ?? {};
		return { seoTitle: textOr(data.seoTitle), seoDescription: textOr(data.seoDescription) };
	},

	async unpublish(stackId: string): Promise<UnpublishReply> {
		const reply = await apiRequest<DataReply<Partial<UnpublishReply>>>(stackPath(stackId, '/unpublish'), json('POST'));
		const data = reply?.data ?? {};
		return {
			publishedAt: data.publishedAt ?? null,
			newsletterStatus: data.newsletterStatus ?? null,
			newsletterScheduledAt: data.newsletterScheduledAt ?? null
		};
	},

	async reset(stackId: string): Promise<void> {
		await apiRequest(stackPath(stackId, '/reset'), json('POST'));
	},

	async move(stackId: string, body: { targetSpaceId: string; expectedVersion: number; confirmLayoutChange: boolean }): Promise<void> {
		await apiRequest(stackPath(stackId, '/move'), json('POST', body));
	},

	async remove(stackId: string): Promise<void> {
		await apiRequest(stackPath(stackId), json('DELETE'));
	},

	async previewSchedule(stackId: string, text: string, timeZone: string, signal?: AbortSignal): Promise<SchedulePreview> {
		const reply = await apiRequest<DataReply<Partial<SchedulePreview>>>(stackPath(stackId, '/publishing-schedule/preview'), {
			...json('POST', { text, timeZone, idempotencyKey: crypto.randomUUID() }),
			signal
		});
		const data = reply?.data ?? {};
		return { schedule: data.schedule ?? null, occurrences: Array.isArray(data.occurrences) ? data.occurrences : [] };
	},

	/** Stores the rhythm (null removes it); resolves to what the service kept, unparsed. */
	async saveSchedule(stackId: string, value: unknown): Promise<unknown> {
		const reply = await apiRequest<DataReply<{ publishingSchedule?: unknown }>>(stackPath(stackId, '/publishing-schedule'), json('PUT', { value }));
		return reply?.data?.publishingSchedule ?? null;
	},

	async accountPhone(): Promise<string | null> {
		const reply = await apiRequest<DataReply<{ phoneNumber?: unknown }>>('/account/phone');
		const number = reply?.data?.phoneNumber;
		return typeof number === 'string' && number.trim() ? number : null;
	},

	async board(boardId: string): Promise<LinkedBoard> {
		const reply = await apiRequest<DataReply<Record<string, unknown>>>(`/board/${pathSegment(boardId)}`);
		const data = reply?.data ?? {};
		const thumbnail = textOr(data.thumbnailUrl) || (Array.isArray(data.thumbnailUrls) ? textOr(data.thumbnailUrls[0]) : '');
		return { id: boardId, name: textOr(data.name), thumbnailUrl: thumbnail || null, content: parseBoardContent(data.content) };
	},

	async storyMedia(stackId: string): Promise<SyncMedia[]> {
		const reply = await apiRequest<DataReply<SyncMedia[]>>(`/media${queryString({ stack_id: stackId })}`);
		return Array.isArray(reply?.data) ? reply.data : [];
	},

	async addMediaGroups(boardId: string, groups: string[][]): Promise<void> {
		await apiRequest(
			'/action',
			json('POST', {
				id: crypto.randomUUID(),
				name: 'board.add-media-groups',
				objectId: boardId,
				objectType: 'board',
				senderId: sessionSenderId,
				payload: { boardId, groups } satisfies BoardActionInput<'board.add-media-groups'>
			})
		);
	},

	async spaces(): Promise<Record<string, unknown>[]> {
		const reply = await apiRequest<DataReply<Record<string, unknown>[]>>('/stack/spaces');
		return Array.isArray(reply?.data) ? reply.data : [];
	},

	async childStacks(stackId: string): Promise<Record<string, unknown>[]> {
		const reply = await apiRequest<DataReply<Record<string, unknown>[]>>(`/stack${queryString({ stack_id: stackId })}`);
		return Array.isArray(reply?.data) ? reply.data : [];
	}
};

export type StackSettingsClient = typeof stackSettingsClient;
