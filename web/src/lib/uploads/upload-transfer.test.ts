import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setAuthHeaderProvider } from '$lib/api/app-client';
import { appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import { HttpError } from '$lib/api/errors';
import { abortError, isRetryableUploadError, networkFailureMessage, retryDelayMs, transferUpload, transferWithRetries } from './upload-transfer';

/** A stand-in for XMLHttpRequest that answers when the test says so. */
class FakeRequest {
	method = '';
	url = '';
	withCredentials = false;
	headers: Record<string, string> = {};
	body: unknown;
	status = 0;
	responseText = '';
	responseHeaders: Record<string, string> = {};
	aborted = false;
	upload: { onprogress: ((event: ProgressEvent) => void) | null } = { onprogress: null };
	onprogress: ((event: ProgressEvent) => void) | null = null;
	onload: (() => void) | null = null;
	onerror: (() => void) | null = null;
	onabort: (() => void) | null = null;
	open(method: string, url: string) {
		this.method = method;
		this.url = url;
	}
	setRequestHeader(name: string, value: string) {
		this.headers[name.toLowerCase()] = value;
	}
	getResponseHeader(name: string) {
		return this.responseHeaders[name] ?? null;
	}
	send(body: unknown) {
		this.body = body;
	}
	abort() {
		this.aborted = true;
		this.onabort?.();
	}
	answer(status: number, text = '', headers: Record<string, string> = {}) {
		this.status = status;
		this.responseText = text;
		this.responseHeaders = headers;
		this.onload?.();
	}
}

const item = (uploadUrl: string) => ({
	id: 'up-1',
	uploadUrl,
	mimeType: 'image/jpeg',
	file: new File(['12345'], 'harbour.jpg', { type: 'image/jpeg' })
});

let requests: FakeRequest[] = [];
const createRequest = () => {
	const request = new FakeRequest();
	requests.push(request);
	return request as unknown as XMLHttpRequest;
};
const processUpload = vi.fn(async () => undefined);

beforeEach(() => {
	requests = [];
	processUpload.mockClear();
	configureAppConfig(appConfigFor({ token: 't' }, { app: 'http://app.test', api: 'http://api.test', auth: 'http://auth.test' }));
	setAuthHeaderProvider(() => ({ Authorization: 'Bearer secret' }));
});
afterEach(() => setAuthHeaderProvider(null));

async function settled(promise: Promise<unknown>): Promise<unknown> {
	return promise.then(
		() => 'ok',
		(error: unknown) => error
	);
}

describe('transferUpload', () => {
	it.each([
		['a path on the API origin', 'http://api.test/api/upload/up-1/bytes', true],
		['storage elsewhere', 'http://storage.test/bucket/up-1', false],
		['a look-alike host', 'http://api.test.evil.test/up-1', false],
		['another port', 'http://api.test:8080/up-1', false],
		['a protocol-relative address elsewhere', '//other.host/x', false]
	])('sends the bearer and credentials only to the API origin: %s', async (_name, url, onApi) => {
		const done = transferUpload(item(url), { createRequest, processUpload, headers: { 'X-Extra': '1' } });
		const request = requests[0];
		expect([request.method, request.url]).toEqual(['PUT', url]);
		expect(request.headers['content-type']).toBe('image/jpeg');
		expect(request.headers.accept).toBe('application/json');
		expect(request.headers['x-extra']).toBe('1');
		expect(request.withCredentials).toBe(onApi);
		expect(request.headers.authorization).toBe(onApi ? 'Bearer secret' : undefined);
		request.answer(200);
		await done;
		expect(processUpload).toHaveBeenCalledWith('up-1');
	});

	it('reports upload progress as fraction, loaded and total', async () => {
		const onUploadProgress = vi.fn();
		const done = transferUpload(item('http://storage.test/x'), { createRequest, processUpload, onUploadProgress });
		requests[0].upload.onprogress?.({ lengthComputable: true, loaded: 2, total: 8 } as ProgressEvent);
		requests[0].answer(204);
		await done;
		expect(onUploadProgress).toHaveBeenCalledWith(0.25, 2, 8);
	});

	it.each([
		['the service error', 403, JSON.stringify({ error: { message: 'Signature expired', code: 'expired' } }), {}, 'Signature expired', 'expired'],
		['the service error without its bidirectional overrides', 403, JSON.stringify({ error: { message: 'Invoice \u202Efdp.exe expired', code: 'expired' } }), {}, 'Invoice fdp.exe expired', 'expired'],
		['an empty body', 502, '', {}, 'Upload failed with HTTP 502 with an empty response body from http://storage.test/x.', undefined],
		['a body that is not the envelope', 400, '<Error/>', { 'Content-Type': 'application/xml' }, 'Upload failed with HTTP 400 from http://storage.test/x. Content-Type: application/xml.', undefined]
	])('fails with %s', async (_name, status, text, headers, message, code) => {
		const done = settled(transferUpload(item('http://storage.test/x'), { createRequest, processUpload }));
		requests[0].answer(status, text, headers);
		const error = (await done) as HttpError;
		expect(error).toBeInstanceOf(HttpError);
		expect([error.status, error.message, error.code]).toEqual([status, message, code]);
		expect(processUpload).not.toHaveBeenCalled();
	});

	it('fails a lost connection with the network text and status 0', async () => {
		const done = settled(transferUpload(item('http://storage.test/x'), { createRequest, processUpload }));
		requests[0].onerror?.();
		const error = (await done) as HttpError;
		expect([error.status, error.code, error.message]).toEqual([0, 'upload_network_error', networkFailureMessage('http://storage.test/x')]);
	});

	it('aborts with an AbortError, also when already aborted', async () => {
		const controller = new AbortController();
		const done = settled(transferUpload(item('http://storage.test/x'), { createRequest, processUpload, signal: controller.signal }));
		controller.abort();
		expect(requests[0].aborted).toBe(true);
		expect(((await done) as Error).name).toBe('AbortError');
		expect(((await settled(transferUpload(item('http://storage.test/x'), { createRequest, signal: controller.signal }))) as Error).name).toBe('AbortError');
		expect(requests).toHaveLength(1);
	});

	it('fails with the processing error, or "Upload processing failed" without a message', async () => {
		const first = settled(transferUpload(item('http://storage.test/x'), { createRequest, processUpload: async () => Promise.reject(new HttpError(409, 'Already processed')) }));
		requests[0].answer(200);
		expect(((await first) as Error).message).toBe('Already processed');
		const second = settled(transferUpload(item('http://storage.test/x'), { createRequest, processUpload: async () => Promise.reject(new Error('')) }));
		requests[1].answer(200);
		expect(((await second) as Error).message).toBe('Upload processing failed');
	});
});

describe('isRetryableUploadError', () => {
	it.each([
		['an AbortError', abortError(), false],
		['a message with "abort"', new Error('Request aborted by user'), false],
		['a Network message', new Error('Network unreachable'), true],
		['ECONNRESET', new Error('socket hang up ECONNRESET'), true],
		['a timeout', new Error('Timeout while sending'), true],
		['temporarily unavailable', new Error('Service temporarily unavailable'), true],
		['408', new HttpError(408, 'x'), true],
		['425', new HttpError(425, 'x'), true],
		['429', new HttpError(429, 'x'), true],
		['500', new HttpError(500, 'x'), true],
		['503', new HttpError(503, 'x'), true],
		['599', new HttpError(599, 'x'), true],
		['400', new HttpError(400, 'x'), false],
		['404', new HttpError(404, 'x'), false],
		['status 0 without a network word', new HttpError(0, 'x'), false],
		['a plain record with a 502', { status: 502, message: 'Bad gateway' }, true]
	])('%s', (_name, error, expected) => {
		expect(isRetryableUploadError(error)).toBe(expected);
	});

	it('waits at most 500, 1000, 2000 then 4000 ms, below each with jitter', () => {
		expect([0, 1, 2, 3, 4].map((attempt) => retryDelayMs(attempt, { jitter: false }))).toEqual([500, 1000, 2000, 4000, 4000]);
		expect(retryDelayMs(1, {}, () => 0.999)).toBe(999);
		expect(retryDelayMs(1, {}, () => 0)).toBe(0);
	});
});

describe('transferWithRetries', () => {
	const target = { id: 'up-1', uploadUrl: 'http://storage.test/x', mimeType: 'image/jpeg', file: new File(['1'], 'a.jpg', { type: 'image/jpeg' }) };

	it('retries a 503 twice, waiting within the back-off bounds, then reports it', async () => {
		const transfer = vi.fn(async () => Promise.reject(new HttpError(503, 'Unavailable')));
		const waits: number[] = [];
		const error = await settled(transferWithRetries(target, { random: () => 0.5, sleep: async (ms) => void waits.push(ms) }, transfer));
		expect((error as HttpError).status).toBe(503);
		expect(transfer).toHaveBeenCalledTimes(3);
		expect(waits).toEqual([250, 500]);
	});

	it('reports a 400 at once', async () => {
		const transfer = vi.fn(async () => Promise.reject(new HttpError(400, 'Bad')));
		await settled(transferWithRetries(target, { sleep: async () => undefined }, transfer));
		expect(transfer).toHaveBeenCalledTimes(1);
	});

	it('stops during the back-off when aborted', async () => {
		vi.useFakeTimers();
		try {
			const controller = new AbortController();
			const transfer = vi.fn(async () => Promise.reject(new HttpError(503, 'Unavailable')));
			const done = settled(transferWithRetries(target, { signal: controller.signal, random: () => 0.9 }, transfer));
			await vi.advanceTimersByTimeAsync(100);
			controller.abort();
			expect(((await done) as Error).name).toBe('AbortError');
			expect(transfer).toHaveBeenCalledTimes(1);
		} finally {
			vi.useRealTimers();
		}
	});
});
