/**
 * The action engine: the one road by which the interface edits a stack or a
 * board. `pushAction` applies an action at once to the local repository set,
 * sends it to the service and reconciles the answer by version; undo goes
 * through the service's revert; other clients' processed actions are merged
 * in version order. Per subject ("<objectType>:<objectId>") one editor
 * session serialises sends, foreign actions and undos on a promise chain and
 * keeps the ids still on their way and the undo list.
 *
 * Saving never loses what the user typed. An own action stays applied locally and
 * pending until the service has taken it: a send that fails on the way (no answer,
 * a dropped connection, a 5xx, an answer that cannot be read or is not the processed
 * record of that action) is sent again with back-off for as long as the page runs,
 * and the action is marked unsaved meanwhile (`unsavedActions`, the
 * "action-save-state-changed" event) so fields can say so. Only a refusal of the
 * action itself (`isRefusal`: 400, 404, 409, 410, 422, or a local validation
 * failure on a copy an editor holds) takes the edit back: the local record goes, the subject is reloaded from
 * the service, and the refusal's text is reported; the edits queued behind it go out on the
 * version the service holds. Editors that save through
 * `pushAction` get all of this; a field that wants to show its own state passes an
 * `id` with its action and follows that id (see the rich-text host).
 *
 * What is not taken yet outlives the editor and the page: every own edit is kept
 * (`keptActions`, web storage in the interface) from the moment it is pushed until the
 * service takes or refuses it. Sessions outlive pages, so an edit left behind in an
 * editor goes on being sent, one that had not run on the editor's copy yet as it was
 * kept; after a reload `resumeKeptActions` sends the kept ones
 * again, in order, with their ids (the service takes an id once). An editor that loads
 * its subject afresh calls `reapplyPendingActions`, which runs the edits still on their
 * way on the fresh copy so the user sees what they typed, and has the subject read
 * again once they are taken, so the copy ends as the service has it.
 *
 * Everything outside the content core reaches the engine through seams set
 * by `configureActionProcessor` (repository set, transport, error report,
 * saving flag, window events, timers) and `registerClientActionSubject`
 * (versions, replays and reloads of a subject's local copy), so the engine
 * runs in plain Node with fakes. Runs on the page's single thread; every step
 * after an await re-checks that its session is still current.
 *
 * Redo is the service's revert of an undo's own revert; the redo list lives beside
 * the undo list and ends with any new edit, so undo and redo walk the user's edits
 * one step each, in order.
 */
import type { ActionDb } from './action-db';
import { createAction, processAction, sessionSenderId, ActionValidationError, type Action } from './action';
import type { ActionRecord, Operation } from './content-types';
import { actionEventNames, type ActionSaveState } from './action-events';
import type { ActionPayloadOf } from './actions/action-payloads';
import type { KeptAction } from './kept-actions';

export { actionEventNames, type ActionSaveState } from './action-events';

/** Waits between tries of a send that failed on the way: 1 s, doubling, at most 30 s. */
export const retryDelaysMs = [1000, 2000, 4000, 8000, 15000, 30000] as const;

/** The texts a failed send shows while it waits for the next try. */
export const unsavedMessage = 'Not saved yet: the service could not be reached. Trying again…';
export const unreadableAnswerMessage = 'Not saved yet: the service’s answer could not be read. Trying again…';

/** The service answered, but not with the processed record of the action it was sent. */
export class UnexpectedAnswerError extends Error {
	constructor() {
		super('The service’s answer could not be read.');
		this.name = 'UnexpectedAnswerError';
	}
}

export interface ActionSubjectRef {
	objectType: string;
	objectId: string;
}

/** The wire record of POST /action: a kept edit without its owner (the uid is not sent). */
export type WireAction = Omit<KeptAction, 'uid'>;

export interface RevertRequest {
	revertActionId: string;
	senderId: string;
}

/** The service calls the engine needs. Failures are thrown; see `httpStatusOf`. */
export interface ActionTransport {
	process(action: WireAction): Promise<ActionRecord>;
	revert(actionId: string, request: RevertRequest): Promise<ActionRecord>;
}

export interface Timers {
	setTimeout(callback: () => void, ms: number): unknown;
	clearTimeout(handle: unknown): void;
}

/** Where own edits are kept until the service takes them (web storage in the interface). */
export interface KeptActionStore {
	/** Keeps an edit, or replaces the kept one with its id. */
	keep(action: KeptAction): void;
	/** Forgets an edit the service took or refused. */
	forget(actionId: string): void;
	/** The kept edits of the signed-in account, oldest first. */
	list(): KeptAction[];
}

export interface ActionProcessorConfig {
	/** The local repository set (type "local") that actions run against first. */
	db: ActionDb;
	transport: ActionTransport;
	/** Shows a failure to the user (an error toast) and logs it. */
	reportError(message: string, error: unknown): void;
	/** Told true while a request of that subject is in flight, false after. */
	onSavingChanged?(objectType: string, objectId: string, saving: boolean): void;
	/**
	 * Whether a processed action that this page did not send is still the user's own
	 * step taken here, such as the service attaching a photo this page uploaded into a
	 * slot. Such an action joins the undo history; any other ends it.
	 */
	continuesOwnEdit?(action: ActionRecord): boolean;
	/** Where the window events are dispatched and listened to; the window by default. */
	events?: EventTarget;
	timers?: Timers;
	/** Keeps own edits until the service takes them; without it they live as long as the page. */
	keptActions?: KeptActionStore;
}

/** The interface's side of one subject type ("stack" by the local data layer, "board" by the board page). */
export interface ClientActionSubject {
	/** The version the interface holds, or undefined. */
	currentVersion(id: string): number | undefined;
	/** Whether the interface holds a copy of the object (an editor has loaded it). */
	holds(id: string): boolean;
	setVersion(id: string, version: number): void | Promise<void>;
	/** Runs received operations on the local data. */
	applyOperations(operations: Operation[]): Promise<void>;
	/** Brings local state to an action's contentJson (stacks need nothing here). */
	applySnapshot(action: ActionRecord): void | Promise<void>;
	/** Reads the object from the service; replaces the local copy only if `stillValid()` holds when the answer arrives. */
	reload(id: string, stillValid: () => boolean): Promise<void>;
}

/**
 * What `pushAction` accepts: a new edit, or a processed record of another client.
 * A name whose action has a payload schema types the payload with it.
 */
export interface PushActionRecord<N extends string = string> {
	name: N;
	uid?: string;
	payload?: ActionPayloadOf<N>;
	objectType?: string;
	objectId?: string;
	stackId?: string;
	id?: string;
	senderId?: string;
	isProcessed?: boolean;
	[key: string]: unknown;
}

export const maxUndoEntries = 100;
export const settleTimeoutMs = 8000;

interface UndoEntry {
	id: string;
	version: number;
}

/**
 * An own action on its way, and whether it ran on a local copy (here or on an earlier page)
 * or went out without one (its copy was gone): a fresh copy then runs a copy of it.
 */
interface PendingEdit {
	kept: KeptAction;
	ran: boolean;
}

interface EditorSession {
	readonly objectType: string;
	readonly objectId: string;
	chain: Promise<unknown>;
	readonly pendingIds: Set<string>;
	readonly pendingRevertIds: Set<string>;
	readonly pendingBaseVersions: Map<string, number>;
	/** Own actions waiting for another try, with why the last one failed. */
	readonly unsaved: Map<string, string>;
	/** Own actions on their way, in the order they were made (reverts not among them). */
	readonly edits: Map<string, PendingEdit>;
	/** Read the subject again once nothing is pending (edits were run again on a fresh copy). */
	reloadWhenSettled: boolean;
	/** The newest version the service gave an own edit: a copy below it was read before that edit was taken. */
	takenVersion: number;
	undoable: UndoEntry[];
	/** The reverts of undone actions, newest last: redo reverts the last one. */
	redoable: UndoEntry[];
}

/** The HTTP status of a failed service request, when the error carries one. */
export function httpStatusOf(error: unknown): number | undefined {
	const status = (error as { status?: unknown } | null)?.status;
	return typeof status === 'number' ? status : undefined;
}

/**
 * Whether a failed send is the service refusing the action itself (it will refuse it
 * again), rather than a failure on the way that another try may get past.
 */
export function isRefusal(error: unknown): boolean {
	if (error instanceof ActionValidationError) return true;
	const status = httpStatusOf(error);
	return status === 400 || status === 404 || status === 409 || status === 410 || status === 422;
}

/** Whether an answer is the processed record of the action with this id. */
function isProcessedRecordOf(answer: unknown, actionId: string): answer is ActionRecord {
	if (answer === null || typeof answer !== 'object') return false;
	const record = answer as { id?: unknown; version?: unknown };
	return record.id === actionId && typeof record.version === 'number' && Number.isInteger(record.version) && record.version >= 0;
}

function unsavedTextOf(error: unknown): string {
	const name = (error as { name?: unknown } | null)?.name;
	return name === 'UnexpectedAnswerError' || name === 'UnreadableReplyError' ? unreadableAnswerMessage : unsavedMessage;
}

function messageOf(error: unknown, fallback: string): string {
	const message = (error as { message?: unknown } | null)?.message;
	return typeof message === 'string' && message ? message : fallback;
}

/** The subject id of a record: objectId, else stackId, else the payload's "<objectType>Id" text. */
export function subjectIdOf(record: PushActionRecord, objectType: string): string | undefined {
	if (record.objectId) return record.objectId;
	if (record.stackId) return record.stackId;
	const fromPayload = record.payload?.[`${objectType}Id`];
	return typeof fromPayload === 'string' && fromPayload ? fromPayload : undefined;
}

function defaultEvents(): EventTarget {
	const window = (globalThis as { window?: EventTarget }).window;
	return window ?? new EventTarget();
}

const defaultTimers: Timers = {
	setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
	clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>)
};

export class ActionProcessor {
	private config: ActionProcessorConfig | undefined;
	private eventTarget: EventTarget | undefined;
	private readonly clientSubjects = new Map<string, ClientActionSubject>();
	private sessions = new Map<string, EditorSession>();
	private appliedListeners = new Set<(action: ActionRecord) => void>();

	configure(config: ActionProcessorConfig): void {
		this.config = config;
		this.eventTarget = config.events;
	}

	registerClientActionSubject(objectType: string, adapter: ClientActionSubject): void {
		this.clientSubjects.set(objectType, adapter);
	}

	/** Where the engine's window events go (the window unless configured). */
	get events(): EventTarget {
		this.eventTarget ??= defaultEvents();
		return this.eventTarget;
	}

	clientSubject(objectType: string): ClientActionSubject {
		const adapter = this.clientSubjects.get(objectType);
		if (!adapter) throw new Error(`No client action subject registered for type: ${objectType}`);
		return adapter;
	}

	/**
	 * The entry point of every edit. Resolves to the service's processed record
	 * of a sent action, else null; every failure goes to `reportError`. Rejects
	 * only when the engine is not configured.
	 */
	async pushAction(record: PushActionRecord): Promise<ActionRecord | null> {
		const config = this.requireConfig();
		try {
			const objectType = record.objectType || 'stack';
			const objectId = subjectIdOf(record, objectType);
			if (record.isProcessed) {
				if (!objectId) return null;
				const session = this.session(objectType, objectId);
				await this.run(session, () => this.receiveForeign(session, record as unknown as ActionRecord));
				return null;
			}
			const action = createAction({ ...record, name: record.name, objectType });
			action.objectType = objectType;
			if (!objectId) {
				if (!(await action.validate(config.db))) throw new ActionValidationError('Action validation failed');
				await action.apply(config.db);
				return null;
			}
			action.objectId = objectId;
			action.id = record.id || crypto.randomUUID();
			action.senderId = record.senderId || sessionSenderId;
			const session = this.session(objectType, objectId);
			// The version this edit will be based on: each own edit queued before it and not
			// run yet raises the copy's version by one when it runs.
			const queued = [...session.edits.values()].filter((edit) => !edit.ran).length;
			const version = (this.clientSubject(objectType).currentVersion(objectId) ?? 0) + queued;
			// Pending before the task starts, so `hasPendingActions` is true at once, and kept
			// at once, so an edit queued behind one that cannot be sent survives a reload.
			session.pendingIds.add(action.id);
			const kept = keptRecordOf(action, session, version);
			session.edits.set(action.id, { kept, ran: false });
			this.keep(kept);
			return await this.run(session, () => this.send(session, action));
		} catch (error) {
			config.reportError(messageOf(error, 'Action failed'), error);
			return null;
		}
	}

	/** With both arguments, whether that subject has actions on their way; without, whether any has. */
	hasPendingActions(objectType?: string, objectId?: string): boolean {
		if (objectType !== undefined && objectId !== undefined)
			return (this.sessions.get(sessionKey(objectType, objectId))?.pendingIds.size ?? 0) > 0;
		for (const session of this.sessions.values()) if (session.pendingIds.size > 0) return true;
		return false;
	}

	/** The own actions of a subject that wait for another try, by id, with why the last try failed. */
	unsavedActions(objectType: string, objectId: string): ReadonlyMap<string, string> {
		return new Map(this.sessions.get(sessionKey(objectType, objectId))?.unsaved ?? []);
	}

	/**
	 * The id of the newest own edit of a subject on its way that `matches`, or null: a field
	 * opened again finds its own save still going out.
	 */
	pendingSaveOf(objectType: string, objectId: string, matches: (edit: KeptAction) => boolean): string | null {
		const session = this.sessions.get(sessionKey(objectType, objectId));
		return [...(session?.edits.values() ?? [])].map(({ kept }) => kept).findLast(matches)?.id ?? null;
	}

	/**
	 * Whether an own edit on its way is not saved for now: it, or an edit before it (which
	 * it waits behind), could not be sent and waits for another try.
	 */
	waitsForService(objectType: string, objectId: string, actionId: string): boolean {
		const session = this.sessions.get(sessionKey(objectType, objectId));
		if (!session?.edits.has(actionId)) return false;
		for (const id of session.edits.keys()) {
			if (session.unsaved.has(id)) return true;
			if (id === actionId) return false;
		}
		return false;
	}

	/** How many own edits of every subject the service has not taken yet (reverts not counted). */
	unsavedEditCount(): number {
		let count = 0;
		for (const session of this.sessions.values()) count += session.edits.size;
		return count;
	}

	/**
	 * Sends again the edits kept for the signed-in account that no session has on its way
	 * (a reload came before the service took them), each subject's in the order they were
	 * made. They count as not saved until the service takes them.
	 */
	resumeKeptActions(): void {
		const store = this.config?.keptActions;
		if (!store) return;
		let kept: KeptAction[];
		try {
			kept = store.list();
		} catch (error) {
			console.error('ActionProcessor: kept edits could not be read', error);
			return;
		}
		for (const action of kept) {
			if (this.isActionPending(action.id) || !this.clientSubjects.has(action.objectType)) continue;
			const session = this.session(action.objectType, action.objectId);
			session.pendingIds.add(action.id);
			const edit: PendingEdit = { kept: action, ran: true };
			session.edits.set(action.id, edit);
			this.setUnsaved(session, action.id, unsavedMessage);
			// Sent as it is kept when its turn comes (a refusal before it may rebase it), a copy so
			// that no later local run fills in what goes out.
			void this.run(session, () => this.deliver(session, wireOf(structuredClone(edit.kept)), edit.kept.clientVersion)).catch(() => undefined);
		}
	}

	/**
	 * Runs the own edits still on their way on a subject copy just read from the service,
	 * which lacks them, so the editor shows them; the subject is read again once they are
	 * taken. A copy read before the service took an own edit (one sent again after a reload,
	 * taken while the editor's read was on its way) lacks that edit too, and nothing else
	 * would read it again: it is read again first. An edit that waits behind another and has
	 * not run yet runs for good here (its send then skips its local run). Failures only skip
	 * an edit: the service, or the edit's own send, decides about it. Called by an editor
	 * right after it stored its fresh copy.
	 */
	async reapplyPendingActions(objectType: string, objectId: string): Promise<void> {
		this.resumeKeptActions();
		const session = this.sessions.get(sessionKey(objectType, objectId));
		if (!session) return;
		const config = this.requireConfig();
		const client = this.clientSubject(objectType);
		if ((client.currentVersion(objectId) ?? 0) < session.takenVersion) {
			await client
				.reload(objectId, () => this.isCurrent(session))
				.catch((error: unknown) => console.error('ActionProcessor: a copy older than an own edit could not be read again', error));
		}
		if (session.edits.size === 0) return;
		session.reloadWhenSettled = true;
		for (const edit of [...session.edits.values()]) {
			if (!this.isCurrent(session)) return;
			const base = client.currentVersion(objectId) ?? 0;
			try {
				if (edit.ran) {
					// A copy already past the edit's base may hold the edit (the service took
					// it, its answer was lost): it is left to the read once the edit settles.
					if (edit.kept.clientVersion < base) continue;
					// The record of the earlier run would make this run a no-op; the payload is
					// a copy, as the one on its way must stay as it was sent.
					await config.db.action.delete(edit.kept.id).catch(() => undefined);
					await processAction(config.db, { ...wireOf(structuredClone(edit.kept)), uid: edit.kept.uid, clientVersion: base });
				} else {
					await processAction(config.db, { ...wireOf(edit.kept), uid: edit.kept.uid, clientVersion: base });
					edit.ran = true;
					edit.kept.clientVersion = base;
					this.keep(edit.kept);
				}
			} catch (error) {
				console.error('ActionProcessor: an edit on its way could not be shown again', error);
			}
		}
	}

	/** Whether an action id is pending in any session. */
	isActionPending(actionId: string): boolean {
		for (const session of this.sessions.values()) if (session.pendingIds.has(actionId)) return true;
		return false;
	}

	/** Registers a listener for every foreign action newer than its subject's version; returns its removal. */
	onActionApplied(listener: (action: ActionRecord) => void): () => void {
		this.appliedListeners.add(listener);
		return () => this.appliedListeners.delete(listener);
	}

	canUndoLastAction(objectType: string, objectId: string): boolean {
		const session = this.sessions.get(sessionKey(objectType, objectId));
		return !!session && session.undoable.length > 0 && session.pendingIds.size === 0;
	}

	/** Reverts the last undoable action through the service; resolves true when it did. */
	async undoLastAction(objectType: string, objectId: string, expectedActionId?: string): Promise<boolean> {
		return this.revertLast('undo', objectType, objectId, expectedActionId);
	}

	canRedoLastUndo(objectType: string, objectId: string): boolean {
		const session = this.sessions.get(sessionKey(objectType, objectId));
		return !!session && session.redoable.length > 0 && session.pendingIds.size === 0;
	}

	/** Takes back the last undo (the service reverts its revert); resolves true when it did. */
	async redoLastUndo(objectType: string, objectId: string): Promise<boolean> {
		return this.revertLast('redo', objectType, objectId);
	}

	private async revertLast(kind: HistoryStep, objectType: string, objectId: string, expectedActionId?: string): Promise<boolean> {
		const config = this.requireConfig();
		const session = this.session(objectType, objectId);
		try {
			return await this.run(session, () => this.revertStep(config, session, kind, expectedActionId));
		} catch (error) {
			config.reportError(messageOf(error, failedStep[kind]), error);
			return false;
		}
	}

	/**
	 * Resolves true once nothing is pending (at once when nothing is), or false
	 * when the timeout passes first. Used before navigation and before reading
	 * a stack for export or publishing.
	 */
	waitForActionsToSettle(timeoutMs = settleTimeoutMs): Promise<boolean> {
		if (!this.hasPendingActions()) return Promise.resolve(true);
		const timers = this.config?.timers ?? defaultTimers;
		return new Promise((resolve) => {
			const finish = (settled: boolean) => {
				this.events.removeEventListener(actionEventNames.pendingChanged, onChange);
				timers.clearTimeout(timer);
				resolve(settled);
			};
			const onChange = () => {
				if (!this.hasPendingActions()) finish(true);
			};
			const timer = timers.setTimeout(() => finish(false), timeoutMs);
			this.events.addEventListener(actionEventNames.pendingChanged, onChange);
		});
	}

	/** Ends every session (account change): queued tasks of old sessions fail with "Editor session changed". */
	resetActionSessions(): void {
		for (const session of this.sessions.values())
			this.config?.onSavingChanged?.(session.objectType, session.objectId, false);
		this.sessions = new Map();
		this.appliedListeners = new Set();
	}

	private requireConfig(): ActionProcessorConfig {
		if (!this.config) throw new Error('Client action processor is not configured');
		return this.config;
	}

	private session(objectType: string, objectId: string): EditorSession {
		const key = sessionKey(objectType, objectId);
		let session = this.sessions.get(key);
		if (!session) {
			session = {
				objectType,
				objectId,
				chain: Promise.resolve(),
				pendingIds: new Set(),
				pendingRevertIds: new Set(),
				pendingBaseVersions: new Map(),
				unsaved: new Map(),
				edits: new Map(),
				reloadWhenSettled: false,
				takenVersion: 0,
				undoable: [],
				redoable: []
			};
			this.sessions.set(key, session);
		}
		return session;
	}

	private isCurrent(session: EditorSession): boolean {
		return this.sessions.get(sessionKey(session.objectType, session.objectId)) === session;
	}

	/** Queues a task after the session's previous one has settled; the chain itself never stays rejected. */
	private run<T>(session: EditorSession, task: () => Promise<T>): Promise<T> {
		const result = session.chain.then(() => {
			if (!this.isCurrent(session)) throw new Error('Editor session changed');
			return task();
		});
		session.chain = result.catch(() => undefined);
		return result;
	}

	private setUnsaved(session: EditorSession, actionId: string, reason: string | null): void {
		if (reason === null && !session.unsaved.has(actionId)) return;
		if (reason === null) session.unsaved.delete(actionId);
		else session.unsaved.set(actionId, reason);
		const detail: ActionSaveState = {
			objectType: session.objectType,
			objectId: session.objectId,
			actionId,
			unsaved: reason !== null,
			...(reason !== null ? { reason } : {})
		};
		this.events.dispatchEvent(new CustomEvent(actionEventNames.saveStateChanged, { detail }));
	}

	private wait(ms: number): Promise<void> {
		const timers = this.config?.timers ?? defaultTimers;
		return new Promise((resolve) => timers.setTimeout(resolve, ms));
	}

	/**
	 * Sends until the service takes the action: failures on the way are tried again
	 * after `retryDelaysMs` while the session is current; a refusal is thrown. Resolves
	 * undefined when the session ended meanwhile.
	 */
	private async sendUntilTaken(session: EditorSession, wire: WireAction): Promise<ActionRecord | undefined> {
		const config = this.requireConfig();
		for (let attempt = 0; ; attempt += 1) {
			try {
				const answer: unknown = await config.transport.process(wire);
				if (!isProcessedRecordOf(answer, wire.id)) throw new UnexpectedAnswerError();
				return this.isCurrent(session) ? answer : undefined;
			} catch (error) {
				if (!this.isCurrent(session)) return undefined;
				if (isRefusal(error)) throw error;
				const text = unsavedTextOf(error);
				if (attempt === 0) config.reportError(text, error);
				this.setUnsaved(session, wire.id, text);
				await this.wait(retryDelaysMs[Math.min(attempt, retryDelaysMs.length - 1)]);
				if (!this.isCurrent(session)) return undefined;
			}
		}
	}

	private dispatch(name: string, session: EditorSession): void {
		const detail: ActionSubjectRef = { objectType: session.objectType, objectId: session.objectId };
		this.events.dispatchEvent(new CustomEvent(name, { detail }));
	}

	private setSaving(session: EditorSession, saving: boolean): void {
		if (this.isCurrent(session)) this.config?.onSavingChanged?.(session.objectType, session.objectId, saving);
	}

	private pushUndo(session: EditorSession, entry: UndoEntry): void {
		session.undoable.push(entry);
		if (session.undoable.length > maxUndoEntries) session.undoable.splice(0, session.undoable.length - maxUndoEntries);
	}

	/** A new edit of the user's: it becomes the last undo step and ends what could be redone. */
	private recordEdit(session: EditorSession, entry: UndoEntry): void {
		this.pushUndo(session, entry);
		session.redoable = [];
	}

	private endHistory(session: EditorSession): void {
		session.undoable = [];
		session.redoable = [];
	}

	/**
	 * Runs an own action on the local copy (unless a fresh copy ran it already), then
	 * delivers it. An edit whose copy is gone when its turn comes (its editor was left
	 * while it waited behind one the service had not taken) is delivered as it was kept:
	 * the user made it on that copy, and only the service's refusal takes it back.
	 */
	private send(session: EditorSession, action: Action): Promise<ActionRecord | null> {
		const config = this.requireConfig();
		const client = this.clientSubject(session.objectType);
		const actionId = action.id as string;
		const edit = session.edits.get(actionId) ?? { kept: keptRecordOf(action, session, 0), ran: false };
		const base = edit.ran ? edit.kept.clientVersion : (client.currentVersion(session.objectId) ?? 0);
		// The local run fills ids into the payload, which is then sent as it is.
		const wire = wireOf(keptRecordOf(action, session, base));
		if (edit.ran) return this.deliver(session, wire, base);
		return this.deliver(session, wire, base, async () => {
			try {
				await processAction(config.db, { ...wire, uid: action.uid });
			} catch (error) {
				if (client.holds(session.objectId)) throw error;
				edit.ran = true;
				return { wire: wireOf(edit.kept), base: edit.kept.clientVersion };
			}
			edit.kept = keptRecordOf(action, session, base);
			edit.ran = true;
			session.edits.set(actionId, edit);
			this.keep(edit.kept);
		});
	}

	/**
	 * Sends an own action until the service takes it and reconciles the answer; a refusal
	 * takes it back where the user sees it. `runLocally` runs it on the local copy first
	 * (a kept action resumed after a reload was run on an earlier page); when it answers
	 * with another wire form, that one is sent instead.
	 */
	private async deliver(
		session: EditorSession,
		prepared: WireAction,
		base: number,
		runLocally?: () => Promise<{ wire: WireAction; base: number } | void>
	): Promise<ActionRecord | null> {
		const config = this.requireConfig();
		const client = this.clientSubject(session.objectType);
		let saving = false;
		let wire = prepared;
		try {
			session.pendingBaseVersions.set(wire.id, base);
			const instead = runLocally ? await runLocally() : undefined;
			if (instead) {
				wire = instead.wire;
				session.pendingBaseVersions.set(wire.id, instead.base);
			}
			if (!this.isCurrent(session)) return null;
			this.setSaving(session, true);
			saving = true;
			const answer = await this.sendUntilTaken(session, wire);
			// A session that ended (another account) leaves the action kept for its account.
			if (!answer) return null;
			this.setUnsaved(session, wire.id, null);
			this.forget(wire.id);
			session.takenVersion = Math.max(session.takenVersion, answer.version);
			await this.reconcile(session, answer);
			return answer;
		} catch (error) {
			// Only a refusal gets here: the service's, or the local run's on a copy an editor
			// still holds. Take the edit back where the user sees it, and say why.
			this.setUnsaved(session, wire.id, null);
			this.forget(wire.id);
			if (this.isCurrent(session)) {
				await config.db.action.delete(wire.id).catch(() => undefined);
				// A resumed edit of a subject no editor holds has nothing to take back.
				if (client.currentVersion(session.objectId) !== undefined)
					await client.reload(session.objectId, () => this.isCurrent(session)).catch(() => undefined);
				this.rebaseBehind(session, wire.id);
				config.reportError(messageOf(error, 'Action failed'), error);
			}
			return null;
		} finally {
			if (saving) this.setSaving(session, false);
			session.pendingIds.delete(wire.id);
			session.pendingBaseVersions.delete(wire.id);
			session.edits.delete(wire.id);
			if (session.reloadWhenSettled && session.pendingIds.size === 0 && this.isCurrent(session)) {
				session.reloadWhenSettled = false;
				this.dispatch(actionEventNames.reloadRequested, session);
			}
			this.dispatch(actionEventNames.pendingChanged, session);
		}
	}

	/**
	 * The edits queued behind a refused one were based on a version that counted it, which
	 * the service never reached: each is based one lower, on the version the service holds
	 * (an edit that runs on a copy later is based on the copy then). Called once the copy,
	 * if any, was read again, so an edit pushed meanwhile on the copy that ran the refused
	 * one is among them.
	 */
	private rebaseBehind(session: EditorSession, refusedId: string): void {
		let behind = false;
		for (const [id, edit] of session.edits) {
			if (behind) {
				edit.kept = { ...edit.kept, clientVersion: Math.max(0, edit.kept.clientVersion - 1) };
				this.keep(edit.kept);
			}
			behind ||= id === refusedId;
		}
	}

	private keep(action: KeptAction): void {
		try {
			this.config?.keptActions?.keep(action);
		} catch (error) {
			// The edit still goes out from this page; only a reload would lose it.
			console.error('ActionProcessor: an edit could not be kept', error);
		}
	}

	private forget(actionId: string): void {
		try {
			this.config?.keptActions?.forget(actionId);
		} catch (error) {
			console.error('ActionProcessor: a kept edit could not be forgotten', error);
		}
	}

	/** Takes in the service's answer to an own action or revert. */
	private async reconcile(session: EditorSession, answer: ActionRecord): Promise<void> {
		if (!this.isCurrent(session)) return;
		const config = this.requireConfig();
		const client = this.clientSubject(session.objectType);
		const wasRevert = session.pendingRevertIds.delete(answer.id);
		const wasPending = session.pendingIds.delete(answer.id);
		const base = session.pendingBaseVersions.get(answer.id);
		session.pendingBaseVersions.delete(answer.id);
		const hasReverse = (answer.reverseOps?.length ?? 0) > 0;

		if (wasPending) await config.db.action.update(answer.id, { ...answer }, { replay: true }).catch(() => undefined);

		if (wasPending && !wasRevert && base !== undefined) {
			if (answer.version === base + 1) {
				if (hasReverse) this.recordEdit(session, { id: answer.id, version: answer.version });
				if (session.pendingIds.size === 0) await client.applySnapshot(answer);
				return;
			}
			if (answer.version > base + 1) {
				// Another client's edit came in between: the local copy is stale.
				this.endHistory(session);
				this.dispatch(actionEventNames.versionGap, session);
				return;
			}
		}

		const current = client.currentVersion(session.objectId) ?? 0;
		if (typeof answer.version !== 'number' || answer.version < current || answer.version === current) return;
		if (answer.version === current + 1) {
			if (wasRevert) {
				await client.applyOperations(answer.operations ?? []);
				if (!this.isCurrent(session)) return;
			}
			await client.setVersion(session.objectId, answer.version);
			if (!wasRevert && hasReverse) this.recordEdit(session, { id: answer.id, version: answer.version });
			if (session.pendingIds.size === 0) await client.applySnapshot(answer);
		} else {
			this.endHistory(session);
			this.dispatch(actionEventNames.versionGap, session);
		}
	}

	private async receiveForeign(session: EditorSession, action: ActionRecord): Promise<void> {
		if (session.pendingIds.has(action.id)) {
			await this.reconcile(session, action);
			this.dispatch(actionEventNames.pendingChanged, session);
			return;
		}
		const client = this.clientSubject(session.objectType);
		const current = client.currentVersion(session.objectId) ?? 0;
		if (typeof action.version !== 'number' || action.version <= current) return;
		if (action.version === current + 1) {
			await client.applyOperations(action.operations ?? []);
			if (!this.isCurrent(session)) return;
			await client.setVersion(session.objectId, action.version);
			if (this.config?.continuesOwnEdit?.(action)) this.recordEdit(session, { id: action.id, version: action.version });
			// Another client's edit ends the user's undo history.
			else this.endHistory(session);
		} else {
			this.endHistory(session);
			this.dispatch(actionEventNames.versionGap, session);
		}
		for (const listener of [...this.appliedListeners]) listener(action);
	}

	/**
	 * Undo reverts the last undoable action and remembers the revert for redo; redo
	 * reverts that revert, which becomes an undoable step again.
	 */
	private async revertStep(config: ActionProcessorConfig, session: EditorSession, kind: HistoryStep, expectedActionId?: string): Promise<boolean> {
		const list = kind === 'undo' ? session.undoable : session.redoable;
		const last = list.at(-1);
		if (!last || session.pendingIds.size > 0) return false;
		if (expectedActionId && last.id !== expectedActionId) return false;
		const revertActionId = crypto.randomUUID();
		session.pendingIds.add(revertActionId);
		session.pendingRevertIds.add(revertActionId);
		this.setSaving(session, true);
		try {
			const answer = await config.transport.revert(last.id, { revertActionId, senderId: sessionSenderId });
			if (!this.isCurrent(session)) return false;
			await this.reconcile(session, answer);
			list.pop();
			const step = { id: answer.id, version: answer.version };
			if (kind === 'undo') session.redoable.push(step);
			else this.pushUndo(session, step);
			return true;
		} catch (error) {
			if (this.isCurrent(session)) {
				session.pendingIds.delete(revertActionId);
				session.pendingRevertIds.delete(revertActionId);
				const status = httpStatusOf(error);
				if (status === 409 || status === 400) {
					// The service refused: the history no longer matches, so end it quietly.
					this.endHistory(session);
					await this.clientSubject(session.objectType)
						.reload(session.objectId, () => this.isCurrent(session))
						.catch(() => undefined);
				} else {
					config.reportError(failedStep[kind], error);
				}
			}
			return false;
		} finally {
			this.setSaving(session, false);
			this.dispatch(actionEventNames.pendingChanged, session);
		}
	}
}

type HistoryStep = 'undo' | 'redo';

const failedStep: Record<HistoryStep, string> = { undo: 'Undo failed', redo: 'Redo failed' };

function sessionKey(objectType: string, objectId: string): string {
	return `${objectType}:${objectId}`;
}

function wireOf(action: KeptAction): WireAction {
	const { id, name, objectType, objectId, payload, senderId, clientVersion } = action;
	return { id, name, objectType, objectId, payload, senderId, clientVersion };
}

function keptRecordOf(action: Action, session: EditorSession, clientVersion: number): KeptAction {
	return {
		id: action.id as string,
		uid: action.uid ?? '',
		name: action.name,
		objectType: session.objectType,
		objectId: session.objectId,
		payload: action.payload,
		senderId: action.senderId,
		clientVersion
	};
}

/** The page's one engine. */
export const actionProcessor = new ActionProcessor();

export function configureActionProcessor(config: ActionProcessorConfig): void {
	actionProcessor.configure(config);
}

export function registerClientActionSubject(objectType: string, adapter: ClientActionSubject): void {
	actionProcessor.registerClientActionSubject(objectType, adapter);
}

export const pushAction = <N extends string>(record: PushActionRecord<N>) =>
	// The name-typed record is a plain record to the engine, which checks payloads when it runs them.
	actionProcessor.pushAction(record as PushActionRecord);
export const hasPendingActions = (objectType?: string, objectId?: string) =>
	actionProcessor.hasPendingActions(objectType, objectId);
export const onActionApplied = (listener: (action: ActionRecord) => void) => actionProcessor.onActionApplied(listener);
export const canUndoLastAction = (objectType: string, objectId: string) =>
	actionProcessor.canUndoLastAction(objectType, objectId);
export const undoLastAction = (objectType: string, objectId: string, expectedActionId?: string) =>
	actionProcessor.undoLastAction(objectType, objectId, expectedActionId);
export const canRedoLastUndo = (objectType: string, objectId: string) => actionProcessor.canRedoLastUndo(objectType, objectId);
export const redoLastUndo = (objectType: string, objectId: string) => actionProcessor.redoLastUndo(objectType, objectId);
export const waitForActionsToSettle = (timeoutMs = settleTimeoutMs) => actionProcessor.waitForActionsToSettle(timeoutMs);
export const unsavedEditCount = () => actionProcessor.unsavedEditCount();
export const pendingSaveOf = (objectType: string, objectId: string, matches: (edit: KeptAction) => boolean) =>
	actionProcessor.pendingSaveOf(objectType, objectId, matches);
export const waitsForService = (objectType: string, objectId: string, actionId: string) =>
	actionProcessor.waitsForService(objectType, objectId, actionId);
export const resumeKeptActions = () => actionProcessor.resumeKeptActions();
export const reapplyPendingActions = (objectType: string, objectId: string) => actionProcessor.reapplyPendingActions(objectType, objectId);
export const resetActionSessions = () => actionProcessor.resetActionSessions();
