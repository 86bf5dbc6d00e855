/**
 * The client of the replacement endpoints: list the signed replacements of a
 * zine, upload a file to the storage target the service hands out, and
 * complete it into a replacement record. The PUT goes to a foreign origin
 * with only the headers the service returned: never the session's bearer,
 * never cookies. Shows nothing and keeps no state; the transport (service
 * calls, XHR, the retry wait and its randomness) is injectable for tests.
 */
import { apiRequest } from '$lib/api/app-client';
import { HttpError } from '$lib/api/errors';
import type { Replacement } from './zine-document';
import type { FetchedReplacements, UploadResult } from './replacement-overrides';
import { sleepUnlessAborted } from '$lib/uploads/upload-transfer';

export const uploadFailedMessage = 'Upload failed. Please try again.';
export const uploadInterruptedMessage = 'Upload could not finish. Check your connection and try again.';
export const uploadCanceledMessage = 'Upload canceled';
export const uploadTimeoutMs = 300_000;
export const completeAttempts = 3;

export interface CompleteRequest {
	stackId: string;
	mediaId: string;
	objectKey: string;
	previewObjectKey?: string;
}

export interface ReplacementsTransport {
	/** A service call under the API origin with the session's bearer; resolves to the reply body. */
	request(path: string, init: RequestInit): Promise<unknown>;
	createXhr(): XMLHttpRequest;
	/** Waits, ending early with an abort error when the signal fires. */
	wait(ms: number, signal?: AbortSignal): Promise<void>;
	random(): number;
}

export function abortError(message = uploadCanceledMessage): DOMException {
	return new DOMException(message, 'AbortError');
}

export function isAbortError(error: unknown): boolean {
	return error instanceof DOMException ? error.name === 'AbortError' : (error as { name?: unknown } | null)?.name === 'AbortError';
}

export const abortableWait = (ms: number, signal?: AbortSignal): Promise<void> => sleepUnlessAborted(ms, signal, () => abortError());

export const browserTransport: ReplacementsTransport = {
	request: (path, init) => apiRequest(path, init),
	createXhr: () => new XMLHttpRequest(),
	wait: abortableWait,
	random: Math.random
};

const isRecord = (value: unknown): value is Record<string, unknown> => !!value && typeof value === 'object' && !Array.isArray(value);

function dataOf(body: unknown): unknown {
	return isRecord(body) && 'data' in body ? body.data : body;
}

const segment = (value: string) => encodeURIComponent(value);

/** Whether a failed `complete` is worth another try: the network, the service's own trouble, or a busy signal. */
export function isRetryableCompleteError(error: unknown): boolean {
	if (isAbortError(error)) return false;
	if (error instanceof HttpError) return error.status >= 500 || (error.status === 429 && error.code === 'busy');
	if ((error as { status?: unknown } | null)?.status !== undefined) return false;
	// fetch rejects with a TypeError when the connection fails.
	return error instanceof TypeError;
}

/** The wait before try `attempt + 1`: (attempt + 1) × 750 ms plus up to 250 ms so parallel editors spread out. */
export function completeRetryDelay(attempt: number, random: number): number {
	return (attempt + 1) * 750 + random * 250;
}

function putFile(
	transport: ReplacementsTransport,
	url: string,
	headers: Record<string, string>,
	file: Blob,
	onProgress: (fraction: number) => void,
	signal?: AbortSignal
): Promise<void> {
	return new Promise((resolve, reject) => {
		if (signal?.aborted) return reject(abortError());
		const xhr = transport.createXhr();
		const onAbort = () => xhr.abort();
		const finish = () => signal?.removeEventListener('abort', onAbort);
		xhr.open('PUT', url);
		// The storage origin is not ours: no cookies, and only the headers it signed for.
		xhr.withCredentials = false;
		for (const [name, value] of Object.entries(headers)) xhr.setRequestHeader(name, value);
		xhr.timeout = uploadTimeoutMs;
		xhr.upload.onprogress = (event) => {
			if (event.lengthComputable && event.total > 0) onProgress(Math.min(1, event.loaded / event.total));
		};
		xhr.onload = () => {
			finish();
			if (xhr.status >= 200 && xhr.status <= 299) {
				onProgress(1);
				resolve();
			} else reject(new Error(uploadFailedMessage));
		};
		xhr.onerror = () => {
			finish();
			reject(new Error(uploadInterruptedMessage));
		};
		xhr.ontimeout = xhr.onerror;
		xhr.onabort = () => {
			finish();
			reject(abortError());
		};
		signal?.addEventListener('abort', onAbort, { once: true });
		xhr.send(file);
	});
}

function uploadTarget(body: unknown): { url: string; headers: Record<string, string>; objectKey: string } {
	const data = dataOf(body);
	if (!isRecord(data) || typeof data.url !== 'string' || typeof data.objectKey !== 'string' || !/^https?:\/\//i.test(data.url))
		throw new Error(uploadFailedMessage);
	const headers: Record<string, string> = {};
	if (isRecord(data.headers)) for (const [name, value] of Object.entries(data.headers)) if (typeof value === 'string') headers[name] = value;
	return { url: data.url, headers, objectKey: data.objectKey };
}

export interface ZineReplacementsClient {
	list(stackId: string, signal?: AbortSignal): Promise<FetchedReplacements>;
	/** Uploads a file; fails with the upload messages above or an abort error "Upload canceled". */
	upload(stackId: string, mediaId: string, file: File, onProgress: (fraction: number) => void, signal?: AbortSignal): Promise<UploadResult>;
	/** Completes an upload into a record, retrying up to three tries in all; the last failure is passed on. */
	complete(request: CompleteRequest, signal?: AbortSignal): Promise<Replacement>;
}

export function createZineReplacements(transport: ReplacementsTransport = browserTransport): ZineReplacementsClient {
	const base = (stackId: string) => `/media/zine/${segment(stackId)}/replacements`;
	return {
		async list(stackId, signal) {
			const data = dataOf(await transport.request(base(stackId), { method: 'GET', signal }));
			return (isRecord(data) ? data : {}) as FetchedReplacements;
		},

		async upload(stackId, mediaId, file, onProgress, signal) {
			const body = await transport.request(`${base(stackId)}/${segment(mediaId)}/upload`, {
				method: 'POST',
				body: JSON.stringify({ filename: file.name, size: file.size, mimeType: file.type }),
				signal
			});
			const target = uploadTarget(body);
			await putFile(transport, target.url, target.headers, file, onProgress, signal);
			return { stackId, mediaId, objectKey: target.objectKey, filename: file.name };
		},

		async complete({ stackId, mediaId, objectKey, previewObjectKey }, signal) {
			const path = `${base(stackId)}/${segment(mediaId)}/complete`;
			for (let attempt = 0; ; attempt += 1) {
				try {
					const body = await transport.request(path, { method: 'POST', body: JSON.stringify({ objectKey, previewObjectKey }), signal });
					return dataOf(body) as Replacement;
				} catch (error) {
					if (signal?.aborted) throw abortError();
					if (attempt + 1 >= completeAttempts || !isRetryableCompleteError(error)) throw error;
					await transport.wait(completeRetryDelay(attempt, transport.random()), signal);
				}
			}
		}
	};
}

export const zineReplacements = createZineReplacements();
