// The generic repository calls every record kind answers: GET /{kind}/expired,
// /{kind}/multiple?ids=, /{kind}/{id}; POST /{kind}; PATCH and DELETE /{kind}/{id}.
// Records that carry a `uid` belong to that account and are invisible to others.

import { randomBytes } from 'node:crypto';
import { bodyRecord, fail, notFound, ok, type RequestContext, type Route } from '../http-kit';
import type { CollectionName, ServiceRecord } from '../state';

export function newId(): string {
	// 21 URL-safe characters, as the interface makes them.
	return randomBytes(16).toString('base64url').slice(0, 21);
}

/** Whether the signed-in account may see the record. */
export function ownedBy(record: ServiceRecord, context: RequestContext): boolean {
	return record.uid === undefined || record.uid === context.account?.id;
}

export function isExpired(record: ServiceRecord): boolean {
	return record.expiresAt !== undefined && record.expiresAt !== null;
}

export function visibleRecords(context: RequestContext, name: CollectionName, withExpired = false): ServiceRecord[] {
	return [...context.state.collection(name).values()].filter(
		(record) => ownedBy(record, context) && (withExpired || !isExpired(record))
	);
}

export function findVisible(context: RequestContext, name: CollectionName, id: string, withExpired = false): ServiceRecord | undefined {
	const record = context.state.collection(name).get(id);
	if (!record || !ownedBy(record, context)) return undefined;
	return withExpired || !isExpired(record) ? record : undefined;
}

export function paged<T>(rows: T[], context: RequestContext, defaultLimit = rows.length): T[] {
	const offset = Number(context.query.get('offset') ?? 0) || 0;
	const limitText = context.query.get('limit');
	const limit = limitText === null || limitText === '' ? defaultLimit : Number(limitText) || 0;
	return rows.slice(Math.max(0, offset), Math.max(0, offset) + Math.max(0, limit));
}

export interface CollectionOptions {
	name: CollectionName;
	/** Path segment, e.g. "products". */
	endpoint: string;
	/** Record kind in messages. */
	label: string;
	/** Fills fields a new record lacks. */
	defaults?: (record: ServiceRecord, context: RequestContext) => ServiceRecord;
	/** Who may change or delete a visible record (default: anyone who sees it). */
	mayWrite?: (record: ServiceRecord, context: RequestContext) => boolean;
	/** How the reads answer a stored record (default: as it is), e.g. with fields the service works out. */
	view?: (record: ServiceRecord, context: RequestContext) => ServiceRecord;
}

export function collectionRoutes({ name, endpoint, label, defaults, mayWrite = () => true, view = (record) => record }: CollectionOptions): Route[] {
	const base = `/${endpoint}`;
	const writable = (context: RequestContext) => {
		const record = findVisible(context, name, context.params.id, true);
		return record && mayWrite(record, context) ? record : undefined;
	};
	return [
		{
			method: 'GET',
			path: `${base}/expired`,
			handler: (context) =>
				ok(visibleRecords(context, name, true).filter(isExpired).map((record) => view(record, context)))
		},
		{
			method: 'GET',
			path: `${base}/multiple`,
			handler: (context) => {
				const ids = (context.query.get('ids') ?? '')
					.split(',')
					.filter((id) => id !== '')
					.map((id) => decodeURIComponent(id));
				return ok(ids.map((id) => findVisible(context, name, id)).filter((record) => record !== undefined).map((record) => view(record, context)));
			}
		},
		{
			method: 'GET',
			path: `${base}/:id`,
			handler: (context) => {
				const record = findVisible(context, name, context.params.id, context.query.get('withExpired') === 'true');
				return record ? ok(view(record, context)) : notFound(`${label} not found`);
			}
		},
		{
			method: 'POST',
			path: base,
			handler: (context) => {
				const given = bodyRecord(context.body);
				const id = typeof given.id === 'string' && given.id !== '' ? given.id : newId();
				if (context.state.collection(name).has(id)) return fail(409, `${label} already exists`);
				const now = Date.now();
				let record: ServiceRecord = { expiresAt: null, createdAt: now, updatedAt: now, ...given, id, uid: context.account?.id };
				if (defaults) record = defaults(record, context);
				context.state.collection(name).set(id, record);
				return ok(record);
			}
		},
		{
			method: 'PATCH',
			path: `${base}/:id`,
			handler: (context) => {
				const record = writable(context);
				if (!record) return notFound(`${label} not found`);
				const { id: _id, uid: _uid, ...fields } = bodyRecord(context.body);
				Object.assign(record, fields, { updatedAt: Date.now() });
				return ok(record);
			}
		},
		{
			method: 'DELETE',
			path: `${base}/:id`,
			handler: (context) => {
				const record = writable(context);
				if (!record) return notFound(`${label} not found`);
				context.state.collection(name).delete(record.id);
				return { status: 204 };
			}
		}
	];
}
