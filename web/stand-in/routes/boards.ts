// Boards: list and create boards (the main "Selects" board on first ask) and the end of a
// library board upload (the media lands in that board's unsorted items; the upload routes
// live in uploads.ts). Board actions run through the generic action route (actions.ts).
// GET "/upload/{id}" is the generic record read of media.ts.

import { bodyRecord, notFound, ok, validationFailed, type RequestContext, type Route } from '../http-kit';
import { listedBoard } from '../listings';
import { board, type ServiceRecord } from '../state';
import { findVisible, newId, visibleRecords } from './collection';

/** How long processing an upload takes, so clients poll at least once. */
export const uploadProcessingMs = 1000;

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

/**
 * Board ids are checked per account; finished uploads become media owned by it, with the
 * size and renditions `pictureOf` gives for the new media's id (none: the upload's resolution).
 */
export function completeUpload(context: RequestContext, upload: ServiceRecord, pictureOf: (mediaId: string) => Record<string, unknown> | null = () => null): void {
	const accountId = context.account!.id;
	const id = newId();
	const media: ServiceRecord = {
		id,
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
		...pictureOf(id),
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

/** The account's main ("Selects") board, made on first ask. */
function mainBoard(context: RequestContext): ServiceRecord {
	const found = visibleRecords(context, 'board').find((record) => record.type === 'main');
	if (found) return found;
	const record = board(newId(), context.account!.id, 'Selects', 'main');
	context.state.collection('board').set(record.id, record);
	return record;
}

export const boardRoutes: Route[] = [
	{
		method: 'GET',
		path: '/board',
		handler: (context) => {
			const type = context.query.get('type');
			const archived = context.query.get('archived') === 'true';
			const now = Date.now();
			return ok(
				visibleRecords(context, 'board')
					.filter((record) => (type ? record.type === type : true))
					.filter((record) => (archived ? record.archivedAt !== null : record.archivedAt === null))
					.map((record) => listedBoard(context.state, record, now))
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
			// A board its maker does not place on a board of its own (`placed` true: the board
			// page adds its node itself) waits in the Selects board's Unsorted, so it can be
			// found under Boards: one made on Selects, or by the library's "Add to board".
			if (bodyRecord(context.body).placed !== true) {
				const main = mainBoard(context);
				const content = contentOf(main);
				content.unsorted = [...(content.unsorted ?? []), { kind: 'board', id: record.id, boardId: record.id }];
				touch(context, main, content);
			}
			return ok(record);
		}
	},
	{
		method: 'POST',
		path: '/board/main',
		handler: (context) => ok(listedBoard(context.state, mainBoard(context), Date.now()))
	},
	{
		method: 'GET',
		path: '/board/:id',
		handler: (context) => {
			const found = findVisible(context, 'board', context.params.id);
			return found ? ok(listedBoard(context.state, found, Date.now())) : notFound('Board not found');
		}
	}
];
