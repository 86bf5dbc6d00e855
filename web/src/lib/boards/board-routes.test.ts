// The stand-in's board and upload calls, as the library uses them, and the hand-on of
// other actions to the generic action route.

import { describe, expect, it } from 'vitest';
import { fixtureIds } from '../../../stand-in/state';
import { useStandIn } from '$lib/api/stand-in.test-support';

const session = useStandIn();

async function call(method: string, path: string, body?: unknown) {
	const response = await fetch(`${session.standIn.apiOrigin}/api${path}`, {
		method,
		headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
		body: body === undefined ? undefined : JSON.stringify(body)
	});
	return { status: response.status, body: (await response.json()) as { data: Record<string, unknown> & Array<Record<string, unknown>> } };
}

const until = async (check: () => Promise<boolean>) => {
	for (let attempt = 0; attempt < 50 && !(await check()); attempt += 1) await new Promise((resolve) => setTimeout(resolve, 50));
};

describe('stand-in boards', () => {
	it('uploads to a board: signed storage URL, processing, media in the board’s unsorted items, then a fast answer', async () => {
		const prepare = { objectId: 'board-ada-trip', objectType: 'board', filename: 'a.jpg', mimeType: 'image/jpeg', size: 3, sourceKey: 'k'.repeat(64), resolution: 2400 };
		const prepared = (await call('POST', '/upload/url', prepare)).body.data;
		expect(String(prepared.url).startsWith(`${session.standIn.storageOrigin}/`)).toBe(true);
		expect((await fetch(String(prepared.url), { method: 'PUT', body: 'abc' })).status).toBe(200);
		await call('POST', '/upload/process', { uploadId: prepared.uploadId });
		let upload: Record<string, unknown> = {};
		await until(async () => {
			upload = (await call('GET', `/upload/${String(prepared.uploadId)}`)).body.data;
			return upload.status === 'complete';
		});
		expect(upload).toMatchObject({ status: 'complete', mediaId: expect.any(String) });
		const trip = (await call('GET', '/board/board-ada-trip')).body.data;
		expect(trip.content).toEqual({ version: 1, items: {}, unsorted: [{ kind: 'media', id: upload.mediaId }] });

		expect((await call('POST', '/upload/url', prepare)).body.data).toEqual({ existingMediaId: upload.mediaId });
	});

	it('places board.add-items and hands stack actions on to the generic route', async () => {
		const added = await call('POST', '/action', { id: 'act-add', name: 'board.add-items', objectId: 'board-ada-trip', objectType: 'board', payload: { boardId: 'board-ada-trip', items: [{ id: 'media-ada-1' }, { id: 'media-ada-2' }] } });
		expect(added.status).toBe(200);
		const trip = (await call('GET', '/board/board-ada-trip')).body.data;
		expect(trip.content).toMatchObject({ items: { 'media-ada-1': { kind: 'media', x: 0, y: 0 }, 'media-ada-2': { kind: 'media', x: 170, y: 0 } } });

		// The generic route answers a stack action: it knows only the catalogue's names, so an
		// unknown one is refused there with its name, not by the board route.
		const stackAction = await call('POST', '/action', { id: 'act-1', name: 'stack.rename', objectId: fixtureIds.story, objectType: 'stack', payload: {} });
		expect(stackAction.status).toBe(400);
		expect(JSON.stringify(stackAction.body)).toContain('stack.rename');
		expect((await call('POST', '/action', { id: 'act-nope', name: 'board.add-items', objectId: 'nope', objectType: 'board', payload: { items: [{ id: 'm' }] } })).status).toBe(404);
	});

	it('lists boards by type and creates the main board once', async () => {
		expect((await call('GET', '/board?type=planning')).body.data.map((board) => board.name)).toEqual(['Summer Trip']);
		const created = (await call('POST', '/board', { name: 'Harbour picks' })).body.data;
		expect(created).toMatchObject({ name: 'Harbour picks', type: 'planning', content: { version: 1, items: {} } });
		expect((await call('POST', '/board/main')).body.data.id).toBe('board-ada-main');
	});
});

describe('stand-in board pages', () => {
	it('archives into the trash with a five-day countdown, restores, and empties the trash', async () => {
		const made = (await call('POST', '/board', { name: 'Old trip' })).body.data;
		const archived = (await call('PATCH', `/board/${String(made.id)}`, { archived: true })).body.data;
		expect(Number(archived.deletesAt) - Number(archived.archivedAt)).toBe(5 * 24 * 3_600_000);
		expect((await call('GET', '/board?archived=true')).body.data.map((board) => board.id)).toEqual([made.id]);
		await call('PATCH', `/board/${String(made.id)}`, { archived: false });
		expect((await call('GET', '/board?archived=true')).body.data).toEqual([]);
		await call('PATCH', `/board/${String(made.id)}`, { archived: true });
		await call('DELETE', '/board/trash');
		expect((await call('GET', `/board/${String(made.id)}`)).status).toBe(404);
	});

	it('names the boards that hold a board, refuses exports over 500 and creates stories into a space', async () => {
		await call('POST', '/action', { id: 'act-ref', name: 'board.add-items', objectId: 'board-ada-main', objectType: 'board', payload: { boardId: 'board-ada-main', items: [{ id: 'n-trip', kind: 'board', boardId: 'board-ada-trip' }] } });
		expect((await call('GET', '/board/references?boardId=board-ada-trip')).body.data.map((board) => board.id)).toEqual(['board-ada-main']);
		expect((await call('POST', '/media/export', { mediaIds: Array.from({ length: 501 }, (_, i) => `m${i}`), preset: 'high' })).status).toBe(400);
		const story = (await call('POST', '/stack/from-board/story', { spaceId: fixtureIds.space, boardId: 'board-ada-trip', title: 'Summer Trip', layout: 'issue' })).body.data;
		expect(story).toMatchObject({ type: 'story', stackId: fixtureIds.space, path: expect.stringMatching(/^\/acc-ada\//) });
		expect((await call('GET', '/board/board-ada-trip')).body.data.stories).toEqual([expect.objectContaining({ id: story.id, path: story.path })]);
	});
});
