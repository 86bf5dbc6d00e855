// The signed-in account's audience (subscribers, reviewers) and the community
// placements of its stories.

import { notFound, ok, type RequestContext, type Route } from '../http-kit';
import { findVisible, visibleRecords } from './collection';

const pageSize = 2;

function placementKey(context: RequestContext): string {
	const { communityId, spaceId, storyId } = context.params;
	return [communityId, spaceId, storyId].join('/');
}

export const audienceRoutes: Route[] = [
	{
		method: 'GET',
		path: '/subscriber',
		handler: (context) => {
			const { query } = context;
			const page = Math.max(1, Number(query.get('p')) || 1);
			const text = (query.get('q') ?? '').toLowerCase();
			const flags = ['hasPaidSubscription', 'hasGift', 'isCloseCircle'].filter((flag) => query.get(flag) === 'true');
			const rows = visibleRecords(context, 'subscriber')
				.filter((row) => !text || `${row.name} ${row.email}`.toLowerCase().includes(text))
				.filter((row) => flags.every((flag) => row[flag] === true))
				.filter((row) => query.get('hasAddress') !== 'true' || Boolean(row.address));
			const total = rows.length;
			return ok(rows.slice((page - 1) * pageSize, page * pageSize), {
				page,
				limit: pageSize,
				total,
				totalPages: Math.ceil(total / pageSize)
			});
		}
	},
	{
		method: 'GET',
		path: '/community/placements',
		handler: (context) => {
			const storyId = context.query.get('storyId');
			return ok({ items: visibleRecords(context, 'placement').filter((row) => row.storyId === storyId) });
		}
	},
	{
		method: 'PUT',
		path: '/community/:communityId/spaces/:spaceId/placements/:storyId',
		handler: (context) => {
			if (!findVisible(context, 'stack', context.params.storyId)) return notFound('Story not found');
			const id = placementKey(context);
			const record = { id, uid: context.account!.id, ...context.params, state: 'offered' };
			context.state.collection('placement').set(id, record);
			return ok({ state: record.state });
		}
	},
	{
		method: 'DELETE',
		path: '/community/:communityId/spaces/:spaceId/placements/:storyId',
		handler: (context) => {
			const id = placementKey(context);
			const record = findVisible(context, 'placement', id);
			if (!record) return notFound('Placement not found');
			context.state.collection('placement').delete(id);
			return ok({ state: 'withdrawn' });
		}
	}
];
