// The stand-in's upload calls as the upload queue uses them: targets with the upload
// record, refused requests, idempotent processing and a conversion that fails on request.

import { describe, expect, it } from 'vitest';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { pageFixtureIds, pageFixtures } from '../../../stand-in/state';

const session = useStandIn();

async function call(method: string, path: string, body?: unknown) {
	const response = await fetch(`${session.standIn.apiOrigin}/api${path}`, {
		method,
		headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
		body: body === undefined ? undefined : JSON.stringify(body)
	});
	return { status: response.status, body: (await response.json()) as { data: Record<string, unknown>; error?: { message: string; details?: unknown } } };
}

const until = async (check: () => Promise<boolean>) => {
	for (let attempt = 0; attempt < 60 && !(await check()); attempt += 1) await new Promise((resolve) => setTimeout(resolve, 50));
};

const target = (filename: string, extra: Record<string, unknown> = {}) => ({
	stackId: 'stack-1',
	objectId: 'board-ada-trip',
	objectType: 'board',
	filename,
	mimeType: 'image/png',
	size: 3,
	sorting: 0,
	level: 0,
	...extra
});

describe('stand-in uploads', () => {
	it('names a target with the upload record, and refuses bad requests', async () => {
		const { body } = await call('POST', '/upload/url', target('a.png', { completion: { event: 'board.add-media', data: { x: 10, y: 20 } } }));
		expect(body.data).toMatchObject({ uploadId: expect.any(String), field: 'file', createdAt: expect.any(Number) });
		expect(String(body.data.url).startsWith(`${session.standIn.storageOrigin}/uploads/`)).toBe(true);
		expect(body.data.uploadDraft).toMatchObject({ objectType: 'board', objectId: 'board-ada-trip', status: 'pending', fastPass: false, filename: 'a.png' });

		const missing = await call('POST', '/upload/url', { ...target(''), filename: undefined });
		expect([missing.status, missing.body.error?.details]).toEqual([422, [{ field: 'filename', message: 'filename is required' }]]);
		const other = await call('POST', '/upload/url', target('b.png', { completion: { event: 'board.remove-media', data: {} } }));
		expect(other.status).toBe(400);
	});

	it('processes once however often asked, and ends a marked file in "error"', async () => {
		const control = (body: unknown) =>
			fetch(`${session.standIn.apiOrigin}/__standin/uploads`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
		await control({ failingFiles: ['broken.png'], relativeTargets: true });
		const good = (await call('POST', '/upload/url', target('good.png'))).body.data;
		const broken = (await call('POST', '/upload/url', target('broken.png'))).body.data;
		expect(good.url).toBe(`/api/upload/${String(good.uploadId)}/bytes`);
		for (const upload of [good, broken]) {
			const put = await fetch(`${session.standIn.apiOrigin}${String(upload.url)}`, { method: 'PUT', headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'image/png' }, body: 'abc' });
			expect(put.status).toBe(200);
		}
		const mediaBefore = session.standIn.state.collection('media').size;
		expect((await call('POST', '/upload/process', { uploadId: good.uploadId })).body.data).toEqual({ status: 'processing' });
		expect((await call('POST', '/upload/process', { uploadId: good.uploadId })).body.data).toEqual({ status: 'processing' });
		await call('POST', '/upload/process', { uploadId: broken.uploadId });
		const status = async (id: unknown) => (await call('GET', `/upload/${String(id)}`)).body.data;
		await until(async () => (await status(good.uploadId)).status === 'complete' && (await status(broken.uploadId)).status === 'error');
		expect(await status(good.uploadId)).toMatchObject({ status: 'complete', mediaId: expect.any(String), processProgress: 100 });
		expect(await status(broken.uploadId)).toMatchObject({ status: 'error', lastLog: 'The file could not be converted' });
		expect(session.standIn.state.collection('media').size).toBe(mediaBefore + 1);
		expect((await call('POST', '/upload/process', { uploadId: good.uploadId })).body.data).toEqual({ status: 'complete' });

		const media = (await call('GET', `/media/${String((await status(good.uploadId)).mediaId)}`)).body.data;
		expect(Object.keys(media.formats as object)).toEqual(['avif', 'jpeg', 'webp']);
		await control({ failingFiles: [], relativeTargets: false });
	});

	it('adds a finished upload with the kinetic gallery completion to its gallery at the chosen index', async () => {
		const page = pageFixtures().stack.find((stack) => stack.id === pageFixtureIds.page)!;
		const gallery = { id: 'k-root', name: 'gallery', type: 'empty', sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text: '', properties: {}, slots: [] };
		const block = { id: 'k-block', type: 'page-kinetic-gallery-section', presetName: 'page-kinetic-gallery-section', properties: {}, slots: [gallery] };
		await session.control.seed({ stack: [...pageFixtures().stack, { ...page, contentDraft: { title: 'Home', blocks: [block], mediaIds: [] } }] });
		const completion = { event: 'page.kinetic-gallery.add-media', data: { gallerySlotId: 'k-root', childSlotId: 'k-child', index: 0 } };
		const upload = (
			await call('POST', '/upload/url', { ...target('drift.png'), stackId: page.id, objectId: 'k-child', objectType: 'slot', completion })
		).body.data;
		await fetch(String(upload.url), { method: 'PUT', headers: { 'Content-Type': 'image/png' }, body: 'kinetic' });
		await call('POST', '/upload/process', { uploadId: upload.uploadId });
		const stored = () => session.standIn.state.collection('stack').get(page.id) as unknown as { contentDraft: { blocks: Array<{ slots: Array<{ type: string; slots: Array<{ id: string; primaryMediaId: string }> }> }> } };
		await until(async () => stored().contentDraft.blocks[0].slots[0].type === 'gallery');
		const root = stored().contentDraft.blocks[0].slots[0];
		const status = (await call('GET', `/upload/${String(upload.uploadId)}`)).body.data;
		expect(root.slots.map((child) => [child.id, child.primaryMediaId])).toEqual([['k-child', status.mediaId]]);
	});
});
