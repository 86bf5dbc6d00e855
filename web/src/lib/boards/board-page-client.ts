/**
 * The board pages' REST calls on the application client: boards (read, list,
 * rename, archive, duplicate, trash, references, Quick Collection), stories and
 * print zines made from a board, the photo export, spaces, and the archive of
 * stories. Ids are URL-encoded into paths. Failures throw the service's error;
 * callers decide what to show. Page thread only.
 */
import { apiRequest } from '$lib/api/app-client';
import type { ServiceRecord } from '$lib/api/records';
import type { BoardRecord } from './board-repository';

type Data<T> = { data: T };

const json = (method: string, body?: unknown): RequestInit => ({
	method,
	body: body === undefined ? undefined : JSON.stringify(body)
});

const boardUrl = (id: string, rest = '') => `/board/${encodeURIComponent(id)}${rest}`;

async function data<T>(path: string, init?: RequestInit): Promise<T> {
	return (await apiRequest<Data<T>>(path, init))?.data as T;
}

export interface ArchiveGroup {
	space: ServiceRecord | null;
	stories: ServiceRecord[];
}

export const boardPageClient = {
	board: (id: string) => data<BoardRecord>(boardUrl(id)),
	boards(query: { type?: 'main' | 'planning'; archived?: boolean } = {}): Promise<BoardRecord[]> {
		const params = new URLSearchParams();
		if (query.type) params.set('type', query.type);
		if (query.archived) params.set('archived', 'true');
		const text = params.toString();
		return data<BoardRecord[]>(`/board${text ? `?${text}` : ''}`).then((rows) => rows ?? []);
	},
	createBoard: (fields: { name: string; placed?: boolean }) => data<BoardRecord>('/board', json('POST', fields)),
	mainBoard: () => data<BoardRecord>('/board/main', json('POST')),
	quickCollection: () => data<BoardRecord>('/board/quick-collection', json('POST')),
	rename: (id: string, name: string) => data<BoardRecord>(boardUrl(id), json('PATCH', { name })),
	setArchived: (id: string, archived: boolean) => data<BoardRecord>(boardUrl(id), json('PATCH', { archived })),
	duplicate: (id: string, name: string) => data<BoardRecord>(boardUrl(id, '/duplicate'), json('POST', { name })),
	emptyTrash: () => apiRequest('/board/trash', json('DELETE')),
	references(key: 'boardId' | 'mediaId', id: string): Promise<BoardRecord[]> {
		return data<BoardRecord[]>(`/board/references?${new URLSearchParams({ [key]: id })}`).then((rows) => rows ?? []);
	},
	storyFromBoard: (body: { spaceId: string; boardId: string; title: string; layout: string; itemIds?: string[] }) =>
		data<ServiceRecord>('/stack/from-board/story', json('POST', body)),
	printZineFromBoard: (body: { spaceId: string; boardId: string; title: string; mediaIds: string[] }) =>
		data<ServiceRecord>('/stack/from-board/print-zine', json('POST', body)),
	exportMedia: (mediaIds: string[], preset: string) => data<unknown>('/media/export', json('POST', { mediaIds, preset })),
	createSpace: (title: string) => data<ServiceRecord>('/stack', json('POST', { type: 'space', title })),
	stack: (id: string) => data<ServiceRecord>(`/stack/${encodeURIComponent(id)}`),
	archive: () => data<ArchiveGroup[]>('/stack/archive').then((rows) => rows ?? [])
};

export type BoardPageClient = typeof boardPageClient;

/** The text a failure shows: its own message when it has one, else the fallback. */
export function failureText(error: unknown, fallback: string): string {
	return error instanceof Error && error.message.trim() !== '' ? error.message : fallback;
}
