// What the board pages call besides board actions: renaming, archiving (trash with a
// five-day countdown), duplicating, emptying the trash, references, the Quick
// Collection, stories and print zines made from a board, the photo export, spaces
// created on the fly and the archive of stories by space. Every change to a board
// here is followed by "content:changed" for it, as the service does for REST writes.

import { boardMediaIds, parseBoardContent, referencedBoardIds } from '../../src/lib/boards/board-document';
import { bodyRecord, fail, notFound, ok, type RequestContext, type Route } from '../http-kit';
import { board, publicAddress, type ServiceRecord } from '../state';
import { storyLayoutOfSpace } from '../../src/lib/content/space-layouts';
import { listedBoard, listedStack } from '../listings';
import { startingStory } from '../starting-content';
import { catalogueFamilies } from '../web-fonts';
import { findVisible, newId, visibleRecords } from './collection';

const dayMs = 24 * 3_600_000;
export const trashDays = 5;
export const maxExportMedia = 500;

export function announce(context: RequestContext, entityType: 'board' | 'stack', id: string, category: string): void {
	context.realtime.emitToAccount(context.account!.id, 'content:changed', { entityType, id, category });
}

function bump(record: ServiceRecord): void {
	record.version = Number(record.version ?? 0) + 1;
	record.updatedAt = Date.now();
}

export function slugOf(title: string): string {
	return title.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'untitled';
}

export function newStack(context: RequestContext, fields: Record<string, unknown>): ServiceRecord {
	const id = newId();
	const title = String(fields.title ?? 'Untitled');
	const uid = context.account!.id;
	const now = Date.now();
	const record: ServiceRecord = {
		id,
		uid,
		slug: `${slugOf(title)}-${id.slice(0, 6).toLowerCase()}`,
		stackId: null,
		visibility: 'public',
		title,
		sorting: 0,
		version: 1,
		versionDraft: 1,
		contentDraft: { title, blocks: [] },
		spaceBlock: null,
		properties: {},
		publishedAt: null,
		publicationState: 'draft',
		isFeatured: false,
		// A story's newsletter waits to be sent until it is published with it.
		...(fields.type === 'story' ? { newsletterStatus: 'pending' } : {}),
		createdAt: now,
		updatedAt: now,
		expiresAt: null,
		...fields
	};
	record.path ??= `/${uid}/${record.slug}`;
	record.url ??= publicAddress(context.account, String(record.path));
	context.state.collection('stack').set(id, record);
	return record;
}

function fromBoard(kind: 'story' | 'print-zine'): Route['handler'] {
	return (context) => {
		const body = bodyRecord(context.body);
		const space = findVisible(context, 'stack', String(body.spaceId ?? ''));
		if (!space || space.type !== 'space') return fail(400, 'spaceId must name one of your spaces');
		const source = findVisible(context, 'board', String(body.boardId ?? ''));
		if (!source) return notFound('Board not found');
		const title = typeof body.title === 'string' && body.title.trim() !== '' ? body.title.trim() : 'Untitled';
		const content = parseBoardContent(source.content);
		const mediaIds =
			kind === 'print-zine'
				? (Array.isArray(body.mediaIds) ? body.mediaIds : []).map(String)
				: Array.isArray(body.itemIds)
					? boardMediaIds({ ...content, items: Object.fromEntries(Object.entries(content.items).filter(([id]) => (body.itemIds as unknown[]).includes(id))), unsorted: [] })
					: boardMediaIds(content);
		const layout = kind === 'print-zine' ? 'print-zine' : typeof body.layout === 'string' && body.layout !== '' ? body.layout : (storyLayoutOfSpace(space) ?? 'issue');
		const photos = [...new Set(mediaIds)].filter((id) => {
			const media = findVisible(context, 'media', id);
			return media !== undefined && media.type === 'image';
		});
		const start = startingStory(layout, title, photos);
		const stack = newStack(context, {
			type: 'story',
			stackId: space.id,
			title,
			layout,
			contentDraft: start.contentDraft,
			properties: { ...start.properties, fromBoard: source.id, boardId: source.id }
		});
		// The story's content is a change not yet published, as an edit is: kept as the story's first action.
		const now = Date.now();
		const actionId = newId();
		context.state.collection('action').set(actionId, {
			id: actionId,
			uid: stack.uid,
			name: 'stack.create-from-board',
			objectType: 'stack',
			objectId: stack.id,
			stackId: stack.id,
			payload: { boardId: source.id, mediaIds: photos },
			senderId: null,
			operations: [],
			reverseOps: [],
			version: Number(stack.versionDraft),
			isProcessed: true,
			createdAt: now,
			updatedAt: now,
			expiresAt: null
		});
		source.stories = [...((source.stories as unknown[]) ?? []), { id: stack.id, title, publicationState: 'draft', path: stack.path }];
		bump(source);
		announce(context, 'board', source.id, 'updated');
		announce(context, 'stack', stack.id, 'created');
		return ok(stack);
	};
}


export const boardPageRoutes: Route[] = [
	{
		method: 'GET',
		path: '/board/references',
		handler: (context) => {
			const boardId = context.query.get('boardId');
			const mediaId = context.query.get('mediaId');
			if (!boardId && !mediaId) return fail(400, 'boardId or mediaId is required');
			const holders = visibleRecords(context, 'board').filter((record) => {
				if (record.archivedAt !== null && record.archivedAt !== undefined) return false;
				const content = parseBoardContent(record.content);
				return boardId ? referencedBoardIds(content).includes(boardId) : boardMediaIds(content).includes(String(mediaId));
			});
			const now = Date.now();
			return ok(holders.map((record) => listedBoard(context.state, record, now)));
		}
	},
	{
		method: 'POST',
		path: '/board/quick-collection',
		handler: (context) => {
			const found = visibleRecords(context, 'board').find((record) => record.quickCollection === true && record.archivedAt === null);
			if (found) return ok(found);
			const record = board(newId(), context.account!.id, 'Quick Collection', 'planning');
			record.quickCollection = true;
			record.createdAt = record.updatedAt = Date.now();
			context.state.collection('board').set(record.id, record);
			announce(context, 'board', record.id, 'created');
			return ok(record);
		}
	},
	{
		method: 'DELETE',
		path: '/board/trash',
		handler: (context) => {
			const boards = context.state.collection('board');
			for (const record of visibleRecords(context, 'board'))
				if (record.archivedAt !== null && record.archivedAt !== undefined) {
					boards.delete(record.id);
					announce(context, 'board', record.id, 'archived');
				}
			return ok({ emptied: true });
		}
	},
	{
		method: 'PATCH',
		path: '/board/:id',
		handler: (context) => {
			const record = findVisible(context, 'board', context.params.id);
			if (!record) return notFound('Board not found');
			const { name, archived } = bodyRecord(context.body);
			if (name !== undefined) {
				if (typeof name !== 'string' || name.trim() === '') return fail(400, 'name must be non-empty text');
				record.name = name.trim().slice(0, 160);
			}
			if (archived === true) {
				if (record.type === 'main') return fail(400, 'The main board cannot be archived');
				record.archivedAt = Date.now();
				record.deletesAt = Number(record.archivedAt) + trashDays * dayMs;
			} else if (archived === false) {
				record.archivedAt = null;
				record.deletesAt = null;
			}
			bump(record);
			announce(context, 'board', record.id, archived === undefined ? 'updated' : 'archived');
			return ok(listedBoard(context.state, record, Date.now()));
		}
	},
	{
		method: 'POST',
		path: '/board/:id/duplicate',
		handler: (context) => {
			const source = findVisible(context, 'board', context.params.id);
			if (!source) return notFound('Board not found');
			const { name } = bodyRecord(context.body);
			const text = typeof name === 'string' && name.trim() !== '' ? name.trim().slice(0, 160) : `${String(source.name || 'Board')} (Copy)`;
			const record = board(newId(), context.account!.id, text, 'planning');
			record.content = structuredClone(source.content);
			record.createdAt = record.updatedAt = Date.now();
			context.state.collection('board').set(record.id, record);
			announce(context, 'board', record.id, 'created');
			return ok(record);
		}
	},
	{ method: 'POST', path: '/stack/from-board/story', handler: fromBoard('story') },
	{ method: 'POST', path: '/stack/from-board/print-zine', handler: fromBoard('print-zine') },
	{
		// The web-font catalogue for print texts: the families the stand-in's font origin serves.
		method: 'GET',
		path: '/account/branding/google-fonts',
		handler: () => ok({ available: true, fonts: catalogueFamilies.map((family) => ({ family })) })
	},
	{
		method: 'POST',
		path: '/media/export',
		handler: (context) => {
			const { mediaIds, preset } = bodyRecord(context.body);
			if (!Array.isArray(mediaIds) || mediaIds.length === 0) return fail(400, 'mediaIds must list media');
			if (mediaIds.length > maxExportMedia) return fail(400, `Select up to ${maxExportMedia} photos per export.`);
			return ok({ id: newId(), status: 'queued', count: mediaIds.length, preset: String(preset ?? 'high') });
		}
	},
	{
		method: 'GET',
		path: '/stack/archive',
		handler: (context) => {
			const now = Date.now();
			const stacks = visibleRecords(context, 'stack').map((stack) => listedStack(context.state, stack, now));
			const spaces = stacks.filter((stack) => stack.type === 'space');
			const stories = stacks.filter((stack) => stack.type === 'story' || stack.type === 'print-zine');
			const groups: Array<{ space: ServiceRecord | null; stories: ServiceRecord[] }> = spaces.map((space) => ({
				space,
				stories: stories.filter((story) => story.stackId === space.id)
			}));
			const loose = stories.filter((story) => !spaces.some((space) => space.id === story.stackId));
			if (loose.length > 0) groups.push({ space: null, stories: loose });
			return ok(groups);
		}
	}
];
