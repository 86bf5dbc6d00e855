// `localDataLayer`: the repositories over the record stores, one per record kind, with
// the same shape as the remote ones. It is the repository set on which the action
// engine runs every edit first (type "local"), so its writes follow the engine's
// rules: updates follow `mergeRecordUpdate`'s (a late write is dropped, a replay always
// writes), expiry and restore are operations of their own, and stack content changes
// in place through the content mutations.
//
// The stores hold Svelte proxies: whatever is written into a map is read back from it,
// and that stored object is what gets changed and returned, never the caller's copy.
// Operation data are plain objects, so they can travel and be compared. Where a write
// stores a fresh copy, its operation carries that same copy rather than a second one:
// the store reads it through its proxy and writes only to the proxy, so the copy stays
// as written (callers treat operation data as read-only). Page thread only. The
// engine's wiring lives in ../local-actions.ts.

import { nanoid } from 'nanoid';
import {
	isLateUpdate,
	type ActionDb,
	type RecordRepository,
	type ReorderScope,
	type StackRepository,
	type UpdateOptions
} from '$lib/content/action-db';
import { copyWithoutPrototypeKeys } from '$lib/content/clipboard-guard';
import type { ActionRecord as ContentActionRecord, Operation, Stack, StackContentMutation } from '$lib/content/content-types';
import { objectReferencesMedia, referencesMedia } from '$lib/content/media-references';
import { applyStackContentMutations } from '$lib/content/stack-content-mutations';
import { cachedAssetRepository } from '$lib/page-lists/asset-cache';
import { NotFoundError } from '../errors';
import { indexStoredStack, mediaRelationKey, recordStores, storeStack } from '../record-stores.svelte';
import type { MediaRelation, ServiceRecord, StackRecord } from '../records';
import { expiryPeriodMs } from './remote-repository';

const copy = copyWithoutPrototypeKeys;

function operation(type: Operation['type'], targetType: string, targetId: string, data?: unknown): Operation {
	return data === undefined ? { type, targetType, targetId } : { type, targetType, targetId, data: copy(data) };
}

function isExpired(record: { expiresAt?: unknown }): boolean {
	return record.expiresAt !== undefined && record.expiresAt !== null;
}

type StoreName = 'account' | 'stack' | 'action' | 'product' | 'media' | 'upload';

class LocalRepository<T extends ServiceRecord = ServiceRecord> {
	constructor(
		readonly kind: string,
		private readonly storeName: StoreName,
		private readonly label: string = kind
	) {}

	protected get map(): Record<string, T> {
		return recordStores[this.storeName] as unknown as Record<string, T>;
	}

	/** Stores the record and returns the stored (proxied) object. */
	protected put(record: T): T {
		this.map[record.id] = record;
		return this.map[record.id];
	}

	/** A new 21-character URL-safe id. */
	newId(): string {
		return nanoid();
	}

	/** The local stores keep no trash of their own. */
	async expired(): Promise<T[]> {
		return [];
	}

	async doc(id: string, withExpired = false): Promise<T | null> {
		const record = this.map[id];
		if (!record || (isExpired(record) && !withExpired)) return null;
		return record;
	}

	async docOrFail(id: string, withExpired = false): Promise<T> {
		const record = await this.doc(id, withExpired);
		if (!record) throw new NotFoundError(`${this.label} with id ${id} not found`);
		return record;
	}

	/** The stored ones among the ids, in the given order. */
	async multipleDocs(ids: readonly string[]): Promise<T[]> {
		return ids.map((id) => this.map[id]).filter((record): record is T => record !== undefined);
	}

	async create(record: Record<string, unknown>): Promise<Operation> {
		const id = typeof record.id === 'string' && record.id ? record.id : this.newId();
		const plain = copy({ ...record, id }) as T;
		this.put(plain);
		return { type: 'create', targetType: this.kind, targetId: id, data: plain };
	}

	/**
	 * Merges the fields into the stored record, unless both carry `updatedAt` and the
	 * new one is older (a replay writes anyway). Returns the operation either way.
	 */
	async update(id: string, fields: Record<string, unknown>, options?: UpdateOptions): Promise<Operation> {
		const stored = this.map[id] as Record<PropertyKey, unknown> | undefined;
		const written = copy(fields) as Record<PropertyKey, unknown>;
		if (stored && !isLateUpdate(stored, written, options)) {
			for (const key of Reflect.ownKeys(written)) stored[key] = written[key];
			this.afterUpdate(stored as T);
		}
		return { type: 'update', targetType: this.kind, targetId: id, data: written };
	}

	protected afterUpdate(_stored: T): void {}

	async upsert(record: Record<string, unknown>): Promise<Operation> {
		const id = typeof record.id === 'string' ? record.id : '';
		if (id && this.map[id]) return this.update(id, record);
		return this.create(record);
	}

	async delete(id: string): Promise<Operation> {
		delete this.map[id];
		return operation('delete', this.kind, id);
	}

	async expire(id: string): Promise<Operation> {
		const result = await this.update(id, { expiresAt: Date.now() + expiryPeriodMs }, { replay: true });
		return { ...result, type: 'expire' };
	}

	async restore(id: string): Promise<Operation> {
		const result = await this.update(id, { expiresAt: null }, { replay: true });
		return { ...result, type: 'restore' };
	}
}

export interface LocalStackFilters {
	uid?: string;
	type?: string;
	/** Parent stack; null lists the top level. */
	stackId?: string | null;
	slug?: string;
	path?: string;
	withExpired?: boolean;
	visibility?: string[];
	limit?: number;
	offset?: number;
}

class LocalStackRepository extends LocalRepository<StackRecord> {
	constructor() {
		super('stack', 'stack', 'Stack');
	}

	override async create(record: Record<string, unknown>): Promise<Operation> {
		const id = typeof record.id === 'string' && record.id ? record.id : this.newId();
		const stored = storeStack(copy({ ...record, id }) as StackRecord);
		return operation('create', 'stack', id, stored);
	}

	/** Blocks and slots of a changed stack are indexed again, as `storeStack` does. */
	protected override afterUpdate(stored: StackRecord): void {
		indexStoredStack(stored);
	}

	async list(filters: LocalStackFilters = {}): Promise<StackRecord[]> {
		let rows = Object.values(this.map).filter((stack) => filters.withExpired || !isExpired(stack));
		if (filters.uid !== undefined) rows = rows.filter((stack) => stack.uid === filters.uid);
		if (filters.type !== undefined) rows = rows.filter((stack) => stack.type === filters.type);
		if (filters.stackId !== undefined)
			rows = rows.filter((stack) => (filters.stackId === null ? !stack.stackId : stack.stackId === filters.stackId));
		if (filters.slug !== undefined) rows = rows.filter((stack) => stack.slug === filters.slug);
		if (filters.path !== undefined) rows = rows.filter((stack) => stack.path === filters.path);
		if (filters.visibility) rows = rows.filter((stack) => filters.visibility?.includes(String(stack.visibility)));
		rows.sort((a, b) => (a.sorting ?? 0) - (b.sorting ?? 0));
		const offset = filters.offset ?? 0;
		return rows.slice(offset, filters.limit === undefined ? undefined : offset + filters.limit);
	}

	async bySlug(uid: string, slug: string): Promise<StackRecord | null> {
		return Object.values(this.map).find((stack) => stack.uid === uid && stack.slug === slug && !isExpired(stack)) ?? null;
	}

	forSlug(uid: string, slug: string): Promise<StackRecord | null> {
		return this.bySlug(uid, slug);
	}

	async forPath(uid: string, path: string): Promise<StackRecord | null> {
		return Object.values(this.map).find((stack) => stack.uid === uid && stack.path === path && !isExpired(stack)) ?? null;
	}

	/** Sets each stack's `sorting` to its position in the list. */
	async reorder(itemIds: string[], within: ReorderScope = {}): Promise<Operation> {
		itemIds.forEach((id, position) => {
			const stack = this.map[id];
			if (stack) stack.sorting = position;
		});
		return operation('reorder', 'stack', within.objectId ?? '', { itemIds, itemType: 'stack', ...within });
	}

	/**
	 * Applies content mutations to the stored stack in place (the editor holds the same
	 * blocks and slots), then indexes the blocks and slots again. A failing mutation
	 * leaves the earlier ones applied; the engine reloads the stack to repair that.
	 */
	async updateContent(id: string, mutations: StackContentMutation[]): Promise<Operation> {
		const stored = this.map[id];
		if (!stored) throw new Error('Stack not found');
		const touched = applyStackContentMutations(stored as unknown as Stack, mutations);
		if (touched.contentDraft || touched.spaceBlock) indexStoredStack(stored);
		return operation('updateContent', 'stack', id, { mutations });
	}

	async increaseVersion(id: string): Promise<number> {
		const stored = this.map[id];
		if (!stored) throw new Error('Stack not found');
		stored.versionDraft = (stored.versionDraft ?? 0) + 1;
		return stored.versionDraft;
	}

	async setVersion(id: string, version: number): Promise<void> {
		const stored = this.map[id];
		if (!stored) throw new Error('Stack not found');
		stored.versionDraft = version;
	}
}

function relationNotFound(mediaId: unknown, objectId: unknown): Error {
	return new Error(`Relation not found: ${String(mediaId)} - ${String(objectId)}`);
}

class LocalMediaRepository extends LocalRepository {
	constructor() {
		super('media', 'media', 'Media');
	}

	private get relations(): Record<string, MediaRelation> {
		return recordStores.mediaRelation;
	}

	/** The stored, unexpired media of the matching relations, by relation `sorting`. */
	private mediaOf(matches: (relation: MediaRelation) => boolean): ServiceRecord[] {
		return Object.values(this.relations)
			.filter(matches)
			.sort((a, b) => a.sorting - b.sorting)
			.map((relation) => this.map[relation.mediaId])
			.filter((media): media is ServiceRecord => media !== undefined && !isExpired(media));
	}

	async forObject(objectId: string, objectType?: string): Promise<ServiceRecord[]> {
		return this.mediaOf((relation) => relation.objectId === objectId && (!objectType || relation.objectType === objectType));
	}

	async forMultipleObjects(objectIds: readonly string[]): Promise<ServiceRecord[]> {
		return this.mediaOf((relation) => objectIds.includes(relation.objectId));
	}

	async forStack(stackId: string): Promise<ServiceRecord[]> {
		return this.mediaOf((relation) => relation.stackId === stackId);
	}

	/** Stores the relation; a `sorting` of -1 puts it after the object's existing relations to that media. */
	async attach(relation: Record<string, unknown>): Promise<Operation> {
		const stored = copy({ level: 0, ...relation }) as MediaRelation;
		if (stored.sorting === -1) {
			const existing = Object.values(this.relations).filter(
				(other) => other.objectId === stored.objectId && other.mediaId === stored.mediaId
			).length;
			stored.sorting = existing + 1;
		}
		this.relations[mediaRelationKey(stored)] = stored;
		return operation('attach', 'media', String(stored.mediaId), stored);
	}

	async detach(relation: Record<string, unknown>): Promise<Operation> {
		const key = mediaRelationKey(relation as unknown as MediaRelation);
		if (!this.relations[key]) throw relationNotFound(relation.mediaId, relation.objectId);
		delete this.relations[key];
		return operation('detach', 'media', String(relation.mediaId), relation);
	}

	/**
	 * Lets go of a relation its object no longer uses: nothing when the stack's
	 * published content, draft or space block still uses the media in that object;
	 * otherwise the relation is detached, and the media expired once no content of the
	 * stack uses it and no relation to it remains. Returns the operations done.
	 */
	async releaseIfUnreferenced(relation: Record<string, unknown>): Promise<Operation[]> {
		const mediaId = String(relation.mediaId);
		const objectId = String(relation.objectId);
		const stackId = String(relation.stackId || objectId);
		const stack = recordStores.stack[stackId];
		const trees = stack ? [stack.content, stack.contentDraft, stack.spaceBlock] : [];
		const usedInObject = (tree: unknown) =>
			objectId === stackId ? referencesMedia(tree, mediaId) : objectReferencesMedia(tree, objectId, mediaId);
		if (trees.some(usedInObject)) return [];
		const operations: Operation[] = [];
		if (this.relations[mediaRelationKey(relation as unknown as MediaRelation)]) operations.push(await this.detach(relation));
		const stillUsed = trees.some((tree) => referencesMedia(tree, mediaId));
		const stillRelated = Object.values(this.relations).some((other) => other.mediaId === mediaId);
		if (!stillUsed && !stillRelated && this.map[mediaId]) operations.push(await this.expire(mediaId));
		return operations;
	}

	/** Sets `sorting` = position + 1 for each media of the object's relations. */
	async reorder(itemIds: string[], within: ReorderScope = {}): Promise<Operation> {
		const relations = itemIds.map((mediaId) => {
			const relation = this.relations[mediaRelationKey({ uid: within.uid ?? '', objectId: within.objectId ?? '', mediaId })];
			if (!relation) throw relationNotFound(mediaId, within.objectId);
			return relation;
		});
		relations.forEach((relation, position) => (relation.sorting = position + 1));
		return operation('reorder', 'media', within.objectId ?? '', { itemIds, itemType: 'media', ...within });
	}
}

export interface LocalActionFilters {
	uid?: string;
	stackId?: string;
	withExpired?: boolean;
	limit?: number;
	offset?: number;
}

class LocalActionRepository extends LocalRepository<ContentActionRecord> {
	constructor() {
		super('action', 'action', 'Action');
	}

	/** Builds the full action record from what is given (copied, unless handed over). */
	override async create(record: Record<string, unknown>, options: { adopt?: boolean } = {}): Promise<Operation> {
		const given = record as Partial<ContentActionRecord>;
		const objectType = given.objectType || 'stack';
		const objectId = given.objectId || given.stackId || '';
		const now = Date.now();
		// The operation carries this plain record, not the stored proxy: an action carries
		// the whole document, and reading it back through the proxy is many times slower.
		const fields = {
			...given,
			id: given.id || this.newId(),
			uid: given.uid,
			objectId,
			objectType,
			stackId: objectType === 'stack' ? objectId : '',
			name: given.name,
			operations: given.operations ?? [],
			reverseOps: given.reverseOps,
			contentJson: given.contentJson,
			payload: given.payload,
			senderId: given.senderId,
			isProcessed: given.isProcessed,
			createdAt: now,
			updatedAt: now,
			version: given.version,
			expiresAt: given.expiresAt ?? null
		} as ContentActionRecord;
		const plain = options.adopt ? fields : copy(fields);
		this.put(plain);
		return { type: 'create', targetType: 'action', targetId: plain.id, data: plain };
	}

	/** Updating an action that is not stored creates it. */
	override async update(id: string, fields: Record<string, unknown>, options?: UpdateOptions): Promise<Operation> {
		if (!this.map[id]) return this.create({ ...fields, id });
		return super.update(id, fields, options);
	}

	async list(filters: LocalActionFilters = {}): Promise<ContentActionRecord[]> {
		let rows = Object.values(this.map).filter((action) => filters.withExpired || !isExpired(action));
		if (filters.uid !== undefined) rows = rows.filter((action) => action.uid === filters.uid);
		if (filters.stackId !== undefined) rows = rows.filter((action) => action.stackId === filters.stackId);
		const offset = filters.offset ?? 0;
		return rows.slice(offset, filters.limit === undefined ? undefined : offset + filters.limit);
	}

	/** Deletes every action of the stack. */
	async clear(stackId: string): Promise<void> {
		for (const action of Object.values(this.map)) if (action.stackId === stackId) delete this.map[action.id];
	}
}

const stack = new LocalStackRepository();
const media = new LocalMediaRepository();
const action = new LocalActionRepository();
export interface LocalProductFilters {
	uid?: string;
	slug?: string;
	isActive?: boolean;
	isArchived?: boolean;
	withExpired?: boolean;
	limit?: number;
	offset?: number;
}

class LocalProductRepository extends LocalRepository {
	constructor() {
		super('product', 'product', 'Product');
	}

	/** The matching products, newest `createdAt` first. */
	async list(filters: LocalProductFilters = {}): Promise<ServiceRecord[]> {
		let rows = Object.values(this.map).filter((product) => filters.withExpired || !isExpired(product));
		if (filters.uid !== undefined) rows = rows.filter((product) => product.uid === filters.uid);
		if (filters.slug !== undefined) rows = rows.filter((product) => product.slug === filters.slug);
		if (filters.isActive !== undefined) rows = rows.filter((product) => Boolean(product.isActive) === filters.isActive);
		if (filters.isArchived !== undefined) rows = rows.filter((product) => Boolean(product.isArchived) === filters.isArchived);
		rows.sort((a, b) => Number(b.createdAt ?? 0) - Number(a.createdAt ?? 0));
		const offset = filters.offset ?? 0;
		return rows.slice(offset, filters.limit === undefined ? undefined : offset + filters.limit);
	}

	/** The owner's unarchived, unexpired product with that slug. */
	async bySlug(uid: string, slug: string): Promise<ServiceRecord | null> {
		return (
			Object.values(this.map).find(
				(product) => product.uid === uid && product.slug === slug && !product.isArchived && !isExpired(product)
			) ?? null
		);
	}
}

const product = new LocalProductRepository();
const upload = new LocalRepository('upload', 'upload', 'Upload');
const account = new LocalRepository('account', 'account', 'Account');
const byName: Record<string, LocalRepository> = { stack, media, product, upload, account } as Record<string, LocalRepository>;

export const localDataLayer = {
	type: 'local' as const,
	account,
	action,
	stack,
	media,
	product,
	upload,
	/** The repository of a record kind; undefined for kinds that are not this layer's. */
	repository(name: string) {
		return Object.hasOwn(byName, name) ? byName[name] : undefined;
	},
	/** Runs the function; the stores take each write on its own. */
	withBatch<R>(run: () => R): R {
		return run();
	}
};

export type LocalDataLayer = typeof localDataLayer;

/**
 * The local data layer as the action engine sees it: the same repositories, with the
 * stored stacks read as content stacks (the stores keep them as the service sent them).
 */
const assetRepository = cachedAssetRepository();

export const localActionDb: ActionDb = {
	type: localDataLayer.type,
	action,
	stack: stack as unknown as StackRepository,
	// Page-list logos are checked against the assets this page has loaded or uploaded.
	repository: (name: string) => (name === 'asset' ? (assetRepository as unknown as RecordRepository) : localDataLayer.repository(name))
};
