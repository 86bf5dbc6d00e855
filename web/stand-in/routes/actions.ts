// Actions: processing, reverting and listing. An action runs through the interface's
// own `processAction` over the stand-in's record maps (wrapped by the in-memory
// repository set), so the stand-in and the interface apply the same edit to the same
// content. Runs of one subject ("<objectType>:<objectId>") are queued: processAction
// reads and raises the subject's version across awaits. Every processed record goes to
// all sockets of the account as "<objectType>:<objectId>:actions", the sender's
// included, followed by "content:changed" with the category "edited".
//
// Undo: an action can be reverted while the stack's content is still what that action
// left, so undoing steps one after another (and reverting a revert, which is a redo)
// works, and a revert over a later edit is refused. The revert restores the content the
// stand-in kept from before that action (the stored reverse operations of a content
// change are the change itself, so replaying them would re-apply the edit); the reverse
// operations of other kinds (a media expiry, an attach) are proper inverses and run
// first.

import { actionReplyGate } from '../editor-side';
import {
	ActionConflictError,
	ActionValidationError,
	actionRegistry,
	deepClone,
	executeOperations,
	processAction,
	registerActionSubject,
	stackActionSubject,
	stackSnapshot
} from '../../src/lib/content/action';
import type { ActionRecord, Operation, StackContentMutation } from '../../src/lib/content/content-types';
import { registerCatalogueActions } from '../../src/lib/content/actions/catalogue';
import { createMemoryDb, type MemoryDb, type StoredRecord } from '../../src/lib/content/memory-db';
import { registerBoardActions } from '../../src/lib/boards/board-actions';
import { installBoardRepository } from '../../src/lib/boards/board-repository';
import { StandInBoardRepository } from '../board-side';
import { bodyRecord, fail, notFound, ok, type Reply, type RequestContext, type Route } from '../http-kit';
import type { ServiceRecord, ServiceState } from '../state';
import { collectionRoutes, paged, visibleRecords } from './collection';
import { assetRepositoryOf } from './site';

registerActionSubject('stack', stackActionSubject);
// The service knows every action class the interface can send.
registerCatalogueActions();
registerBoardActions();

/** The content of a stack that an action can change, kept to restore it on revert. */
interface ContentSnapshot {
	contentDraft: unknown;
	spaceBlock: unknown;
	properties: unknown;
}

/** What the stand-in keeps beside its record maps to run actions. */
interface ActionSide {
	/** The record maps the repository set was built over (rebuilt after a reset). */
	stacks: Map<string, ServiceRecord>;
	db: MemoryDb;
	queues: Map<string, Promise<unknown>>;
	/** Action id → the subject's content before that action. */
	before: Map<string, ContentSnapshot>;
	/** Action id → the subject's content that action left. */
	after: Map<string, ContentSnapshot>;
}

const sides = new WeakMap<ServiceState, ActionSide>();

/** The repository set over the state's current maps; a reset of the state starts a fresh one. */
function sideOf(state: ServiceState): ActionSide {
	const stacks = state.collection('stack');
	let side = sides.get(state);
	if (!side || side.stacks !== stacks) {
		const db = createMemoryDb('api', Date.now, {
			stack: stacks as Map<string, StoredRecord>,
			media: state.collection('media') as Map<string, StoredRecord>,
			action: state.collection('action') as unknown as Map<string, ActionRecord>,
			upload: state.collection('upload') as Map<string, StoredRecord>,
			product: state.collection('products') as Map<string, StoredRecord>,
			account: state.collection('account') as Map<string, StoredRecord>
		});
		// The service reads any media record by id (expired ones too), as actions that check
		// a photo's owner, kind and readiness expect.
		const media = state.collection('media');
		Object.assign(db.media, { doc: async (id: string) => (media.get(id) as StoredRecord | undefined) ?? null });
		// Setting a product on a slot reads the product by id, as the service does.
		const products = state.collection('products');
		Object.assign(db.repository('product')!, { doc: async (id: string) => (products.get(id) as StoredRecord | undefined) ?? null });
		installBoardRepository(db, new StandInBoardRepository(() => state.collection('board')));
		// Page-list logos are checked against the stand-in's assets.
		const assets = assetRepositoryOf(state);
		const repository = db.repository.bind(db);
		db.repository = (name) => (name === 'asset' ? (assets as unknown as ReturnType<typeof repository>) : repository(name));
		side = { stacks, db, queues: new Map(), before: new Map(), after: new Map() };
		sides.set(state, side);
	}
	return side;
}

/** Runs the task after every earlier task of the same subject has settled. */
function queued<T>(side: ActionSide, key: string, task: () => Promise<T>): Promise<T> {
	const result = (side.queues.get(key) ?? Promise.resolve()).then(task);
	const tail = result.catch(() => undefined);
	side.queues.set(key, tail);
	void tail.then(() => {
		if (side.queues.get(key) === tail) side.queues.delete(key);
	});
	return result;
}

function contentOf(stack: ServiceRecord): ContentSnapshot {
	return deepClone({
		contentDraft: stack.contentDraft,
		spaceBlock: stack.spaceBlock ?? null,
		properties: stack.properties ?? {}
	});
}

/** JSON with the keys of every object sorted, so equal content compares equal whatever the key order. */
function canonical(value: unknown): string {
	return JSON.stringify(value, (_key, item: unknown) =>
		item && typeof item === 'object' && !Array.isArray(item)
			? Object.fromEntries(Object.entries(item as Record<string, unknown>).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
			: item
	);
}

/** The records go out as JSON; the stored ones must not be handed to the socket layer by reference. */
const wire = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

function publish(context: RequestContext, record: ServiceRecord | ActionRecord): void {
	const accountId = context.account!.id;
	const objectType = String(record.objectType);
	const objectId = String(record.objectId);
	context.realtime.emitToAccount(accountId, `${objectType}:${objectId}:actions`, wire(record));
	context.realtime.emitToAccount(accountId, 'content:changed', { entityType: objectType, id: objectId, category: 'edited' });
}

function ownedStack(context: RequestContext, id: string): ServiceRecord | undefined {
	const stack = context.state.collection('stack').get(id);
	return stack && stack.uid === context.account!.id ? stack : undefined;
}

function ownedBoard(context: RequestContext, id: string): ServiceRecord | undefined {
	const found = context.state.collection('board').get(id);
	return found && found.uid === context.account!.id && found.archivedAt == null ? found : undefined;
}

/** Every board of the state: a board action may also trash other boards of the account. */
function boardSnapshot(context: RequestContext): Map<string, ServiceRecord> {
	return new Map([...context.state.collection('board')].map(([key, record]) => [key, deepClone(record)]));
}

/** Puts the boards and the media back as they were before a board action that failed halfway. */
function restoreBoards(context: RequestContext, boards: Map<string, ServiceRecord>, media: Map<string, ServiceRecord>): void {
	for (const [id, record] of boards) context.state.collection('board').set(id, record);
	const current = context.state.collection('media');
	current.clear();
	for (const [id, record] of media) current.set(id, record);
}

/** Puts the stack and the media back as they were before a run that failed halfway. */
function rollback(context: RequestContext, stackId: string, stack: ServiceRecord, media: Map<string, ServiceRecord>): void {
	context.state.collection('stack').set(stackId, stack);
	const current = context.state.collection('media');
	current.clear();
	for (const [id, record] of media) current.set(id, record);
}

function errorReply(error: unknown): Reply {
	const message = error instanceof Error ? error.message : String(error);
	if (error instanceof ActionConflictError) return fail(409, message, 'conflict');
	if (error instanceof ActionValidationError) return fail(400, message, 'bad_request');
	// The action's own run failed on the current content (a block another client removed,
	// say): the input no longer fits, and the content was rolled back.
	return fail(409, `The action could not be applied: ${message}`, 'conflict');
}

async function processPosted(context: RequestContext): Promise<Reply> {
	const body = bodyRecord(context.body);
	const missing = ['id', 'name', 'objectId'].filter((field) => typeof body[field] !== 'string' || body[field] === '');
	if (missing.length > 0) {
		const details = missing.map((field) => ({ field, message: `${field} is required` }));
		return fail(400, `${missing.join(', ')} required`, 'bad_request', details);
	}
	const payload = body.payload ?? {};
	if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return fail(400, 'payload must be an object');
	if (body.clientVersion !== undefined && !Number.isInteger(body.clientVersion)) return fail(400, 'clientVersion must be an integer');
	const objectType = typeof body.objectType === 'string' && body.objectType ? body.objectType : 'stack';
	const objectId = String(body.objectId);
	const id = String(body.id);
	if (objectType === 'stack' && !ownedStack(context, objectId)) return notFound('Stack not found');
	if (objectType === 'board' && !ownedBoard(context, objectId)) return notFound('Board not found');

	const side = sideOf(context.state);
	return queued(side, `${objectType}:${objectId}`, async () => {
		const stored = context.state.collection('action').get(id);
		if (stored && stored.uid !== context.account!.id) return fail(409, 'Action id already exists for different input.', 'conflict');
		if (!stored && !actionRegistry.has(String(body.name))) return fail(400, `Unknown action: ${String(body.name)}`);
		const stack = objectType === 'stack' ? context.state.collection('stack').get(objectId) : undefined;
		const stackBefore = stack ? deepClone(stack) : undefined;
		const boardsBefore = objectType === 'board' ? boardSnapshot(context) : undefined;
		const mediaBefore = new Map([...context.state.collection('media')].map(([key, record]) => [key, deepClone(record)]));
		let record: ActionRecord;
		try {
			record = await processAction(side.db, {
				id,
				uid: context.account!.id,
				name: String(body.name),
				objectType,
				objectId,
				payload: payload as Record<string, unknown>,
				senderId: typeof body.senderId === 'string' ? body.senderId : undefined,
				clientVersion: typeof body.clientVersion === 'number' ? body.clientVersion : undefined
			});
		} catch (error) {
			if (stackBefore && !(error instanceof ActionConflictError) && !(error instanceof ActionValidationError)) {
				rollback(context, objectId, stackBefore, mediaBefore);
			}
			if (boardsBefore && !(error instanceof ActionConflictError) && !(error instanceof ActionValidationError)) {
				restoreBoards(context, boardsBefore, mediaBefore);
			}
			return errorReply(error);
		}
		if (stored) return ok(wire(record));
		if (stackBefore) {
			side.before.set(record.id, contentOf(stackBefore));
			side.after.set(record.id, contentOf(context.state.collection('stack').get(objectId)!));
		}
		if (objectType === 'stack' || objectType === 'board') context.state.objectVersions.set(`${objectType}:${objectId}`, record.version);
		publish(context, record);
		return ok(wire(record));
	});
}

/** The latest processed action of a subject: the one whose version is the subject's current one. */
function latestActionOf(context: RequestContext, objectType: string, objectId: string): ServiceRecord | undefined {
	let latest: ServiceRecord | undefined;
	for (const record of context.state.collection('action').values()) {
		if (record.objectType !== objectType || record.objectId !== objectId) continue;
		if (!latest || Number(record.version) > Number(latest.version)) latest = record;
	}
	return latest;
}

async function revertPosted(context: RequestContext): Promise<Reply> {
	const actions = context.state.collection('action');
	const original = actions.get(context.params.id);
	if (!original || original.uid !== context.account!.id) return notFound('Action not found');
	const { revertActionId, senderId } = bodyRecord(context.body);
	if (typeof revertActionId !== 'string' || revertActionId === '') return fail(400, 'revertActionId is required');
	const objectType = String(original.objectType || 'stack');
	const objectId = String(original.objectId);
	if (objectType === 'board') return revertBoardAction(context, original, revertActionId, senderId);
	if (objectType !== 'stack') return fail(400, `Revert is not supported for ${objectType}`);

	const side = sideOf(context.state);
	return queued(side, `${objectType}:${objectId}`, async () => {
		const refused = repeatedRevertReply(context, original, revertActionId);
		if (refused) return refused;
		const stack = ownedStack(context, objectId);
		if (!stack) return notFound('Stack not found');
		const left = side.after.get(original.id);
		if (!left || canonical(left) !== canonical(contentOf(stack))) {
			return fail(409, 'The story changed after this action', 'conflict');
		}
		const earlier = side.before.get(original.id);
		if (!earlier) return fail(409, 'The content before this action is not known', 'conflict');

		const mutations: StackContentMutation[] = [
			{ op: 'replaceContentDraft', contentDraft: earlier.contentDraft as never },
			{ op: 'replaceSpaceBlock', spaceBlock: earlier.spaceBlock as never },
			{ op: 'replaceStackProperties', properties: (earlier.properties ?? {}) as Record<string, unknown> }
		];
		const otherInverses = ((original.reverseOps as Operation[] | undefined) ?? []).filter(
			(operation) => operation.type !== 'updateContent'
		);
		const operations: Operation[] = [
			...deepClone(otherInverses),
			{ type: 'updateContent', targetType: 'stack', targetId: objectId, data: { mutations } }
		];
		const contentBefore = contentOf(stack);
		const stackBefore = deepClone(stack);
		const mediaBefore = new Map([...context.state.collection('media')].map(([key, record]) => [key, deepClone(record)]));
		try {
			await executeOperations(side.db, operations);
		} catch (error) {
			rollback(context, objectId, stackBefore, mediaBefore);
			return errorReply(error);
		}
		const current = context.state.collection('stack').get(objectId)!;
		const version = Number(current.versionDraft ?? 0) + 1;
		current.versionDraft = version;
		current.updatedAt = Date.now();
		context.state.objectVersions.set(`stack:${objectId}`, version);
		const now = Date.now();
		const record: ServiceRecord = {
			id: revertActionId,
			uid: context.account!.id,
			name: `${String(original.name)}.revert`,
			objectType,
			objectId,
			stackId: objectId,
			payload: { actionId: original.id },
			senderId: typeof senderId === 'string' ? senderId : null,
			operations,
			reverseOps: [],
			contentJson: stackSnapshot(current as { contentDraft?: unknown }, version),
			version,
			isProcessed: true,
			revertOf: original.id,
			createdAt: now,
			updatedAt: now,
			expiresAt: null
		};
		original.revertedBy = revertActionId;
		actions.set(record.id, record);
		side.before.set(record.id, contentBefore);
		side.after.set(record.id, contentOf(current));
		publish(context, record);
		return ok(wire(record));
	});
}

/**
 * The answer to a revert whose id is already taken or whose action is already reverted: a
 * retried revert gets its stored answer, any other reuse of the id is refused. Null when the
 * revert may go ahead.
 */
function repeatedRevertReply(context: RequestContext, original: ServiceRecord, revertActionId: string): Reply | null {
	const existing = context.state.collection('action').get(revertActionId);
	if (existing) {
		return existing.revertOf === original.id && existing.uid === context.account!.id
			? ok(wire(existing))
			: fail(409, 'Action id already exists for different input.', 'conflict');
	}
	if (original.revertedBy) return fail(409, 'Action already reverted', 'conflict');
	return null;
}

/**
 * Reverts a board's latest action by running its reverse operations: unlike a stack's
 * content change, a board action records proper inverses (the previous document, the
 * relations it attached or dropped, the previous trash state of boards it archived).
 */
function revertBoardAction(context: RequestContext, original: ServiceRecord, revertActionId: string, senderId: unknown): Promise<Reply> {
	const actions = context.state.collection('action');
	const objectId = String(original.objectId);
	const side = sideOf(context.state);
	return queued(side, `board:${objectId}`, async () => {
		const refused = repeatedRevertReply(context, original, revertActionId);
		if (refused) return refused;
		const target = ownedBoard(context, objectId);
		if (!target) return notFound('Board not found');
		const latest = latestActionOf(context, 'board', objectId);
		if (latest?.id !== original.id || Number(original.version) !== Number(target.version)) {
			return fail(409, 'Only the latest action can be reverted', 'conflict');
		}
		const operations = deepClone((original.reverseOps as Operation[] | undefined) ?? []);
		const boardsBefore = boardSnapshot(context);
		const mediaBefore = new Map([...context.state.collection('media')].map(([key, record]) => [key, deepClone(record)]));
		try {
			await executeOperations(side.db, operations);
		} catch (error) {
			restoreBoards(context, boardsBefore, mediaBefore);
			return errorReply(error);
		}
		const current = context.state.collection('board').get(objectId)!;
		const version = Number(current.version ?? 0) + 1;
		current.version = version;
		context.state.objectVersions.set(`board:${objectId}`, version);
		const now = Date.now();
		const record: ServiceRecord = {
			id: revertActionId,
			uid: context.account!.id,
			name: `${String(original.name)}.revert`,
			objectType: 'board',
			objectId,
			stackId: '',
			payload: { actionId: original.id },
			senderId: typeof senderId === 'string' ? senderId : null,
			operations,
			reverseOps: [],
			contentJson: { version, content: wire(current.content) },
			version,
			isProcessed: true,
			revertOf: original.id,
			createdAt: now,
			updatedAt: now,
			expiresAt: null
		};
		original.revertedBy = revertActionId;
		actions.set(record.id, record);
		publish(context, record);
		return ok(wire(record));
	});
}

export const actionRoutes: Route[] = [
	...collectionRoutes({ name: 'action', endpoint: 'action', label: 'Action' }).filter(
		(route) => !(route.method === 'POST' && route.path === '/action')
	),
	{
		method: 'GET',
		path: '/action',
		handler: (context) => {
			const { query } = context;
			let rows = visibleRecords(context, 'action', query.get('with_expired') === 'true');
			const stackId = query.get('stack_id');
			if (stackId) rows = rows.filter((row) => row.objectId === stackId && row.objectType === 'stack');
			const uid = query.get('uid');
			if (uid) rows = rows.filter((row) => row.uid === uid);
			const after = Number(query.get('after_version'));
			if (query.has('after_version') && Number.isFinite(after)) rows = rows.filter((row) => Number(row.version) > after);
			rows.sort((a, b) => Number(a.version) - Number(b.version));
			if (query.get('order') === 'desc') rows.reverse();
			return ok(paged(rows, context));
		}
	},
	{
		method: 'POST',
		path: '/action',
		// A test may hold edits here, so the interface sees them pending for as long as it likes.
		handler: async (context) => {
			await actionReplyGate(context.state);
			return processPosted(context);
		}
	},
	{ method: 'POST', path: '/action/:id/revert', handler: revertPosted }
];

/** Applies content mutations to a stored stack in the subject's queue; used by the stack routes. */
export function queuedForStack<T>(state: ServiceState, stackId: string, task: () => Promise<T>): Promise<T> {
	return queued(sideOf(state), `stack:${stackId}`, task);
}
