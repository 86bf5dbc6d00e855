// The REST repository shape shared by every record kind: reads, writes and expiry
// through the repository client, every reply unwrapped from `data`. A 404 on a
// single-record read means "none"; every other failure reaches the caller as
// `ApiRequestError`. Writes return the operation they performed.

import { nanoid } from 'nanoid';
import { apiJson } from '../api-client';
import type { Envelope } from '../envelope';
import { ApiRequestError, NotFoundError } from '../errors';
import type { OperationRecord, OperationType, ServiceRecord } from '../records';
import { idList, pathSegment } from '../url-parts';

/** Records stay in the trash this long before the service deletes them. */
export const expiryPeriodMs = 432_000 * 1000;

export function unwrap<T>(body: unknown): T {
	return (body as Envelope<T> | undefined)?.data as T;
}

/** Runs a read whose 404 means "none". */
export async function orNullOn404<T>(read: () => Promise<T>): Promise<T | null> {
	try {
		return await read();
	} catch (error) {
		if (error instanceof ApiRequestError && error.status === 404) return null;
		throw error;
	}
}

export function jsonBody(value: unknown): RequestInit['body'] {
	return JSON.stringify(value);
}

export class RemoteRepository<T extends ServiceRecord = ServiceRecord> {
	readonly kind: string;
	protected readonly endpoint: string;

	constructor(kind: string, endpoint: string = kind) {
		this.kind = kind;
		this.endpoint = endpoint;
	}

	protected path(...segments: Array<string | number>): string {
		return ['', this.endpoint, ...segments.map((segment) => pathSegment(segment))].join('/');
	}

	protected operation(type: OperationType, targetId: string, data?: unknown): OperationRecord {
		return { type, targetId, targetType: this.kind, data };
	}

	/** A new 21-character URL-safe id. */
	newId(): string {
		return nanoid();
	}

	async expired(): Promise<T[]> {
		return unwrap<T[]>(await apiJson(`/${this.endpoint}/expired`)) ?? [];
	}

	/** The record, or null when the service knows none. */
	async doc(id: string, withExpired = false): Promise<T | null> {
		const query = withExpired ? '?withExpired=true' : '';
		return orNullOn404(async () => unwrap<T>(await apiJson(this.path(id) + query)) ?? null);
	}

	protected notFoundMessage(id: string): string {
		return `${this.kind} not found: ${id}`;
	}

	/** The record; fails with `NotFoundError` when there is none. */
	async docOrFail(id: string, withExpired = false): Promise<T> {
		const record = await this.doc(id, withExpired);
		if (record === null) throw new NotFoundError(this.notFoundMessage(id));
		return record;
	}

	async multipleDocs(ids: readonly string[]): Promise<T[]> {
		return unwrap<T[]>(await apiJson(`/${this.endpoint}/multiple?ids=${idList(ids)}`)) ?? [];
	}

	async create(record: Partial<T>): Promise<OperationRecord> {
		const created = unwrap<T>(await apiJson(`/${this.endpoint}`, { method: 'POST', body: jsonBody(record) }));
		return this.operation('create', created?.id ?? String(record.id ?? ''), created ?? record);
	}

	/** Patches fields; a failure is logged and passed on. */
	async update(id: string, fields: Partial<T>): Promise<OperationRecord> {
		try {
			await apiJson(this.path(id), { method: 'PATCH', body: jsonBody(fields) });
		} catch (error) {
			console.error(`Could not update ${this.kind} ${id}`, error);
			throw error;
		}
		return this.operation('update', id, fields);
	}

	async upsert(record: Partial<T>): Promise<OperationRecord> {
		if (!record.id) return this.create(record);
		try {
			await this.docOrFail(record.id);
		} catch (error) {
			if (error instanceof NotFoundError) return this.create(record);
			throw error;
		}
		return this.update(record.id, record);
	}

	async delete(id: string): Promise<OperationRecord> {
		await apiJson(this.path(id), { method: 'DELETE' });
		return this.operation('delete', id);
	}

	expire(id: string): Promise<OperationRecord> {
		return this.update(id, { expiresAt: Date.now() + expiryPeriodMs } as Partial<T>);
	}

	restore(id: string): Promise<OperationRecord> {
		return this.update(id, { expiresAt: null } as Partial<T>);
	}
}

