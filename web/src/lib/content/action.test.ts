import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { mergeRecordUpdate, type ActionDb } from './action-db';
import {
	Action,
	ActionConflictError,
	ActionValidationError,
	actionRegistry,
	createAction,
	deepEqual,
	executeOperations,
	invertOperation,
	processAction,
	registerActions,
	registerActionSubject,
	sessionSenderId,
	stackActionSubject
} from './action';
import { newBlock } from './blocks';
import type { Operation } from './content-types';
import { newStack } from './engine-fakes.test-support';
import { createMemoryDb, type MemoryDb } from './memory-db';

/** Adds a hero block; its id comes from the payload or is written into it. */
class AddBlock extends Action {
	override async handle(db: ActionDb) {
		const blockId = this.payloadId('blockId');
		const slotIds = this.payloadIds('slotIds', 2);
		const block = newBlock({ id: blockId, type: 'hero', slots: slotIds.map((id) => ({ id }) as never) });
		this.pushOperation(await db.stack.updateContent(this.stackId, [{ op: 'insertBlock', block }]));
		return this.operations;
	}
}

/** Renames a product, recording the old name for the inverse. */
class RenameProduct extends Action {
	override async validate() {
		return this.payload.name !== 'forbidden';
	}
	override async handle(db: ActionDb) {
		const repository = db.repository('product');
		if (!repository) throw new Error('no products');
		this.pushOperation(await repository.update(String(this.payload.productId), { name: this.payload.name }), {
			name: this.payload.oldName
		});
		return this.operations;
	}
}

async function dbWithStack(type = 'local'): Promise<MemoryDb> {
	const db = createMemoryDb(type);
	await db.stack.create(newStack() as never);
	return db;
}

beforeAll(() => {
	registerActions({ 'block.add': AddBlock, 'product.rename': RenameProduct });
	registerActionSubject('stack', stackActionSubject);
});

afterEach(() => vi.restoreAllMocks());

describe('invertOperation', () => {
	it.each<[Operation['type'], Operation['type']]>([
		['create', 'delete'],
		['delete', 'create'],
		['attach', 'detach'],
		['detach', 'attach'],
		['expire', 'restore'],
		['restore', 'expire'],
		['update', 'update'],
		['updatePivot', 'updatePivot'],
		['reorder', 'reorder']
	])('%s becomes %s', (type, inverse) => {
		const operation: Operation = { type, targetType: 'media', targetId: 'm1', data: { a: 1 } };
		expect(invertOperation(operation)).toEqual({ ...operation, type: inverse });
		expect(operation.type).toBe(type);
	});

	it('returns an updateContent operation unchanged', () => {
		const operation: Operation = { type: 'updateContent', targetType: 'stack', targetId: 's', data: { mutations: [] } };
		expect(invertOperation(operation)).toBe(operation);
	});
});

describe('Action', () => {
	it('records the inverse of an update with the previous values laid over its data', () => {
		const action = new RenameProduct('product.rename', {}, 'u1');
		action.pushOperation({ type: 'update', targetType: 'product', targetId: 'p1', data: { name: 'New', price: 3 } }, { name: 'Old' });
		expect(action.operations[0].data).toMatchObject({ name: 'New', price: 3, updatedAt: expect.any(Number) });
		expect(action.reverseOps[0]).toMatchObject({ type: 'update', targetId: 'p1', data: { name: 'Old', price: 3 } });
	});

	it('inverts to an action of the same class with "<id>:undo" and swapped operations', () => {
		const action = createAction({ id: 'a1', name: 'product.rename', uid: 'u1', payload: { x: [1] }, objectId: 'st1', version: 4 });
		action.pushOperation({ type: 'create', targetType: 'media', targetId: 'm1', data: { id: 'm1' } });
		const inverse = action.invert();
		expect(inverse).toBeInstanceOf(RenameProduct);
		expect(inverse).toMatchObject({ id: 'a1:undo', objectId: 'st1', version: 4, isProcessed: false, senderId: sessionSenderId });
		expect(inverse.operations.map((op) => op.type)).toEqual(['delete']);
		expect(inverse.reverseOps.map((op) => op.type)).toEqual(['create']);
		expect(inverse.payload).toEqual(action.payload);
		expect(inverse.payload).not.toBe(action.payload);
		expect(new RenameProduct('product.rename', {}, 'u1').invert().id).toBeUndefined();
	});

	it('fails to create an unknown action and says which', () => {
		expect(() => createAction({ name: 'nope' })).toThrow('Action class for nope not found');
		expect(actionRegistry.get('block.add')).toBe(AddBlock);
	});
});

describe('executeOperations', () => {
	it('runs restores, replays updates whatever their age, and reports unknown types without stopping', async () => {
		const db = createMemoryDb('local');
		await db.media.create({ id: 'm1', expiresAt: 123, updatedAt: 5000 });
		await db.repository('product')!.create({ id: 'p1', name: 'Now', updatedAt: 5000 });
		const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
		await executeOperations(db, [
			{ type: 'restore', targetType: 'media', targetId: 'm1' },
			{ type: 'bogus' as never, targetType: 'media', targetId: 'm1' },
			{ type: 'update', targetType: 'product', targetId: 'p1', data: { name: 'Sent by a slow clock', updatedAt: 1000 } },
			{ type: 'attach', targetType: 'media', targetId: 'm1', newValue: { uid: 'u1', objectId: 'st1', mediaId: 'm1' } }
		]);
		expect(db.media.get('m1')?.expiresAt).toBeNull();
		expect(db.media.relations.size).toBe(1);
		expect(error).toHaveBeenCalledWith('Unsupported operation type: bogus');
		const products = db.repository('product') as unknown as { get(id: string): Record<string, unknown> };
		expect(products.get('p1').name).toBe('Sent by a slow clock');
	});

	it.each<[string, Operation, string]>([
		['a missing repository', { type: 'create', targetType: 'nothing', targetId: 'x', data: {} }, 'Repository not found for target type: nothing'],
		['an update without a value', { type: 'update', targetType: 'media', targetId: 'm', data: 'x' }, 'Update operation for media m has no value'],
		['updateContent of another kind', { type: 'updateContent', targetType: 'board', targetId: 'b', data: { mutations: [] } }, 'updateContent is only supported for stack'],
		['a detach of an unknown relation', { type: 'detach', targetType: 'media', targetId: 'm', data: { mediaId: 'm', objectId: 'o' } }, 'Relation not found: m - o']
	])('ends the run on %s', async (_name, operation, message) => {
		vi.spyOn(console, 'error').mockImplementation(() => undefined);
		await expect(executeOperations(createMemoryDb('local'), [operation])).rejects.toThrow(message);
	});
});

describe('mergeRecordUpdate', () => {
	it.each([
		['newer fields are written', { updatedAt: 10 }, { name: 'b', updatedAt: 20 }, {}, true],
		['older fields are dropped', { updatedAt: 10 }, { name: 'b', updatedAt: 5 }, {}, false],
		['fields without a time are written', { updatedAt: 10 }, { name: 'b' }, {}, true],
		['a replay writes older fields', { updatedAt: 10 }, { name: 'b', updatedAt: 5 }, { replay: true }, true]
	])('%s', (_name, stored, fields, options, written) => {
		const record: Record<string, unknown> = { id: 'r', name: 'a', ...stored };
		expect(mergeRecordUpdate(record, fields, options)).toBe(written);
		expect(record.name).toBe(written ? 'b' : 'a');
	});
});

describe('processAction', () => {
	const input = (fields: Record<string, unknown> = {}) => ({
		id: 'a1',
		uid: 'u1',
		name: 'block.add',
		objectId: 'st1',
		payload: { blockId: 'b1', slotIds: ['s1', 's2'], nested: [1, 2], meta: { a: 1, b: 2 } },
		senderId: 'sender',
		...fields
	});

	it('stores the action with its version, snapshot and reverse operations', async () => {
		const db = await dbWithStack();
		const record = await processAction(db, input({ clientVersion: 0 }));
		expect(record).toMatchObject({ id: 'a1', version: 1, isProcessed: true, stackId: 'st1', objectType: 'stack', expiresAt: null });
		expect(record.contentJson).toMatchObject({ version: 1, spaceBlock: null, properties: {} });
		expect(record.operations).toEqual([
			{ type: 'updateContent', targetType: 'stack', targetId: 'st1', data: { mutations: [expect.objectContaining({ op: 'insertBlock' })] } }
		]);
		expect(record.reverseOps).toEqual(record.operations);
		expect((await db.stack.doc('st1'))?.versionDraft).toBe(1);
	});

	it('returns the stored record for a repeated id with the same input, keys in any order', async () => {
		const db = await dbWithStack();
		const first = await processAction(db, input());
		const again = await processAction(db, input({ payload: { meta: { b: 2, a: 1 }, nested: [1, 2], slotIds: ['s1', 's2'], blockId: 'b1' } }));
		expect(again).toBe(first);
		expect((await db.stack.doc('st1'))?.versionDraft).toBe(1);
	});

	it('treats a replayed payload with a prototype key as the same input', async () => {
		const db = await dbWithStack();
		const payload = () => JSON.parse('{"blockId": "b1", "__proto__": {"polluted": true}}');
		const first = await processAction(db, input({ payload: payload() }));
		expect(first.payload).toEqual({ blockId: 'b1', slotIds: [expect.any(String), expect.any(String)] });
		expect(Object.hasOwn(first.payload, '__proto__')).toBe(false);
		await expect(processAction(db, input({ payload: { ...first.payload, ...payload() } }))).resolves.toBe(first);
	});

	it.each([
		['a reordered nested list', { payload: { blockId: 'b1', slotIds: ['s1', 's2'], nested: [2, 1], meta: { a: 1, b: 2 } } }],
		['another sender', { senderId: 'other' }],
		['another subject', { objectId: 'st2' }],
		['another name', { name: 'product.rename' }]
	])('refuses a repeated id with %s', async (_name, fields) => {
		const db = await dbWithStack();
		await processAction(db, input());
		await expect(processAction(db, input(fields))).rejects.toThrow(
			new ActionConflictError('Action id already exists for different input.')
		);
	});

	it.each([
		['equal to the current version', 0, true],
		['missing', undefined, true],
		['ahead of it', 1, false]
	])('checks a client version %s', async (_name, clientVersion, accepted) => {
		const db = await dbWithStack();
		const result = processAction(db, input({ clientVersion }));
		if (accepted) await expect(result).resolves.toMatchObject({ version: 1 });
		else await expect(result).rejects.toThrow('Client version 1 is ahead of server version 0');
	});

	it('refuses unknown subjects and failed validation before changing anything', async () => {
		const db = await dbWithStack();
		await expect(processAction(db, input({ objectType: 'zine' }))).rejects.toThrow(
			new ActionValidationError('No action subject registered for type: zine')
		);
		await expect(
			processAction(db, input({ name: 'product.rename', payload: { name: 'forbidden' } }))
		).rejects.toThrow(new ActionValidationError('Action validation failed'));
		expect(db.action.records.size).toBe(0);
		expect((await db.stack.doc('st1'))?.versionDraft).toBe(0);
	});

	it('writes generated ids into the payload, so a second repository set creates the same content', async () => {
		const local = await dbWithStack('local');
		const service = await dbWithStack('api');
		const payload: Record<string, unknown> = { slotIds: ['only-one'] };
		await processAction(local, { uid: 'u1', name: 'block.add', objectId: 'st1', payload });
		expect(payload.blockId).toMatch(/^[A-Za-z0-9_-]{21}$/);
		expect(payload.slotIds).toHaveLength(2);
		await processAction(service, { uid: 'u1', name: 'block.add', objectId: 'st1', payload: JSON.parse(JSON.stringify(payload)) });
		expect((await service.stack.doc('st1'))?.contentDraft).toEqual((await local.stack.doc('st1'))?.contentDraft);
	});

	it('replays a received processed action instead of running it again', async () => {
		const source = await dbWithStack('api');
		const record = await processAction(source, input());
		const target = await dbWithStack('local');
		const action = createAction(record);
		const handle = vi.spyOn(action, 'handle');
		await action.apply(target);
		expect(handle).not.toHaveBeenCalled();
		expect(action.executedOn).toBe('local');
		expect((await target.stack.doc('st1'))?.contentDraft).toEqual((await source.stack.doc('st1'))?.contentDraft);
	});
});

describe('deepEqual', () => {
	it.each([
		[{ a: [1, { b: 2 }] }, { a: [1, { b: 2 }] }, true],
		[{ a: 1, b: 2 }, { b: 2, a: 1 }, true],
		[[1, 2], [2, 1], false],
		[{ a: 1 }, { a: 1, b: undefined }, false],
		[null, {}, false]
	])('%j vs %j', (a, b, equal) => expect(deepEqual(a, b)).toBe(equal));
});
