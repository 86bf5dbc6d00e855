// Boards: list and create boards (the main "Selects" board on first ask), the end of a
// library board upload (the media lands in that board's unsorted items; the upload
// routes live in uploads.ts), and the board action "board.add-items" applied minimally
// to the board's placed items until the board engine brings the real classes.
// GET "/upload/{id}" is the generic record read of media.ts.

import { randomUUID } from 'node:crypto';
import { bodyRecord, fail, notFound, ok, validationFailed, type Reply, type RequestContext, type Route } from '../http-kit';
import { board, type ServiceRecord } from '../state';
import { actionRoutes } from './actions';
import { findVisible, newId, visibleRecords } from './collection';

/** How long processing an upload takes, so clients poll at least once. */
export const uploadProcessingMs = 1000;

/** Grid cell and columns of automatic placement on the canvas. */
const cellWidth = 170;
const cellHeight = 120;
const placementColumns = 6;

interface BoardContent {
	version: 1;
	items: Record<string, Record<string, unknown>>;
	unsorted?: Array<Record<string, unknown>>;
}

function contentOf(record: ServiceRecord): BoardContent {
	const content = bodyRecord(record.content);
	return {
		version: 1,
		items: { ...(bodyRecord(content.items) as BoardContent['items']) },
		...(Array.isArray(content.unsorted) && content.unsorted.length > 0 ? { unsorted: [...content.unsorted] } : {})
	};
}

function touch(context: RequestContext, record: ServiceRecord, content: BoardContent): void {
	record.content = content;
	record.version = Number(record.version ?? 0) + 1;
	record.updatedAt = Date.now();
	context.state.objectVersions.set(`board:${record.id}`, Number(record.version));
}

const validNodeId = (id: unknown): id is string =>
	typeof id === 'string' && /^[A-Za-z0-9_-]{1,128}$/.test(id) && !['__proto__', 'prototype', 'constructor'].includes(id);

/**
 * Applies a board action of the library's kind to the stand-in's boards; undefined
 * for any other object type (the generic action route answers those).
 */
export function applyBoardAction(context: RequestContext): Reply | undefined {
	const body = bodyRecord(context.body);
	if (body.objectType !== 'board') return undefined;
	const record = findVisible(context, 'board', String(body.objectId ?? ''));
	if (!record) return notFound('Board not found');
	if (body.name !== 'board.add-items') return fail(422, `The stand-in does not apply ${String(body.name)}`, 'validation_failed');
	const items = bodyRecord(body.payload).items;
	if (!Array.isArray(items) || items.length < 1 || items.length > 100) {
		return validationFailed([{ field: 'items', message: 'items must hold 1 to 100 nodes' }]);
	}
	const content = contentOf(record);
	for (const input of items) {
		const node = bodyRecord(input);
		if (!validNodeId(node.id)) return validationFailed([{ field: 'items', message: 'invalid node id' }]);
		const index = Object.keys(content.items).length;
		content.items[node.id] = {
			kind: typeof node.kind === 'string' ? node.kind : 'media',
			...node,
			x: typeof node.x === 'number' ? Math.round(node.x) : (index % placementColumns) * cellWidth,
			y: typeof node.y === 'number' ? Math.round(node.y) : Math.floor(index / placementColumns) * cellHeight
		};
		content.unsorted = content.unsorted?.filter((entry) => entry.id !== node.id);
		if (content.unsorted?.length === 0) delete content.unsorted;
	}
	touch(context, record, content);
	const action: ServiceRecord = {
		id: typeof body.id === 'string' && body.id !== '' ? body.id : randomUUID(),
		uid: context.account!.id,
		name: body.name,
		objectType: 'board',
		objectId: record.id,
		payload: body.payload ?? null,
		senderId: body.senderId ?? null,
		operations: [],
		reverseOps: [],
		version: record.version,
		isProcessed: true,
		createdAt: Date.now(),
		expiresAt: null
	};
	context.state.collection('action').set(action.id, action);
	context.realtime.emitToAccount(context.account!.id, `board:${record.id}:actions`, action);
	return ok(action);
}

const genericProcessAction = actionRoutes.find((route) => route.method === 'POST' && route.path === '/action')!;

/** Board ids are checked per account; finished uploads become media owned by it. */
export function completeUpload(context: RequestContext, upload: ServiceRecord): void {
	const accountId = context.account!.id;
	const media: ServiceRecord = {
		id: newId(),
		uid: accountId,
		type: 'image',
		isReady: true,
		filename: upload.filename,
		mimeType: upload.mimeType,
		objectId: upload.objectId,
		objectType: upload.objectType,
		stackId: upload.objectType === 'stack' ? upload.objectId : null,
		sourceKey: upload.sourceKey,
		resolution: upload.resolution,
		width: upload.resolution,
		height: upload.resolution,
		createdAt: Date.now(),
		updatedAt: Date.now(),
		expiresAt: null
	};
	context.state.collection('media').set(media.id, media);
	upload.status = 'complete';
	upload.mediaId = media.id;
	upload.updatedAt = Date.now();
	if (upload.objectType !== 'board') return;
	const target = context.state.collection('board').get(String(upload.objectId));
	if (!target || target.uid !== accountId) return;
	const content = contentOf(target);
	content.unsorted = [...(content.unsorted ?? []), { kind: 'media', id: media.id }];
	touch(context, target, content);
}

export const boardRoutes: Route[] = [
	{
		method: 'GET',
		path: '/board',
		handler: (context) => {
			const type = context.query.get('type');
			const archived = context.query.get('archived') === 'true';
			return ok(
				visibleRecords(context, 'board')
					.filter((record) => (type ? record.type === type : true))
					.filter((record) => (archived ? record.archivedAt !== null : record.archivedAt === null))
			);
		}
	},
	{
		method: 'POST',
		path: '/board',
		handler: (context) => {
			const { name } = bodyRecord(context.body);
			const text = typeof name === 'string' && name.trim() !== '' ? name.trim().slice(0, 200) : 'Untitled board';
			const record = board(newId(), context.account!.id, text, 'planning');
			record.createdAt = record.updatedAt = Date.now();
			context.state.collection('board').set(record.id, record);
			return ok(record);
		}
	},
	{
		method: 'POST',
		path: '/board/main',
		handler: (context) => {
			const found = visibleRecords(context, 'board').find((record) => record.type === 'main');
			if (found) return ok(found);
			const record = board(newId(), context.account!.id, 'Selects', 'main');
			context.state.collection('board').set(record.id, record);
			return ok(record);
		}
	},
	{
		method: 'GET',
		path: '/board/:id',
		handler: (context) => {
			const found = findVisible(context, 'board', context.params.id);
			return found ? ok(found) : notFound('Board not found');
		}
	},
	{
		method: 'POST',
		path: '/action',
		handler: (context) => applyBoardAction(context) ?? genericProcessAction.handler(context)
	}
];
