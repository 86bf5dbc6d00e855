import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { sessionSenderId } from './action';
import {
	actionEventNames,
	ActionProcessor,
	retryDelaysMs,
	subjectIdOf,
	unreadableAnswerMessage,
	unsavedMessage
} from './action-engine';
import type { Stack } from './content-types';
import { engineHarness, flush, registerTestActions, type FakeService } from './engine-fakes.test-support';
import { storedKeptActions, type TextStorage } from './kept-actions';

beforeAll(registerTestActions);
afterEach(() => vi.restoreAllMocks());

const addBlock = (blockId?: string) => ({ name: 'test.addBlock', uid: 'u1', objectId: 'st1', payload: blockId ? { blockId } : {} });

function recordEvents(events: EventTarget, name: string): string[] {
	const seen: string[] = [];
	events.addEventListener(name, (event) => {
		const detail = (event as CustomEvent).detail;
		seen.push(`${detail.objectType}:${detail.objectId}`);
	});
	return seen;
}

describe('pushAction', () => {
	it('applies an edit locally at once, sends it with the generated ids, and keeps it undoable', async () => {
		const { processor, service, client, events, saving } = await engineHarness();
		const pendingChanged = recordEvents(events, actionEventNames.pendingChanged);
		service.hold();
		const result = processor.pushAction(addBlock());
		expect(processor.hasPendingActions('stack', 'st1')).toBe(true);
		expect(processor.hasPendingActions()).toBe(true);
		await flush();
		const localBlockId = client.stack().contentDraft.blocks[0]?.id;
		expect(localBlockId).toMatch(/^[A-Za-z0-9_-]{21}$/);
		expect(service.sent[0]).toMatchObject({ name: 'test.addBlock', objectType: 'stack', objectId: 'st1', clientVersion: 0, senderId: sessionSenderId, payload: { blockId: localBlockId } });
		expect(service.sent[0]).not.toHaveProperty('uid');
		service.release();
		const answer = await result;
		expect(answer).toMatchObject({ version: 1, isProcessed: true });
		expect(service.db.stack.get('st1')?.contentDraft).toEqual(client.stack().contentDraft);
		expect(client.stack().versionDraft).toBe(1);
		expect(processor.hasPendingActions()).toBe(false);
		expect(processor.canUndoLastAction('stack', 'st1')).toBe(true);
		expect(saving).toEqual([true, false]);
		expect(pendingChanged).toEqual(['stack:st1']);
		expect((await client.db.action.doc(answer!.id))?.isProcessed).toBe(true);
	});

	it('sends two quick edits in order, the second based on the version the first produced', async () => {
		const { processor, service, client } = await engineHarness();
		const results = await Promise.all([processor.pushAction(addBlock('one')), processor.pushAction(addBlock('two'))]);
		expect(service.sent.map((action) => [action.payload.blockId, action.clientVersion])).toEqual([
			['one', 0],
			['two', 1]
		]);
		expect(results.map((record) => record?.version)).toEqual([1, 2]);
		expect(client.stack().contentDraft.blocks.map((block) => block.id)).toEqual(['one', 'two']);
	});

	it('clears the undo list and signals a gap when the answer skips a version', async () => {
		const { processor, service, events } = await engineHarness();
		const gaps = recordEvents(events, actionEventNames.versionGap);
		await processor.pushAction(addBlock('mine'));
		expect(processor.canUndoLastAction('stack', 'st1')).toBe(true);
		await service.processDirectly({ id: 'other', uid: 'u1', name: 'test.addBlock', objectId: 'st1', payload: { blockId: 'theirs' }, senderId: 'elsewhere' });
		const answer = await processor.pushAction(addBlock('mine-again'));
		expect(answer?.version).toBe(3);
		expect(gaps).toEqual(['stack:st1']);
		expect(processor.canUndoLastAction('stack', 'st1')).toBe(false);
	});

	it.each([
		['a 500', () => Object.assign(new Error('Something went wrong. Please try again.'), { status: 500 }), unsavedMessage],
		['a dropped connection', () => new TypeError('Failed to fetch'), unsavedMessage],
		['a 423', () => Object.assign(new Error('Stack is locked'), { status: 423 }), unsavedMessage],
		['an answer that could not be read', () => Object.assign(new Error('x'), { name: 'UnreadableReplyError' }), unreadableAnswerMessage]
	])('keeps the edit and sends it again after %s, saying it is not saved yet', async (_what, failure, text) => {
		const { processor, service, client, events, timers, reportError } = await engineHarness();
		const states: unknown[] = [];
		events.addEventListener(actionEventNames.saveStateChanged, (event) => states.push((event as CustomEvent).detail));
		service.failNext = failure();
		const result = processor.pushAction({ ...addBlock('kept'), id: 'a1' });
		await flush();
		// The text stays where the user put it, and the action stays pending.
		expect(client.stack().contentDraft.blocks.map((block) => block.id)).toEqual(['kept']);
		expect(client.db.action.records.has('a1')).toBe(true);
		expect(client.reload).not.toHaveBeenCalled();
		expect(processor.hasPendingActions('stack', 'st1')).toBe(true);
		expect(processor.unsavedActions('stack', 'st1')).toEqual(new Map([['a1', text]]));
		expect(reportError).toHaveBeenCalledWith(text, expect.anything());
		timers.advance(retryDelaysMs[0]);
		const answer = await result;
		expect(answer).toMatchObject({ id: 'a1', version: 1 });
		expect(service.sent.map((sent) => sent.id)).toEqual(['a1', 'a1']);
		expect(service.db.stack.get('st1')?.contentDraft).toEqual(client.stack().contentDraft);
		expect(processor.hasPendingActions()).toBe(false);
		expect(processor.unsavedActions('stack', 'st1').size).toBe(0);
		expect(states).toEqual([
			{ objectType: 'stack', objectId: 'st1', actionId: 'a1', unsaved: true, reason: text },
			{ objectType: 'stack', objectId: 'st1', actionId: 'a1', unsaved: false }
		]);
		expect(reportError).toHaveBeenCalledTimes(1);
	});

	it('counts an answer of the wrong shape as a failure and backs off between tries', async () => {
		const { processor, service, timers } = await engineHarness();
		service.answerNext = { data: {} };
		const result = processor.pushAction({ ...addBlock('kept'), id: 'a1' });
		await flush();
		service.failNext = Object.assign(new Error('down'), { status: 503 });
		timers.advance(retryDelaysMs[0]);
		await flush();
		expect(service.sent).toHaveLength(2);
		timers.advance(retryDelaysMs[1] - 1);
		await flush();
		expect(service.sent).toHaveLength(2);
		timers.advance(1);
		expect(await result).toMatchObject({ id: 'a1', version: 1 });
		expect(service.sent).toHaveLength(3);
	});

	it('stops trying when the account changes', async () => {
		const { processor, service, timers, client } = await engineHarness();
		service.failNext = new TypeError('Failed to fetch');
		const result = processor.pushAction(addBlock('kept'));
		await flush();
		processor.resetActionSessions();
		timers.advance(retryDelaysMs[0]);
		expect(await result).toBeNull();
		expect(service.sent).toHaveLength(1);
		expect(client.reload).not.toHaveBeenCalled();
	});

	it.each([
		['400', 400],
		['409', 409],
		['422', 422]
	])('takes a refused edit back, reloads the stack and reports the refusal (%s)', async (_name, status) => {
		const { processor, service, client, timers, reportError } = await engineHarness();
		service.failNext = Object.assign(new Error('The title is too long'), { status });
		const result = await processor.pushAction(addBlock('refused'));
		expect(result).toBeNull();
		expect(client.db.action.records.size).toBe(0);
		expect(client.reload).toHaveBeenCalledWith('st1', expect.any(Function));
		expect(client.stack().contentDraft.blocks).toEqual([]);
		expect(client.stack().versionDraft).toBe(0);
		expect(reportError).toHaveBeenCalledWith('The title is too long', expect.any(Error));
		expect(processor.hasPendingActions()).toBe(false);
		expect(timers.count).toBe(0);
	});

	it('reloads over the partial local state when a mutation fails, without sending', async () => {
		const { processor, service, client, reportError } = await engineHarness();
		const result = await processor.pushAction({
			name: 'test.mutate',
			uid: 'u1',
			objectId: 'st1',
			payload: {
				mutations: [
					{ op: 'setContentDraftFields', fields: { title: 'half' } },
					{ op: 'removeSlot', slotId: 'nowhere' }
				]
			}
		});
		expect(result).toBeNull();
		expect(service.sent).toEqual([]);
		expect(client.reload).toHaveBeenCalledTimes(1);
		expect(client.stack().contentDraft.title).toBeUndefined();
		expect(reportError).toHaveBeenCalledWith('Slot not found: nowhere in scope any', expect.any(Error));
	});

	it('applies another client\'s processed action, ends the undo history and tells the listeners', async () => {
		const { processor, service, client } = await engineHarness();
		await processor.pushAction(addBlock('mine'));
		const listener = vi.fn();
		processor.onActionApplied(listener);
		const foreign = await service.processDirectly({ id: 'f1', uid: 'u1', name: 'test.addBlock', objectId: 'st1', payload: { blockId: 'theirs' }, senderId: 'x' });
		expect(await processor.pushAction(foreign)).toBeNull();
		expect(client.stack().contentDraft.blocks.map((block) => block.id)).toEqual(['mine', 'theirs']);
		expect(client.stack().versionDraft).toBe(2);
		expect(processor.canUndoLastAction('stack', 'st1')).toBe(false);
		expect(listener).toHaveBeenCalledWith(foreign);
		expect(service.sent).toHaveLength(1);
	});

	it('runs a subject-less action only locally', async () => {
		const { processor, service, client } = await engineHarness();
		const result = await processor.pushAction({ name: 'test.mutate', uid: 'u1', payload: { mutations: [] } });
		expect(result).toBeNull();
		expect(service.sent).toEqual([]);
		expect(client.db.action.records.size).toBe(0);
	});

	it('rejects only when the engine is not configured', async () => {
		await expect(new ActionProcessor().pushAction(addBlock())).rejects.toThrow('Client action processor is not configured');
		const { processor, reportError } = await engineHarness();
		expect(await processor.pushAction({ name: 'missing', objectId: 'st1' })).toBeNull();
		expect(reportError).toHaveBeenCalledWith('Action class for missing not found', expect.any(Error));
	});

	it('fails tasks queued on a session that was reset', async () => {
		const { processor, service, reportError, saving } = await engineHarness();
		service.hold();
		const first = processor.pushAction(addBlock('a'));
		const second = processor.pushAction(addBlock('b'));
		await flush();
		processor.resetActionSessions();
		service.release();
		expect(await first).toBeNull();
		expect(await second).toBeNull();
		expect(reportError).toHaveBeenCalledWith('Editor session changed', expect.any(Error));
		expect(saving.at(-1)).toBe(false);
		expect(processor.hasPendingActions()).toBe(false);
	});

	it.each([
		['objectId', { objectId: 'a', stackId: 'b' }, 'stack', 'a'],
		['stackId', { stackId: 'b', payload: { stackId: 'c' } }, 'stack', 'b'],
		['the payload key of the type', { payload: { boardId: 'd' } }, 'board', 'd'],
		['nothing usable', { payload: { stackId: 5 } }, 'stack', undefined]
	])('finds the subject from %s', (_name, record, type, id) => {
		expect(subjectIdOf({ name: 'x', ...record }, type)).toBe(id);
	});
});

describe('kept edits', () => {
	const down = () => Object.assign(new Error('Something went wrong. Please try again.'), { status: 500 });

	/** Web storage of one window: what a reload keeps. */
	function windowStorage(): TextStorage & { entries: Map<string, string> } {
		const entries = new Map<string, string>();
		return {
			entries,
			getItem: (key) => entries.get(key) ?? null,
			setItem: (key, value) => void entries.set(key, value),
			removeItem: (key) => void entries.delete(key)
		};
	}

	const serviceBlockIds = (service: FakeService) => (service.db.stack.get('st1') as unknown as Stack).contentDraft.blocks.map((block) => block.id);

	const keptIn = (storage: TextStorage) => storedKeptActions(storage, () => 'vl.unsaved-edits.u1', () => true);

	it('keeps an edit from its push until the service takes it, with the ids its local run gave', async () => {
		const storage = windowStorage();
		const kept = keptIn(storage);
		const { processor, service, client, timers } = await engineHarness(undefined, { keptActions: kept });
		service.down = down();
		const result = processor.pushAction({ ...addBlock(), id: 'a1' });
		expect(kept.list()).toMatchObject([{ id: 'a1', uid: 'u1', name: 'test.addBlock', objectType: 'stack', objectId: 'st1', payload: {}, clientVersion: 0 }]);
		await flush();
		expect(kept.list()).toMatchObject([{ id: 'a1', payload: { blockId: client.stack().contentDraft.blocks[0].id } }]);
		expect(processor.unsavedEditCount()).toBe(1);
		service.down = null;
		timers.advance(retryDelaysMs[0]);
		expect(await result).toMatchObject({ id: 'a1', version: 1 });
		expect(kept.list()).toEqual([]);
		expect(storage.entries.size).toBe(0);
		expect(processor.unsavedEditCount()).toBe(0);
	});

	it('forgets an edit the service refuses', async () => {
		const kept = keptIn(windowStorage());
		const { processor, service } = await engineHarness(undefined, { keptActions: kept });
		service.failNext = Object.assign(new Error('The title is too long'), { status: 422 });
		expect(await processor.pushAction(addBlock('refused'))).toBeNull();
		expect(kept.list()).toEqual([]);
	});

	// The editor is left while the first edit cannot be sent: its copy goes before the
	// second, which waits its turn, has run on it.
	const gone = { id: 'a2', status: 404, message: 'That story is gone' };
	const conflict = { id: 'a1', status: 409, message: 'The story changed' };
	it.each([
		['sends it once the service answers, and forgets it then', null, ['one', 'two'], 2, 1],
		['forgets it when the service refuses it', gone, ['one'], null, 1],
		// It was based on the version the refused one would have made.
		['sends it on the version the service holds when the service refuses the one before it', conflict, ['two'], 1, 0]
	])('an edit that waited behind a failing one when its editor was left: %s', async (_name, refusal, stored, version, sentOn) => {
		const storage = windowStorage();
		const kept = keptIn(storage);
		const { processor, service, client, timers, reportError } = await engineHarness(undefined, { keptActions: kept });
		service.down = down();
		void processor.pushAction({ ...addBlock('one'), id: 'a1' });
		await flush();
		const second = processor.pushAction({ ...addBlock('two'), id: 'a2' });
		await flush();
		await client.db.stack.delete('st1');
		expect(kept.list().map((action) => action.id)).toEqual(['a1', 'a2']);

		const process = service.process.bind(service);
		const sent = vi.spyOn(service, 'process').mockImplementation((action) =>
			action.id === refusal?.id ? Promise.reject(Object.assign(new Error(refusal.message), { status: refusal.status })) : process(action)
		);
		service.down = null;
		timers.advance(retryDelaysMs[0]);
		expect((await second)?.version ?? null).toBe(version);
		expect(serviceBlockIds(service)).toEqual(stored);
		// As it was kept, on the version the first edit left, or the service holds.
		expect(sent.mock.calls.map(([action]) => action).filter((action) => action.id === 'a2')).toEqual([expect.objectContaining({ clientVersion: sentOn, payload: { blockId: 'two' } })]);
		expect(storage.entries.size).toBe(0);
		expect(processor.unsavedEditCount()).toBe(0);
		const reported = reportError.mock.calls.map(([message]) => message);
		expect(reported).toEqual(refusal ? [unsavedMessage, refusal.message] : [unsavedMessage]);
	});

	it('sends the kept edits again after a reload, in order and with their ids, as not saved until taken', async () => {
		const storage = windowStorage();
		const before = await engineHarness(undefined, { keptActions: keptIn(storage) });
		before.service.down = down();
		void before.processor.pushAction({ ...addBlock('one'), id: 'a1' });
		void before.processor.pushAction({ ...addBlock('two'), id: 'a2' });
		await flush();
		const triedBefore = before.service.sent.length;

		// The reloaded page: a new engine and a fresh copy, the same window storage.
		const after = await engineHarness(before.service, { keptActions: keptIn(storage) });
		after.processor.resumeKeptActions();
		after.processor.resumeKeptActions();
		expect(after.processor.unsavedEditCount()).toBe(2);
		expect([...after.processor.unsavedActions('stack', 'st1').keys()]).toEqual(['a1', 'a2']);
		await flush();
		before.service.down = null;
		after.timers.advance(retryDelaysMs[0]);
		await flush();
		expect(before.service.sent.slice(triedBefore).map((sent) => [sent.id, sent.clientVersion])).toEqual([
			['a1', 0],
			['a1', 0],
			['a2', 1]
		]);
		expect(serviceBlockIds(before.service)).toEqual(['one', 'two']);
		expect(after.processor.unsavedEditCount()).toBe(0);
		expect(storage.entries.size).toBe(0);
	});

	it('sends a kept edit behind one the service refuses after a reload on the version the service holds', async () => {
		const storage = windowStorage();
		const before = await engineHarness(undefined, { keptActions: keptIn(storage) });
		before.service.down = down();
		void before.processor.pushAction({ ...addBlock('one'), id: 'a1' });
		void before.processor.pushAction({ ...addBlock('two'), id: 'a2' });
		await flush();

		const after = await engineHarness(before.service, { keptActions: keptIn(storage) });
		await after.client.db.stack.delete('st1');
		before.service.down = null;
		before.service.failNext = Object.assign(new Error('The story changed'), { status: 409 });
		after.processor.resumeKeptActions();
		await flush();
		expect(before.service.sent.filter((sent) => sent.id === 'a2').map((sent) => sent.clientVersion)).toEqual([0]);
		expect(serviceBlockIds(before.service)).toEqual(['two']);
		expect(after.reportError.mock.calls.map(([message]) => message)).toEqual(['The story changed']);
		expect(storage.entries.size).toBe(0);
	});

	it('shows the edits on their way on a copy read afresh, and has it read again once they are taken', async () => {
		const { processor, service, client, events, timers } = await engineHarness(undefined, { keptActions: keptIn(windowStorage()) });
		const reloads = recordEvents(events, actionEventNames.reloadRequested);
		service.down = down();
		void processor.pushAction({ ...addBlock('one'), id: 'a1' });
		await flush();
		// The editor is left and opened again: its copy is the service's, without the edit.
		Object.assign(client.stack(), structuredClone(service.db.stack.get('st1')));
		expect(client.stack().contentDraft.blocks).toEqual([]);

		await processor.reapplyPendingActions('stack', 'st1');
		expect(client.stack().contentDraft.blocks.map((block) => block.id)).toEqual(['one']);
		expect(client.stack().versionDraft).toBe(1);
		expect(reloads).toEqual([]);
		service.down = null;
		timers.advance(retryDelaysMs[0]);
		await flush();
		expect(serviceBlockIds(service)).toEqual(['one']);
		expect(reloads).toEqual(['stack:st1']);
	});

	it('runs for good on a fresh copy an edit that waited behind a failing one, and sends it once with its ids', async () => {
		const { processor, service, client, timers } = await engineHarness(undefined, { keptActions: keptIn(windowStorage()) });
		service.down = down();
		void processor.pushAction({ ...addBlock('one'), id: 'a1' });
		await flush();
		// Made while the first cannot be sent: it waits, not run yet.
		const second = processor.pushAction({ ...addBlock(), id: 'a2' });
		await flush();
		expect(client.stack().contentDraft.blocks.map((block) => block.id)).toEqual(['one']);
		Object.assign(client.stack(), structuredClone(service.db.stack.get('st1')));

		await processor.reapplyPendingActions('stack', 'st1');
		const shown = client.stack().contentDraft.blocks.map((block) => block.id);
		expect(shown).toEqual(['one', expect.stringMatching(/^[A-Za-z0-9_-]{21}$/)]);
		service.down = null;
		timers.advance(retryDelaysMs[0]);
		expect(await second).toMatchObject({ id: 'a2', version: 2 });
		expect(service.sent.filter((sent) => sent.id === 'a2').map((sent) => [sent.payload.blockId, sent.clientVersion])).toEqual([[shown[1], 1]]);
		expect(serviceBlockIds(service)).toEqual(shown);
		expect(client.stack().contentDraft.blocks.map((block) => block.id)).toEqual(shown);
	});

	it('reads again a copy read before the service took an edit sent again after the reload, and the next edit builds on it', async () => {
		const storage = windowStorage();
		const before = await engineHarness(undefined, { keptActions: keptIn(storage) });
		before.service.down = down();
		void before.processor.pushAction({ ...addBlock('one'), id: 'a1' });
		await flush();
		before.service.down = null;

		// The reloaded page sends the kept edit again at once; the service takes it while the
		// editor's read (its copy, without the edit) is on its way.
		const after = await engineHarness(before.service, { keptActions: keptIn(storage) });
		after.processor.resumeKeptActions();
		await flush();
		expect(serviceBlockIds(before.service)).toEqual(['one']);
		expect(after.client.stack().contentDraft.blocks).toEqual([]);

		await after.processor.reapplyPendingActions('stack', 'st1');
		expect(after.client.stack().contentDraft.blocks.map((block) => block.id)).toEqual(['one']);
		expect(await after.processor.pushAction(addBlock('two'))).toMatchObject({ version: 2 });
		expect(serviceBlockIds(before.service)).toEqual(['one', 'two']);
		expect(after.client.stack().contentDraft.blocks.map((block) => block.id)).toEqual(['one', 'two']);
	});

	it('never runs twice an edit that the service took before the reload', async () => {
		const storage = windowStorage();
		const before = await engineHarness(undefined, { keptActions: keptIn(storage) });
		// The service takes the edit, but its answer never arrives before the reload.
		before.service.hold();
		void before.processor.pushAction({ ...addBlock('one'), id: 'a1' });
		await flush();
		before.service.release();

		const after = await engineHarness(before.service, { keptActions: keptIn(storage) });
		Object.assign(after.client.stack(), structuredClone(before.service.db.stack.get('st1')));
		const reloads = recordEvents(after.events, actionEventNames.reloadRequested);
		await after.processor.reapplyPendingActions('stack', 'st1');
		await flush();
		expect(after.client.stack().contentDraft.blocks.map((block) => block.id)).toEqual(['one']);
		expect(serviceBlockIds(before.service)).toEqual(['one']);
		expect(storage.entries.size).toBe(0);
		expect(reloads).toEqual(['stack:st1']);
	});
});

describe('undoLastAction', () => {
	it('reverts the last action through the service and restores the content', async () => {
		const { processor, service, client } = await engineHarness();
		await processor.pushAction(addBlock('first'));
		const second = await processor.pushAction(addBlock('second'));
		expect(await processor.undoLastAction('stack', 'st1', 'first')).toBe(false);
		expect(await processor.undoLastAction('stack', 'st1', second!.id)).toBe(true);
		expect(service.reverts).toEqual([{ actionId: second!.id, revertActionId: expect.stringMatching(/^[0-9a-f-]{36}$/) }]);
		expect(client.stack().contentDraft.blocks.map((block) => block.id)).toEqual(['first']);
		expect(client.stack().versionDraft).toBe(3);
		expect(processor.canUndoLastAction('stack', 'st1')).toBe(true);
		expect(processor.hasPendingActions()).toBe(false);
	});

	it.each([409, 400])('ends the undo history quietly when the service answers %i', async (status) => {
		const { processor, service, client, reportError } = await engineHarness();
		await processor.pushAction(addBlock());
		service.failRevert = Object.assign(new Error('Conflict'), { status });
		expect(await processor.undoLastAction('stack', 'st1')).toBe(false);
		expect(processor.canUndoLastAction('stack', 'st1')).toBe(false);
		expect(client.reload).toHaveBeenCalledTimes(1);
		expect(reportError).not.toHaveBeenCalled();
	});

	it('reports "Undo failed" for other failures and keeps the history', async () => {
		const { processor, service, client, reportError } = await engineHarness();
		await processor.pushAction(addBlock());
		service.failRevert = new Error('socket hang up');
		expect(await processor.undoLastAction('stack', 'st1')).toBe(false);
		expect(reportError).toHaveBeenCalledWith('Undo failed', service.failRevert);
		expect(client.reload).not.toHaveBeenCalled();
		expect(processor.canUndoLastAction('stack', 'st1')).toBe(true);
	});

	it('does nothing while an action is pending', async () => {
		const { processor, service } = await engineHarness();
		await processor.pushAction(addBlock('a'));
		service.hold();
		// The undo task starts after the next edit has become pending.
		const undo = processor.undoLastAction('stack', 'st1');
		const pending = processor.pushAction(addBlock('b'));
		expect(processor.canUndoLastAction('stack', 'st1')).toBe(false);
		expect(await undo).toBe(false);
		service.release();
		await pending;
		expect(service.reverts).toEqual([]);
	});

	it('keeps at most 100 undoable actions, dropping the oldest', async () => {
		const { processor } = await engineHarness();
		const first = await processor.pushAction(addBlock('b0'));
		for (let i = 1; i <= 100; i++) await processor.pushAction(addBlock(`b${i}`));
		const sessions = (processor as unknown as { sessions: Map<string, { undoable: { id: string }[] }> }).sessions;
		const undoable = sessions.get('stack:st1')!.undoable;
		expect(undoable).toHaveLength(100);
		expect(undoable.some((entry) => entry.id === first!.id)).toBe(false);
		// 101 full round trips through the engine: seconds, not milliseconds, on a busy machine.
	}, 30_000);
});

describe('undo and redo', () => {
	const blocks = (client: { stack(): { contentDraft: { blocks: { id: string }[] } } }) => client.stack().contentDraft.blocks.map((block) => block.id).join();

	it('walk the user\'s edits one step each, in order, and a new edit ends what could be redone', async () => {
		const { processor, client, service } = await engineHarness();
		for (const id of ['a', 'b', 'c']) await processor.pushAction(addBlock(id));
		const shown: string[] = [];
		const step = async (run: () => Promise<boolean>) => {
			expect(await run()).toBe(true);
			shown.push(blocks(client));
		};
		const undo = () => processor.undoLastAction('stack', 'st1');
		const redo = () => processor.redoLastUndo('stack', 'st1');
		await step(undo);
		await step(undo);
		await step(redo);
		await step(undo);
		await step(undo);
		expect(processor.canUndoLastAction('stack', 'st1')).toBe(false);
		await step(redo);
		await step(redo);
		await step(redo);
		expect(processor.canRedoLastUndo('stack', 'st1')).toBe(false);
		expect(shown).toEqual(['a,b', 'a', 'a,b', 'a', '', 'a', 'a,b', 'a,b,c']);
		expect(service.db.stack.get('st1')?.contentDraft).toEqual(client.stack().contentDraft);

		await step(undo);
		await processor.pushAction(addBlock('d'));
		expect(processor.canRedoLastUndo('stack', 'st1')).toBe(false);
		await step(undo);
		expect(blocks(client)).toBe('a,b');
	});

	it('keeps a photo the page uploaded (attached by the service) in the history; another client\'s edit ends it', async () => {
		const continuesOwnEdit = (action: { senderId?: string | null }) => action.senderId === 'upload-service';
		const { processor, service, client } = await engineHarness(undefined, { continuesOwnEdit });
		await processor.pushAction(addBlock('text'));
		const attached = await service.processDirectly({ id: 'attach', uid: 'u1', name: 'test.addBlock', objectId: 'st1', payload: { blockId: 'photo' }, senderId: 'upload-service' });
		await processor.pushAction(attached);
		expect(blocks(client)).toBe('text,photo');
		expect(await processor.undoLastAction('stack', 'st1')).toBe(true);
		expect(blocks(client)).toBe('text');
		expect(await processor.undoLastAction('stack', 'st1')).toBe(true);
		expect(blocks(client)).toBe('');
		expect(await processor.redoLastUndo('stack', 'st1')).toBe(true);

		const foreign = await service.processDirectly({ id: 'other', uid: 'u2', name: 'test.addBlock', objectId: 'st1', payload: { blockId: 'theirs' }, senderId: 'elsewhere' });
		await processor.pushAction(foreign);
		expect(processor.canUndoLastAction('stack', 'st1')).toBe(false);
		expect(processor.canRedoLastUndo('stack', 'st1')).toBe(false);
	});

	it('ends both lists quietly when the service refuses a redo', async () => {
		const { processor, service, client, reportError } = await engineHarness();
		await processor.pushAction(addBlock('a'));
		await processor.pushAction(addBlock('b'));
		await processor.undoLastAction('stack', 'st1');
		service.failRevert = Object.assign(new Error('Conflict'), { status: 409 });
		expect(await processor.redoLastUndo('stack', 'st1')).toBe(false);
		expect(processor.canUndoLastAction('stack', 'st1')).toBe(false);
		expect(processor.canRedoLastUndo('stack', 'st1')).toBe(false);
		expect(client.reload).toHaveBeenCalledTimes(1);
		expect(reportError).not.toHaveBeenCalled();
	});
});

describe('waitForActionsToSettle', () => {
	it('is true at once when nothing is pending', async () => {
		const { processor, timers } = await engineHarness();
		expect(await processor.waitForActionsToSettle()).toBe(true);
		expect(timers.count).toBe(0);
	});

	it('is true when the pending action settles, and stops its timer', async () => {
		const { processor, service, timers } = await engineHarness();
		service.hold();
		const push = processor.pushAction(addBlock());
		const settled = processor.waitForActionsToSettle();
		service.release();
		await push;
		expect(await settled).toBe(true);
		expect(timers.count).toBe(0);
	});

	it('is false after 8 seconds when an action never settles', async () => {
		const { processor, service, timers } = await engineHarness();
		service.hold();
		void processor.pushAction(addBlock());
		let result: boolean | undefined;
		void processor.waitForActionsToSettle().then((value) => (result = value));
		timers.advance(7999);
		await flush();
		expect(result).toBeUndefined();
		timers.advance(1);
		await flush();
		expect(result).toBe(false);
	});
});
