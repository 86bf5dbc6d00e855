// The signed-in account's audience (subscribers, reviewers) and the community
// placements of its stories (offered: "pending"; withdrawn: "none").

import { notFound, ok, type RequestContext, type Route } from '../http-kit';
import { fixtureIds } from '../state';
import { findVisible, visibleRecords } from './collection';

const pageSize = 2;

function placementId(communityId: string, spaceId: string, storyId: string): string {
	return [communityId, spaceId, storyId].join('/');
}

/**
 * The community spaces a creator may offer stories to: Ada belongs to North Collective
 * with two spaces. A story's placement in each is "none" until offered (then
 * "pending"); tests put "approved" or "rejected" records in the placement collection.
 */
const communityMemberships: Record<string, Array<{ community: { id: string; name: string }; space: { id: string; title: string } }>> = {
	[fixtureIds.ada]: [
		{ community: { id: fixtureIds.community, name: 'North Collective' }, space: { id: 'north-harbours', title: 'Harbour stories' } },
		{ community: { id: fixtureIds.community, name: 'North Collective' }, space: { id: 'north-field-notes', title: 'Field notes' } }
	]
};

function communitySpacesOf(context: RequestContext) {
	return communityMemberships[context.account!.id] ?? [];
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
			const storyId = context.query.get('storyId') ?? '';
			if (!findVisible(context, 'stack', storyId)) return notFound('Story not found');
			const stored = visibleRecords(context, 'placement').filter((row) => row.storyId === storyId);
			const stateOf = (communityId: string, spaceId: string) =>
				String(stored.find((row) => row.communityId === communityId && row.spaceId === spaceId)?.state ?? 'none');
			const known = communitySpacesOf(context);
			const items = known.map(({ community, space }) => ({ community, space, state: stateOf(community.id, space.id) }));
			// Offers to spaces outside the fixture list (tests name their own) are listed by their ids.
			for (const row of stored) {
				if (known.some((entry) => entry.community.id === row.communityId && entry.space.id === row.spaceId)) continue;
				items.push({ community: { id: String(row.communityId), name: String(row.communityId) }, space: { id: String(row.spaceId), title: String(row.spaceId) }, state: String(row.state) });
			}
			return ok({ items });
		}
	},
	{
		method: 'PUT',
		path: '/community/:communityId/spaces/:spaceId/placements/:storyId',
		handler: (context) => {
			const { communityId, spaceId, storyId } = context.params;
			if (!findVisible(context, 'stack', storyId)) return notFound('Story not found');
			const id = placementId(communityId, spaceId, storyId);
			const record = { id, uid: context.account!.id, communityId, spaceId, storyId, state: 'pending' };
			context.state.collection('placement').set(id, record);
			return ok({ state: record.state });
		}
	},
	{
		method: 'DELETE',
		path: '/community/:communityId/spaces/:spaceId/placements/:storyId',
		handler: (context) => {
			const { communityId, spaceId, storyId } = context.params;
			const id = placementId(communityId, spaceId, storyId);
			if (!findVisible(context, 'placement', id)) return notFound('Placement not found');
			context.state.collection('placement').delete(id);
			return ok({ state: 'none' });
		}
	}
];
