// Two pages editing one board through their own action engines against the stand-in:
// each runs the board actions locally first, sends them, takes in the other's
// processed records, and both end with the service's document.

import { describe, expect, it } from 'vitest';
import { fixtureIds } from '../../../stand-in/state';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { remoteDataLayer } from '$lib/api/repositories/remote-data-layer';
import type { ActionRecord as StoredActionRecord } from '$lib/api/records';
import { ActionProcessor, type ActionTransport } from '../content/action-engine';
import type { ActionRecord } from '../content/content-types';
import { createMemoryDb } from '../content/memory-db';
import { BoardDocStore } from './board-doc-store.svelte';
import { installBoardRepository, type BoardRecord } from './board-repository';
import { boardClientSubject, LocalBoardRepository } from './register-boards';
import { registerBoardActions } from './board-actions';
import { boardNodeCount, parseBoardContent } from './board-document';

registerBoardActions();
const session = useStandIn();
const boardId = 'board-ada-trip';
const uid = fixtureIds.ada;

async function call(method: string, path: string, body?: unknown) {
	const response = await fetch(`${session.standIn.apiOrigin}/api${path}`, {
		method,
		headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
		body: body === undefined ? undefined : JSON.stringify(body)
	});
	return ((await response.json()) as { data: unknown }).data;
}

const transport: ActionTransport = {
	process: async (action) => (await remoteDataLayer.action.process(action as unknown as StoredActionRecord)) as unknown as ActionRecord,
	revert: async (id, request) => (await remoteDataLayer.action.revert(id, request)) as unknown as ActionRecord
};

async function page(senderId: string) {
	const db = createMemoryDb('local');
	for (const id of fixtureIds.media) db.media.records.set(id, { id, uid });
	const store = new BoardDocStore();
	installBoardRepository(db, new LocalBoardRepository(store));
	const loadBoard = async (id: string) => (await call('GET', `/board/${id}`)) as BoardRecord;
	const engine = new ActionProcessor();
	const errors: string[] = [];
	engine.configure({ db, transport, reportError: (message) => errors.push(message), events: new EventTarget() });
	engine.registerClientActionSubject('board', boardClientSubject(db, loadBoard, store));
	store.storeBoard(await loadBoard(boardId));
	const push = (name: string, payload: Record<string, unknown>) =>
		engine.pushAction({ name, uid, objectType: 'board', objectId: boardId, payload: { boardId, ...payload }, senderId });
	const receive = (record: ActionRecord | null) => engine.pushAction({ ...(record as ActionRecord), isProcessed: true });
	const undo = () => engine.undoLastAction('board', boardId);
	return { store, push, receive, undo, errors };
}

describe('two pages on one board', () => {
	it('converge on the service’s document', async () => {
		const a = await page('sender-a');
		const b = await page('sender-b');

		const first = await a.push('board.add-items', { items: [{ id: fixtureIds.media[0], x: 10, y: 10 }, { id: 'h1', kind: 'headline', text: 'Day one' }] });
		await b.receive(first);
		const second = await b.push('board.move-items', { positions: [{ id: 'h1', x: 400, y: 5 }] });
		const third = await b.push('board.add-unsorted', { items: [{ id: fixtureIds.media[1] }] });
		await a.receive(second);
		await a.receive(third);
		const fourth = await a.push('board.set-node-text', { id: 'h1', text: 'Day two' });
		await b.receive(fourth);

		expect([a.errors, b.errors]).toEqual([[], []]);
		const boardMedia = (await call('GET', `/media?object_id=${boardId}&object_type=board`)) as { id: string }[];
		expect(boardMedia.map((media) => media.id).sort()).toEqual([fixtureIds.media[0], fixtureIds.media[1]]);
		const service = (await call('GET', `/board/${boardId}`)) as BoardRecord;
		expect(service.version).toBe(4);
		expect(service.content).toEqual({
			version: 1,
			items: {
				[fixtureIds.media[0]]: { kind: 'media', id: fixtureIds.media[0], x: 10, y: 10 },
				h1: { kind: 'headline', id: 'h1', x: 400, y: 5, text: 'Day two' }
			},
			unsorted: [{ kind: 'media', id: fixtureIds.media[1] }]
		});
		for (const side of [a, b]) {
			const stored = side.store.get(boardId)!;
			expect(stored.version).toBe(4);
			expect(JSON.parse(JSON.stringify(stored.content))).toEqual(service.content);
		}
	});

	it('a refused action leaves the page on the service’s document and reports it', async () => {
		const a = await page('sender-a');
		const result = await a.push('board.add-items', { items: [{ id: 'x', kind: 'board', boardId }] });
		expect(result).toBeNull();
		expect(a.errors).toEqual(['Action validation failed']);
		expect(a.store.get(boardId)!.content.items).toEqual({});
	});

	it('board.remove-items trashes an orphaned planning board on the service, not on the page', async () => {
		// Made as the board page makes the boards it places itself, so nothing else holds them.
		const linked = (await call('POST', '/board', { name: 'Linked', placed: true })) as BoardRecord;
		const kept = (await call('POST', '/board', { name: 'Kept', placed: true })) as BoardRecord;
		const holder = (await call('POST', '/board', { name: 'Holder' })) as BoardRecord;
		await call('POST', '/action', { id: 'hold', name: 'board.add-items', objectType: 'board', objectId: holder.id, payload: { boardId: holder.id, items: [{ id: 'k', kind: 'board', boardId: kept.id }] } });
		const a = await page('sender-a');
		a.store.storeBoard(linked);
		a.store.storeBoard(kept);
		await a.push('board.add-items', { items: [{ id: 'n1', kind: 'board', boardId: linked.id }, { id: 'n2', kind: 'board', boardId: kept.id }] });
		const removed = await a.push('board.remove-items', { ids: ['n1', 'n2'] });
		expect(a.errors).toEqual([]);
		expect(removed?.operations.filter((op) => op.targetId !== boardId).map((op) => op.targetId)).toEqual([linked.id]);
		expect(((await call('GET', '/board?archived=true')) as BoardRecord[]).map((board) => board.id)).toEqual([linked.id]);
		expect(a.store.get(linked.id)!.archivedAt).toBeNull();
	});

	it('undo reverts the latest board action through the service on both pages', async () => {
		const a = await page('sender-a');
		const b = await page('sender-b');
		await b.receive(await a.push('board.add-items', { items: [{ id: 'h1', kind: 'headline', text: 'One' }] }));
		await b.receive(await a.push('board.add-items', { items: [{ id: fixtureIds.media[0], x: 5, y: 5 }] }));
		expect(await a.undo()).toBe(true);
		const service = (await call('GET', `/board/${boardId}`)) as BoardRecord;
		expect(Object.keys(service.content.items)).toEqual(['h1']);
		const listed = (await call('GET', '/action?order=desc')) as ActionRecord[] | { data: ActionRecord[] };
		const latest = (Array.isArray(listed) ? listed : listed.data)[0];
		await b.receive(latest);
		for (const side of [a, b]) {
			expect(side.errors).toEqual([]);
			expect(side.store.get(boardId)!.version).toBe(3);
			expect(Object.keys(side.store.get(boardId)!.content.items)).toEqual(['h1']);
		}
	});

	it('the stand-in’s controls seed a board and apply an action as another sender', async () => {
		const control = (path: string, body: unknown) =>
			fetch(`${session.standIn.apiOrigin}/__standin${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }).then(
				async (response) => ({ status: response.status, data: ((await response.json()) as { data: unknown }).data })
			);
		const seeded = (await control('/boards/seed', { accountId: uid, nodes: 2000 })).data as BoardRecord;
		expect(boardNodeCount(parseBoardContent(seeded.content))).toBe(2000);
		const a = await page('sender-a');
		const other = await control('/boards/action', { accountId: uid, senderId: 'other', boardId, name: 'board.add-items', payload: { items: [{ id: 'h9', kind: 'note', text: 'From elsewhere' }] } });
		expect(other).toMatchObject({ status: 200, data: { senderId: 'other', version: 1 } });
		await a.receive(other.data as ActionRecord);
		expect(a.store.get(boardId)!.content.items.h9).toMatchObject({ kind: 'note', text: 'From elsewhere' });
	});
});
