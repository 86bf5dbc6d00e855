import { beforeAll, describe, expect, it } from 'vitest';
import { createAction, executeOperations, processAction } from '../content/action';
import { createMemoryDb, type MemoryDb } from '../content/memory-db';
import { boardPayloadSchemas, registerBoardActions } from './board-actions';
import { normalizeBoardContent, type BoardContent } from './board-document';
import { installBoardRepository, MapBoardRepository, type BoardRecord } from './board-repository';

beforeAll(registerBoardActions);

const uid = 'ada';

function record(id: string, content: unknown, extra: Partial<BoardRecord> = {}): BoardRecord {
	return { id, uid, name: id, type: 'planning', version: 1, archivedAt: null, content: normalizeBoardContent(content), ...extra };
}

function setUp(boards: BoardRecord[], media: { id: string; uid: string }[] = []) {
	const db: MemoryDb = createMemoryDb('api');
	for (const item of media) db.media.records.set(item.id, { ...item });
	const map = new Map(boards.map((board) => [board.id, board]));
	installBoardRepository(db, new MapBoardRepository(() => map));
	return { db, map };
}

const ids = (n: number, prefix = 'i') => Array.from({ length: n }, (_, index) => `${prefix}${index}`);

describe('payload schemas', () => {
	const node = (id: string) => ({ id });
	it.each([
		{ what: '100 items', name: 'board.add-items', payload: { items: ids(100).map(node) }, ok: true },
		{ what: '101 items', name: 'board.add-items', payload: { items: ids(101).map(node) }, ok: false },
		{ what: '500 positions', name: 'board.move-items', payload: { positions: ids(500).map((id) => ({ id, x: 0, y: 0 })) }, ok: true },
		{ what: '501 positions', name: 'board.move-items', payload: { positions: ids(501).map((id) => ({ id, x: 0, y: 0 })) }, ok: false },
		{ what: '500 ids', name: 'board.remove-items', payload: { ids: ids(500) }, ok: true },
		{ what: '501 ids', name: 'board.detach-items', payload: { ids: ids(501) }, ok: false },
		{ what: '2,000 ids in groups', name: 'board.add-media-groups', payload: { groups: [ids(1000), ids(1000, 'j')] }, ok: true },
		{ what: '2,001 ids in groups', name: 'board.add-media-groups', payload: { groups: [ids(1000), ids(1001, 'j')] }, ok: false, message: 'Too many photos' },
		{ what: 'text of 20,000', name: 'board.set-node-text', payload: { id: 'n', text: 'x'.repeat(20_000) }, ok: true },
		{ what: 'text of 20,001', name: 'board.set-node-text', payload: { id: 'n', text: 'x'.repeat(20_001) }, ok: false },
		{ what: 'headline of 500', name: 'board.add-items', payload: { items: [{ id: 'h', kind: 'headline', text: 'x'.repeat(500) }] }, ok: true },
		{ what: 'headline of 501', name: 'board.add-unsorted', payload: { items: [{ id: 'h', kind: 'headline', text: 'x'.repeat(501) }] }, ok: false, message: 'headline text exceeds 500 characters' },
		{ what: 'a board node without boardId', name: 'board.add-items', payload: { items: [{ id: 'b', kind: 'board' }] }, ok: false, message: 'board nodes require boardId' },
		{ what: 'an id of 128', name: 'board.remove-items', payload: { ids: ['a'.repeat(128)] }, ok: true },
		{ what: 'an id of 129', name: 'board.remove-items', payload: { ids: ['a'.repeat(129)] }, ok: false },
		{ what: 'the id "__proto__"', name: 'board.add-media-groups', payload: { groups: [['__proto__']] }, ok: false },
		{ what: 'the board id "constructor"', name: 'board.remove-items', payload: { ids: ['a'] }, boardId: 'constructor', ok: false },
		{ what: 'coordinates ±100,000', name: 'board.place-unsorted', payload: { id: 'a', x: -100_000, y: 100_000 }, ok: true },
		{ what: 'a coordinate of 100,001', name: 'board.place-unsorted', payload: { id: 'a', x: 100_001, y: 0 }, ok: false },
		{ what: 'index 2,000', name: 'board.move-to-unsorted', payload: { ids: ['a'], index: 2000 }, ok: true },
		{ what: 'index 2,001', name: 'board.reorder-unsorted', payload: { id: 'a', toIndex: 2001 }, ok: false },
		{ what: 'content of version 2', name: 'board.set-content', payload: { content: { version: 2, items: {} } }, ok: false }
	])('$what: $ok', ({ name, payload, ok, message, boardId }) => {
		const result = boardPayloadSchemas[name as keyof typeof boardPayloadSchemas].safeParse({ boardId: boardId ?? 'b1', ...payload });
		expect(result.success).toBe(ok);
		if (message) expect(result.error?.issues[0]?.message).toBe(message);
	});
});

async function validates(db: MemoryDb, name: string, payload: Record<string, unknown>, boardId = 'b1') {
	const action = createAction({ name, uid, objectType: 'board', objectId: boardId, payload: { boardId, ...payload } });
	return action.validate(db);
}

function nodes(n: number): BoardContent {
	const items: Record<string, unknown> = {};
	for (let index = 0; index < n; index++) items[`h${index}`] = { kind: 'headline', x: 0, y: 0, text: '' };
	return { version: 1, items } as BoardContent;
}

describe('validate', () => {
	it('the Selects board refuses media but takes a board node and a headline', async () => {
		const { db } = setUp([record('main', {}, { type: 'main' }), record('b2', {})], [{ id: 'm1', uid }]);
		expect(await validates(db, 'board.add-items', { items: [{ id: 'm1' }] }, 'main')).toBe(false);
		expect(await validates(db, 'board.add-items', { items: [{ id: 'n', kind: 'board', boardId: 'b2' }, { id: 'h', kind: 'headline' }] }, 'main')).toBe(true);
	});

	it.each([
		{ adding: 2, ok: false },
		{ adding: 1, ok: true }
	])('a board of 1,999 nodes adding $adding: $ok', async ({ adding, ok }) => {
		const { db } = setUp([record('b1', nodes(1999))]);
		const items = ids(adding, 'new').map((id) => ({ id, kind: 'note' }));
		expect(await validates(db, 'board.add-unsorted', { items })).toBe(ok);
	});

	it('refuses a board that links back, directly or through another', async () => {
		const link = (id: string, boardId: string) => ({ items: { [id]: { kind: 'board', x: 0, y: 0, boardId } } });
		const { db } = setUp([record('b1', {}), record('b2', link('n', 'b3')), record('b3', link('n', 'b1')), record('b4', {})]);
		expect(await validates(db, 'board.add-items', { items: [{ id: 'x', kind: 'board', boardId: 'b2' }] })).toBe(false);
		expect(await validates(db, 'board.add-items', { items: [{ id: 'x', kind: 'board', boardId: 'b1' }] })).toBe(false);
		expect(await validates(db, 'board.add-items', { items: [{ id: 'x', kind: 'board', boardId: 'b4' }] })).toBe(true);
	});

	it('refuses another account’s media and board, and an objectId other than the board', async () => {
		const { db } = setUp([record('b1', {}), record('g1', {}, { uid: 'grace' })], [{ id: 'gm', uid: 'grace' }, { id: 'm1', uid }]);
		expect(await validates(db, 'board.add-media-groups', { groups: [['m1', 'gm']] })).toBe(false);
		expect(await validates(db, 'board.add-media-groups', { groups: [['m1']] })).toBe(true);
		expect(await validates(db, 'board.add-items', { items: [{ id: 'x', kind: 'board', boardId: 'g1' }] })).toBe(false);
		expect(await validates(db, 'board.add-items', { items: [{ id: 'x', kind: 'board', boardId: 'unloaded' }] })).toBe(false);
		const partial = db.repository('board') as unknown as { partial?: boolean };
		Object.assign(partial, { partial: true });
		expect(await validates(db, 'board.add-items', { items: [{ id: 'x', kind: 'board', boardId: 'unloaded' }] })).toBe(true);
		const action = createAction({ name: 'board.remove-items', uid, objectType: 'board', objectId: 'other', payload: { boardId: 'b1', ids: ['a'] } });
		expect(await action.validate(db)).toBe(false);
	});
});

describe('setContent', () => {
	it('stores the normal form; the action keeps plain copies that later edits of the stored record leave alone', async () => {
		const { db, map } = setUp([record('b1', {})], [{ id: 'm', uid }]);
		const content = { version: 1, items: { h: { kind: 'headline', x: 1.4, y: 2, text: 'hi' }, m: { kind: 'media', x: 0, y: 0 } } };
		const applied = await processAction(db, { uid, name: 'board.set-content', objectType: 'board', objectId: 'b1', payload: { boardId: 'b1', content } });
		const stored = map.get('b1')!.content as BoardContent;
		expect(stored).toEqual(normalizeBoardContent(content));
		const set = applied.operations!.find((operation) => operation.targetType === 'board') as { data: { content: BoardContent } };
		const snapshot = applied.contentJson as { content: BoardContent };
		expect(set.data.content).toEqual(JSON.parse(JSON.stringify(stored)));
		for (const document of [set.data.content, snapshot.content]) expect(Object.getPrototypeOf(document.items)).toBe(Object.prototype);
		stored.items.h.x = 99;
		expect([set.data.content.items.h.x, snapshot.content.items.h.x, content.items.h.x]).toEqual([1, 1, 1.4]);
	});
});

describe('handle', () => {
	it('attaches added media with the relation defaults, detaches dropped ones, and undo restores the document', async () => {
		const start = { items: { m0: { kind: 'media', x: 5, y: 5 }, h: { kind: 'headline', x: 1, y: 2, text: 'hi' } }, unsorted: [{ kind: 'media', id: 'u' }] };
		const { db, map } = setUp([record('b1', start)], [{ id: 'm1', uid }, { id: 'm2', uid }]);
		const before = JSON.parse(JSON.stringify(map.get('b1')!.content));
		await db.media.attach({ uid, objectId: 'b1', mediaId: 'm0' });
		const added = await processAction(db, { uid, name: 'board.add-media-groups', objectType: 'board', objectId: 'b1', payload: { boardId: 'b1', groups: [['m1', 'm2']] } });
		expect(added.operations.filter((op) => op.type === 'attach').map((op) => op.data)).toEqual([
			{ stackId: null, objectType: 'board', unused: false, sorting: -1, level: 0, uid, objectId: 'b1', mediaId: 'm1' },
			expect.objectContaining({ mediaId: 'm2' })
		]);
		expect(added.contentJson).toMatchObject({ version: 2, content: { items: { m1: { kind: 'group' } } } });

		// "u" was never attached: its missing relation is no error.
		const removed = await processAction(db, { uid, name: 'board.remove-items', objectType: 'board', objectId: 'b1', payload: { boardId: 'b1', ids: ['m0', 'u', 'm1'] } });
		expect(removed.operations.filter((op) => op.type === 'detach').map((op) => op.targetId)).toEqual(['m0', 'm1', 'm2']);
		expect(db.media.records.has('m1')).toBe(true);

		await executeOperations(db, removed.reverseOps);
		await executeOperations(db, added.reverseOps);
		expect(JSON.parse(JSON.stringify(map.get('b1')!.content))).toEqual(before);
		expect([...db.media.relations.values()].map((relation) => relation.mediaId)).toEqual(['m0']);
	});

	it('remove-items trashes an orphaned planning board only where the repository knows the held boards', async () => {
		const link = { items: { n1: { kind: 'board', x: 0, y: 0, boardId: 'b2' }, n2: { kind: 'board', x: 0, y: 0, boardId: 'b3' } } };
		const { db, map } = setUp([record('b1', link), record('b2', {}), record('b3', {})]);
		const remove = () =>
			processAction(db, { uid, name: 'board.remove-items', objectType: 'board', objectId: 'b1', payload: { boardId: 'b1', ids: ['n1'] } });
		await remove();
		expect(map.get('b2')!.archivedAt).toBeNull();

		const { db: serviceDb, map: serviceMap } = setUp([record('b1', link), record('b2', {}), record('b3', {})]);
		const repository = serviceDb.repository('board') as unknown as MapBoardRepository & { heldBoardIds?: unknown };
		repository.heldBoardIds = async () => new Set(['b3']);
		const result = await processAction(serviceDb, { uid, name: 'board.remove-items', objectType: 'board', objectId: 'b1', payload: { boardId: 'b1', ids: ['n1', 'n2'] } });
		expect(serviceMap.get('b2')!.archivedAt).toEqual(expect.any(Number));
		expect(serviceMap.get('b3')!.archivedAt).toBeNull();
		await executeOperations(serviceDb, result.reverseOps);
		expect(serviceMap.get('b2')!.archivedAt).toBeNull();
	});
});
