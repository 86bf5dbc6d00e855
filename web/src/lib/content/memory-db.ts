/**
 * An in-memory repository set over plain maps, with the same write rules as
 * the interface's local data layer: updates merge by `mergeRecordUpdate`,
 * expiry lasts five days, stack content changes through the content
 * mutations, and every write returns its operation. It serves where actions
 * must run without the record stores: the stand-in service and tests. It
 * keeps no media relations beyond attach and detach. Single-threaded use.
 */
import {
	mergeRecordUpdate,
	type ActionDb,
	type ActionRecordRepository,
	type MediaRepository,
	type RecordRepository,
	type ReorderScope,
	type StackRepository,
	type UpdateOptions
} from './action-db';
import { deepClone } from './action';
import { newContentId } from './content-id';
import type { ActionRecord, Operation, Stack, StackContentMutation } from './content-types';
import { applyStackContentMutations } from './stack-content-mutations';

export const expiryPeriodMs = 432_000 * 1000;

export type StoredRecord = Record<string, unknown> & { id: string };

class MemoryRepository implements RecordRepository {
	constructor(
		readonly kind: string,
		protected readonly now: () => number,
		readonly records: Map<string, StoredRecord> = new Map()
	) {}

	get(id: string): StoredRecord | undefined {
		return this.records.get(id);
	}

	async create(record: Record<string, unknown>): Promise<Operation> {
		const stored = deepClone({ ...record, id: typeof record.id === 'string' && record.id ? record.id : newContentId() });
		this.records.set(stored.id, stored);
		return { type: 'create', targetType: this.kind, targetId: stored.id, data: deepClone(stored) };
	}

	async update(id: string, fields: Record<string, unknown>, options?: UpdateOptions): Promise<Operation> {
		const stored = this.records.get(id);
		if (stored) mergeRecordUpdate(stored, fields, options);
		return { type: 'update', targetType: this.kind, targetId: id, data: deepClone(fields) };
	}

	async delete(id: string): Promise<Operation> {
		this.records.delete(id);
		return { type: 'delete', targetType: this.kind, targetId: id };
	}

	async expire(id: string): Promise<Operation> {
		return { ...(await this.update(id, { expiresAt: this.now() + expiryPeriodMs }, { replay: true })), type: 'expire' };
	}

	async restore(id: string): Promise<Operation> {
		return { ...(await this.update(id, { expiresAt: null }, { replay: true })), type: 'restore' };
	}
}

class MemoryStackRepository extends MemoryRepository implements StackRepository {
	async doc(id: string): Promise<Stack | null> {
		return (this.records.get(id) as unknown as Stack | undefined) ?? null;
	}

	async updateContent(id: string, mutations: StackContentMutation[]): Promise<Operation> {
		const stack = this.records.get(id) as unknown as Stack | undefined;
		if (!stack) throw new Error('Stack not found');
		// Applied in place: the stored stack is the record, so there is nothing to write back.
		applyStackContentMutations(stack, mutations);
		return { type: 'updateContent', targetType: 'stack', targetId: id, data: { mutations: deepClone(mutations) } };
	}

	async increaseVersion(id: string): Promise<number> {
		const stack = this.records.get(id);
		if (!stack) throw new Error('Stack not found');
		stack.versionDraft = (Number(stack.versionDraft) || 0) + 1;
		return stack.versionDraft as number;
	}

	async setVersion(id: string, version: number): Promise<void> {
		const stack = this.records.get(id);
		if (!stack) throw new Error('Stack not found');
		stack.versionDraft = version;
	}

	/** Sets each listed story's `sorting` to its position; stories of another parent keep theirs. */
	async reorder(itemIds: string[], within: ReorderScope = {}): Promise<Operation> {
		itemIds.forEach((id, position) => {
			const stack = this.records.get(id);
			if (stack && (!within.objectId || stack.stackId === within.objectId)) stack.sorting = position;
		});
		return { type: 'reorder', targetType: 'stack', targetId: within.objectId ?? '', data: { itemIds: [...itemIds], itemType: 'stack', ...within } };
	}
}

class MemoryMediaRepository extends MemoryRepository implements MediaRepository {
	constructor(
		kind: string,
		now: () => number,
		records?: Map<string, StoredRecord>,
		readonly relations: Map<string, Record<string, unknown>> = new Map()
	) {
		super(kind, now, records);
	}

	async attach(relation: Record<string, unknown>): Promise<Operation> {
		this.relations.set(relationKey(relation), deepClone({ level: 0, ...relation }));
		return { type: 'attach', targetType: 'media', targetId: String(relation.mediaId), data: deepClone(relation) };
	}

	async detach(relation: Record<string, unknown>): Promise<Operation> {
		if (!this.relations.delete(relationKey(relation)))
			throw new Error(`Relation not found: ${String(relation.mediaId)} - ${String(relation.objectId)}`);
		return { type: 'detach', targetType: 'media', targetId: String(relation.mediaId), data: deepClone(relation) };
	}
}

function relationKey(relation: Record<string, unknown>): string {
	return [relation.uid, relation.objectId, relation.mediaId].join('_');
}

class MemoryActionRepository implements ActionRecordRepository {
	constructor(
		private readonly now: () => number,
		readonly records: Map<string, ActionRecord> = new Map()
	) {}

	async doc(id: string, withExpired = false): Promise<ActionRecord | null> {
		const record = this.records.get(id);
		if (!record || (record.expiresAt != null && !withExpired)) return null;
		return record;
	}

	async create(record: Partial<ActionRecord>, options: { adopt?: boolean } = {}): Promise<Operation> {
		const objectType = record.objectType || 'stack';
		const objectId = record.objectId || record.stackId || '';
		const now = this.now();
		const fields = {
			...record,
			id: record.id || crypto.randomUUID(),
			objectId,
			objectType,
			stackId: objectType === 'stack' ? objectId : '',
			operations: record.operations ?? [],
			createdAt: now,
			updatedAt: now,
			expiresAt: record.expiresAt ?? null
		} as ActionRecord;
		const stored = options.adopt ? fields : deepClone(fields);
		this.records.set(stored.id, stored);
		return { type: 'create', targetType: 'action', targetId: stored.id, data: deepClone(stored) };
	}

	async update(id: string, fields: Record<string, unknown>, options?: UpdateOptions): Promise<Operation> {
		const stored = this.records.get(id);
		if (!stored) return this.create({ ...(fields as Partial<ActionRecord>), id });
		mergeRecordUpdate(stored, fields, options);
		return { type: 'update', targetType: 'action', targetId: id, data: deepClone(fields) };
	}

	async delete(id: string): Promise<Operation> {
		this.records.delete(id);
		return { type: 'delete', targetType: 'action', targetId: id };
	}
}

export interface MemoryDb extends ActionDb {
	readonly action: MemoryActionRepository;
	readonly stack: MemoryStackRepository;
	readonly media: MemoryMediaRepository;
}

/**
 * Maps a repository set may work on instead of its own empty ones, so a host
 * that already keeps its records in maps (the stand-in service) shares them.
 */
export interface MemoryDbMaps {
	stack?: Map<string, StoredRecord>;
	media?: Map<string, StoredRecord>;
	mediaRelations?: Map<string, Record<string, unknown>>;
	action?: Map<string, ActionRecord>;
	upload?: Map<string, StoredRecord>;
	product?: Map<string, StoredRecord>;
	account?: Map<string, StoredRecord>;
}

/** A repository set of the given type ("local" or "api") with stack, media, upload, product and account kinds. */
export function createMemoryDb(type: string, now: () => number = Date.now, maps: MemoryDbMaps = {}): MemoryDb {
	const stack = new MemoryStackRepository('stack', now, maps.stack);
	const media = new MemoryMediaRepository('media', now, maps.media, maps.mediaRelations);
	const action = new MemoryActionRepository(now, maps.action);
	const others = new Map<string, RecordRepository>(
		(['upload', 'product', 'account'] as const).map((kind) => [kind, new MemoryRepository(kind, now, maps[kind])])
	);
	return {
		type,
		action,
		stack,
		media,
		repository(name) {
			if (name === 'stack') return stack;
			if (name === 'media') return media;
			return others.get(name);
		}
	};
}
