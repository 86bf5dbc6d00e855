/**
 * Client actions: the base class every edit of a stack or board derives from,
 * the operations that running one records and how they are inverted and
 * replayed against a repository set, the registry from action name to class,
 * and `processAction`, the idempotent application of one action that both the
 * interface's local data layer and the service perform, so both sides end with
 * the same content. Ids an action creates are taken from its payload or
 * generated and written into it before the first run, so the second run (on
 * the service) creates the same ids. The engine that queues and sends actions
 * lives in action-engine.ts. Runs on the page's single thread, or in Node.
 */
import type { ActionDb, MediaRepository } from './action-db';
import { copyWithoutPrototypeKeys } from './clipboard-guard';
import { newContentId } from './content-id';
import type { ActionRecord, Operation, StackContentMutation } from './content-types';

/** The input conflicts with stored state: a reused id, a stale version, a changed draft. */
export class ActionConflictError extends Error {
	override name = 'ActionConflictError';
}

/** The input is refused: unknown subject, failed validation, a target the user may not edit. */
export class ActionValidationError extends Error {
	override name = 'ActionValidationError';
}

/** The sender id of this page: one content id per page load. */
export const sessionSenderId: string = newContentId();

/** Structural copy of plain data over its own keys, prototype keys left out. */
export const deepClone = copyWithoutPrototypeKeys;

const inversePairs: Partial<Record<Operation['type'], Operation['type']>> = {
	create: 'delete',
	delete: 'create',
	attach: 'detach',
	detach: 'attach',
	expire: 'restore',
	restore: 'expire'
};

/**
 * The inverse of one operation. "updateContent" comes back unchanged: content
 * mutations are not inverted here, undo goes through the service's revert.
 * "update", "updatePivot" and "reorder" keep their type; their reverse data,
 * given to `pushOperation`, carries the previous values.
 */
export function invertOperation(operation: Operation): Operation {
	if (operation.type === 'updateContent') return operation;
	return { ...operation, type: inversePairs[operation.type] ?? operation.type };
}

function valueOf(operation: Operation): unknown {
	return operation.data !== undefined ? operation.data : operation.newValue;
}

function isRecord(value: unknown): value is Record<string, unknown> {
	return !!value && typeof value === 'object' && !Array.isArray(value);
}

function requireRepository(db: ActionDb, name: string) {
	const repository = db.repository(name);
	if (!repository) throw new Error(`Repository not found for target type: ${name}`);
	return repository;
}

async function executeOperation(db: ActionDb, operation: Operation): Promise<void> {
	switch (operation.type) {
		case 'create': {
			await requireRepository(db, operation.targetType).create(valueOf(operation) as Record<string, unknown>);
			return;
		}
		case 'update': {
			const repository = requireRepository(db, operation.targetType);
			const value = valueOf(operation);
			if (!isRecord(value))
				throw new Error(`Update operation for ${operation.targetType} ${operation.targetId} has no value`);
			await repository.update(operation.targetId, value, { replay: true });
			return;
		}
		case 'delete':
			await requireRepository(db, operation.targetType).delete(operation.targetId);
			return;
		case 'expire':
			await requireRepository(db, operation.targetType).expire(operation.targetId);
			return;
		// Restores run too: undoing a deletion must bring the media back at once,
		// not leave them expired on this client until the next reload.
		case 'restore':
			await requireRepository(db, operation.targetType).restore(operation.targetId);
			return;
		case 'attach':
		case 'detach':
		case 'updatePivot': {
			const media = db.repository('media') as Partial<MediaRepository> | undefined;
			if (!media?.attach || !media.detach) throw new Error('Media repository not found');
			const relation = valueOf(operation) as Record<string, unknown>;
			if (operation.type === 'attach') await media.attach(relation);
			else if (operation.type === 'detach') await media.detach(relation);
			return;
		}
		case 'reorder': {
			const data = (valueOf(operation) ?? {}) as Record<string, unknown>;
			const repository = requireRepository(db, String(data.itemType));
			if (!repository.reorder) throw new Error(`Repository ${String(data.itemType)} cannot reorder`);
			await repository.reorder((data.itemIds as string[]) ?? [], {
				uid: data.uid as string | undefined,
				objectId: data.objectId as string | undefined,
				objectType: data.objectType as string | undefined
			});
			return;
		}
		case 'updateContent': {
			if (operation.targetType !== 'stack') throw new Error('updateContent is only supported for stack');
			const data = (valueOf(operation) ?? {}) as { mutations?: StackContentMutation[] };
			await db.stack.updateContent(operation.targetId, data.mutations ?? []);
			return;
		}
		default:
			console.error(`Unsupported operation type: ${(operation as { type?: unknown }).type}`);
	}
}

/**
 * Runs recorded operations one after another against the repository set, as
 * replays: updates are written whatever their `updatedAt`. An unknown type is
 * reported and skipped; a failing operation ends the run with its error.
 */
export async function executeOperations(db: ActionDb, operations: readonly Operation[] | null | undefined): Promise<void> {
	for (const operation of operations ?? []) {
		try {
			await executeOperation(db, operation);
		} catch (error) {
			console.error('Error processing operation:', error);
			throw error;
		}
	}
}

/** The fields of a record that `createAction` copies onto a new action. */
export interface ActionInput {
	id?: string;
	uid?: string;
	name: string;
	payload?: Record<string, unknown>;
	objectType?: string;
	objectId?: string;
	stackId?: string;
	senderId?: string;
	version?: number;
	operations?: Operation[];
	reverseOps?: Operation[];
	contentJson?: Record<string, unknown> | null;
	isProcessed?: boolean;
}

/** The base of every action class; subclasses implement `handle` (and usually `validate`). */
export class Action {
	id: string | undefined = undefined;
	objectType = 'stack';
	objectId = '';
	version: number | undefined = undefined;
	contentJson: Record<string, unknown> | null = null;
	isProcessed = false;
	reverseOps: Operation[] = [];
	readonly timestamp = Date.now();
	executedOn: string | undefined = undefined;
	executedAt: number | undefined = undefined;

	constructor(
		public readonly name: string,
		public payload: Record<string, unknown>,
		public uid: string,
		public senderId: string = sessionSenderId,
		public operations: Operation[] = []
	) {}

	/** For stacks the object id; "" for other subjects. */
	get stackId(): string {
		return this.objectType === 'stack' ? this.objectId : '';
	}

	set stackId(value: string) {
		this.objectId = value;
	}

	clone(): ActionRecord {
		return {
			...this.identity(),
			payload: deepClone(this.payload),
			operations: deepClone(this.operations),
			reverseOps: deepClone(this.reverseOps),
			contentJson: deepClone(this.contentJson)
		} as ActionRecord;
	}

	/** Checks ownership and input; false or an `ActionValidationError` refuses the action. */
	async validate(_db: ActionDb): Promise<boolean> {
		return true;
	}

	orderReverseOperations(): void {
		this.reverseOps.reverse();
	}

	serialize(): ActionRecord {
		return {
			...this.identity(),
			payload: this.payload,
			operations: this.operations,
			reverseOps: this.reverseOps,
			contentJson: this.contentJson
		} as ActionRecord;
	}

	/**
	 * Runs the action: a received action that already carries operations
	 * replays them; otherwise `handle` does the work and its operations are kept.
	 */
	async apply(db: ActionDb): Promise<Operation[]> {
		this.executedOn = db.type;
		this.executedAt = Date.now();
		if (this.operations.length > 0) {
			await this.executeOperations(db, this.operations);
			if (typeof this.payload?.stackId === 'string' && this.payload.stackId) this.stackId = this.payload.stackId;
			return this.operations;
		}
		this.operations = await this.handle(db);
		return this.operations;
	}

	/** The action's own work; returns the operations collected with `pushOperation`. */
	async handle(_db: ActionDb): Promise<Operation[]> {
		throw new Error(`Method not implemented: ${this.name}${this.version ?? ''}${this.reverseOps.length}`);
	}

	executeOperations(db: ActionDb, operations: readonly Operation[]): Promise<void> {
		return executeOperations(db, operations);
	}

	/** A new action of the same class that undoes this one, with id "<id>:undo". */
	invert(): Action {
		const ActionClass = this.constructor as ActionClass;
		const inverse = new ActionClass(this.name, deepClone(this.payload), this.uid, this.senderId);
		inverse.objectType = this.objectType;
		inverse.objectId = this.objectId;
		inverse.version = this.version;
		inverse.contentJson = deepClone(this.contentJson);
		inverse.id = this.id ? `${this.id}:undo` : undefined;
		inverse.operations = deepClone(this.reverseOps);
		inverse.reverseOps = deepClone(this.operations);
		inverse.isProcessed = false;
		return inverse;
	}

	/**
	 * Records an operation and its inverse. `reverseData`, laid over the
	 * operation's data, gives the inverse the previous values (for updates).
	 */
	pushOperation(operation: Operation, reverseData?: Record<string, unknown>): void {
		const copy = deepClone(operation);
		if (copy.type === 'update' && isRecord(copy.data)) copy.data.updatedAt = Date.now();
		this.operations.push(copy);
		if (reverseData === undefined) {
			this.reverseOps.push(invertOperation(deepClone(copy)));
			return;
		}
		// Only the fields the previous values leave standing are copied again: a board's
		// whole document would otherwise be copied only to be replaced by the old one.
		const { data, ...rest } = copy;
		const base: Record<PropertyKey, unknown> = {};
		if (isRecord(data))
			for (const key of Reflect.ownKeys(data)) if (!Object.hasOwn(reverseData, key)) base[key] = deepClone(data[key as string]);
		this.reverseOps.push(invertOperation({ ...deepClone(rest), data: { ...base, ...deepClone(reverseData) } }));
	}

	/**
	 * Stores this action as processed after a run whose operations the caller
	 * collected: raises the stack's draft version and keeps its snapshot.
	 */
	async storeExecution(db: ActionDb, operations: Operation[]): Promise<void> {
		this.executedOn = db.type;
		this.executedAt = Date.now();
		this.operations = operations;
		if (!this.stackId) return;
		const version = await db.stack.increaseVersion(this.stackId);
		const stack = await db.stack.doc(this.stackId);
		this.version = Math.max(1, version);
		this.contentJson = stack ? stackSnapshot(stack, this.version) : null;
		this.isProcessed = true;
		await db.action.create({ ...this.clone(), objectType: 'stack', expiresAt: null, isProcessed: true });
	}

	/**
	 * The id under a payload key: the payload's when it is a non-empty text,
	 * else a new one written into the payload, so the service's run reuses it.
	 */
	protected payloadId(key: string): string {
		const given = this.payload[key];
		if (typeof given === 'string' && given) return given;
		const id = newContentId();
		this.payload[key] = id;
		return id;
	}

	/** A list of `count` ids under a payload key: the payload's when it has exactly that many. */
	protected payloadIds(key: string, count: number): string[] {
		const given = this.payload[key];
		if (Array.isArray(given) && given.length === count && given.every((id) => typeof id === 'string' && id))
			return given as string[];
		const ids = Array.from({ length: count }, () => newContentId());
		this.payload[key] = ids;
		return [...ids];
	}

	private identity() {
		return {
			id: this.id,
			uid: this.uid,
			objectId: this.objectId,
			objectType: this.objectType,
			stackId: this.stackId,
			name: this.name,
			senderId: this.senderId,
			version: this.version,
			isProcessed: this.isProcessed
		};
	}
}

export type ActionClass = new (
	name: string,
	payload: Record<string, unknown>,
	uid: string,
	senderId?: string,
	operations?: Operation[]
) => Action;

/** Action name → class. The catalogue and the board actions add theirs with `registerActions`. */
export const actionRegistry = new Map<string, ActionClass>();

/** Merges entries into the registry; later entries replace earlier ones. */
export function registerActions(entries: Record<string, ActionClass> | Iterable<[string, ActionClass]>): void {
	const list = Symbol.iterator in entries ? [...(entries as Iterable<[string, ActionClass]>)] : Object.entries(entries);
	for (const [name, actionClass] of list) actionRegistry.set(name, actionClass);
}

/** Instantiates the registered class of the record's name. Fails with "Action class for <name> not found". */
export function createAction(record: ActionInput): Action {
	const ActionClass = actionRegistry.get(record.name);
	if (!ActionClass) throw new Error(`Action class for ${record.name} not found`);
	const action = new ActionClass(record.name, record.payload ?? {}, record.uid ?? '');
	if (record.id) action.id = record.id;
	if (record.objectType) action.objectType = record.objectType;
	if (record.objectId || record.stackId) action.objectId = (record.objectId || record.stackId) as string;
	if (record.senderId) action.senderId = record.senderId;
	if (record.version) action.version = record.version;
	if (record.operations) action.operations = record.operations;
	if (record.reverseOps) action.reverseOps = record.reverseOps;
	if (record.contentJson) action.contentJson = record.contentJson;
	if (record.isProcessed) action.isProcessed = record.isProcessed;
	return action;
}

/** How `processAction` reads and versions the subject of an action type. */
export interface ActionSubjectHooks {
	currentVersion(db: ActionDb, id: string): Promise<number>;
	snapshot(db: ActionDb, id: string, version: number): Promise<Record<string, unknown>>;
	setVersion(db: ActionDb, id: string, version: number): Promise<void>;
}

const actionSubjects = new Map<string, ActionSubjectHooks>();

export function registerActionSubject(objectType: string, hooks: ActionSubjectHooks): void {
	actionSubjects.set(objectType, hooks);
}

function actionSubjectOf(objectType: string): ActionSubjectHooks {
	const hooks = actionSubjects.get(objectType);
	if (!hooks) throw new ActionValidationError(`No action subject registered for type: ${objectType}`);
	return hooks;
}

/** A stack's snapshot as stored with an action: version, draft, space block and properties. */
export function stackSnapshot(
	stack: { contentDraft?: unknown; spaceBlock?: unknown; properties?: unknown },
	version: number
): Record<string, unknown> {
	return {
		version,
		contentDraft: deepClone(stack.contentDraft),
		spaceBlock: deepClone(stack.spaceBlock ?? null),
		properties: deepClone(stack.properties ?? {})
	};
}

/** The stack subject: versioned by the stack's `versionDraft`. */
export const stackActionSubject: ActionSubjectHooks = {
	async currentVersion(db, id) {
		const stack = await db.stack.doc(id);
		if (!stack) throw new ActionValidationError('Stack not found');
		return Number(stack.versionDraft) || 0;
	},
	async snapshot(db, id, version) {
		const stack = await db.stack.doc(id);
		if (!stack) throw new ActionValidationError('Stack not found');
		return stackSnapshot(stack, version);
	},
	async setVersion(db, id, version) {
		await db.stack.setVersion(id, version);
	}
};

/**
 * Equality of payloads: object keys compared as sorted lists, arrays element
 * by element, other values by identity. Key order does not matter; element
 * order does.
 */
export function deepEqual(a: unknown, b: unknown): boolean {
	if (a === b) return true;
	if (Array.isArray(a) || Array.isArray(b)) {
		if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
		return a.every((item, index) => deepEqual(item, b[index]));
	}
	if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false;
	const keysA = Object.keys(a).sort();
	const keysB = Object.keys(b).sort();
	if (!deepEqual(keysA, keysB)) return false;
	return keysA.every((key) => deepEqual((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

export interface ProcessActionInput {
	id?: string;
	uid: string;
	name: string;
	objectType?: string;
	objectId: string;
	payload: Record<string, unknown>;
	senderId?: string;
	clientVersion?: number;
}

/**
 * Applies one action to a repository set and stores it, idempotently: the
 * same id with the same input returns the stored record. Fails with
 * `ActionConflictError` (a reused id with other input, a client version ahead
 * of the subject's) or `ActionValidationError` (unknown subject type, refused
 * input) and then leaves the repositories as they were; a failure while the
 * action runs can leave partial writes, which the caller repairs. The payload
 * object is passed to the action as it is, so ids the run generates land in
 * the caller's payload. It reads the subject's version and raises it across
 * awaits, so runs on one subject must not overlap: the engine runs them one at
 * a time per session, and a service built on it must queue them too.
 */
export async function processAction(db: ActionDb, input: ProcessActionInput): Promise<ActionRecord> {
	const objectType = input.objectType || 'stack';
	const subject = actionSubjectOf(objectType);
	const id = input.id || crypto.randomUUID();

	const stored = await db.action.doc(id);
	if (stored) {
		const same =
			stored.uid === input.uid &&
			stored.objectId === input.objectId &&
			(stored.objectType || 'stack') === objectType &&
			stored.name === input.name &&
			(!input.senderId || stored.senderId === input.senderId) &&
			// The stored payload went through the safe copy; compare it with a copy made the same way.
			deepEqual(stored.payload, deepClone(input.payload));
		if (!same) throw new ActionConflictError('Action id already exists for different input.');
		return stored;
	}

	const current = await subject.currentVersion(db, input.objectId);
	if (typeof input.clientVersion === 'number' && input.clientVersion > current)
		throw new ActionConflictError(`Client version ${input.clientVersion} is ahead of server version ${current}`);

	const action = createAction({
		id,
		uid: input.uid,
		name: input.name,
		objectId: input.objectId,
		objectType,
		payload: input.payload,
		senderId: input.senderId
	});
	if (!(await action.validate(db))) throw new ActionValidationError('Action validation failed');

	await action.apply(db);
	action.orderReverseOperations();

	const version = current + 1;
	action.version = version;
	action.isProcessed = true;
	action.contentJson = await subject.snapshot(db, input.objectId, version);
	await subject.setVersion(db, input.objectId, version);
	// The run's operations are the action's own safe copies and the snapshot is never
	// changed in place, so the record is handed over rather than copied again (documents
	// can be large); only the payload, which came from outside, is copied safely.
	await db.action.create(
		{ ...action.serialize(), payload: deepClone(action.payload), stackId: objectType === 'stack' ? input.objectId : '', expiresAt: null },
		{ adopt: true }
	);
	const record = await db.action.doc(id);
	if (!record) throw new Error(`Action with id ${id} not found`);
	return record;
}
