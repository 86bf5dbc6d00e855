/**
 * The service calls of creation time and story statistics. Entries go out
 * with `fetch` and the bearer, with `keepalive` when they must outlive the
 * page (a beacon cannot carry the bearer). A request that gets no reply fails
 * with status 0. Page thread or Node.
 */
import { apiRequest, fetchWithAuth, resolveApiUrl, throwForStatus } from '$lib/api/app-client';
import { HttpError } from '$lib/api/errors';
import type { CreationTimeEntry } from './creation-time-queue';

export interface CreationTimeSummary {
	stackSeconds: number;
	boardId: string | null;
	sharedBoardSeconds: number;
	offPlatformSeconds: number | null;
}

export interface StorySignals {
	views: number;
	likes: number;
	sources: { source: string; views: number }[];
	email: { sent: number; delivered: number; opened: number; openRate: number | null; clicked: number };
	freshness: { updatedAt: string | null };
}

const unwrap = <T>(body: unknown): T => ((body as { data?: T } | null)?.data ?? body) as T;

export async function postCreationTimeEntries(entries: CreationTimeEntry[], keepalive: boolean): Promise<void> {
	let response: Response;
	try {
		response = await fetchWithAuth(resolveApiUrl('/creation-time/entries'), {
			method: 'POST',
			body: JSON.stringify({ entries }),
			keepalive
		});
	} catch {
		throw new HttpError(0, 'No reply');
	}
	await throwForStatus(response);
}

export async function loadCreationTimeSummary(stackId: string): Promise<CreationTimeSummary> {
	return unwrap<CreationTimeSummary>(await apiRequest(`/creation-time/stories/${encodeURIComponent(stackId)}`));
}

export async function saveOffPlatformSeconds(stackId: string, seconds: number): Promise<void> {
	await apiRequest(`/creation-time/stories/${encodeURIComponent(stackId)}/off-platform`, {
		method: 'PUT',
		body: JSON.stringify({ seconds })
	});
}

export async function loadStorySignals(stackId: string): Promise<StorySignals> {
	return unwrap<StorySignals>(await apiRequest(`/account/signals/stories/${encodeURIComponent(stackId)}`));
}
