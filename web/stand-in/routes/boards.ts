// Boards and the library's board uploads: list and create boards (the main "Selects"
// board on first ask), prepare an upload (existing media for a known source key and
// resolution, else a signed URL on the storage origin, no bearer needed there), process
// it (the media appears a moment later and, for a board upload, lands in that board's
// unsorted items). Board actions run through the generic action route (actions.ts).
// GET "/upload/{id}" is the generic record read of media.ts.

import { bodyRecord, notFound, ok, validationFailed, type RequestContext, type Route } from '../http-kit';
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

/** Board ids are checked per account; finished uploads become media owned by it. */
function completeUpload(context: RequestContext, upload: ServiceRecord): void {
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
		path: '/upload/url',
		handler: (context) => {
			const body = bodyRecord(context.body);
			const errors = ['filename', 'mimeType', 'objectId', 'objectType']
				.filter((field) => typeof body[field] !== 'string' || body[field] === '')
				.map((field) => ({ field, message: `${field} is required` }));
			if (typeof body.size !== 'number' || body.size < 0) errors.push({ field: 'size', message: 'size is required' });
			if (errors.length > 0) return validationFailed(errors);
			if (body.objectType === 'board' && !findVisible(context, 'board', String(body.objectId))) return notFound('Board not found');
			if (typeof body.sourceKey === 'string' && body.sourceKey !== '') {
				const held = visibleRecords(context, 'media').find(
					(media) => media.sourceKey === body.sourceKey && Number(media.resolution) === Number(body.resolution)
				);
				if (held) return ok({ existingMediaId: held.id });
			}
			const upload: ServiceRecord = {
				id: newId(),
				uid: context.account!.id,
				status: 'pending',
				filename: body.filename,
				mimeType: body.mimeType,
				size: body.size,
				objectId: body.objectId,
				objectType: body.objectType,
				sourceKey: body.sourceKey ?? null,
				resolution: body.resolution ?? null,
				mediaId: null,
				fastPass: false,
				createdAt: Date.now(),
				updatedAt: Date.now(),
				expiresAt: null
			};
			context.state.collection('upload').set(upload.id, upload);
			return ok({ uploadId: upload.id, url: `${context.state.storageOrigin}/uploads/${upload.id}`, createdAt: upload.createdAt });
		}
	},
	{
		method: 'POST',
		path: '/upload/process',
		handler: (context) => {
			const { uploadId } = bodyRecord(context.body);
			const upload = findVisible(context, 'upload', String(uploadId ?? ''));
			if (!upload) return notFound('Upload not found');
			if (upload.status !== 'pending') return ok({ status: upload.status });
			upload.status = 'processing';
			const collection = context.state.collection('upload');
			setTimeout(() => {
				// Dropped when a reset replaced the state in the meantime.
				if (collection.get(upload.id) === upload && context.state.collection('upload') === collection) completeUpload(context, upload);
			}, uploadProcessingMs).unref();
			return ok({ status: 'processing' });
		}
	}
];
