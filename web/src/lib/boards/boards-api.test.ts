import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectLibrarySession } from '$lib/library/session-port';
import { boardsApi, boardsApiBase } from './boards-api';
import { heldItemCount, pickableBoards, pickerPosition } from './board-picker';
import { gridWindow } from './grid-window';

const json = (status: number, body: unknown) =>
	new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

let token = 'first';
const session = {
	authHeaders: () => ({ Authorization: `Bearer ${token}` }),
	refreshSession: vi.fn(async () => {
		token = 'second';
		return true;
	}),
	handleUnauthorized: vi.fn()
};
const fetchMock = vi.fn<typeof fetch>();

beforeEach(() => {
	token = 'first';
	session.refreshSession.mockClear();
	session.handleUnauthorized.mockClear();
	fetchMock.mockReset();
	vi.stubGlobal('fetch', fetchMock);
	connectLibrarySession(session);
});
afterEach(() => {
	connectLibrarySession(null);
	vi.unstubAllGlobals();
});

const sentAuthorization = (call: number) => new Headers(fetchMock.mock.calls[call][1]?.headers).get('Authorization');

describe('boardsApi', () => {
	it.each([
		['http://api.test', 'http://api.test/api/'],
		['http://api.test/', 'http://api.test/api/'],
		['http://api.test/api/', 'http://api.test/api/'],
		['http://api.test/v2//', 'http://api.test/v2/api/']
	])('base of %s is %s', (origin, base) => {
		expect(boardsApiBase(origin)).toBe(base);
	});

	it('repeats a rejected call once after a refresh and returns its data', async () => {
		fetchMock.mockResolvedValueOnce(json(401, { error: { message: 'expired' } })).mockResolvedValueOnce(json(200, { data: [{ id: 'b1' }] }));
		await expect(boardsApi.listBoards({ type: 'planning' })).resolves.toEqual([{ id: 'b1' }]);
		expect(String(fetchMock.mock.calls[0][0])).toMatch(/\/api\/board\?type=planning$/);
		expect([sentAuthorization(0), sentAuthorization(1)]).toEqual(['Bearer first', 'Bearer second']);
		expect(session.handleUnauthorized).not.toHaveBeenCalled();
	});

	it('signs out after a second rejection and throws that reply’s error', async () => {
		fetchMock.mockResolvedValueOnce(json(403, { error: 'nope' })).mockResolvedValueOnce(json(403, { error: { message: 'Still forbidden' } }));
		await expect(boardsApi.createBoard('Trip')).rejects.toThrow('Still forbidden');
		expect(session.handleUnauthorized).toHaveBeenCalledTimes(1);
		expect(JSON.parse(String(fetchMock.mock.calls[1][1]?.body))).toEqual({ name: 'Trip' });
	});

	it('hands back a rejection that arrives after a sign-out without refreshing or signing out again', async () => {
		let generation = 1;
		connectLibrarySession({ ...session, sessionGeneration: () => generation });
		fetchMock.mockImplementationOnce(async () => {
			generation += 1;
			return json(401, { error: { message: 'No session' } });
		});
		await expect(boardsApi.getUpload('up-1')).rejects.toThrow('No session');
		expect(fetchMock).toHaveBeenCalledTimes(1);
		expect(session.refreshSession).not.toHaveBeenCalled();
		expect(session.handleUnauthorized).not.toHaveBeenCalled();
	});

	it('sends the board action with the board id first in the payload', async () => {
		fetchMock.mockResolvedValueOnce(json(200, { data: { id: 'a1' } }));
		await boardsApi.boardAction('b1', 'board.add-items', { items: [{ id: 'm1' }] });
		expect(JSON.parse(String(fetchMock.mock.calls[0][1]?.body))).toEqual({
			id: expect.stringMatching(/^[0-9a-f-]{36}$/),
			name: 'board.add-items',
			objectId: 'b1',
			objectType: 'board',
			payload: { boardId: 'b1', items: [{ id: 'm1' }] }
		});
	});

	it('puts bytes to a foreign host without the bearer, to an API path with it, and never repeats', async () => {
		fetchMock.mockResolvedValueOnce(new Response(null, { status: 200 })).mockResolvedValueOnce(new Response(null, { status: 401 }));
		await boardsApi.uploadBytes('http://storage.test/u/1', new Blob(['x']), 'image/jpeg');
		await expect(boardsApi.uploadBytes('/api/upload/1/bytes', new Blob(['x']), 'image/jpeg')).rejects.toThrow('Upload byte transfer failed with 401');
		expect(sentAuthorization(0)).toBeNull();
		expect(String(fetchMock.mock.calls[1][0])).toMatch(/\/api\/upload\/1\/bytes$/);
		expect(sentAuthorization(1)).toBe('Bearer first');
		expect(fetchMock).toHaveBeenCalledTimes(2);
		expect(session.refreshSession).not.toHaveBeenCalled();
	});

	it.each([
		['the service’s message, without its bidirectional overrides', new Response(JSON.stringify({ error: { message: 'Invoice \u202Efdp.exe is gone' } }), { status: 404 }), 'Invoice fdp.exe is gone'],
		['the status for an error reply without text', new Response('<html>', { status: 502 }), 'Request failed with 502']
	])('fails with %s', async (_name, reply, message) => {
		fetchMock.mockResolvedValueOnce(reply);
		await expect(boardsApi.getUpload('u1')).rejects.toThrow(new Error(message));
	});
});

describe('board picker rules', () => {
	const boards = [
		{ id: 'main', name: 'Selects', type: 'main' },
		{ id: 'b1', name: 'Summer Trip', type: 'planning' },
		{ id: 'b2', name: '', type: 'planning' }
	];

	it.each([
		['never the main board', '', undefined, ['b1', 'b2']],
		['a search ignores letter case', 'trip', undefined, ['b1']],
		['an unnamed board matches "Untitled"', 'untit', undefined, ['b2']],
		['the excluded board is left out', '', 'b1', ['b2']]
	])('%s', (_name, search, exclude, ids) => {
		expect(pickableBoards(boards, search, exclude).map((board) => board.id)).toEqual(ids);
	});

	it.each([
		['an empty board', { items: {} }, 0],
		['two photos added from the library, waiting in Unsorted', { items: {}, unsorted: [{ kind: 'media', id: 'm1' }, { kind: 'media', id: 'm2' }] }, 2],
		['placed items and unsorted ones', { items: { m1: { kind: 'media', id: 'm1', x: 0, y: 0 } }, unsorted: [{ kind: 'media', id: 'm2' }] }, 2],
		['no content at all', null, 0]
	])('counts what the board holds: %s', (_name, content, count) => {
		expect(heldItemCount({ id: 'b1', name: 'Harbour', type: 'planning', content })).toBe(count);
	});

	it('moves a popover opened near the lower right corner inside the window', () => {
		expect(pickerPosition(1200, 780, 1280, 800)).toEqual({ left: 1000, top: 460 });
		expect(pickerPosition(20, 30, 1280, 800)).toEqual({ left: 20, top: 30 });
	});
});

describe('gridWindow', () => {
	it('mounts only the rows in view of 20,000 tiles', () => {
		const view = gridWindow({ count: 20_000, containerWidth: 1000, viewportHeight: 700, scrollTop: 50_000, minCellWidth: 210, gap: 12, footerHeight: 44 });
		expect(view.columns).toBe(4);
		expect(view.endIndex - view.firstIndex).toBeLessThanOrEqual(4 * 9);
		expect(view.firstIndex % 4).toBe(0);
		expect(view.offsetTop).toBeLessThanOrEqual(50_000);
		expect(view.offsetTop + 9 * view.rowHeight).toBeGreaterThanOrEqual(50_700);
		expect(view.totalHeight).toBe(5000 * view.rowHeight - 12);
	});
});
