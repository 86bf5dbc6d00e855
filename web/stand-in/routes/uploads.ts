// Uploads: targets for the interface's upload queue and the library's board uploads,
// the bytes (on the storage origin, or on the API origin under "/upload/{id}/bytes"
// with the bearer when relative targets are switched on), processing and the
// conversion the service reports over the socket: "upload:update" with rising
// `processProgress` and `lastLog`, then "complete" with the new media, or "error" for
// a file the test marked; bytes seen before pass fast with that media's id. A finished
// upload with the "board.add-media" completion lands on its board at `x`, `y` through
// the board action, which emits the board's actions event. Then "media" {id} and
// "account:storage-used" follow. Media carry jpeg and webp renditions served here.
//
// Library uploads (with a source key) keep their quiet path: they complete a moment
// after processing and land in the board's unsorted items; the library polls them.
//
// Uploads into a slot of a stack (object type "slot" with a `stackId`) are attached to
// their slot through "media.attach-media" as the service does, before "upload:update"
// reports them complete; kinetic gallery uploads are added by their completion instead. Controls can skip that attachment (so a slot that is never
// updated can be seen) and hold conversions until released (so progress can be seen).

import { createHash, randomUUID } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { bodyRecord, fail, notFound, ok, validationFailed, type Reply, type RequestContext, type Route } from '../http-kit';
import type { ServiceRecord, ServiceState } from '../state';
import { BlobStore } from '../blob-store';
import { picturePng } from '../picture-png';
import { startingPictures } from '../starting-content';
import { pictureFacts, renditionFile, renditionFormats, renditionTypes, renditionWidthsFor, type PictureFacts, type RenditionFormat } from '../media-files';
import { mediaRenditions } from '../media-renditions';
import { persistedPart } from '../persistence';
import { actionRoutes } from './actions';
import { completeUpload, uploadProcessingMs } from './boards';
import { findVisible, newId, visibleRecords } from './collection';
import { isKineticCompletion, kineticCompletionEvent, runKineticCompletion } from './kinetic-gallery';

/** The pause between two conversion reports. */
export const conversionStepMs = 150;
const conversionSteps: Array<[number, string]> = [
	[20, 'Reading the file'],
	[55, 'Making renditions'],
	[90, 'Writing renditions']
];
const supportedCompletions = new Set(['board.add-media', kineticCompletionEvent]);

interface UploadSide {
	uploads: Map<string, ServiceRecord>;
	/** Targets as API paths ("/api/upload/{id}/bytes") instead of the storage origin. */
	relativeTargets: boolean;
	/** File names whose conversion ends in "error". */
	failingFiles: Set<string>;
	/** Upload id → digest of the bytes it received (kept in the blob store when they were a file). */
	received: Map<string, string>;
	/** Digest → media id, for the fast pass. */
	known: Map<string, string>;
	/** Media id → digest of its original picture, which its renditions are made from. */
	originals: Map<string, string>;
	/** Slot uploads complete without being attached to their slot. */
	skipSlotAttach: boolean;
	/** Conversions wait in `held` until released. */
	holdProcessing: boolean;
	held: Array<() => void>;
}

const sides = new WeakMap<ServiceState, UploadSide>();

/** The upload knobs and memory of the state; a reset of the state starts afresh. */
export function uploadSide(state: ServiceState): UploadSide {
	const uploads = state.collection('upload');
	let side = sides.get(state);
	if (!side || side.uploads !== uploads) {
		const known = new Map(startingPictures().map(({ mediaId, bytes }) => [BlobStore.digestOf(bytes), mediaId]));
		side = { uploads, relativeTargets: false, failingFiles: new Set(), received: new Map(), known, originals: new Map(), skipSlotAttach: false, holdProcessing: false, held: [] };
		sides.set(state, side);
	}
	return side;
}

persistedPart('uploads', {
	dump: (state) => {
		const { received, known, originals } = uploadSide(state);
		return { received, known, originals };
	},
	restore: (state, value) => Object.assign(uploadSide(state), value)
});

/** Remembers what a PUT of an upload's bytes carried (storage or API origin). */
export function recordUploadBytes(state: ServiceState, uploadId: string, body: unknown): Reply {
	const upload = state.collection('upload').get(uploadId);
	if (!upload) return notFound('No such upload');
	const record = bodyRecord(body);
	// A file's bytes are kept: the media made from it shows them.
	const bytes = (body as { buffer?: Buffer } | undefined)?.buffer;
	const digest = bytes ? state.blobs.put(bytes) : createHash('sha256').update(JSON.stringify(body ?? null)).digest('hex');
	uploadSide(state).received.set(uploadId, digest);
	upload.size = typeof record.bytes === 'number' ? record.bytes : upload.size;
	return ok({ ok: true });
}

/** The storage origin's answer: PUT and POST under "/uploads/{id}" are kept, anything else is refused. */
export function storageRequest(state: ServiceState, method: string, path: string, body: unknown): Reply {
	const match = /^\/uploads\/([^/]+)$/.exec(path);
	if ((method === 'PUT' || method === 'POST') && match) {
		const upload = state.collection('upload').get(decodeURIComponent(match[1]));
		if (upload) return recordUploadBytes(state, upload.id, body);
		return { status: 200, body: { ok: true } };
	}
	if (method === 'PUT' || method === 'POST') return { status: 200, body: { ok: true } };
	return fail(404, 'No such object');
}

function draftOf(upload: ServiceRecord): Record<string, unknown> {
	const { id, objectType, objectId, slotId, status, fastPass, filename, mediaId, processProgress, lastLog } = upload;
	return { id, objectType, objectId, slotId, status, fastPass, filename, mediaId, processProgress, lastLog };
}

function mediaTypeOf(mimeType: string): string {
	if (mimeType.startsWith('video/')) return 'video';
	if (mimeType.includes('audio')) return 'audio';
	return 'image';
}

export { mediaRenditions };

export function apiOriginOf(context: RequestContext): string {
	return `http://${context.headers.host ?? '127.0.0.1'}`;
}

function storageUsedMb(context: RequestContext): number {
	const bytes = visibleRecords(context, 'media').reduce((sum, media) => sum + Number(media.size ?? 0), 0);
	return Math.round((bytes / (1024 * 1024)) * 100) / 100;
}

function emit(context: RequestContext, event: string, payload: unknown): void {
	context.realtime.emitToAccount(context.account!.id, event, payload);
}

const processAction = actionRoutes.find((route) => route.method === 'POST' && route.path === '/action')!;

/** Places the media on the board named by the completion, through the board action. */
function runCompletion(context: RequestContext, upload: ServiceRecord, mediaId: string): void {
	if (isKineticCompletion(upload)) {
		void runKineticCompletion(context, upload, mediaId, processAction);
		return;
	}
	const completion = bodyRecord(upload.completion);
	if (completion.event !== 'board.add-media') return;
	const data = bodyRecord(completion.data);
	const boardId = typeof data.boardId === 'string' ? data.boardId : String(upload.objectId ?? '');
	const item: Record<string, unknown> = { id: mediaId, kind: 'media' };
	if (typeof data.x === 'number') item.x = data.x;
	if (typeof data.y === 'number') item.y = data.y;
	const placed = processAction.handler({
		...context,
		path: '/action',
		params: {},
		body: {
			id: randomUUID(),
			name: 'board.add-items',
			objectType: 'board',
			objectId: boardId,
			senderId: 'stand-in-upload',
			payload: { boardId, items: [item] }
		}
	});
	void Promise.resolve(placed).then((reply) => {
		if (reply.status >= 400) console.warn('[stand-in] upload completion refused', boardId, reply.body);
	});
}

/** Attaches a slot upload's media to its slot through the stack's action, as the service does. */
async function attachToSlot(context: RequestContext, upload: ServiceRecord, mediaId: string): Promise<void> {
	const stackId = typeof upload.stackId === 'string' ? upload.stackId : '';
	const slotId = typeof upload.slotId === 'string' ? upload.slotId : '';
	if (upload.objectType !== 'slot' || !stackId || !slotId || uploadSide(context.state).skipSlotAttach || isKineticCompletion(upload)) return;
	const reply = await processAction.handler({
		...context,
		path: '/action',
		params: {},
		body: {
			id: randomUUID(),
			name: 'media.attach-media',
			objectType: 'stack',
			objectId: stackId,
			senderId: 'stand-in-upload',
			payload: { mediaId, stackId, slotId }
		}
	});
	if (reply.status >= 400) console.warn('[stand-in] slot attachment refused', slotId, reply.body);
}

function finish(context: RequestContext, upload: ServiceRecord, mediaId: string, fastPass: boolean): void {
	const collection = context.state.collection('upload');
	void attachToSlot(context, upload, mediaId).then(
		() => collection.get(upload.id) === upload && report(context, upload, mediaId, fastPass),
		(error) => console.warn('[stand-in] slot attachment failed', error)
	);
}

function report(context: RequestContext, upload: ServiceRecord, mediaId: string, fastPass: boolean): void {
	upload.status = 'complete';
	upload.mediaId = mediaId;
	upload.fastPass = fastPass;
	upload.processProgress = 100;
	upload.lastLog = fastPass ? 'Already uploaded' : 'Done';
	upload.updatedAt = Date.now();
	emit(context, 'upload:update', draftOf(upload));
	runCompletion(context, upload, mediaId);
	emit(context, 'media', { id: mediaId });
	emit(context, 'account:storage-used', { storageUsedMb: storageUsedMb(context) });
	keepChanges(context.state);
}

/** The renditions of a real picture `width` pixels wide, served by the rendition route below. */
export function pictureRenditions(apiOrigin: string, mediaId: string, width: number): Record<string, { widths: number[]; urls: Record<string, string> }> {
	const widths = renditionWidthsFor(width);
	return Object.fromEntries(
		renditionFormats.map((format) => [
			format,
			{ widths, urls: Object.fromEntries(widths.map((each) => [String(each), `${apiOrigin}/api/media/${mediaId}/rendition/${each}.${format}`])) }
		])
	);
}

/** What the kept bytes are as a picture; null when there are none or libvips cannot read them. */
export async function uploadedPicture(state: ServiceState, digest: string | undefined): Promise<PictureFacts | null> {
	if (!digest || !state.blobs.has(digest)) return null;
	try {
		return await pictureFacts(state.blobs.path(digest));
	} catch {
		return null;
	}
}

/**
 * Size, camera facts and renditions of a new media: those of the uploaded picture, whose
 * original the media keeps; bytes that are no picture (a video, a test's token bytes) get
 * a drawn stand-in picture of a camera photo's size.
 */
export function pictureFields(state: ServiceState, apiOrigin: string, mediaId: string, type: string, picture: PictureFacts | null, digest: string | undefined): Record<string, unknown> {
	if (picture && digest && type === 'image') {
		uploadSide(state).originals.set(mediaId, digest);
		const { width, height, exifData } = picture;
		return { width, height, meta: { width, height, exifData }, formats: pictureRenditions(apiOrigin, mediaId, width) };
	}
	const width = 1600;
	const height = 1067;
	return {
		width,
		height,
		meta: {
			width,
			height,
			exifData: { Make: 'Stand-in Camera', Model: 'SC-1', ExposureTime: '1/250', FNumber: 8, ISO: 200, Rating: 4 },
			// The service's colour analysis of the picture; the gallery layer takes its colours from it.
			palette: { LightVibrant: '#F3C96B', DarkMuted: '#3A4B4A' }
		},
		formats: mediaRenditions(apiOrigin, mediaId, type)
	};
}

function createMedia(context: RequestContext, upload: ServiceRecord, picture: PictureFacts | null, digest: string | undefined): ServiceRecord {
	const id = newId();
	const mimeType = String(upload.mimeType ?? '');
	const type = mediaTypeOf(mimeType);
	const media: ServiceRecord = {
		id,
		uid: context.account!.id,
		type,
		isReady: true,
		filename: upload.filename,
		mimeType,
		size: upload.size,
		...pictureFields(context.state, apiOriginOf(context), id, type, picture, digest),
		objectId: upload.objectId,
		objectType: upload.objectType,
		stackId: upload.stackId ?? (upload.objectType === 'stack' ? upload.objectId : null),
		sourceKey: null,
		createdAt: Date.now(),
		updatedAt: Date.now(),
		expiresAt: null
	};
	context.state.collection('media').set(id, media);
	return media;
}

/** Makes what changed outside a request durable; a failure is logged (the next change retries it). */
export function keepChanges(state: ServiceState): void {
	try {
		state.persist();
	} catch (error) {
		console.error('[stand-in] could not keep the change', error);
	}
}

/** Runs the conversion step by step; dropped when a reset replaced the state meanwhile. */
function convert(context: RequestContext, upload: ServiceRecord): void {
	const side = uploadSide(context.state);
	if (side.holdProcessing) {
		side.held.push(() => convert(context, upload));
		return;
	}
	const stillCurrent = () => uploadSide(context.state) === side && side.uploads.get(upload.id) === upload;
	const digest = side.received.get(upload.id);
	const knownId = digest ? side.known.get(digest) : undefined;
	if (knownId && context.state.collection('media').has(knownId)) {
		setTimeout(() => stillCurrent() && finish(context, upload, knownId, true), conversionStepMs).unref();
		return;
	}
	conversionSteps.forEach(([progress, log], index) => {
		setTimeout(() => {
			if (!stillCurrent() || upload.status !== 'processing') return;
			upload.processProgress = progress;
			upload.lastLog = log;
			emit(context, 'upload:update', draftOf(upload));
		}, conversionStepMs * (index + 1)).unref();
	});
	const done = async () => {
		if (!stillCurrent() || upload.status !== 'processing') return;
		if (side.failingFiles.has(String(upload.filename))) {
			upload.status = 'error';
			upload.lastLog = 'The file could not be converted';
			emit(context, 'upload:update', draftOf(upload));
			keepChanges(context.state);
			return;
		}
		const picture = await uploadedPicture(context.state, digest);
		if (!stillCurrent() || upload.status !== 'processing') return;
		const media = createMedia(context, upload, picture, digest);
		if (digest) side.known.set(digest, media.id);
		finish(context, upload, media.id, false);
	};
	setTimeout(() => void done(), conversionStepMs * (conversionSteps.length + 1)).unref();
}

function renditionSvg(media: ServiceRecord | undefined, width: number): string {
	const name = String(media?.filename ?? 'media');
	let hash = 0;
	for (const character of name) hash = (hash * 31 + character.charCodeAt(0)) % 360;
	const height = Math.round((width * 1067) / 1600);
	return (
		`<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">` +
		`<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="hsl(${hash} 55% 62%)"/>` +
		`<stop offset="1" stop-color="hsl(${(hash + 50) % 360} 50% 38%)"/></linearGradient></defs>` +
		`<rect width="100%" height="100%" fill="url(#g)"/>` +
		`<circle cx="${width * 0.72}" cy="${height * 0.3}" r="${width * 0.08}" fill="hsl(48 95% 75%)"/>` +
		`<path d="M0 ${height} L${width * 0.35} ${height * 0.45} L${width * 0.6} ${height * 0.8} L${width * 0.78} ${height * 0.6} L${width} ${height} Z" fill="hsl(${hash} 30% 22% / 0.7)"/></svg>`
	);
}

export const uploadTransferRoutes: Route[] = [
	{
		method: 'POST',
		path: '/upload/url',
		handler: (context) => {
			const body = bodyRecord(context.body);
			// A cover upload names only its story; its media belongs to that stack.
			if (body.purpose === 'cover' && typeof body.stackId === 'string') {
				if (!findVisible(context, 'stack', body.stackId)) return notFound('Story not found');
				body.objectType = 'stack';
				body.objectId = body.stackId;
			}
			const errors = ['filename', 'mimeType', 'objectId', 'objectType']
				.filter((field) => typeof body[field] !== 'string' || body[field] === '')
				.map((field) => ({ field, message: `${field} is required` }));
			if (typeof body.size !== 'number' || body.size < 0) errors.push({ field: 'size', message: 'size is required' });
			if (errors.length > 0) return validationFailed(errors);
			if (body.objectType === 'board' && !findVisible(context, 'board', String(body.objectId))) return notFound('Board not found');
			const completion = body.completion === undefined || body.completion === null ? null : bodyRecord(body.completion);
			if (completion && !supportedCompletions.has(String(completion.event))) {
				return fail(400, `Completion event ${String(completion.event)} is not supported`, 'unsupported_completion');
			}
			if (typeof body.sourceKey === 'string' && body.sourceKey !== '') {
				const held = visibleRecords(context, 'media').find(
					(media) => media.sourceKey === body.sourceKey && Number(media.resolution) === Number(body.resolution)
				);
				if (held) return ok({ existingMediaId: held.id });
			}
			const now = Date.now();
			const upload: ServiceRecord = {
				id: newId(),
				uid: context.account!.id,
				status: 'pending',
				filename: body.filename,
				mimeType: body.mimeType,
				size: body.size,
				objectId: body.objectId,
				objectType: body.objectType,
				slotId: body.objectType === 'slot' ? body.objectId : null,
				stackId: typeof body.stackId === 'string' ? body.stackId : null,
				sorting: typeof body.sorting === 'number' ? body.sorting : 0,
				level: typeof body.level === 'number' ? body.level : 0,
				completion,
				sourceKey: body.sourceKey ?? null,
				resolution: body.resolution ?? null,
				mediaId: null,
				fastPass: false,
				processProgress: 0,
				lastLog: '',
				createdAt: now,
				updatedAt: now,
				expiresAt: null
			};
			context.state.collection('upload').set(upload.id, upload);
			const side = uploadSide(context.state);
			const url = side.relativeTargets ? `/api/upload/${upload.id}/bytes` : `${context.state.storageOrigin}/uploads/${upload.id}`;
			return ok({ uploadId: upload.id, url, createdAt: now, field: 'file', uploadDraft: draftOf(upload) });
		}
	},
	{
		method: 'PUT',
		path: '/upload/:id/bytes',
		handler: (context) => {
			const upload = findVisible(context, 'upload', context.params.id);
			return upload ? recordUploadBytes(context.state, upload.id, context.body) : notFound('Upload not found');
		}
	},
	{
		method: 'POST',
		path: '/upload/process',
		handler: (context) => {
			const { uploadId } = bodyRecord(context.body);
			const upload = findVisible(context, 'upload', String(uploadId ?? ''));
			if (!upload) return notFound('Upload not found');
			// A repeat answers the current status and starts nothing.
			if (upload.status !== 'pending') return ok({ status: upload.status });
			upload.status = 'processing';
			if (typeof upload.sourceKey === 'string' && upload.sourceKey !== '') {
				const collection = context.state.collection('upload');
				const stillCurrent = () => collection.get(upload.id) === upload && context.state.collection('upload') === collection;
				const digest = uploadSide(context.state).received.get(upload.id);
				setTimeout(async () => {
					const picture = stillCurrent() ? await uploadedPicture(context.state, digest) : null;
					if (!stillCurrent()) return;
					completeUpload(context, upload, (mediaId) => (picture ? pictureFields(context.state, apiOriginOf(context), mediaId, 'image', picture, digest) : null));
					keepChanges(context.state);
				}, uploadProcessingMs).unref();
			} else {
				convert(context, upload);
			}
			return ok({ status: 'processing' });
		}
	},
	{
		method: 'GET',
		path: '/media/:id/rendition/:file',
		auth: 'none',
		handler: async (context) => {
			const match = /^(\d+)\.(avif|jpeg|webp|png)$/.exec(context.params.file);
			const media = context.state.collection('media').get(context.params.id);
			if (!match || !media) return notFound('No such rendition');
			// Open to every origin, as a media CDN is: a canvas that draws the picture for a
			// PDF export stays readable only when the image answered with this header.
			const headers = { 'Access-Control-Allow-Origin': '*' };
			const width = Number(match[1]);
			const original = uploadSide(context.state).originals.get(media.id);
			if (original && context.state.blobs.has(original)) {
				const format = match[2] as RenditionFormat;
				if (!renditionFormats.includes(format) || width < 1) return notFound('No such rendition');
				try {
					const file = await renditionFile(context.state.blobs, original, Math.min(width, Number(media.width) || width), format);
					return { status: 200, raw: await readFile(file), contentType: renditionTypes[format], headers };
				} catch (error) {
					console.error('[stand-in] rendition failed', media.id, error);
					return fail(500, 'The rendition could not be made');
				}
			}
			if (match[2] === 'png') return { status: 200, raw: picturePng(String(media.filename ?? 'media'), Math.min(width, 1280)), contentType: 'image/png', headers };
			return { status: 200, raw: renditionSvg(media, width), contentType: 'image/svg+xml', headers };
		}
	}
];

/**
 * Test controls: relative targets on or off, file names whose conversion fails, slot
 * uploads left unattached, and conversions held (true) or released (false).
 */
export function uploadControlRoutes(state: ServiceState): Route[] {
	return [
		{
			method: 'POST',
			path: '/__standin/uploads',
			auth: 'none',
			handler: ({ body }) => {
				const { relativeTargets, failingFiles, skipSlotAttach, holdProcessing } = bodyRecord(body);
				const side = uploadSide(state);
				if (typeof relativeTargets === 'boolean') side.relativeTargets = relativeTargets;
				if (Array.isArray(failingFiles)) side.failingFiles = new Set(failingFiles.map(String));
				if (typeof skipSlotAttach === 'boolean') side.skipSlotAttach = skipSlotAttach;
				if (typeof holdProcessing === 'boolean') {
					side.holdProcessing = holdProcessing;
					// Releasing runs the held conversions in the order they arrived.
					if (!holdProcessing) for (const run of side.held.splice(0)) run();
				}
				return ok({
					relativeTargets: side.relativeTargets,
					failingFiles: [...side.failingFiles],
					skipSlotAttach: side.skipSlotAttach,
					holdProcessing: side.holdProcessing
				});
			}
		}
	];
}
