/**
 * Fakes for testing the action engine and the subject watcher without the
 * service: a service built on `processAction` over its own in-memory
 * repository set (with holdable answers and snapshot-based reverts), a client
 * stack subject over a local in-memory set, a socket, and manual timers.
 * Test code only; nothing in the interface imports it.
 */
import { vi } from 'vitest';
import type { ActionDb } from './action-db';
import { Action, executeOperations, processAction, registerActions, registerActionSubject, stackActionSubject } from './action';
import {
	ActionProcessor,
	type ActionProcessorConfig,
	type ActionTransport,
	type ClientActionSubject,
	type Timers,
	type WireAction
} from './action-engine';
import { newBlock } from './blocks';
import type { ActionRecord, ContentDraft, Stack, StackContentMutation } from './content-types';
import { createMemoryDb, type MemoryDb } from './memory-db';

/** Inserts a block whose id the payload gives or receives. */
export class AddBlockAction extends Action {
	override async handle(db: ActionDb) {
		const block = newBlock({ id: this.payloadId('blockId'), type: 'hero' });
		this.pushOperation(await db.stack.updateContent(this.stackId, [{ op: 'insertBlock', block }]));
		return this.operations;
	}
}

/** Runs the mutations in its payload as they are (a failing one included). */
export class MutateAction extends Action {
	override async handle(db: ActionDb) {
		const mutations = this.payload.mutations as StackContentMutation[];
		this.pushOperation(await db.stack.updateContent(this.stackId, mutations));
		return this.operations;
	}
}

export function registerTestActions(): void {
	registerActions({ 'test.addBlock': AddBlockAction, 'test.mutate': MutateAction });
	registerActionSubject('stack', stackActionSubject);
}

export function newStack(id = 'st1'): Stack {
	return {
		id,
		uid: 'u1',
		type: 'story',
		layout: 'default',
		versionDraft: 0,
		contentDraft: { blocks: [], mediaIds: [] },
		spaceBlock: null,
		properties: {}
	};
}

const wire = <T>(value: T): T => JSON.parse(JSON.stringify(value));

export class FakeService implements ActionTransport {
	readonly db: MemoryDb = createMemoryDb('api');
	readonly sent: WireAction[] = [];
	readonly reverts: { actionId: string; revertActionId: string }[] = [];
	/** Told about every processed record, as the realtime socket would broadcast it. */
	onProcessed: ((record: ActionRecord) => void) | null = null;
	failNext: Error | null = null;
	/** Fails every send with this while it is set (a service that is down). */
	down: Error | null = null;
	/** Answers the next send with this instead of processing it (a reply of the wrong shape). */
	answerNext: unknown = undefined;
	failRevert: Error | null = null;
	private held: (() => void)[] = [];
	private holding = false;
	private readonly previousDrafts = new Map<string, ContentDraft>();
	private readonly laterDrafts = new Map<string, ContentDraft>();

	async init(stackId = 'st1'): Promise<void> {
		await this.db.stack.create(newStack(stackId) as never);
	}

	/** Holds every answer until `release` is called. */
	hold(): void {
		this.holding = true;
	}

	release(): void {
		this.holding = false;
		for (const resume of this.held.splice(0)) resume();
	}

	async process(action: WireAction): Promise<ActionRecord> {
		this.sent.push(wire(action));
		if (this.holding) await new Promise<void>((resume) => this.held.push(resume));
		if (this.down) throw this.down;
		if (this.failNext) {
			const error = this.failNext;
			this.failNext = null;
			throw error;
		}
		if (this.answerNext !== undefined) {
			const answer = this.answerNext;
			this.answerNext = undefined;
			return answer as ActionRecord;
		}
		return this.processDirectly({ ...wire(action), uid: 'u1' });
	}

	/**
	 * Processes an action as another client would, without the engine. One at a
	 * time, as a real service does: processAction reads and then raises the
	 * version across awaits, so two overlapping runs would both take the same one.
	 */
	processDirectly(input: Parameters<typeof processAction>[1]): Promise<ActionRecord> {
		const result = this.queue.then(() => this.processNow(input));
		this.queue = result.catch(() => undefined);
		return result;
	}

	private queue: Promise<unknown> = Promise.resolve();

	private async processNow(input: Parameters<typeof processAction>[1]): Promise<ActionRecord> {
		const before = (await this.db.stack.doc(input.objectId)) as Stack;
		const draft = structuredClone(before.contentDraft);
		const record = await processAction(this.db, input);
		if (input.id) {
			this.previousDrafts.set(record.id, draft);
			this.laterDrafts.set(record.id, structuredClone(((await this.db.stack.doc(input.objectId)) as Stack).contentDraft));
		}
		this.onProcessed?.(wire(record));
		return wire(record);
	}

	/**
	 * Reverts by restoring the draft from before the action, as a new version; only while
	 * the draft is still the one the action left (a revert is itself revertable).
	 */
	async revert(actionId: string, request: { revertActionId: string; senderId: string }): Promise<ActionRecord> {
		this.reverts.push({ actionId, revertActionId: request.revertActionId });
		if (this.failRevert) throw this.failRevert;
		const stack = this.db.stack.get('st1') as unknown as Stack;
		if (JSON.stringify(stack.contentDraft) !== JSON.stringify(this.laterDrafts.get(actionId)))
			throw Object.assign(new Error('The draft changed since that action'), { status: 409 });
		this.previousDrafts.set(request.revertActionId, structuredClone(stack.contentDraft));
		const operations = [
			{
				type: 'updateContent' as const,
				targetType: 'stack',
				targetId: 'st1',
				data: { mutations: [{ op: 'replaceContentDraft', contentDraft: this.previousDrafts.get(actionId) }] }
			}
		];
		await executeOperations(this.db, operations);
		stack.versionDraft += 1;
		const record = {
			id: request.revertActionId,
			uid: 'u1',
			name: 'revert',
			objectType: 'stack',
			objectId: 'st1',
			stackId: 'st1',
			payload: { actionId },
			senderId: request.senderId,
			operations,
			reverseOps: [],
			contentJson: null,
			version: stack.versionDraft,
			isProcessed: true,
			expiresAt: null
		};
		this.laterDrafts.set(record.id, structuredClone(stack.contentDraft));
		return wire(record);
	}
}

/** The interface's copy of stacks, with a reload that reads the fake service. */
export class FakeStackClient implements ClientActionSubject {
	readonly db: MemoryDb = createMemoryDb('local');
	readonly reload = vi.fn(async (id: string, stillValid: () => boolean) => {
		const fresh = structuredClone(this.service.db.stack.get(id));
		if (!fresh || !stillValid()) return;
		Object.assign(this.db.stack.get(id) as object, fresh);
	});

	constructor(private readonly service: FakeService) {}

	async init(stackId = 'st1'): Promise<void> {
		await this.db.stack.create(newStack(stackId) as never);
	}

	stack(id = 'st1'): Stack {
		return this.db.stack.get(id) as unknown as Stack;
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

	applyOperations(operations: ActionRecord['operations']): Promise<void> {
		return executeOperations(this.db, operations);
	}

	applySnapshot(): void {}
}

/** Timers that fire only when the test says so. */
export class ManualTimers implements Timers {
	private next = 1;
	private readonly pending = new Map<number, { callback: () => void; at: number }>();
	now = 0;

	setTimeout(callback: () => void, ms: number): unknown {
		const handle = this.next++;
		this.pending.set(handle, { callback, at: this.now + ms });
		return handle;
	}

	clearTimeout(handle: unknown): void {
		this.pending.delete(handle as number);
	}

	advance(ms: number): void {
		this.now += ms;
		for (const [handle, timer] of [...this.pending]) {
			if (timer.at > this.now) continue;
			this.pending.delete(handle);
			timer.callback();
		}
	}

	get count(): number {
		return this.pending.size;
	}
}

export class FakeSocket {
	private readonly handlers = new Map<string, Set<(...args: never[]) => void>>();

	on(event: string, handler: (...args: never[]) => void): void {
		if (!this.handlers.has(event)) this.handlers.set(event, new Set());
		this.handlers.get(event)?.add(handler);
	}

	off(event: string, handler: (...args: never[]) => void): void {
		this.handlers.get(event)?.delete(handler);
	}

	emit(event: string, ...args: unknown[]): void {
		for (const handler of this.handlers.get(event) ?? []) (handler as (...values: unknown[]) => void)(...args);
	}

	listenerCount(event: string): number {
		return this.handlers.get(event)?.size ?? 0;
	}
}

export interface EngineHarness {
	processor: ActionProcessor;
	service: FakeService;
	client: FakeStackClient;
	events: EventTarget;
	timers: ManualTimers;
	reportError: ReturnType<typeof vi.fn>;
	saving: boolean[];
}

/** An engine over its own local copy; several harnesses may share one service. */
export async function engineHarness(shared?: FakeService, config: Partial<ActionProcessorConfig> = {}): Promise<EngineHarness> {
	const service = shared ?? new FakeService();
	const client = new FakeStackClient(service);
	if (!shared) await service.init();
	await client.init();
	const events = new EventTarget();
	const timers = new ManualTimers();
	const reportError = vi.fn();
	const saving: boolean[] = [];
	const processor = new ActionProcessor();
	processor.configure({
		db: client.db,
		transport: service,
		reportError,
		onSavingChanged: (_type, _id, value) => saving.push(value),
		events,
		timers,
		...config
	});
	processor.registerClientActionSubject('stack', client);
	return { processor, service, client, events, timers, reportError, saving };
}

/** Lets queued promise work run. */
export async function flush(rounds = 20): Promise<void> {
	for (let i = 0; i < rounds; i++) await Promise.resolve();
	await new Promise((resolve) => setTimeout(resolve, 0));
}
