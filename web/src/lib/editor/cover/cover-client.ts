/**
 * The cover panel's own service client: generations, confirming and removing a cover,
 * and the steps of a cover upload. JSON to the configured API base with the bearer
 * header; a failure reply becomes a `CoverApiError` with the service's message, status
 * and code. Never a toast. Page thread only.
 */
import { shownMessage } from '$lib/api/envelope';

export const notConfiguredMessage = 'Cover API client is not configured. Call configureCoverApi first.';

export interface CoverApiConfig {
	apiBaseUrl: string;
	authHeaders: () => HeadersInit | undefined | null;
}

let config: CoverApiConfig | null = null;

export function configureCoverApi(next: CoverApiConfig): void {
	config = next.apiBaseUrl ? next : null;
}

export class CoverApiError extends Error {
	readonly status: number;
	readonly code: string | undefined;
	constructor(message: string, status: number, code?: string) {
		super(message);
		this.name = 'CoverApiError';
		this.status = status;
		this.code = code;
	}
}

export interface CoverGeneration {
	id: string;
	status: string;
	resultMediaId?: string | null;
	resultThumbnailUrl?: string | null;
}

export interface ThumbnailSize {
	width: number;
	height: number;
}

export interface ConfirmReply {
	cover: Record<string, unknown> | null;
	thumbnailMediaId: string | null;
	thumbnailUrl: string | null;
	thumbnailSize: ThumbnailSize | null;
}

export interface RemoveReply {
	thumbnailUrl: string | null;
	thumbnailSize: ThumbnailSize | null;
}

export interface UploadTarget {
	uploadId: string;
	url: string;
}

export interface CoverUploadRecord {
	id: string;
	status?: string;
	mediaId?: string | null;
}

function baseUrl(): string {
	if (!config) throw new Error(notConfiguredMessage);
	const root = config.apiBaseUrl.replace(/\/+$/, '');
	return root.startsWith('/') ? new URL(root, window.location.origin).toString().replace(/\/+$/, '') : root;
}

function messageOf(body: unknown, statusText: string): { message: string; code?: string } {
	const record = body && typeof body === 'object' ? (body as Record<string, unknown>) : {};
	const nested = record.error && typeof record.error === 'object' ? (record.error as Record<string, unknown>) : null;
	const text = (value: unknown) => (typeof value === 'string' && value.trim() ? value : undefined);
	const message = shownMessage(nested?.message) ?? shownMessage(record.error) ?? shownMessage(record.message) ?? (statusText || 'Request failed');
	const code = text(nested?.code) ?? text(record.code);
	return { message, code };
}

async function request<T>(path: string, init: RequestInit = {}): Promise<T> {
	const url = `${baseUrl()}${path}`;
	const headers = new Headers(config?.authHeaders() ?? undefined);
	headers.set('Accept', 'application/json');
	if (init.body !== undefined) headers.set('Content-Type', 'application/json');
	const response = await fetch(url, { ...init, headers, credentials: 'include' });
	const body = await response.json().catch(() => null);
	if (!response.ok) {
		const { message, code } = messageOf(body, response.statusText);
		throw new CoverApiError(message, response.status, code);
	}
	if (body && typeof body === 'object' && 'data' in body) return (body as { data: T }).data;
	return body as T;
}

const post = <T>(path: string, body: unknown) => request<T>(path, { method: 'POST', body: JSON.stringify(body) });

export const coverClient = {
	createGeneration: (body: { stackId: string; sourceMediaId: string; idempotencyKey: string }) => post<CoverGeneration>('/cover/generations', body),
	readGeneration: (id: string) => request<CoverGeneration>(`/cover/generations/${encodeURIComponent(id)}`),
	confirm: (body: { stackId: string; mediaId: string; kind: string; generationId?: string }) => post<ConfirmReply>('/cover/confirm', body),
	remove: (body: { stackId: string }) => post<RemoveReply>('/cover/remove', body),
	uploadUrl: (body: { stackId: string; filename: string; mimeType: string; size: number; purpose: 'cover' }) => post<UploadTarget>('/upload/url', body),
	/** Sends the bytes: with the session on the API origin, without credentials elsewhere. */
	async putBytes(url: string, file: File): Promise<void> {
		const base = baseUrl();
		const target = new URL(url, `${base}/`).toString();
		const onApi = new URL(target).origin === new URL(base).origin;
		const headers = new Headers(onApi ? (config?.authHeaders() ?? undefined) : undefined);
		headers.set('Content-Type', file.type || 'application/octet-stream');
		const response = await fetch(target, { method: 'PUT', body: file, headers, credentials: onApi ? 'include' : 'omit' });
		if (!response.ok) throw new CoverApiError('Uploading the image failed', response.status);
	},
	process: (uploadId: string) => post<unknown>('/upload/process', { uploadId }),
	readUpload: (id: string) => request<CoverUploadRecord>(`/upload/${encodeURIComponent(id)}`),
	readMedia: (id: string) => request<Record<string, unknown>>(`/media/${encodeURIComponent(id)}`)
};

export type CoverClient = typeof coverClient;
