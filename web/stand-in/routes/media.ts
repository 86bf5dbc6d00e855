// Media (with attaching to a stack) and products ("/products" in the repositories; the shop's "/product" joins
// later over the same records) and uploads.

import { boardMediaIds, parseBoardContent } from '../../src/lib/boards/board-document';
import { collectStackMediaIds } from '../../src/lib/content/media-references';
import type { Stack } from '../../src/lib/content/content-types';
import { bodyRecord, fail, notFound, ok, type RequestContext, type Route } from '../http-kit';
import { collectionRoutes, findVisible, paged, visibleRecords } from './collection';

export const mediaRoutes: Route[] = [
	{
		// Several media by id (`ids`, comma-separated): those the account may see, in the given order.
		// Before the collection's "/media/:id", which would take this path.
		method: 'GET',
		path: '/media/multiple',
		handler: (context) => {
			const ids = (context.query.get('ids') ?? '').split(',').filter((id) => id !== '');
			return ok(ids.map((id) => findVisible(context, 'media', id)).filter((media) => media !== undefined));
		}
	},
	...collectionRoutes({ name: 'media', endpoint: 'media', label: 'Media' }),
	{
		// Makes media of the account usable in one of its stacks; answers the records it knows.
		method: 'POST',
		path: '/media/attach-many',
		handler: (context) => {
			const { mediaIds, stackId } = bodyRecord(context.body);
			if (!Array.isArray(mediaIds) || typeof stackId !== 'string') return fail(400, 'mediaIds and stackId are required');
			if (!findVisible(context, 'stack', stackId)) return notFound('Stack not found');
			const records = mediaIds
				.map((id) => findVisible(context, 'media', String(id)))
				.filter((media) => media !== undefined);
			for (const media of records) media.stackId ??= stackId;
			return ok(records);
		}
	},
	{
		method: 'GET',
		path: '/media',
		handler: (context) => {
			const stackId = context.query.get('stack_id');
			const objectId = context.query.get('object_id');
			const objectType = context.query.get('object_type');
			// A board's media are those its document holds, besides those uploaded to it.
			const onBoard = objectType === 'board' && objectId ? boardMediaIdSet(context, objectId) : new Set<string>();
			const ofStack = stackId ? stackMediaIdSet(context, stackId) : new Set<string>();
			const rows = visibleRecords(context, 'media')
				.filter((media) => (stackId ? media.stackId === stackId || ofStack.has(media.id) : true))
				.filter((media) => onBoard.has(media.id) || ((objectId ? media.objectId === objectId : true) && (objectType ? media.objectType === objectType : true)))
				.sort((a, b) => Number(a.sorting ?? 0) - Number(b.sorting ?? 0));
			return ok(rows);
		}
	}
];

/**
 * The media a stack's draft uses (slots, its media lists, its library): they are the
 * stack's media wherever they were uploaded (to a board, another story).
 */
function stackMediaIdSet(context: RequestContext, stackId: string): Set<string> {
	const stack = findVisible(context, 'stack', stackId);
	if (!stack) return new Set();
	const draft = bodyRecord(stack.contentDraft);
	const detached = Array.isArray(draft.detachedMediaIds) ? draft.detachedMediaIds.map(String) : [];
	return new Set([...collectStackMediaIds(stack as unknown as Stack), ...detached]);
}

function boardMediaIdSet(context: RequestContext, boardId: string): Set<string> {
	const found = findVisible(context, 'board', boardId);
	return new Set(found ? boardMediaIds(parseBoardContent(found.content)) : []);
}

export const productRoutes: Route[] = [
	...collectionRoutes({ name: 'products', endpoint: 'products', label: 'Product' }),
	{
		method: 'GET',
		path: '/products',
		handler: (context) => {
			const { query } = context;
			const flag = (key: string, field: string) => (row: Record<string, unknown>) =>
				!query.has(key) || query.get(key) === '' || Boolean(row[field]) === (query.get(key) === 'true');
			const rows = visibleRecords(context, 'products', query.get('with_expired') === 'true')
				.filter((row) => !query.get('uid') || row.uid === query.get('uid'))
				.filter((row) => !query.get('slug') || row.slug === query.get('slug'))
				.filter(flag('is_active', 'isActive'))
				.filter(flag('is_archived', 'isArchived'))
				.sort((a, b) => Number(b.createdAt ?? 0) - Number(a.createdAt ?? 0));
			return ok(paged(rows, context));
		}
	},
	{
		method: 'GET',
		path: '/products/by-slug',
		handler: (context) => {
			const slug = context.query.get('slug');
			const uid = context.query.get('uid') ?? context.account!.id;
			const found = visibleRecords(context, 'products').find((row) => row.slug === slug && row.uid === uid && !row.isArchived);
			return found ? ok(found) : notFound('Product not found');
		}
	}
];

export const uploadRoutes: Route[] = [
	...collectionRoutes({ name: 'upload', endpoint: 'upload', label: 'Upload' }),
	{
		method: 'GET',
		path: '/upload/stack/:stackId',
		handler: (context) => {
			const uid = context.query.get('uid');
			return ok(
				visibleRecords(context, 'upload').filter(
					(upload) => upload.stackId === context.params.stackId && (!uid || upload.uid === uid)
				)
			);
		}
	}
];
