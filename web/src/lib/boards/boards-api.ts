// `boardsApi`: the library's small client of the service's board and upload calls.
// Each call is signed with the session's headers and repeated once after a refresh when
// rejected (a second rejection signs the user out, see `sessionFetch`). Errors are
// thrown with the service's message; callers show them. Page thread only.

import { buildOrigins } from '$lib/api/app-config.svelte';
import { shownMessage } from '$lib/api/envelope';
import { librarySession, sessionFetch } from '$lib/library/session-port';
import type { BoardActionName, BoardActionPayload } from './board-actions';

export interface BoardSummary {
	id: string;
	name: string;
	type: 'main' | 'planning' | string;
	thumbnailUrl?: string | null;
	content?: { items?: Record<string, unknown> | unknown[]; unsorted?: unknown[] } | null;
}

export interface PrepareUploadBody {
	objectId: string;
	objectType: string;
	filename: string;
	mimeType: string;
	size: number;
	sourceKey: string;
	resolution: number;
	[key: string]: unknown;
}

export interface PreparedUpload {
	uploadId?: string;
	url?: string;
	existingMediaId?: string;
}

export interface UploadState {
	status?: string;
	mediaId?: string | null;
	fastPass?: boolean;
	error?: string | null;
}

/** The API origin with its path forced to end in "/api/". */
export function boardsApiBase(apiOrigin: string = buildOrigins.api): string {
	const url = new URL(apiOrigin);
	if (!url.pathname.endsWith('/api/')) url.pathname = `${url.pathname.replace(/\/+$/, '')}/api/`;
	return url.toString();
}

export function boardsApiUrl(path: string, query: Record<string, string | number | undefined> = {}, base = boardsApiBase()): string {
	const url = new URL(path.replace(/^\/+/, ''), base);
	for (const [key, value] of Object.entries(query)) if (value !== undefined) url.searchParams.set(key, String(value));
	return url.toString();
}

function errorMessage(body: unknown, status: number): string {
	const record = body && typeof body === 'object' ? (body as Record<string, unknown>) : {};
	const error = record.error;
	const nested = error && typeof error === 'object' ? (error as { message?: unknown }).message : undefined;
	return shownMessage(nested) ?? shownMessage(error) ?? shownMessage(record.message) ?? `Request failed with ${status}`;
}

async function request<T>(method: string, path: string, options: { body?: unknown; query?: Record<string, string | undefined> } = {}): Promise<T> {
	const headers: Record<string, string> = { Accept: 'application/json' };
	if (options.body !== undefined) headers['Content-Type'] = 'application/json';
	const response = await sessionFetch(boardsApiUrl(path, options.query), {
		method,
		headers,
		body: options.body === undefined ? undefined : JSON.stringify(options.body)
	});
	const body: unknown = await response.json().catch(() => null);
	if (!response.ok) throw new Error(errorMessage(body, response.status));
	return (body as { data?: T } | null)?.data as T;
}

export const boardsApi = {
	listBoards(options: { type?: string } = {}): Promise<BoardSummary[]> {
		return request<BoardSummary[]>('GET', '/board', { query: { type: options.type } }).then((boards) => boards ?? []);
	},
	createBoard(name: string): Promise<BoardSummary> {
		return request('POST', '/board', { body: { name } });
	},
	mainBoard(): Promise<BoardSummary> {
		return request('POST', '/board/main');
	},
	prepareUpload(body: PrepareUploadBody): Promise<PreparedUpload> {
		return request('POST', '/upload/url', { body });
	},
	boardAction<N extends BoardActionName>(boardId: string, name: N, payload: BoardActionPayload<N>): Promise<unknown> {
		return request('POST', '/action', {
			// The service replays a known id instead of applying the action twice.
			body: { id: crypto.randomUUID(), name, objectId: boardId, objectType: 'board', payload: { boardId, ...payload } }
		});
	},
	/**
	 * PUTs the bytes. An API path ("/…") is signed; any other URL (a storage host's signed
	 * URL) is sent as it is, without the bearer. Not repeated after a rejection.
	 */
	async uploadBytes(url: string, bytes: Blob, mimeType: string): Promise<void> {
		const headers: Record<string, string> = { 'Content-Type': mimeType };
		let target = url;
		if (url.startsWith('/')) {
			target = boardsApiUrl(url.replace(/^\/+(api\/)?/, ''));
			Object.assign(headers, librarySession().authHeaders());
		}
		const response = await fetch(target, { method: 'PUT', headers, body: bytes });
		if (!response.ok) throw new Error(`Upload byte transfer failed with ${response.status}`);
	},
	processUpload(uploadId: string): Promise<unknown> {
		return request('POST', '/upload/process', { body: { uploadId } });
	},
	getUpload(uploadId: string): Promise<UploadState> {
		return request('GET', `/upload/${encodeURIComponent(uploadId)}`);
	}
};

export type BoardsApi = typeof boardsApi;
