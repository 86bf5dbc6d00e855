// The stand-in's side of the action protocol, over the real repository client:
// idempotent replay, version checks, refusals, reverts from kept content, queued runs
// of one stack, and the events every processed action sends.

import { describe, expect, it, vi } from 'vitest';
import { fixtureIds } from '../../../stand-in/state';
import { registerTestActions } from '../content/engine-fakes.test-support';
import type { ActionRecord, Stack } from '../content/content-types';
import { RealtimeClient, realtimeEvents } from './realtime';
import { remoteDataLayer } from './repositories/remote-data-layer';
import { useStandIn } from './stand-in.test-support';

registerTestActions();

const session = useStandIn();
const { action } = remoteDataLayer;
const story = fixtureIds.story;

function addBlock(id: string, blockId: string, clientVersion = 1, extra: Record<string, unknown> = {}) {
	return action.process({
		id,
		name: 'test.addBlock',
		objectId: story,
		payload: { blockId },
		senderId: 'sender-a',
		clientVersion,
		...extra
	}) as unknown as Promise<ActionRecord>;
}

async function storedStack(): Promise<Stack> {
	return (await remoteDataLayer.stack.docOrFail(story)) as unknown as Stack;
}

const blockIds = (stack: Stack) => stack.contentDraft.blocks.map((block) => block.id);

describe('POST /action', () => {
	it('applies the action to the stored content and replays the same id idempotently', async () => {
		const first = await addBlock('act-1', 'blk-1');
		expect(first).toMatchObject({ id: 'act-1', version: 2, isProcessed: true, objectType: 'stack', stackId: story });
		expect(first.operations).toEqual([
			expect.objectContaining({ type: 'updateContent', targetId: story, data: { mutations: [expect.objectContaining({ op: 'insertBlock' })] } })
		]);
		expect(first.contentJson).toMatchObject({ version: 2 });
		expect(blockIds(await storedStack())).toEqual([`${story}-b1`, `${story}-b2`, 'blk-1']);

		// The same id with the same input returns the stored record and applies nothing again.
		expect(await addBlock('act-1', 'blk-1')).toEqual(first);
		const stack = await storedStack();
		expect(stack.versionDraft).toBe(2);
		expect(blockIds(stack)).toHaveLength(3);

		// The same id with other input is refused.
		await expect(addBlock('act-1', 'blk-other')).rejects.toMatchObject({ status: 409 });
		await expect(addBlock('act-1', 'blk-1', 1, { name: 'test.mutate' })).rejects.toMatchObject({ status: 409 });
	});

	it('accepts a client version equal to or behind the stack and refuses one ahead of it', async () => {
		await expect(addBlock('act-ahead', 'blk-x', 2)).rejects.toMatchObject({ status: 409 });
		expect((await storedStack()).versionDraft).toBe(1);
		await expect(addBlock('act-equal', 'blk-1', 1)).resolves.toMatchObject({ version: 2 });
		await expect(addBlock('act-behind', 'blk-2', 0)).resolves.toMatchObject({ version: 3 });
	});

	it.each([
		{ refuses: 'a missing id', body: { name: 'test.addBlock', objectId: story, payload: {} }, status: 400 },
		{ refuses: 'a missing name', body: { id: 'a1', objectId: story, payload: {} }, status: 400 },
		{ refuses: 'a payload that is a list', body: { id: 'a1', name: 'test.addBlock', objectId: story, payload: [] }, status: 400 },
		{ refuses: 'an unknown action', body: { id: 'a1', name: 'no.such', objectId: story, payload: {} }, status: 400 },
		{ refuses: 'an unknown subject type', body: { id: 'a1', name: 'test.addBlock', objectType: 'page', objectId: story, payload: {} }, status: 400 },
		{ refuses: 'another account’s stack', body: { id: 'a1', name: 'test.addBlock', objectId: fixtureIds.graceStory, payload: {} }, status: 404 }
	])('refuses $refuses', async ({ body, status }) => {
		await expect(action.process(body as never)).rejects.toMatchObject({ status });
		expect((await storedStack()).versionDraft).toBe(1);
	});

	it('rolls the content back when the action fails halfway and refuses it', async () => {
		const before = await storedStack();
		const mutations = [
			{ op: 'setContentDraftFields', fields: { title: 'Half done' } },
			{ op: 'setBlockFields', blockId: 'no-such-block', fields: { hidden: true } }
		];
		const failing = action.process({ id: 'act-bad', name: 'test.mutate', objectId: story, payload: { mutations }, clientVersion: 1 });
		await expect(failing).rejects.toMatchObject({ status: 409 });
		expect(await storedStack()).toEqual(before);
		await expect(action.list({ stackId: story })).resolves.toEqual([]);
	});

	it('runs overlapping actions of one stack one after another', async () => {
		const answers = await Promise.all(['p1', 'p2', 'p3', 'p4'].map((id) => addBlock(id, `blk-${id}`, 1)));
		expect(answers.map((answer) => answer.version).sort()).toEqual([2, 3, 4, 5]);
		expect(blockIds(await storedStack())).toHaveLength(6);
		const listed = await action.list({ stackId: story, afterVersion: 3 });
		expect(listed.map((record) => record.version)).toEqual([4, 5]);
	});

	it('pushes the record as "<type>:<id>:actions", then "content:changed"', async () => {
		const socket = new RealtimeClient({ url: session.standIn.apiOrigin, getToken: () => session.token });
		try {
			await vi.waitFor(() => expect(socket.isConnected()).toBe(true));
			const received: Array<[string, unknown]> = [];
			socket.on(realtimeEvents.actionsOf('stack', story), (record: unknown) => received.push(['actions', record]));
			socket.on(realtimeEvents.contentChanged, (change: unknown) => received.push(['changed', change]));
			const record = await addBlock('act-live', 'blk-live');
			await vi.waitFor(() => expect(received).toHaveLength(2));
			expect(received).toEqual([
				['actions', record],
				['changed', { entityType: 'stack', id: story, category: 'edited' }]
			]);
		} finally {
			socket.dispose();
		}
	});
});

describe('POST /action/{id}/revert', () => {
	it('restores the content from before an action as a new version, not under a later edit', async () => {
		const before = await storedStack();
		await addBlock('act-1', 'blk-1');
		await addBlock('act-2', 'blk-2', 2);
		await expect(action.revert('act-1', { revertActionId: 'rev-old', senderId: 's' })).rejects.toMatchObject({ status: 409 });

		const revert = (await action.revert('act-2', { revertActionId: 'rev-2', senderId: 's' })) as unknown as ActionRecord;
		expect(revert).toMatchObject({ id: 'rev-2', version: 4, objectId: story, isProcessed: true });
		const restored = await storedStack();
		expect(blockIds(restored)).toEqual([...blockIds(before), 'blk-1']);
		expect(restored.versionDraft).toBe(4);
		// The revert carries content, not the edit's own (content) reverse operations.
		expect(revert.operations).toEqual([
			expect.objectContaining({ type: 'updateContent', data: { mutations: expect.arrayContaining([expect.objectContaining({ op: 'replaceContentDraft' })]) } })
		]);

		// A retried revert gets its stored answer; a second revert of the same action is refused.
		expect(await action.revert('act-2', { revertActionId: 'rev-2', senderId: 's' })).toEqual(revert);
		await expect(action.revert('act-2', { revertActionId: 'rev-3', senderId: 's' })).rejects.toMatchObject({ status: 409 });
		expect((await storedStack()).versionDraft).toBe(4);
	});

	it('undoes step by step, and a revert of a revert brings the edit back', async () => {
		const before = await storedStack();
		await addBlock('act-1', 'blk-1');
		await addBlock('act-2', 'blk-2', 2);
		await action.revert('act-2', { revertActionId: 'rev-2', senderId: 's' });
		await action.revert('act-1', { revertActionId: 'rev-1', senderId: 's' });
		expect(blockIds(await storedStack())).toEqual(blockIds(before));
		// Redo goes in the opposite order: the later undo first.
		await expect(action.revert('rev-2', { revertActionId: 'redo-2', senderId: 's' })).rejects.toMatchObject({ status: 409 });
		await action.revert('rev-1', { revertActionId: 'redo-1', senderId: 's' });
		await action.revert('rev-2', { revertActionId: 'redo-2', senderId: 's' });
		const redone = await storedStack();
		expect(blockIds(redone)).toEqual([...blockIds(before), 'blk-1', 'blk-2']);
		expect(redone.versionDraft).toBe(7);
	});

	it('refuses a missing revert id, an unknown action, and an action a later edit built on', async () => {
		await addBlock('act-1', 'blk-1');
		await expect(action.revert('act-1', { revertActionId: '', senderId: 's' })).rejects.toMatchObject({ status: 400 });
		await expect(action.revert('no-such', { revertActionId: 'r', senderId: 's' })).rejects.toMatchObject({ status: 404 });
		await addBlock('act-2', 'blk-2', 2);
		await expect(action.revert('act-1', { revertActionId: 'r', senderId: 's' })).rejects.toMatchObject({ status: 409 });
	});
});
