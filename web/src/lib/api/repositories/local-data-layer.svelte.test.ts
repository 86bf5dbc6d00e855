// The local repositories with Svelte's client runtime (real `$state` proxies): writes
// land on the stored objects the editor holds, stack content changes in place and
// stays indexed, the update rule for late writes, media relations and action records.

import { beforeEach, describe, expect, it } from 'vitest';
import { processAction, registerActionSubject, stackActionSubject } from '$lib/content/action';
import { registerTestActions } from '$lib/content/engine-fakes.test-support';
import { recordStores, storeReset, storeStack } from '../record-stores.svelte';
import type { StackRecord } from '../records';
import { localActionDb, localDataLayer } from './local-data-layer';

registerTestActions();
registerActionSubject('stack', stackActionSubject);

function stack(): StackRecord {
	return {
		id: 'st1',
		uid: 'u1',
		versionDraft: 3,
		updatedAt: 1000,
		contentDraft: { title: 'Harbour', mediaIds: [], blocks: [{ id: 'b1', type: 'text', slots: [{ id: 's1', type: 'text' }] }] },
		spaceBlock: null,
		properties: {}
	};
}

beforeEach(() => {
	storeReset();
	storeStack(stack());
});

describe('local stack repository', () => {
	it('changes the stored stack in place and indexes the new blocks and slots', async () => {
		const stored = recordStores.stack.st1;
		const firstBlock = stored.contentDraft!.blocks![0];
		const block = { id: 'b2', type: 'hero', properties: {}, slots: [{ id: 's2', type: 'image', properties: {} }] };
		const op = await localDataLayer.stack.updateContent('st1', [
			{ op: 'insertBlock', block: block as never },
			{ op: 'setContentDraftFields', fields: { title: 'Quay' } }
		]);
		expect(op).toMatchObject({ type: 'updateContent', targetType: 'stack', targetId: 'st1' });
		expect(recordStores.stack.st1).toBe(stored);
		expect(stored.contentDraft!.blocks![0]).toBe(firstBlock);
		expect(stored.contentDraft!.title).toBe('Quay');
		expect(recordStores.block.b2).toBe(stored.contentDraft!.blocks![1]);
		expect(recordStores.slot.s2).toBe(stored.contentDraft!.blocks![1].slots![0]);
		// The operation's data is a plain copy, not the stored objects.
		expect((op.data as { mutations: Array<{ block?: unknown }> }).mutations[0].block).not.toBe(recordStores.block.b2);
	});

	it('keeps the mutations before a failing one applied and fails with its error', async () => {
		await expect(
			localDataLayer.stack.updateContent('st1', [
				{ op: 'setContentDraftFields', fields: { title: 'Half' } },
				{ op: 'setBlockFields', blockId: 'missing', fields: {} }
			])
		).rejects.toThrow('Block not found: missing');
		expect(recordStores.stack.st1.contentDraft!.title).toBe('Half');
		await expect(localDataLayer.stack.updateContent('nope', [])).rejects.toThrow('Stack not found');
	});

	it('ignores a plain update older than the stored record, but a replay writes it', async () => {
		expect(await localDataLayer.stack.update('st1', { title: 'Old', updatedAt: 500 })).toMatchObject({ type: 'update', targetId: 'st1' });
		expect(recordStores.stack.st1.title).toBeUndefined();
		await localDataLayer.stack.update('st1', { title: 'Old', updatedAt: 500 }, { replay: true });
		expect(recordStores.stack.st1.title).toBe('Old');
	});

	it('runs processAction on the stores: version raised, record kept, payload ids filled in', async () => {
		const payload: Record<string, unknown> = {};
		const record = await processAction(localActionDb, { id: 'a1', uid: 'u1', name: 'test.addBlock', objectId: 'st1', payload, clientVersion: 3 });
		expect(record).toMatchObject({ id: 'a1', version: 4, stackId: 'st1', isProcessed: true });
		expect(recordStores.stack.st1.versionDraft).toBe(4);
		expect(recordStores.block[payload.blockId as string]).toBeDefined();
		expect(recordStores.action.a1).toMatchObject({ id: 'a1', objectType: 'stack' });
	});
});

describe('operation data', () => {
	it('stays as written when the given object or the stored record changes afterwards', async () => {
		const fields = { note: { lines: ['one'] }, updatedAt: 2000 };
		const updated = await localDataLayer.stack.update('st1', fields);
		const storedNote = recordStores.stack.st1.note as { lines: string[] };
		fields.note.lines.push('given');
		storedNote.lines.push('store');
		recordStores.stack.st1.updatedAt = 3000;
		expect(updated.data).toEqual({ note: { lines: ['one'] }, updatedAt: 2000 });
		expect(storedNote.lines).toEqual(['one', 'store']);

		const given = { id: 'a2', name: 'test.addBlock', objectId: 'st1', operations: [{ type: 'update' as const, targetType: 'stack', targetId: 'st1', data: { n: 1 } }] };
		const created = await localDataLayer.action.create(given);
		given.operations[0].data.n = 2;
		recordStores.action.a2.operations![0].data = { n: 3 };
		expect((created.data as { operations: { data: unknown }[] }).operations[0].data).toEqual({ n: 1 });
		expect(recordStores.action.a2.operations![0].data).toEqual({ n: 3 });
	});
});

describe('local media and action repositories', () => {
	const relation = { uid: 'u1', objectId: 'st1', objectType: 'stack', stackId: 'st1', mediaId: 'm1', sorting: -1 };

	it('attaches with the next sorting, reorders, detaches and names a missing relation', async () => {
		recordStores.media.m1 = { id: 'm1' };
		recordStores.media.m2 = { id: 'm2' };
		expect(await localDataLayer.media.attach(relation)).toMatchObject({ type: 'attach', targetId: 'm1' });
		expect(recordStores.mediaRelation.u1_st1_m1).toMatchObject({ sorting: 1, level: 0 });
		await localDataLayer.media.attach({ ...relation, mediaId: 'm2', sorting: 2 });
		await localDataLayer.media.reorder(['m2', 'm1'], { uid: 'u1', objectId: 'st1', objectType: 'stack' });
		expect((await localDataLayer.media.forObject('st1')).map((media) => media.id)).toEqual(['m2', 'm1']);
		await localDataLayer.media.detach(relation);
		await expect(localDataLayer.media.detach(relation)).rejects.toThrow('Relation not found: m1 - st1');
		await expect(localDataLayer.media.reorder(['m1'], { uid: 'u1', objectId: 'st1' })).rejects.toThrow('Relation not found: m1 - st1');
	});

	it('releases a relation only when its object stops using the media, and expires unused media', async () => {
		recordStores.media.m1 = { id: 'm1' };
		const slotRelation = { uid: 'u1', objectId: 's1', objectType: 'slot', stackId: 'st1', mediaId: 'm1', sorting: 1 };
		await localDataLayer.media.attach(slotRelation);
		recordStores.slot.s1.primaryMediaId = 'm1';
		expect(await localDataLayer.media.releaseIfUnreferenced(slotRelation)).toEqual([]);
		expect(recordStores.mediaRelation.u1_s1_m1).toBeDefined();

		delete recordStores.slot.s1.primaryMediaId;
		const operations = await localDataLayer.media.releaseIfUnreferenced(slotRelation);
		expect(operations.map((operation) => operation.type)).toEqual(['detach', 'expire']);
		expect(recordStores.mediaRelation).toEqual({});
		expect(recordStores.media.m1.expiresAt).toEqual(expect.any(Number));
	});

	it('restores an expired record at once, and creates an action that an update finds missing', async () => {
		recordStores.media.m1 = { id: 'm1' };
		expect(await localDataLayer.media.expire('m1')).toMatchObject({ type: 'expire' });
		await expect(localDataLayer.media.doc('m1')).resolves.toBeNull();
		expect(await localDataLayer.media.restore('m1')).toMatchObject({ type: 'restore' });
		await expect(localDataLayer.media.doc('m1')).resolves.toMatchObject({ id: 'm1', expiresAt: null });

		await localDataLayer.action.update('a9', { name: 'test.addBlock', objectId: 'st1', version: 2 });
		expect(recordStores.action.a9).toMatchObject({ id: 'a9', stackId: 'st1', objectType: 'stack', operations: [], expiresAt: null });
		expect(await localDataLayer.action.list({ stackId: 'st1' })).toHaveLength(1);
		await localDataLayer.action.clear('st1');
		expect(recordStores.action).toEqual({});
	});
});
