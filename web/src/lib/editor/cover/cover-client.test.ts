// The cover client against the stand-in: generations honour their idempotency key and
// walk the path the control sets, confirm and remove write the stored draft, a cover
// upload runs end to end, and failures carry the service's message and status.

import { beforeEach, describe, expect, it } from 'vitest';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { fixtureIds } from '../../../../stand-in/state';
import { CoverApiError, configureCoverApi, coverClient, notConfiguredMessage } from './cover-client';

const session = useStandIn();
const stackId = fixtureIds.story;
const sourceMediaId = fixtureIds.media[0];

async function coverPath(body: Record<string, unknown>) {
	const reply = await fetch(`${session.standIn.apiOrigin}/__standin/cover`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
	expect(reply.status).toBe(200);
}

describe('the cover client', () => {
	beforeEach(() => configureCoverApi({ apiBaseUrl: `${session.standIn.apiOrigin}/api`, authHeaders: () => ({ Authorization: `Bearer ${session.token}` }) }));

	it('fails every call until it is configured', async () => {
		configureCoverApi({ apiBaseUrl: '', authHeaders: () => null });
		await expect(coverClient.readGeneration('x')).rejects.toThrow(notConfiguredMessage);
	});

	it('creates a generation once per key and follows it to its result', async () => {
		await coverPath({ path: 'ready', afterReads: 2 });
		const first = await coverClient.createGeneration({ stackId, sourceMediaId, idempotencyKey: 'key-aaaaaaaaaaaaaaaaa' });
		const again = await coverClient.createGeneration({ stackId, sourceMediaId, idempotencyKey: 'key-aaaaaaaaaaaaaaaaa' });
		const other = await coverClient.createGeneration({ stackId, sourceMediaId, idempotencyKey: 'key-bbbbbbbbbbbbbbbbb' });
		expect(again.id).toBe(first.id);
		expect(other.id).not.toBe(first.id);
		expect((await coverClient.readGeneration(first.id)).status).not.toBe('ready');
		const ready = await coverClient.readGeneration(first.id);
		expect(ready).toMatchObject({ status: 'ready', resultMediaId: expect.any(String), resultThumbnailUrl: expect.stringContaining('.jpeg') });

		const confirmed = await coverClient.confirm({ stackId, mediaId: ready.resultMediaId!, kind: 'cover', generationId: first.id });
		expect(confirmed).toMatchObject({ cover: { mediaId: ready.resultMediaId, generationId: first.id }, thumbnailMediaId: ready.resultMediaId });
		const stored = session.standIn.state.collection('stack').get(stackId)!.contentDraft as Record<string, unknown>;
		expect(stored.thumbnailMediaId).toBe(ready.resultMediaId);

		expect(await coverClient.remove({ stackId })).toEqual({ thumbnailUrl: null, thumbnailSize: null });
		expect(stored.cover).toMatchObject({ mediaId: null, imageUrl: null, generationId: null });
	});

	it.each([
		['failed', 'failed', undefined],
		['ready without a result', 'ready-without-media', null]
	])('walks the %s path', async (_name, path, resultMediaId) => {
		await coverPath({ path });
		const generation = await coverClient.createGeneration({ stackId, sourceMediaId, idempotencyKey: `key-${path}-xxxxxxxxxx` });
		const read = await coverClient.readGeneration(generation.id);
		expect(read.status).toBe(path === 'failed' ? 'failed' : 'ready');
		if (resultMediaId === null) expect(read.resultMediaId).toBeNull();
	});

	it('carries the service\'s message, status and code on failure', async () => {
		const error = await coverClient.confirm({ stackId, mediaId: 'no-such-media', kind: 'cover' }).catch((caught: unknown) => caught);
		expect(error).toBeInstanceOf(CoverApiError);
		expect(error).toMatchObject({ message: 'The image is not available', status: 400, code: 'unknown_media' });
		await expect(coverClient.readGeneration('missing')).rejects.toMatchObject({ status: 404 });
	});

	it('uploads a cover file that names only its story', async () => {
		const file = new File([new Uint8Array([1, 2, 3])], 'cover.png', { type: 'image/png' });
		const target = await coverClient.uploadUrl({ stackId, filename: file.name, mimeType: file.type, size: file.size, purpose: 'cover' });
		await coverClient.putBytes(target.url, file);
		await coverClient.process(target.uploadId);
		let upload = await coverClient.readUpload(target.uploadId);
		for (let attempt = 0; attempt < 80 && upload.status !== 'complete'; attempt += 1) {
			await new Promise((resolve) => setTimeout(resolve, 50));
			upload = await coverClient.readUpload(target.uploadId);
		}
		expect(upload).toMatchObject({ status: 'complete', mediaId: expect.any(String) });
		expect(await coverClient.readMedia(upload.mediaId!)).toMatchObject({ stackId, type: 'image' });
	});
});
