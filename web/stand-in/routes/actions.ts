// Actions: the list after a version, processing and reverting. The stand-in keeps a
// server-owned version per object and pushes every processed record to all sockets of
// the account as "<objectType>:<objectId>:actions", the sender's included. Running the
// action itself on server-side content belongs to the content engine; here the record
// is stored and versioned with empty operations.

import { bodyRecord, fail, notFound, ok, type RequestContext, type Route } from '../http-kit';
import type { ServiceRecord } from '../state';
import { collectionRoutes, paged, visibleRecords } from './collection';

function nextVersion(context: RequestContext, objectType: string, objectId: string): number {
	const key = `${objectType}:${objectId}`;
	let current = context.state.objectVersions.get(key) ?? 0;
	if (objectType === 'stack') {
		const stack = context.state.collection('stack').get(objectId);
		current = Math.max(current, Number(stack?.versionDraft ?? 0));
		if (stack) stack.versionDraft = current + 1;
	}
	context.state.objectVersions.set(key, current + 1);
	return current + 1;
}

function publish(context: RequestContext, record: ServiceRecord): void {
	context.realtime.emitToAccount(
		context.account!.id,
		`${String(record.objectType)}:${String(record.objectId)}:actions`,
		record
	);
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
		handler: (context) => {
			const body = bodyRecord(context.body);
			const errors = ['id', 'name', 'objectId']
				.filter((field) => typeof body[field] !== 'string' || body[field] === '')
				.map((field) => ({ field, message: `${field} is required` }));
			if (errors.length > 0) return fail(422, 'Validation failed', 'validation_failed', errors);
			const actions = context.state.collection('action');
			const existing = actions.get(String(body.id));
			if (existing) return existing.uid === context.account!.id ? ok(existing) : fail(409, 'Action id taken', 'conflict');
			const objectType = typeof body.objectType === 'string' ? body.objectType : 'stack';
			const objectId = String(body.objectId);
			if (objectType === 'stack') {
				const stack = context.state.collection('stack').get(objectId);
				if (!stack || stack.uid !== context.account!.id) return notFound('Stack not found');
			}
			const record: ServiceRecord = {
				id: String(body.id),
				uid: context.account!.id,
				name: String(body.name),
				objectType,
				objectId,
				stackId: objectType === 'stack' ? objectId : '',
				payload: body.payload ?? null,
				senderId: body.senderId ?? null,
				operations: [],
				reverseOps: [],
				contentJson: null,
				version: nextVersion(context, objectType, objectId),
				isProcessed: true,
				createdAt: Date.now(),
				expiresAt: null
			};
			actions.set(record.id, record);
			publish(context, record);
			return ok(record);
		}
	},
	{
		method: 'POST',
		path: '/action/:id/revert',
		handler: (context) => {
			const original = context.state.collection('action').get(context.params.id);
			if (!original || original.uid !== context.account!.id) return notFound('Action not found');
			const { revertActionId, senderId } = bodyRecord(context.body);
			if (typeof revertActionId !== 'string' || revertActionId === '') {
				return fail(400, 'revertActionId is required');
			}
			if (original.revertedBy || context.state.collection('action').has(revertActionId)) {
				return fail(409, 'Action already reverted', 'conflict');
			}
			const objectType = String(original.objectType);
			const objectId = String(original.objectId);
			const record: ServiceRecord = {
				...original,
				id: revertActionId,
				name: `${String(original.name)}.revert`,
				senderId: senderId ?? null,
				operations: original.reverseOps ?? [],
				reverseOps: original.operations ?? [],
				revertOf: original.id,
				version: nextVersion(context, objectType, objectId),
				createdAt: Date.now()
			};
			original.revertedBy = revertActionId;
			context.state.collection('action').set(record.id, record);
			publish(context, record);
			return ok(record);
		}
	}
];
