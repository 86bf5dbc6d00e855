/**
 * The space editor's service calls: the stories of a space (GET /stack?stack_id=), the
 * media of their space blocks (GET /media/multiple), removing and restoring a story, and
 * the empty board a new issue-like story starts from (POST /board with `{}`). Ids are
 * URL-encoded into paths. Failures throw the service's error; callers decide what to
 * show. Page thread only.
 */
import { apiRequest } from '$lib/api/app-client';
import type { ServiceRecord, StackRecord } from '$lib/api/records';
import { remoteDataLayer } from '$lib/api/repositories/remote-data-layer';

const stackUrl = (id: string, rest = '') => `/stack/${encodeURIComponent(id)}${rest}`;

/** Media ids per request, so the query stays well inside URL limits. */
const mediaBatch = 100;

export const spaceClient = {
	stories: (spaceId: string): Promise<StackRecord[]> => remoteDataLayer.stack.list({ stackId: spaceId }),
	async media(ids: readonly string[]): Promise<ServiceRecord[]> {
		const found: ServiceRecord[] = [];
		for (let start = 0; start < ids.length; start += mediaBatch) found.push(...(await remoteDataLayer.media.multipleDocs(ids.slice(start, start + mediaBatch))));
		return found;
	},
	removeStory: async (id: string): Promise<void> => void (await apiRequest(stackUrl(id), { method: 'DELETE' })),
	restoreStory: async (id: string): Promise<void> => void (await apiRequest(stackUrl(id, '/restore'), { method: 'POST' })),
	async createBoard(): Promise<{ id: string }> {
		const reply = await apiRequest<{ data?: { id?: unknown } }>('/board', { method: 'POST', body: JSON.stringify({}) });
		const id = reply?.data?.id;
		if (typeof id !== 'string' || !id) throw new Error('The service returned no board');
		return { id };
	}
};

export type SpaceClient = typeof spaceClient;
