// Accounts: the generic calls (accounts are visible to every signed-in account), the
// batch read, look-ups by username and e-mail, upsert, expiry and the progress facts.

import { bodyRecord, notFound, ok, type RequestContext, type Route } from '../http-kit';
import type { ServiceRecord } from '../state';
import { collectionRoutes, isExpired, visibleRecords } from './collection';

const expiryPeriodMs = 432_000 * 1000;

function accountById(context: RequestContext, id: string): ServiceRecord | undefined {
	return context.state.collection('account').get(id);
}

function findBy(context: RequestContext, field: string, value: string): ServiceRecord | undefined {
	return [...context.state.collection('account').values()].find(
		(record) => !isExpired(record) && String(record[field]).toLowerCase() === value.toLowerCase()
	);
}

export const accountRoutes: Route[] = [
	...collectionRoutes({
		name: 'account',
		endpoint: 'account',
		label: 'Account',
		mayWrite: (record, context) => record.id === context.account?.id
	}),
	{
		method: 'GET',
		path: '/account/batch',
		handler: (context) => {
			const ids = (context.query.get('ids') ?? '').split(',').filter((id) => id !== '');
			return ok(ids.map((id) => accountById(context, decodeURIComponent(id))).filter(Boolean));
		}
	},
	{
		method: 'GET',
		path: '/account/username/:value',
		handler: (context) => {
			const found = findBy(context, 'username', context.params.value);
			return found ? ok(found) : notFound('Account not found');
		}
	},
	{
		method: 'GET',
		path: '/account/email/:value',
		handler: (context) => {
			const found = findBy(context, 'email', context.params.value);
			return found ? ok(found) : notFound('Account not found');
		}
	},
	{
		method: 'POST',
		path: '/account/upsert',
		handler: (context) => {
			const given = bodyRecord(context.body);
			// An account may only write itself.
			const id = context.account!.id;
			const accounts = context.state.collection('account');
			const record = { ...accounts.get(id), ...given, id, updatedAt: Date.now() } as ServiceRecord;
			accounts.set(id, record);
			return ok(record);
		}
	},
	{
		method: 'POST',
		path: '/account/:id/expire',
		handler: (context) => {
			const record = accountById(context, context.params.id);
			if (!record || record.id !== context.account!.id) return notFound('Account not found');
			record.expiresAt = Date.now() + expiryPeriodMs;
			return ok(record);
		}
	},
	{
		method: 'POST',
		path: '/account/:id/restore',
		handler: (context) => {
			const record = accountById(context, context.params.id);
			if (!record || record.id !== context.account!.id) return notFound('Account not found');
			record.expiresAt = null;
			return ok(record);
		}
	},
	{
		method: 'GET',
		path: '/account/progress',
		handler: (context) => {
			const stacks = visibleRecords(context, 'stack');
			return ok({
				accountId: context.account!.id,
				storiesInWork: stacks.filter((stack) => stack.type === 'story' && !stack.publishedAt).length,
				storiesPublished: stacks.filter((stack) => stack.type === 'story' && stack.publishedAt).length,
				media: visibleRecords(context, 'media').length
			});
		}
	}
];
