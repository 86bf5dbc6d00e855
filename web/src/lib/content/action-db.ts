/**
 * The repository set that actions run against, as the content core sees it:
 * the shapes the local data layer (over the record stores) and any other
 * repository set (the stand-in service's in-memory one) must offer, and the
 * rule by which an update merges into a stored record. This module owns the
 * seam, not an implementation; the data layers live with the service clients.
 * Pure types and functions.
 */
import { assignWithoutPrototypeKeys } from './clipboard-guard';
import type { ActionRecord, Operation, Stack, StackContentMutation } from './content-types';

export interface UpdateOptions {
	/**
	 * Replaying the operations of a processed action: the fields are written even
	 * when they carry an `updatedAt` older than the stored one, because a sender
	 * whose clock runs slow must not lose its edit on the other clients.
	 */
	replay?: boolean;
}

/** The owner and object within which a reorder operation sorts its items. */
export interface ReorderScope {
	uid?: string;
	objectId?: string;
	objectType?: string;
}

/** A repository of one record kind; every write returns the operation it made. */
export interface RecordRepository {
	create(record: Record<string, unknown>): Promise<Operation>;
	update(id: string, fields: Record<string, unknown>, options?: UpdateOptions): Promise<Operation>;
	delete(id: string): Promise<Operation>;
	expire(id: string): Promise<Operation>;
	restore(id: string): Promise<Operation>;
	reorder?(itemIds: string[], within: ReorderScope): Promise<Operation | void>;
}

/** Media and their relations to stacks and boards. */
export interface MediaRepository extends RecordRepository {
	attach(relation: Record<string, unknown>): Promise<Operation>;
	detach(relation: Record<string, unknown>): Promise<Operation>;
}

export interface StackRepository extends RecordRepository {
	doc(id: string): Promise<Stack | null>;
	/** Applies content mutations to the stored stack and returns the "updateContent" operation. */
	updateContent(id: string, mutations: StackContentMutation[]): Promise<Operation>;
	increaseVersion(id: string): Promise<number>;
	setVersion(id: string, version: number): Promise<void>;
}

export interface ActionRecordRepository {
	doc(id: string, withExpired?: boolean): Promise<ActionRecord | null>;
	/**
	 * Stores a copy of the record: the caller's object is never kept, unless the caller
	 * hands it over (`adopt`) and keeps no hold on it.
	 */
	create(record: Partial<ActionRecord>, options?: { adopt?: boolean }): Promise<Operation>;
	update(id: string, fields: Record<string, unknown>, options?: UpdateOptions): Promise<Operation>;
	delete(id: string): Promise<Operation>;
}

/** A repository set: "local" (the interface's record stores) or "api" (the service's). */
export interface ActionDb {
	readonly type: string;
	readonly action: ActionRecordRepository;
	readonly stack: StackRepository;
	/** The repository of a record kind ("stack", "media", "upload", ...), or undefined. */
	repository(name: string): RecordRepository | undefined;
}

/**
 * Merges an update into a stored record in place: the fields are laid over it
 * unless both carry a numeric `updatedAt` and the new one is older, which
 * leaves the record as it is (a late write must not undo a newer one). A
 * replay (see `UpdateOptions`) always writes. Says whether it wrote.
 */
export function mergeRecordUpdate(
	stored: Record<string, unknown>,
	fields: Record<string, unknown>,
	options: UpdateOptions = {}
): boolean {
	if (isLateUpdate(stored, fields, options)) return false;
	assignWithoutPrototypeKeys(stored, fields);
	return true;
}

/** Whether `mergeRecordUpdate` would leave the record as it is: an older update that is no replay. */
export function isLateUpdate(stored: Record<PropertyKey, unknown>, fields: Record<PropertyKey, unknown>, options: UpdateOptions = {}): boolean {
	const storedAt = stored.updatedAt;
	const newAt = fields.updatedAt;
	return !options.replay && typeof storedAt === 'number' && typeof newAt === 'number' && newAt < storedAt;
}
