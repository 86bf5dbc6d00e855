import { afterEach, describe, expect, it, vi } from 'vitest';
import { HttpError } from '$lib/api/errors';
import { abortableWait, createZineReplacements, type ReplacementsTransport } from './zine-replacements-client';

/** An XHR double that records what was sent and lets the test finish it. */
class FakeXhr {
	method = '';
	url = '';
	headers: Record<string, string> = {};
	withCredentials = true;
	timeout = 0;
	status = 0;
	body: unknown;
	aborted = false;
	upload: { onprogress: ((event: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = { onprogress: null };
	onload: (() => void) | null = null;
	onerror: (() => void) | null = null;
	ontimeout: (() => void) | null = null;
	onabort: (() => void) | null = null;
	open(method: string, url: string) {
		this.method = method;
		this.url = url;
	}
	setRequestHeader(name: string, value: string) {
		this.headers[name] = value;
	}
	send(body: unknown) {
		this.body = body;
	}
	abort() {
		this.aborted = true;
		this.onabort?.();
	}
	progress(loaded: number, total: number) {
		this.upload.onprogress?.({ lengthComputable: true, loaded, total });
	}
	finish(status: number) {
		this.status = status;
		this.onload?.();
	}
}

type Reply = unknown | ((init: RequestInit) => unknown);

function stubTransport(replies: Reply[]) {
	const calls: { path: string; init: RequestInit }[] = [];
	const xhrs: FakeXhr[] = [];
	const transport: ReplacementsTransport = {
		async request(path, init) {
			calls.push({ path, init });
			const reply = replies.shift();
			const value = typeof reply === 'function' ? (reply as (init: RequestInit) => unknown)(init) : reply;
			if (value instanceof Error) throw value;
			return value;
		},
		createXhr() {
			const xhr = new FakeXhr();
			xhrs.push(xhr);
			return xhr as unknown as XMLHttpRequest;
		},
		wait: abortableWait,
		random: () => 0.5
	};
	return { transport, calls, xhrs };
}

const target = { data: { url: 'https://storage.test/put/abc?sig=1', headers: { 'Content-Type': 'image/jpeg', 'x-goog-meta': 'v' }, objectKey: 'zines/a/s/m1/k' } };
const file = () => new File([new Uint8Array(1000)], 'IMG_1.jpg', { type: 'image/jpeg' });

describe('upload', () => {
	it('asks for a target, then PUTs the bytes there with only its headers and reports progress', async () => {
		const { transport, calls, xhrs } = stubTransport([target]);
		const progress: number[] = [];
		const pending = createZineReplacements(transport).upload('s 1', 'm1', file(), (fraction) => progress.push(fraction));
		await vi.waitFor(() => expect(xhrs).toHaveLength(1));
		expect(calls[0].path).toBe('/media/zine/s%201/replacements/m1/upload');
		expect(JSON.parse(calls[0].init.body as string)).toEqual({ filename: 'IMG_1.jpg', size: 1000, mimeType: 'image/jpeg' });
		const [xhr] = xhrs;
		expect(xhr).toMatchObject({ method: 'PUT', url: target.data.url, withCredentials: false, timeout: 300_000 });
		expect(xhr.headers).toEqual(target.data.headers);
		xhr.progress(250, 1000);
		xhr.finish(201);
		await expect(pending).resolves.toEqual({ stackId: 's 1', mediaId: 'm1', objectKey: 'zines/a/s/m1/k', filename: 'IMG_1.jpg' });
		expect(progress).toEqual([0.25, 1]);
	});

	it.each([
		['a refused PUT', (xhr: FakeXhr) => xhr.finish(403), 'Upload failed. Please try again.'],
		['a network error', (xhr: FakeXhr) => xhr.onerror?.(), 'Upload could not finish. Check your connection and try again.'],
		['a time-out', (xhr: FakeXhr) => xhr.ontimeout?.(), 'Upload could not finish. Check your connection and try again.']
	])('fails on %s', async (_, end, message) => {
		const { transport, xhrs } = stubTransport([target]);
		const pending = createZineReplacements(transport).upload('s1', 'm1', file(), () => {});
		await vi.waitFor(() => expect(xhrs).toHaveLength(1));
		end(xhrs[0]);
		await expect(pending).rejects.toThrow(message);
	});

	it('aborts the PUT when canceled', async () => {
		const { transport, xhrs } = stubTransport([target]);
		const controller = new AbortController();
		const pending = createZineReplacements(transport).upload('s1', 'm1', file(), () => {}, controller.signal);
		await vi.waitFor(() => expect(xhrs).toHaveLength(1));
		controller.abort();
		await expect(pending).rejects.toMatchObject({ name: 'AbortError', message: 'Upload canceled' });
		expect(xhrs[0].aborted).toBe(true);
	});

	it('refuses a target that is not an http address', async () => {
		const { transport, xhrs } = stubTransport([{ data: { ...target.data, url: 'javascript:alert(1)' } }]);
		await expect(createZineReplacements(transport).upload('s1', 'm1', file(), () => {})).rejects.toThrow('Upload failed. Please try again.');
		expect(xhrs).toHaveLength(0);
	});
});

describe('complete', () => {
	afterEach(() => vi.useRealTimers());
	const record = { objectKey: 'zines/a/s/m1/k', generation: '3', width: 10, height: 10, filename: 'a.jpg', expiresAt: 1 };
	const request = { stackId: 's1', mediaId: 'm1', objectKey: 'zines/a/s/m1/k', previewObjectKey: 'zines/a/s/m1/p' };
	const busy = () => new HttpError(429, 'Busy', 'busy');

	it.each([
		['429 "busy" twice, then success', [busy(), busy(), { data: record }], 3],
		['a network error, then success', [new TypeError('Failed to fetch'), { data: record }], 2],
		['a 503, then success', [new HttpError(503, 'Unavailable'), { data: record }], 2]
	])('retries %s', async (_, replies, tries) => {
		vi.useFakeTimers();
		const { transport, calls } = stubTransport(replies);
		const pending = createZineReplacements(transport).complete(request);
		// Waits of (attempt + 1) × 750 ms plus 0.5 × 250 ms.
		await vi.advanceTimersByTimeAsync(874);
		expect(calls).toHaveLength(1);
		await vi.advanceTimersByTimeAsync(1);
		expect(calls).toHaveLength(2);
		await vi.advanceTimersByTimeAsync(1625);
		await expect(pending).resolves.toEqual(record);
		expect(calls).toHaveLength(tries);
		expect(calls[0].path).toBe('/media/zine/s1/replacements/m1/complete');
		expect(JSON.parse(calls[0].init.body as string)).toEqual({ objectKey: request.objectKey, previewObjectKey: request.previewObjectKey });
	});

	it.each([
		['429 without "busy"', new HttpError(429, 'Too many', 'rate'), 1],
		['a 409', new HttpError(409, 'Conflict'), 1],
		['a third failure', new HttpError(500, 'Broken'), 3]
	])('passes on %s', async (_, error, tries) => {
		vi.useFakeTimers();
		const { transport, calls } = stubTransport([error, error, error]);
		const pending = createZineReplacements(transport).complete(request);
		const outcome = expect(pending).rejects.toBe(error);
		await vi.advanceTimersByTimeAsync(5000);
		await outcome;
		expect(calls).toHaveLength(tries);
	});

	it('stops waiting when canceled', async () => {
		vi.useFakeTimers();
		const { transport, calls } = stubTransport([busy(), { data: record }]);
		const controller = new AbortController();
		const pending = createZineReplacements(transport).complete(request, controller.signal);
		const outcome = expect(pending).rejects.toMatchObject({ name: 'AbortError' });
		await vi.advanceTimersByTimeAsync(100);
		controller.abort();
		await outcome;
		await vi.advanceTimersByTimeAsync(5000);
		expect(calls).toHaveLength(1);
	});
});

describe('list', () => {
	it('reads the map out of the reply envelope', async () => {
		const { transport, calls } = stubTransport([{ data: { m1: null } }]);
		await expect(createZineReplacements(transport).list('s1')).resolves.toEqual({ m1: null });
		expect(calls[0]).toMatchObject({ path: '/media/zine/s1/replacements', init: { method: 'GET' } });
	});
});
