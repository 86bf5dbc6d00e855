// `remoteDataLayer`: one REST repository per record kind (accounts, actions, stacks,
// products, media, uploads) with each kind's own calls beside the shared ones.

import { apiJson } from '../api-client';
import type { Account, ActionRecord, OperationRecord, ServiceRecord, StackRecord } from '../records';
import { queryString } from '../url-parts';
import { RemoteRepository, jsonBody, orNullOn404, unwrap } from './remote-repository';

class AccountRepository extends RemoteRepository<Account> {
	constructor() {
		super('account');
	}

	protected override notFoundMessage(id: string): string {
		return `Account with id ${id} not found`;
	}

	override async multipleDocs(ids: readonly string[]): Promise<Account[]> {
		if (ids.length === 0) return [];
		return unwrap<Account[]>(await apiJson(`/account/batch?ids=${ids.map(encodeURIComponent).join(',')}`)) ?? [];
	}

	getByUsername(username: string): Promise<Account | null> {
		return orNullOn404(async () => unwrap<Account>(await apiJson(this.path('username', username))) ?? null);
	}

	getByEmail(email: string): Promise<Account | null> {
		return orNullOn404(async () => unwrap<Account>(await apiJson(this.path('email', email))) ?? null);
	}

	override async upsert(record: Partial<Account>): Promise<OperationRecord> {
		const stored = unwrap<Account>(await apiJson('/account/upsert', { method: 'POST', body: jsonBody(record) }));
		return this.operation('update', stored?.id ?? String(record.id ?? ''), stored ?? record);
	}

	override async expire(id: string): Promise<OperationRecord> {
		await apiJson(this.path(id, 'expire'), { method: 'POST' });
		return this.operation('update', id, { expired: true });
	}

	override async restore(id: string): Promise<OperationRecord> {
		await apiJson(this.path(id, 'restore'), { method: 'POST' });
		return this.operation('update', id, { expiresAt: null });
	}
}

export interface ActionListFilters {
	uid?: string;
	stackId?: string;
	limit?: number;
	offset?: number;
	withExpired?: boolean;
	afterVersion?: number;
	order?: 'asc' | 'desc' | string;
}

class ActionRepository extends RemoteRepository<ActionRecord> {
	constructor() {
		super('action');
	}

	/** The actions matching the filters; a 404 means none. */
	async list(filters: ActionListFilters = {}): Promise<ActionRecord[]> {
		const query = queryString({
			uid: filters.uid,
			stack_id: filters.stackId,
			limit: filters.limit,
			offset: filters.offset,
			with_expired: filters.withExpired,
			after_version: filters.afterVersion,
			order: filters.order
		});
		return (await orNullOn404(async () => unwrap<ActionRecord[]>(await apiJson(`/action${query}`)))) ?? [];
	}

	/** Sends an action to be processed; returns the processed record. */
	async process(action: ActionRecord): Promise<ActionRecord> {
		const body = {
			id: action.id,
			name: action.name,
			objectType: action.objectType ?? 'stack',
			objectId: action.objectId,
			payload: action.payload,
			senderId: action.senderId,
			clientVersion: action.clientVersion
		};
		return unwrap<ActionRecord>(await apiJson('/action', { method: 'POST', body: jsonBody(body) }));
	}

	async revert(id: string, body: { revertActionId: string; senderId: string }): Promise<ActionRecord> {
		return unwrap<ActionRecord>(await apiJson(this.path(id, 'revert'), { method: 'POST', body: jsonBody(body) }));
	}
}

export interface StackListFilters {
	uid?: string;
	type?: string;
	limit?: number;
	offset?: number;
	withExpired?: boolean;
	/** Parent stack; null lists the top level. */
	stackId?: string | null;
	slug?: string;
	published?: boolean;
	path?: string;
	visibility?: string[];
	isFeatured?: boolean;
}

const flag01 = (value: boolean | undefined) => (value === undefined ? undefined : value ? '1' : '0');

class StackRepository extends RemoteRepository<StackRecord> {
	constructor() {
		super('stack');
	}

	async list(filters: StackListFilters = {}): Promise<StackRecord[]> {
		const query = queryString(
			{
				uid: filters.uid,
				type: filters.type,
				limit: filters.limit,
				offset: filters.offset,
				with_expired: filters.withExpired,
				stack_id: filters.stackId === null ? '' : filters.stackId,
				slug: filters.slug,
				published: flag01(filters.published),
				path: filters.path,
				visibility: filters.visibility?.join(','),
				is_featured: flag01(filters.isFeatured)
			},
			filters.stackId === null ? ['stack_id'] : []
		);
		return unwrap<StackRecord[]>(await apiJson(`/stack${query}`)) ?? [];
	}

	bySlug(uid: string, slug: string): Promise<StackRecord | null> {
		return orNullOn404(async () => unwrap<StackRecord>(await apiJson(`/stack/by-slug${queryString({ slug, uid })}`)) ?? null);
	}

	async updateContent(id: string, mutations: unknown[], { expectedVersion }: { expectedVersion?: number } = {}): Promise<unknown> {
		const body = jsonBody({ mutations, expectedVersion });
		return unwrap(await apiJson(this.path(id, 'content-mutations'), { method: 'POST', body }));
	}

	async increaseVersion(id: string): Promise<number> {
		const reply = unwrap<{ version: number } | number>(await apiJson(this.path(id, 'version'), { method: 'POST' }));
		return typeof reply === 'number' ? reply : reply.version;
	}

	/** The service owns stack versions; the interface may only ask it to increase one. */
	setVersion(): Promise<never> {
		return Promise.reject(new Error('Stack versions are server-managed'));
	}
}

class MediaRepository extends RemoteRepository {
	constructor() {
		super('media');
	}

	async forStack(stackId: string): Promise<ServiceRecord[]> {
		return unwrap<ServiceRecord[]>(await apiJson(`/media${queryString({ stack_id: stackId })}`)) ?? [];
	}

	async forObject(objectId: string, objectType?: string): Promise<ServiceRecord[]> {
		const query = queryString({ object_id: objectId, object_type: objectType });
		return unwrap<ServiceRecord[]>(await apiJson(`/media${query}`)) ?? [];
	}
}

export interface ProductListFilters {
	uid?: string;
	slug?: string;
	isActive?: boolean;
	isArchived?: boolean;
	limit?: number;
	offset?: number;
	withExpired?: boolean;
}

class ProductRepository extends RemoteRepository {
	constructor() {
		super('product', 'products');
	}

	async list(filters: ProductListFilters = {}): Promise<ServiceRecord[]> {
		const query = queryString({
			uid: filters.uid,
			slug: filters.slug,
			is_active: filters.isActive,
			is_archived: filters.isArchived,
			limit: filters.limit,
			offset: filters.offset,
			with_expired: filters.withExpired
		});
		return unwrap<ServiceRecord[]>(await apiJson(`/products${query}`)) ?? [];
	}

	bySlug(uid: string, slug: string): Promise<ServiceRecord | null> {
		return orNullOn404(async () => unwrap<ServiceRecord>(await apiJson(`/products/by-slug${queryString({ slug, uid })}`)) ?? null);
	}
}

class UploadRepository extends RemoteRepository {
	constructor() {
		super('upload');
	}

	async forStack(stackId: string | null | undefined, uid?: string): Promise<ServiceRecord[]> {
		if (!stackId) return [];
		return unwrap<ServiceRecord[]>(await apiJson(this.path('stack', stackId) + queryString({ uid }))) ?? [];
	}
}

export const remoteDataLayer = {
	type: 'api' as const,
	account: new AccountRepository(),
	action: new ActionRepository(),
	stack: new StackRepository(),
	media: new MediaRepository(),
	product: new ProductRepository(),
	upload: new UploadRepository(),
	/** Runs the function; the service applies each call on its own. */
	withBatch<R>(run: () => R): R {
		return run();
	}
};

export type RemoteDataLayer = typeof remoteDataLayer;
