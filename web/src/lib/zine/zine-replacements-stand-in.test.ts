// The replacement client against the stand-in: upload to the storage origin without
// credentials, completion with retries driven by injected failures, the list with
// signed URLs that stop working when their expiry is moved or they are broken.
import { describe, expect, it } from 'vitest';
import { apiRequest } from '$lib/api/app-client';
import { fixtureIds, printZineFixture } from '../../../stand-in/state';
import { picturePng } from '../../../stand-in/picture-png';
import { useStandIn } from '../api/stand-in.test-support';
import { createZineReplacements, type ReplacementsTransport } from './zine-replacements-client';
import type { FetchedReplacement } from './replacement-overrides';

const session = useStandIn();
const zineId = fixtureIds.zine;
const mediaId = fixtureIds.media[0];

/** Enough of an XHR over fetch for the client's PUT; `extraHeaders` plays a leaking client. */
function fetchXhr(extraHeaders: Record<string, string> = {}) {
	return class {
		#method = '';
		#url = '';
		#headers: Record<string, string> = { ...extraHeaders };
		status = 0;
		withCredentials = false;
		timeout = 0;
		upload = { onprogress: null as ((event: { lengthComputable: boolean; loaded: number; total: number }) => void) | null };
		onload: (() => void) | null = null;
		onerror: (() => void) | null = null;
		ontimeout: (() => void) | null = null;
		onabort: (() => void) | null = null;
		open(method: string, url: string) {
			this.#method = method;
			this.#url = url;
		}
		setRequestHeader(name: string, value: string) {
			this.#headers[name] = value;
		}
		abort() {}
		send(body: Blob) {
			fetch(this.#url, { method: this.#method, headers: this.#headers, body }).then(
				(response) => {
					this.status = response.status;
					this.upload.onprogress?.({ lengthComputable: true, loaded: body.size, total: body.size });
					this.onload?.();
				},
				() => this.onerror?.()
			);
		}
	};
}

function client(extraHeaders?: Record<string, string>) {
	const Xhr = fetchXhr(extraHeaders);
	const transport: ReplacementsTransport = {
		request: (path, init) => apiRequest(path, init),
		createXhr: () => new Xhr() as unknown as XMLHttpRequest,
		wait: async () => {},
		random: () => 0
	};
	return createZineReplacements(transport);
}

const png = (name: string, width: number) => new File([new Uint8Array(picturePng(name, width))], name, { type: 'image/png' });

async function replace(replacements = client()) {
	const file = await replacements.upload(zineId, mediaId, png('IMG_1.png', 64), () => {});
	const preview = await replacements.upload(zineId, mediaId, png('preview.png', 32), () => {});
	return replacements.complete({ stackId: zineId, mediaId, objectKey: file.objectKey, previewObjectKey: preview.objectKey });
}

async function control(method: string, path: string, body?: unknown) {
	const response = await fetch(`${session.standIn.apiOrigin}/__standin/zine-replacements${path}`, {
		method,
		headers: { 'Content-Type': 'application/json' },
		body: body === undefined ? undefined : JSON.stringify(body)
	});
	return response.status === 204 ? undefined : ((await response.json()) as { data: { credentialLeaks: number } });
}

describe('replacements on the stand-in', () => {
	it('uploads without credentials, completes, lists signed URLs and ends them on a moved expiry', async () => {
		await session.control.seed({ stack: [printZineFixture()] });
		const record = await replace();
		expect(record).toMatchObject({ filename: 'IMG_1.png', width: 64, preview: { width: 32 } });
		expect(record.objectKey).toMatch(new RegExp(`^zines/[^/]+/${zineId}/${mediaId}/[0-9a-f]{32}$`));

		const puts = (await session.control.requests('storage')).filter((request) => request.method === 'PUT');
		expect(puts).toHaveLength(2);
		expect(puts.every((request) => !request.authorization && !request.cookie)).toBe(true);

		const entries = await client().list(zineId);
		const entry = entries[mediaId] as FetchedReplacement;
		expect(entry).toMatchObject({ objectKey: record.objectKey, generation: record.generation, width: 64 });
		const image = await fetch(entry.url);
		expect(image.status).toBe(200);
		expect(image.headers.get('content-type')).toBe('image/png');

		await control('POST', '/move', { stackId: zineId, mediaId, urlExpiresAt: Date.now() - 1 });
		expect((await fetch(entry.url)).status).toBe(404);
		await control('POST', '/move', { stackId: zineId, mediaId, expiresAt: Date.now() - 1 });
		expect((await client().list(zineId))[mediaId]).toBeNull();
	});

	it('refuses and counts a PUT that carries a bearer', async () => {
		await session.control.seed({ stack: [printZineFixture()] });
		await expect(client({ Authorization: `Bearer ${session.token}` }).upload(zineId, mediaId, png('a.png', 8), () => {})).rejects.toThrow(
			'Upload failed. Please try again.'
		);
		expect((await control('GET', ''))?.data.credentialLeaks).toBe(1);
	});

	it('completes after two "busy" answers and a signed URL can be broken', async () => {
		await session.control.seed({ stack: [printZineFixture()] });
		await session.control.failNext({ method: 'POST', pathPattern: '/complete$', status: 429, body: { error: { message: 'Busy', code: 'busy' } }, times: 2 });
		const record = await replace();
		const completes = (await session.control.requests('api')).filter((request) => request.path.endsWith('/complete'));
		expect(completes).toHaveLength(3);

		const entry = (await client().list(zineId))[mediaId] as FetchedReplacement;
		await control('POST', '/break', { objectKey: record.objectKey });
		expect((await fetch(entry.url)).status).toBe(404);
		expect((await fetch(entry.preview!.url)).status).toBe(200);
	});

	it('refuses a completion without an uploaded file', async () => {
		await session.control.seed({ stack: [printZineFixture()] });
		await expect(client().complete({ stackId: zineId, mediaId, objectKey: `zines/x/${zineId}/${mediaId}/${'0'.repeat(32)}` })).rejects.toMatchObject({
			errors: [{ field: 'objectKey', message: 'The upload is missing.' }]
		});
	});
});
