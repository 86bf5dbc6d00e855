// The action engine wired to this page (local data layer, real clients, realtime
// watcher) against the stand-in: two senders editing one stack converge on the
// service's content, undo through the service's revert restores it everywhere, and the
// sessions outlive editors handing the page scope to one another.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fixtureIds } from '../../../stand-in/state';
import { executeOperations } from '../content/action';
import {
	ActionProcessor,
	actionProcessor,
	canUndoLastAction,
	hasPendingActions,
	pushAction,
	undoLastAction,
	waitForActionsToSettle,
	type ClientActionSubject
} from '../content/action-engine';
import { ActionSubjectWatcher } from '../content/action-subject-watcher';
import type { Stack } from '../content/content-types';
import { registerTestActions } from '../content/engine-fakes.test-support';
import { createMemoryDb, type MemoryDb } from '../content/memory-db';
import { topBarRegistry } from '../frame/top-bar-registry.svelte';
import { toasts } from '../toasts/toasts.svelte';
import { unsavedWork } from '../desktop/unsaved-work';
import { actionTransport, warnOfUnsavedEdits, watchActionSubject } from './local-actions';
import { disposeRealtimeClient, RealtimeClient, type RealtimeHandler } from './realtime';
import { claimPageScope, recordStores, storeReset, storeStack } from './record-stores.svelte';
import { remoteDataLayer } from './repositories/remote-data-layer';
import { useStandIn } from './stand-in.test-support';

registerTestActions();

const session = useStandIn();
const story = fixtureIds.story;

async function serviceStack(): Promise<Stack> {
	return (await remoteDataLayer.stack.docOrFail(story)) as unknown as Stack;
}

const blockIds = (stack: Stack | undefined) => (stack?.contentDraft.blocks ?? []).map((block) => block.id);
const pageStack = () => recordStores.stack[story] as unknown as Stack;

/** A second client: its own engine, its own copy of the stack and its own socket. */
class OtherClient implements ClientActionSubject {
	readonly db: MemoryDb = createMemoryDb('local');
	readonly processor = new ActionProcessor();
	readonly reportError = vi.fn();
	readonly socket: RealtimeClient;
	readonly watcher: ActionSubjectWatcher;

	constructor() {
		this.processor.configure({ db: this.db, transport: actionTransport, reportError: this.reportError, events: new EventTarget() });
		this.processor.registerClientActionSubject('stack', this);
		this.socket = new RealtimeClient({ url: session.standIn.apiOrigin, getToken: () => session.token });
		const socket = this.socket;
		this.watcher = new ActionSubjectWatcher({
			objectType: 'stack',
			objectId: story,
			processor: this.processor,
			socket: {
				on: (event, handler) => socket.on(event, handler as RealtimeHandler),
				off: (event, handler) => socket.off(event, handler as RealtimeHandler)
			}
		});
		this.watcher.watch();
	}

	async load(): Promise<void> {
		await this.db.stack.create((await serviceStack()) as never);
	}

	stack(): Stack {
		return this.db.stack.get(story) as unknown as Stack;
	}

	currentVersion(id: string): number | undefined {
		return this.db.stack.get(id)?.versionDraft as number | undefined;
	}

	holds(id: string): boolean {
		return this.db.stack.get(id) !== undefined;
	}

	setVersion(id: string, version: number): void {
		const stack = this.db.stack.get(id);
		if (stack) stack.versionDraft = version;
	}

	applyOperations(operations: Parameters<ClientActionSubject['applyOperations']>[0]): Promise<void> {
		return executeOperations(this.db, operations);
	}

	applySnapshot(): void {}

	async reload(id: string, stillValid: () => boolean): Promise<void> {
		const fresh = await remoteDataLayer.stack.docOrFail(id);
		if (stillValid()) Object.assign(this.db.stack.get(id) as object, fresh);
	}

	dispose(): void {
		this.watcher.dispose();
		this.socket.dispose();
	}
}

let other: OtherClient;
let stopWatching: () => void;

beforeEach(async () => {
	storeReset();
	toasts.set([]);
	storeStack(await remoteDataLayer.stack.docOrFail(story));
	stopWatching = watchActionSubject('stack', story);
	other = new OtherClient();
	await other.load();
	await vi.waitFor(() => expect(other.socket.isConnected()).toBe(true));
});

afterEach(() => {
	stopWatching();
	other.dispose();
	disposeRealtimeClient();
});

/** Waits until both clients hold the service's version, and returns the service's stack. */
async function converged(): Promise<Stack> {
	expect(await waitForActionsToSettle(8000)).toBe(true);
	expect(await other.processor.waitForActionsToSettle(8000)).toBe(true);
	let service!: Stack;
	await vi.waitFor(
		async () => {
			service = await serviceStack();
			expect(pageStack().versionDraft).toBe(service.versionDraft);
			expect(other.stack().versionDraft).toBe(service.versionDraft);
		},
		{ timeout: 8000, interval: 50 }
	);
	return service;
}

describe('actions over the wired engine', () => {
	it('converges two senders editing one stack on the service’s content', async () => {
		const original = blockIds(pageStack());
		const pushes: Array<Promise<unknown>> = [];
		for (let round = 0; round < 3; round++) {
			pushes.push(pushAction({ name: 'test.addBlock', objectId: story, payload: {} }));
			pushes.push(other.processor.pushAction({ name: 'test.addBlock', objectId: story, payload: {}, senderId: 'sender-b' }));
		}
		const retitle = { mutations: [{ op: 'setContentDraftFields', fields: { title: 'Retitled by the other sender' } }] };
		pushes.push(other.processor.pushAction({ name: 'test.mutate', objectId: story, payload: retitle, senderId: 'sender-b' }));
		const answers = await Promise.all(pushes);
		expect(answers.every((answer) => answer !== null)).toBe(true);

		const service = await converged();
		expect(service.versionDraft).toBe(1 + 7);
		expect(blockIds(service)).toHaveLength(original.length + 6);
		expect(service.contentDraft.title).toBe('Retitled by the other sender');
		expect(blockIds(pageStack())).toEqual(blockIds(service));
		expect(pageStack().contentDraft.title).toBe(service.contentDraft.title);
		expect(other.stack().contentDraft).toEqual(service.contentDraft);
		// The page's block map shares the stored stack's blocks.
		for (const block of pageStack().contentDraft.blocks) expect(recordStores.block[block.id]).toBe(block);
		expect(other.reportError).not.toHaveBeenCalled();
		expect(toasts.toasts).toEqual([]);
		expect(topBarRegistry.isSaving).toBe(false);
	});

	it('undoes the last edit through the service’s revert, on both clients', async () => {
		const original = blockIds(pageStack());
		const sent = await pushAction({ name: 'test.addBlock', objectId: story, payload: {} });
		expect(sent).not.toBeNull();
		expect(blockIds(pageStack())).toHaveLength(original.length + 1);
		await converged();
		expect(blockIds(other.stack())).toHaveLength(original.length + 1);

		expect(canUndoLastAction('stack', story)).toBe(true);
		expect(await undoLastAction('stack', story)).toBe(true);
		expect(blockIds(pageStack())).toEqual(original);
		const service = await converged();
		expect(service.versionDraft).toBe(3);
		expect(blockIds(service)).toEqual(original);
		expect(blockIds(other.stack())).toEqual(original);
		expect(canUndoLastAction('stack', story)).toBe(false);
	});

	it('drops a refused edit, reloads the stack and shows the error', async () => {
		await session.control.failNext({ pathPattern: '^/api/action$', status: 409, body: { error: { message: 'Stack changed' } } });
		expect(await pushAction({ name: 'test.addBlock', objectId: story, payload: {} })).toBeNull();
		expect(blockIds(pageStack())).toEqual(blockIds(await serviceStack()));
		expect(pageStack().versionDraft).toBe(1);
		expect(toasts.toasts.map((toast) => [toast.type, toast.message])).toEqual([['error', 'Stack changed']]);
	});

	it('keeps undo and reports a failed send while two editors claim the page scope in turn', async () => {
		const original = blockIds(pageStack());
		const releaseFirst = claimPageScope();
		expect(await pushAction({ name: 'test.addBlock', objectId: story, payload: {} })).not.toBeNull();
		// The second editor opens before the first one's teardown runs.
		const releaseSecond = claimPageScope();
		releaseFirst();
		expect(canUndoLastAction('stack', story)).toBe(true);
		expect(await undoLastAction('stack', story)).toBe(true);
		expect(blockIds(pageStack())).toEqual(original);

		// A send still on its way when the scope moves on is reported and rolled back.
		await session.control.failNext({ pathPattern: '^/api/action$', status: 409, body: { error: { message: 'Stack changed' } } });
		const sending = pushAction({ name: 'test.addBlock', objectId: story, payload: {} });
		const releaseThird = claimPageScope();
		releaseSecond();
		expect(await sending).toBeNull();
		expect(toasts.toasts.map((toast) => [toast.type, toast.message])).toEqual([['error', 'Stack changed']]);
		expect(hasPendingActions()).toBe(false);
		expect(topBarRegistry.isSaving).toBe(false);
		releaseThird();
	});
});

describe('warning of edits the service has not taken', () => {
	/** A before-unload event whose text can be set, as in a browser. */
	class BeforeUnload extends Event {
		returnValue = true;
		constructor() {
			super('beforeunload', { cancelable: true });
		}
	}

	it('asks before the window unloads and names them on Quit while there are some, until stopped', () => {
		let count = 0;
		const window = new EventTarget();
		const stop = warnOfUnsavedEdits(window, () => count);
		const asks = () => {
			const event = new BeforeUnload();
			window.dispatchEvent(event);
			return event.defaultPrevented;
		};
		expect([asks(), unsavedWork()]).toEqual([false, []]);
		count = 1;
		expect([asks(), unsavedWork()]).toEqual([true, ['1 edit is not saved yet: the service has not taken it']]);
		count = 3;
		expect(unsavedWork()).toEqual(['3 edits are not saved yet: the service has not taken them']);
		stop();
		expect([asks(), unsavedWork()]).toEqual([false, []]);
	});

	it('saves the field being typed in before the window asks, so its text counts', () => {
		let count = 0;
		const window = new EventTarget();
		const stop = warnOfUnsavedEdits(
			window,
			() => count,
			() => (count += 1)
		);
		const event = new BeforeUnload();
		window.dispatchEvent(event);
		expect([event.defaultPrevented, count]).toEqual([true, 1]);
		stop();
	});
});
