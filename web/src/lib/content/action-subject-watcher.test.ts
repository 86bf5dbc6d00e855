import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { actionEventNames } from './action-engine';
import { ActionSubjectWatcher, undoShortcutHandler, type UndoKeyEvent } from './action-subject-watcher';
import type { ActionRecord } from './content-types';
import { engineHarness, FakeService, FakeSocket, flush, registerTestActions, type EngineHarness } from './engine-fakes.test-support';

beforeAll(registerTestActions);
afterEach(() => vi.restoreAllMocks());

async function watched(harness?: EngineHarness) {
	const h = harness ?? (await engineHarness());
	const socket = new FakeSocket();
	const onAction = vi.fn();
	const watcher = new ActionSubjectWatcher({ objectType: 'stack', objectId: 'st1', socket, onAction, processor: h.processor });
	watcher.watch();
	return { ...h, socket, onAction, watcher };
}

/** Processes an edit on the service as another client and returns its record. */
function foreignEdit(h: EngineHarness, blockId: string): Promise<ActionRecord> {
	return h.service.processDirectly({ id: `id-${blockId}`, uid: 'u1', name: 'test.addBlock', objectId: 'st1', payload: { blockId }, senderId: 'other' });
}

const blockIds = (h: EngineHarness) => h.client.stack().contentDraft.blocks.map((block) => block.id);

describe('ActionSubjectWatcher', () => {
	it('applies other clients\' actions in version order', async () => {
		const h = await watched();
		const first = await foreignEdit(h, 'x1');
		const second = await foreignEdit(h, 'x2');
		h.socket.emit('stack:st1:actions', first);
		h.socket.emit('stack:st1:actions', second);
		await h.watcher.idle();
		expect(blockIds(h)).toEqual(['x1', 'x2']);
		expect(h.client.stack().versionDraft).toBe(2);
		expect(h.onAction).toHaveBeenCalledTimes(2);
		expect(h.client.reload).not.toHaveBeenCalled();
	});

	it('applies the next version and reloads when a predecessor is missing', async () => {
		const h = await watched();
		const edits: ActionRecord[] = [];
		for (let i = 1; i <= 7; i++) edits.push(await foreignEdit(h, `x${i}`));
		for (const edit of edits.slice(0, 4)) h.socket.emit('stack:st1:actions', edit);
		await h.watcher.idle();
		const applied = vi.spyOn(h.client, 'applyOperations');
		h.socket.emit('stack:st1:actions', edits[4]);
		h.socket.emit('stack:st1:actions', edits[6]);
		await h.watcher.idle();
		expect(applied).toHaveBeenCalledTimes(1);
		expect(h.client.reload).toHaveBeenCalledTimes(1);
		expect(h.client.stack().versionDraft).toBe(7);
		expect(blockIds(h)).toEqual(['x1', 'x2', 'x3', 'x4', 'x5', 'x6', 'x7']);
	});

	it('holds foreign actions while an own one is pending and reloads once it settles', async () => {
		const h = await watched();
		h.service.hold();
		const own = h.processor.pushAction({ name: 'test.addBlock', uid: 'u1', objectId: 'st1', payload: { blockId: 'mine' } });
		await flush();
		// Two edits of another client reach the service before ours.
		await foreignEdit(h, 'x1');
		const second = await foreignEdit(h, 'x2');
		h.socket.emit('stack:st1:actions', second);
		await h.watcher.idle();
		expect(blockIds(h)).toEqual(['mine']);
		expect(h.client.reload).not.toHaveBeenCalled();
		h.service.release();
		expect((await own)?.version).toBe(3);
		await flush();
		await h.watcher.idle();
		expect(h.client.reload).toHaveBeenCalled();
		expect(blockIds(h)).toEqual(['x1', 'x2', 'mine']);
		expect(h.client.stack().versionDraft).toBe(3);
	});

	it('leaves own actions arriving on the socket to the send path', async () => {
		const h = await watched();
		h.service.hold();
		const own = h.processor.pushAction({ name: 'test.addBlock', uid: 'u1', objectId: 'st1', payload: { blockId: 'mine' } });
		await flush();
		const sentId = h.service.sent[0].id;
		h.service.release();
		const answer = await own;
		expect(answer?.id).toBe(sentId);
		h.socket.emit('stack:st1:actions', answer);
		await h.watcher.idle();
		expect(blockIds(h)).toEqual(['mine']);
		expect(h.client.reload).not.toHaveBeenCalled();
	});

	it.each([
		['"content:changed" published', (h: Awaited<ReturnType<typeof watched>>) => h.socket.emit('content:changed', { entityType: 'stack', id: 'st1', category: 'published' }), 1],
		['"content:changed" edited', (h: Awaited<ReturnType<typeof watched>>) => h.socket.emit('content:changed', { entityType: 'stack', id: 'st1', category: 'edited' }), 0],
		['"content:changed" of another stack', (h: Awaited<ReturnType<typeof watched>>) => h.socket.emit('content:changed', { entityType: 'stack', id: 'st2', category: 'published' }), 0],
		['a reconnection', (h: Awaited<ReturnType<typeof watched>>) => h.socket.emit('connect'), 1],
		['window focus', (h: Awaited<ReturnType<typeof watched>>) => h.events.dispatchEvent(new Event('focus')), 1],
		['a reload request for this stack', (h: Awaited<ReturnType<typeof watched>>) => h.events.dispatchEvent(new CustomEvent(actionEventNames.reloadRequested, { detail: { objectType: 'stack', objectId: 'st1' } })), 1],
		['a version gap of another stack', (h: Awaited<ReturnType<typeof watched>>) => h.events.dispatchEvent(new CustomEvent(actionEventNames.versionGap, { detail: { objectType: 'stack', objectId: 'st2' } })), 0],
		['an action of another stack', (h: Awaited<ReturnType<typeof watched>>) => h.socket.emit('stack:st1:actions', { id: 'z', objectId: 'st2', version: 1 }), 0]
	])('reloads on %s as expected', async (_name, trigger, reloads) => {
		const h = await watched();
		trigger(h);
		await h.watcher.idle();
		expect(h.client.reload).toHaveBeenCalledTimes(reloads);
	});

	it('does not double its handlers when watched twice, and stops after dispose', async () => {
		const h = await watched();
		h.watcher.watch();
		expect(h.socket.listenerCount('stack:st1:actions')).toBe(1);
		h.socket.emit('connect');
		await h.watcher.idle();
		expect(h.client.reload).toHaveBeenCalledTimes(1);
		h.watcher.dispose();
		expect(h.socket.listenerCount('connect')).toBe(0);
		h.events.dispatchEvent(new Event('focus'));
		await h.watcher.idle();
		expect(h.client.reload).toHaveBeenCalledTimes(1);
	});

	it('discards a reload overtaken by an own edit and reloads again after it settles', async () => {
		const h = await watched();
		let answer: () => void = () => undefined;
		const firstRead = new Promise<void>((resolve) => (answer = resolve));
		const fresh = vi.fn();
		h.client.reload.mockImplementationOnce(async (_id, stillValid) => {
			await firstRead;
			if (stillValid()) fresh();
		});
		h.socket.emit('connect');
		await flush();
		await h.processor.pushAction({ name: 'test.addBlock', uid: 'u1', objectId: 'st1', payload: { blockId: 'mine' } });
		answer();
		await h.watcher.idle();
		await flush();
		await h.watcher.idle();
		expect(fresh).not.toHaveBeenCalled();
		// Both the settled edit and the discarded read ask for a fresh copy.
		expect(h.client.reload.mock.calls.length).toBeGreaterThanOrEqual(2);
		expect(blockIds(h)).toEqual(['mine']);
		expect(h.client.stack().versionDraft).toBe(1);
	});

	it('logs a failed task and reloads', async () => {
		const h = await watched();
		const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
		const throwing = vi.fn(() => {
			throw new Error('listener broke');
		});
		const watcher = new ActionSubjectWatcher({ objectType: 'stack', objectId: 'st1', socket: h.socket, onAction: throwing, processor: h.processor });
		h.watcher.dispose();
		watcher.watch();
		h.socket.emit('stack:st1:actions', await foreignEdit(h, 'x1'));
		await watcher.idle();
		expect(error).toHaveBeenCalledWith('ActionSubjectWatcher: queued task failed', expect.any(Error));
		expect(h.client.reload).toHaveBeenCalledTimes(1);
		expect(blockIds(h)).toEqual(['x1']);
	});
});

describe('two senders on one stack', () => {
	it('converge on the service\'s content', async () => {
		const service = new FakeService();
		await service.init();
		const clients = await Promise.all([watched(await engineHarness(service)), watched(await engineHarness(service))]);
		// The socket delivers each processed record to every client a little later.
		service.onProcessed = (record) =>
			setTimeout(() => clients.forEach((client) => client.socket.emit('stack:st1:actions', record)), 0);
		const [a, b] = clients;
		const edit = (blockId: string, senderId: string) => ({ name: 'test.addBlock', uid: 'u1', objectId: 'st1', payload: { blockId }, senderId });
		await Promise.all([
			a.processor.pushAction(edit('a1', 'sender-a')),
			b.processor.pushAction(edit('b1', 'sender-b')),
			a.processor.pushAction(edit('a2', 'sender-a')),
			b.processor.pushAction(edit('b2', 'sender-b'))
		]);
		for (let round = 0; round < 5; round++) {
			await flush();
			await Promise.all(clients.map((client) => client.watcher.idle()));
		}
		const expected = service.db.stack.get('st1')?.contentDraft;
		expect((expected as { blocks: unknown[] }).blocks).toHaveLength(4);
		for (const client of clients) {
			expect(client.client.stack().contentDraft).toEqual(expected);
			expect(client.client.stack().versionDraft).toBe(4);
		}
	});
});

describe('undoShortcutHandler', () => {
	const key = (fields: Partial<UndoKeyEvent> = {}): UndoKeyEvent & { prevented: boolean } => {
		const event = {
			code: 'KeyZ',
			shiftKey: false,
			altKey: false,
			metaKey: false,
			ctrlKey: false,
			target: { tagName: 'DIV' },
			prevented: false,
			preventDefault() {
				event.prevented = true;
			},
			...fields
		};
		return event;
	};

	it.each([
		['Ctrl+Z elsewhere', 'Linux x86_64', key({ ctrlKey: true }), true],
		['Cmd+Z on a Mac', 'MacIntel', key({ metaKey: true }), true],
		['Ctrl+Z on a Mac', 'MacIntel', key({ ctrlKey: true }), false],
		['Cmd+Z elsewhere', 'Linux x86_64', key({ metaKey: true }), false],
		['with Shift (redo)', 'Linux x86_64', key({ ctrlKey: true, shiftKey: true }), false],
		['with Alt', 'Linux x86_64', key({ ctrlKey: true, altKey: true }), false],
		['another key', 'Linux x86_64', key({ ctrlKey: true, code: 'KeyY' }), false],
		['in a text field', 'Linux x86_64', key({ ctrlKey: true, target: { tagName: 'TEXTAREA' } }), false],
		['in editable content', 'Linux x86_64', key({ ctrlKey: true, target: { tagName: 'P', isContentEditable: true } }), false]
	])('%s', async (_name, platform, event, undoes) => {
		const h = await engineHarness();
		await h.processor.pushAction({ name: 'test.addBlock', uid: 'u1', objectId: 'st1', payload: { blockId: 'a' } });
		const undo = vi.spyOn(h.processor, 'undoLastAction');
		undoShortcutHandler(() => ({ objectType: 'stack', objectId: 'st1' }), { processor: h.processor, platform })(event);
		expect(event.prevented).toBe(undoes);
		expect(undo).toHaveBeenCalledTimes(undoes ? 1 : 0);
		await flush();
	});

	it.each([
		['Ctrl+Shift+Z elsewhere', 'Linux x86_64', key({ ctrlKey: true, shiftKey: true }), true],
		['Ctrl+Y elsewhere', 'Linux x86_64', key({ ctrlKey: true, code: 'KeyY' }), true],
		['Cmd+Shift+Z on a Mac', 'MacIntel', key({ metaKey: true, shiftKey: true }), true],
		['Cmd+Y on a Mac', 'MacIntel', key({ metaKey: true, code: 'KeyY' }), false],
		['Ctrl+Shift+Y', 'Linux x86_64', key({ ctrlKey: true, shiftKey: true, code: 'KeyY' }), false],
		['Ctrl+Y in a text field', 'Linux x86_64', key({ ctrlKey: true, code: 'KeyY', target: { tagName: 'INPUT' } }), false]
	])('redoes with %s', async (_name, platform, event, redoes) => {
		const h = await engineHarness();
		await h.processor.pushAction({ name: 'test.addBlock', uid: 'u1', objectId: 'st1', payload: { blockId: 'a' } });
		await h.processor.undoLastAction('stack', 'st1');
		const redo = vi.spyOn(h.processor, 'redoLastUndo');
		undoShortcutHandler(() => ({ objectType: 'stack', objectId: 'st1' }), { processor: h.processor, platform, redo: true })(event);
		expect(event.prevented).toBe(redoes);
		expect(redo).toHaveBeenCalledTimes(redoes ? 1 : 0);
		await flush();
	});

	it('takes quick presses in order: a press while an undo is still saving undoes the step before it', async () => {
		const h = await engineHarness();
		for (const blockId of ['a', 'b', 'c']) await h.processor.pushAction({ name: 'test.addBlock', uid: 'u1', objectId: 'st1', payload: { blockId } });
		const revert = h.service.revert.bind(h.service);
		let answer = () => {};
		const answered = new Promise<void>((resolve) => (answer = resolve));
		vi.spyOn(h.service, 'revert').mockImplementation(async (...request) => {
			await answered;
			return revert(...request);
		});
		const press = undoShortcutHandler(() => ({ objectType: 'stack', objectId: 'st1' }), { processor: h.processor, platform: 'Linux' });

		const first = key({ ctrlKey: true });
		press(first);
		await flush();
		const second = key({ ctrlKey: true });
		press(second);
		expect([first.prevented, second.prevented]).toEqual([true, true]);
		answer();
		await vi.waitFor(() => expect(blockIds(h)).toEqual(['a']));
		expect(h.service.reverts).toHaveLength(2);
		expect(h.processor.canUndoLastAction('stack', 'st1')).toBe(true);
	});

	it('leaves the key alone when the subject cannot undo', async () => {
		const h = await engineHarness();
		const event = key({ ctrlKey: true });
		undoShortcutHandler(() => ({ objectType: 'stack', objectId: 'st1' }), { processor: h.processor, platform: 'Linux' })(event);
		expect(event.prevented).toBe(false);
	});
});
