// Sends one upload's bytes to its target and asks the service to process it, with the
// retry rule for transient failures. XMLHttpRequest, because fetch reports no upload
// progress. The session's bearer and the web view's credentials go only to a target on
// the API origin (compared by exact origin, so "//other.host" or a look-alike host gets
// neither). Page thread only.

import { apiRaw, currentAuthHeaders, throwForStatus } from '$lib/api/app-client';
import { isApiOrigin } from '$lib/api/app-config.svelte';
import { readJsonBody, shownMessage } from '$lib/api/envelope';
import { HttpError } from '$lib/api/errors';
import type { UploadItem } from './upload-types';

export interface RetryOptions {
	maxRetries?: number;
	baseDelayMs?: number;
	maxDelayMs?: number;
	jitter?: boolean;
	retryOn?: (error: unknown) => boolean;
}

export interface TransferOptions {
	signal?: AbortSignal;
	/** Added over the defaults. */
	headers?: Record<string, string>;
	onUploadProgress?: (fraction: number, loaded: number, total: number) => void;
	onDownloadProgress?: (fraction: number) => void;
	createRequest?: () => XMLHttpRequest;
	processUpload?: (uploadId: string) => Promise<void>;
}

export interface RetryingTransferOptions extends TransferOptions {
	retry?: RetryOptions;
	/** 0 ≤ n < 1; injected by tests. */
	random?: () => number;
	/** Waits, or rejects with an "AbortError" when the signal fires first. */
	sleep?: (ms: number, signal?: AbortSignal) => Promise<void>;
}

export const uploadNetworkErrorCode = 'upload_network_error';

export function networkFailureMessage(target: string): string {
	return `Upload request failed before the server returned a response. Check CORS, network connectivity, and that ${target} is routed to the API service.`;
}

export function abortError(): Error {
	const error = new Error('The upload was aborted');
	error.name = 'AbortError';
	return error;
}

export function isAbortError(error: unknown): boolean {
	return error instanceof Error && error.name === 'AbortError';
}

/**
 * Transient failures are retried: network-like messages, and 408, 425, 429 and 5xx
 * statuses. An abort never is.
 */
export function isRetryableUploadError(error: unknown): boolean {
	const name = error instanceof Error ? error.name : (error as { name?: unknown })?.name;
	const message = String((error as { message?: unknown })?.message ?? '').toLowerCase();
	if (name === 'AbortError' || message.includes('abort')) return false;
	if (['network', 'timeout', 'econnreset', 'temporarily', 'temporary'].some((word) => message.includes(word))) return true;
	const status = (error as { status?: unknown })?.status;
	if (typeof status !== 'number') return false;
	return status === 408 || status === 425 || status === 429 || (status >= 500 && status <= 599);
}

/** The wait before retry `attempt` (from 0): min(max, base × 2^attempt), or a random whole number below it with jitter. */
export function retryDelayMs(attempt: number, retry: RetryOptions = {}, random: () => number = Math.random): number {
	const { baseDelayMs = 500, maxDelayMs = 4000, jitter = true } = retry;
	const delay = Math.min(maxDelayMs, baseDelayMs * 2 ** attempt);
	return jitter ? Math.floor(random() * delay) : delay;
}

async function defaultProcessUpload(uploadId: string): Promise<void> {
	const response = await apiRaw('/upload/process', { method: 'POST', body: JSON.stringify({ uploadId }) });
	await throwForStatus(response);
	await readJsonBody(response);
}

function failureFromReply(request: XMLHttpRequest, target: string): Error {
	const text = typeof request.responseText === 'string' ? request.responseText : '';
	let body: unknown;
	try {
		body = text.trim() === '' ? undefined : JSON.parse(text);
	} catch {
		body = undefined;
	}
	const error = (body as { error?: unknown } | undefined)?.error;
	const nested = error && typeof error === 'object' ? (error as { message?: unknown; code?: unknown }) : {};
	const code = typeof nested.code === 'string' ? nested.code : undefined;
	const serviceMessage = shownMessage(nested.message);
	if (serviceMessage) return new HttpError(request.status, serviceMessage, code);
	if (request.status === 0) return new HttpError(0, networkFailureMessage(target), uploadNetworkErrorCode);
	const contentType = request.getResponseHeader('Content-Type');
	const message =
		`Upload failed with HTTP ${request.status}` +
		(text === '' ? ' with an empty response body' : '') +
		` from ${target}.` +
		(contentType ? ` Content-Type: ${contentType}.` : '');
	return new HttpError(request.status, message, code);
}

/**
 * PUTs the file to the item's target, then asks the service to process the upload.
 * Fails with an "AbortError" on abort, an `HttpError` for a refused or lost transfer,
 * or the processing call's error ("Upload processing failed" when it has no message).
 */
export async function transferUpload(item: Pick<UploadItem, 'id' | 'file' | 'uploadUrl' | 'mimeType'>, options: TransferOptions = {}): Promise<void> {
	const { signal } = options;
	if (signal?.aborted) throw abortError();
	const target = item.uploadUrl;
	await new Promise<void>((resolve, reject) => {
		const request = options.createRequest?.() ?? new XMLHttpRequest();
		const onAbort = () => request.abort();
		const finish = (error?: Error) => {
			signal?.removeEventListener('abort', onAbort);
			if (error) reject(error);
			else resolve();
		};
		request.open('PUT', target);
		const onApiOrigin = isApiOrigin(target);
		request.withCredentials = onApiOrigin;
		const headers = new Headers({ Accept: 'application/json' });
		const type = item.file.type || item.mimeType;
		if (type) headers.set('Content-Type', type);
		if (onApiOrigin) new Headers(currentAuthHeaders()).forEach((value, name) => headers.set(name, value));
		for (const [name, value] of Object.entries(options.headers ?? {})) headers.set(name, value);
		headers.forEach((value, name) => request.setRequestHeader(name, value));
		request.upload.onprogress = (event) => {
			const total = event.lengthComputable ? event.total : item.file.size;
			options.onUploadProgress?.(total > 0 ? event.loaded / total : 0, event.loaded, total);
		};
		request.onprogress = (event) => {
			if (event.lengthComputable && event.total > 0) options.onDownloadProgress?.(event.loaded / event.total);
		};
		request.onabort = () => finish(abortError());
		request.onerror = () => finish(new HttpError(request.status || 0, networkFailureMessage(target), uploadNetworkErrorCode));
		request.onload = () => {
			if (request.status >= 200 && request.status < 300) finish();
			else finish(failureFromReply(request, target));
		};
		signal?.addEventListener('abort', onAbort, { once: true });
		request.send(item.file);
	});
	if (signal?.aborted) throw abortError();
	try {
		await (options.processUpload ?? defaultProcessUpload)(item.id);
	} catch (error) {
		if (error instanceof Error && error.message) throw error;
		throw new Error('Upload processing failed');
	}
}

/** Waits `ms`, or rejects with `makeError()` as soon as the signal aborts. */
export function sleepUnlessAborted(ms: number, signal?: AbortSignal, makeError: () => Error = abortError): Promise<void> {
	return new Promise((resolve, reject) => {
		if (signal?.aborted) return reject(makeError());
		const onAbort = () => {
			clearTimeout(timer);
			reject(makeError());
		};
		const timer = setTimeout(() => {
			signal?.removeEventListener('abort', onAbort);
			resolve();
		}, ms);
		signal?.addEventListener('abort', onAbort, { once: true });
	});
}

/** `transferUpload` tried up to 1 + `maxRetries` times while the failure is retryable and nothing aborted. */
export async function transferWithRetries(
	item: Pick<UploadItem, 'id' | 'file' | 'uploadUrl' | 'mimeType'>,
	options: RetryingTransferOptions = {},
	transfer: typeof transferUpload = transferUpload
): Promise<void> {
	const retry = options.retry ?? {};
	const maxRetries = retry.maxRetries ?? 2;
	const retryOn = retry.retryOn ?? isRetryableUploadError;
	const sleep = options.sleep ?? sleepUnlessAborted;
	for (let attempt = 0; ; attempt += 1) {
		try {
			return await transfer(item, options);
		} catch (error) {
			if (attempt >= maxRetries || options.signal?.aborted || !retryOn(error)) throw error;
			await sleep(retryDelayMs(attempt, retry, options.random), options.signal);
		}
	}
}
