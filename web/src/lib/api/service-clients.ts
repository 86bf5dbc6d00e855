// Thin clients on the application client: the service transport (JSON requests and
// uploads), the audience list of the signed-in account and the community placements of
// a story. Ids are encoded into paths; empty query values are dropped.

import { apiRequest, uploadMultipart } from './app-client';
import type { Envelope, PageMeta } from './envelope';
import { pathSegment, queryString } from './url-parts';

export interface TransportRequest {
	method?: string;
	body?: unknown;
	signal?: AbortSignal;
}

export const serviceTransport = {
	request<T = unknown>(path: string, { method = 'GET', body, signal }: TransportRequest = {}): Promise<T> {
		return apiRequest<T>(path, {
			method,
			signal,
			body: body === undefined ? undefined : JSON.stringify(body)
		});
	},
	upload<T = unknown>(path: string, file: Blob): Promise<T> {
		return uploadMultipart<T>(path, file);
	}
};

export interface RecipientQuery {
	page?: number;
	query?: string;
	hasPaidSubscription?: boolean;
	hasGift?: boolean;
	isCloseCircle?: boolean;
	hasAddress?: boolean;
}

export interface Recipient {
	id: string;
	name?: string | null;
	email?: string | null;
	address?: Record<string, unknown> | null;
	[key: string]: unknown;
}

const flag = (value: boolean | undefined) => (value ? 'true' : undefined);

export const subscriberClient = {
	async listRecipients(
		{ page = 1, query, hasPaidSubscription, hasGift, isCloseCircle, hasAddress }: RecipientQuery = {},
		signal?: AbortSignal
	): Promise<{ data: Recipient[]; meta: PageMeta }> {
		const path =
			'/subscriber' +
			queryString({
				p: page,
				q: query?.trim() ? query : undefined,
				hasPaidSubscription: flag(hasPaidSubscription),
				hasGift: flag(hasGift),
				isCloseCircle: flag(isCloseCircle),
				hasAddress: flag(hasAddress)
			});
		const reply = await serviceTransport.request<Partial<Envelope<Recipient[]>>>(path, { signal });
		return {
			data: reply?.data ?? [],
			meta: { page: 1, limit: 0, total: 0, totalPages: 0, ...reply?.meta }
		};
	}
};

function placementPath(communityId: string, spaceId: string, storyId: string): string {
	return `/community/${pathSegment(communityId)}/spaces/${pathSegment(spaceId)}/placements/${pathSegment(storyId)}`;
}

export const communityClient = {
	async listStoryPlacements<T = unknown>(storyId: string): Promise<T> {
		const reply = await serviceTransport.request<Envelope<T>>('/community/placements' + queryString({ storyId }));
		return reply.data;
	},
	async offerPlacement<T = unknown>(communityId: string, spaceId: string, storyId: string): Promise<T> {
		const reply = await serviceTransport.request<Envelope<T>>(placementPath(communityId, spaceId, storyId), { method: 'PUT' });
		return reply.data;
	},
	async deletePlacement<T = unknown>(communityId: string, spaceId: string, storyId: string): Promise<T> {
		const reply = await serviceTransport.request<Envelope<T>>(placementPath(communityId, spaceId, storyId), { method: 'DELETE' });
		return reply.data;
	}
};

/** A community account whose e-mail cannot receive mail. */
export function isCommunityAccountWithoutEmail(account: { kind?: unknown; email?: unknown } | null | undefined): boolean {
	if (!account || account.kind !== 'community') return false;
	const email = typeof account.email === 'string' ? account.email.trim() : '';
	const deliverable = email.includes('@') && !email.toLowerCase().endsWith('.invalid');
	return !deliverable;
}

export const communityEmailSettingsPath = '/account/community?tab=settings#community-email';
