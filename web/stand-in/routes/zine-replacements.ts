// Temporary high-resolution replacements of a print zine: upload targets on the
// storage origin, the bytes kept there (a PUT that carries an Authorization header or
// cookies is refused and counted, so a test sees any credential leak), completion into
// a replacement record, and the list with signed URLs that stop working at their
// expiry. Controls move the clock of these records (expire a URL or a whole record)
// and break a signed URL so it answers 404. Completion failures ("busy" 429, 5xx,
// drops) come from the ordinary failure rules of "/__standin/fail".

import { createHmac, randomBytes } from 'node:crypto';
import type { IncomingHttpHeaders } from 'node:http';
import { bodyRecord, fail, noContent, notFound, ok, validationFailed, type Reply, type RequestContext, type Route } from '../http-kit';
import type { ServiceState } from '../state';
import { findVisible } from './collection';
import { persistedPart } from '../persistence';

const day = 24 * 60 * 60 * 1000;
export const replacementLifetimeMs = 30 * day;
export const signedUrlLifetimeMs = 60 * 60 * 1000;
const acceptedTypes = new Set(['image/jpeg', 'image/png', 'image/webp', 'image/avif']);
const maxBytes = 52_428_800;
const idPattern = /^[A-Za-z0-9_-]{1,80}$/;

interface StoredObject {
	key: string;
	stackId: string;
	mediaId: string;
	filename: string;
	mimeType: string;
	bytes?: Buffer;
}

interface ReplacementRecord {
	objectKey: string;
	generation: string;
	width: number;
	height: number;
	filename: string;
	expiresAt: number;
	preview?: { objectKey: string; generation: string; width: number; height: number };
	/** When its signed URLs stop working, unless moved by a control. */
	urlExpiresAt?: number;
}

interface ZineSide {
	stacks: Map<string, unknown>;
	objects: Map<string, StoredObject>;
	/** "<stackId>/<mediaId>" → record. */
	records: Map<string, ReplacementRecord>;
	/** Object keys whose signed URLs answer 404. */
	broken: Set<string>;
	generation: number;
	/** PUTs to storage that arrived with credentials. */
	credentialLeaks: number;
	secret: Buffer;
}

const sides = new WeakMap<ServiceState, ZineSide>();

/** The replacement memory of the state; a reset of the state starts afresh. */
export function zineSide(state: ServiceState): ZineSide {
	const stacks = state.collection('stack');
	let side = sides.get(state);
	if (!side || side.stacks !== stacks) {
		side = { stacks, objects: new Map(), records: new Map(), broken: new Set(), generation: 0, credentialLeaks: 0, secret: randomBytes(16) };
		sides.set(state, side);
	}
	return side;
}

persistedPart('zine-replacements', {
	dump: (state) => {
		const { objects, records, broken, generation, secret } = zineSide(state);
		return { objects, records, broken, generation, secret };
	},
	restore: (state, value) => Object.assign(zineSide(state), value)
});

function signature(side: ZineSide, key: string, expires: number): string {
	return createHmac('sha256', side.secret).update(`${key}\n${expires}`).digest('hex').slice(0, 32);
}

function signedUrl(state: ServiceState, side: ZineSide, key: string, expires: number): string {
	return `${state.storageOrigin}/zine-objects/${encodeURIComponent(key)}?expires=${expires}&sig=${signature(side, key, expires)}`;
}

/** Width and height from a PNG, JPEG or WebP header; undefined when not readable. */
export function imageSize(bytes: Buffer): { width: number; height: number } | undefined {
	if (bytes.length > 24 && bytes.readUInt32BE(0) === 0x89504e47) return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
	if (bytes.length > 4 && bytes[0] === 0xff && bytes[1] === 0xd8) {
		let offset = 2;
		while (offset + 9 < bytes.length) {
			if (bytes[offset] !== 0xff) return undefined;
			const marker = bytes[offset + 1];
			const length = bytes.readUInt16BE(offset + 2);
			if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
				return { height: bytes.readUInt16BE(offset + 5), width: bytes.readUInt16BE(offset + 7) };
			offset += 2 + length;
		}
		return undefined;
	}
	if (bytes.length > 30 && bytes.toString('ascii', 0, 4) === 'RIFF' && bytes.toString('ascii', 8, 12) === 'WEBP') {
		const kind = bytes.toString('ascii', 12, 16);
		if (kind === 'VP8X') return { width: 1 + bytes.readUIntLE(24, 3), height: 1 + bytes.readUIntLE(27, 3) };
		if (kind === 'VP8L') {
			const bits = bytes.readUInt32LE(21);
			return { width: 1 + (bits & 0x3fff), height: 1 + ((bits >> 14) & 0x3fff) };
		}
		if (kind === 'VP8 ') return { width: bytes.readUInt16LE(26) & 0x3fff, height: bytes.readUInt16LE(28) & 0x3fff };
	}
	return undefined;
}

function zineOf(context: RequestContext): Reply | undefined {
	const stack = findVisible(context, 'stack', context.params.stackId);
	if (!stack) return notFound('Stack not found');
	if (!idPattern.test(context.params.mediaId ?? 'list')) return fail(400, 'Invalid media id');
	return undefined;
}

function listEntry(state: ServiceState, side: ZineSide, record: ReplacementRecord, now: number): Record<string, unknown> | null {
	if (record.expiresAt <= now) return null;
	const object = side.objects.get(record.objectKey);
	if (!object?.bytes) return null;
	const urlExpiresAt = Math.min(record.urlExpiresAt ?? now + signedUrlLifetimeMs, record.expiresAt);
	const preview = record.preview && side.objects.get(record.preview.objectKey)?.bytes
		? { ...record.preview, url: signedUrl(state, side, record.preview.objectKey, urlExpiresAt), urlExpiresAt }
		: null;
	const { objectKey, generation, width, height, filename, expiresAt } = record;
	return { objectKey, generation, url: signedUrl(state, side, objectKey, urlExpiresAt), urlExpiresAt, expiresAt, filename, width, height, preview };
}

export const zineReplacementRoutes: Route[] = [
	{
		method: 'GET',
		path: '/media/zine/:stackId/replacements',
		handler: (context) => {
			const refused = zineOf(context);
			if (refused) return refused;
			const side = zineSide(context.state);
			const now = Date.now();
			const entries: Record<string, unknown> = {};
			for (const [id, record] of side.records) {
				const [stackId, mediaId] = id.split('/');
				if (stackId === context.params.stackId) entries[mediaId] = listEntry(context.state, side, record, now);
			}
			return ok(entries);
		}
	},
	{
		method: 'POST',
		path: '/media/zine/:stackId/replacements/:mediaId/upload',
		handler: (context) => {
			const refused = zineOf(context);
			if (refused) return refused;
			const { filename, size, mimeType } = bodyRecord(context.body);
			if (typeof filename !== 'string' || filename.length < 1 || filename.length > 255) return validationFailed([{ field: 'filename', message: 'Invalid file name' }]);
			if (typeof mimeType !== 'string' || !acceptedTypes.has(mimeType)) return validationFailed([{ field: 'mimeType', message: 'Unsupported file type' }]);
			if (typeof size !== 'number' || !(size > 0) || size > maxBytes) return validationFailed([{ field: 'size', message: 'File too large' }]);
			const { stackId, mediaId } = context.params;
			const key = `zines/${context.account!.id}/${stackId}/${mediaId}/${randomBytes(16).toString('hex')}`;
			const side = zineSide(context.state);
			side.objects.set(key, { key, stackId, mediaId, filename, mimeType });
			const expires = Date.now() + 15 * 60 * 1000;
			return ok({ url: signedUrl(context.state, side, key, expires), headers: { 'Content-Type': mimeType }, objectKey: key });
		}
	},
	{
		method: 'POST',
		path: '/media/zine/:stackId/replacements/:mediaId/complete',
		handler: (context) => {
			const refused = zineOf(context);
			if (refused) return refused;
			const { stackId, mediaId } = context.params;
			const { objectKey, previewObjectKey } = bodyRecord(context.body);
			const side = zineSide(context.state);
			const uploaded = (key: unknown) => {
				const object = typeof key === 'string' ? side.objects.get(key) : undefined;
				return object?.bytes && object.stackId === stackId && object.mediaId === mediaId ? object : undefined;
			};
			const original = uploaded(objectKey);
			if (!original) return validationFailed([{ field: 'objectKey', message: 'The upload is missing.' }]);
			const size = imageSize(original.bytes!);
			if (!size) return validationFailed([{ field: 'objectKey', message: 'The upload is not a photograph.' }]);
			const record: ReplacementRecord = {
				objectKey: original.key,
				generation: String(++side.generation),
				...size,
				filename: original.filename,
				expiresAt: Date.now() + replacementLifetimeMs
			};
			const preview = previewObjectKey === undefined || previewObjectKey === null ? undefined : uploaded(previewObjectKey);
			if (previewObjectKey !== undefined && previewObjectKey !== null && !preview)
				return validationFailed([{ field: 'previewObjectKey', message: 'The preview upload is missing.' }]);
			const previewSize = preview && imageSize(preview.bytes!);
			if (preview && previewSize) record.preview = { objectKey: preview.key, generation: String(++side.generation), ...previewSize };
			side.records.set(`${stackId}/${mediaId}`, record);
			const { urlExpiresAt: _hidden, ...reply } = record;
			return ok(reply);
		}
	}
];

/**
 * The storage origin's side of replacements: PUT of the bytes to a signed target
 * (no credentials allowed) and GET of a signed URL until it expires.
 */
export function zineStorageRequest(
	state: ServiceState,
	method: string,
	path: string,
	query: URLSearchParams,
	headers: IncomingHttpHeaders,
	raw: Buffer | undefined
): Reply {
	const side = zineSide(state);
	const key = decodeURIComponent(path.slice('/zine-objects/'.length));
	const expires = Number(query.get('expires'));
	const object = side.objects.get(key);
	if (!object || query.get('sig') !== signature(side, key, expires)) return fail(403, 'Signature does not match');
	if (method === 'PUT') {
		if (headers.authorization !== undefined || headers.cookie !== undefined) {
			side.credentialLeaks += 1;
			return fail(400, 'Credentials must not be sent to storage');
		}
		if (!(expires > Date.now())) return fail(403, 'Upload URL expired');
		if (!raw || raw.length === 0) return fail(400, 'Empty upload');
		object.bytes = raw;
		return { status: 200, body: { ok: true } };
	}
	if (method === 'GET') {
		const now = Date.now();
		const owner = [...side.records.values()].find((record) => record.objectKey === key || record.preview?.objectKey === key);
		// A moved expiry ends URLs handed out before the move too.
		const ended = owner && (owner.expiresAt <= now || (owner.urlExpiresAt !== undefined && owner.urlExpiresAt <= now));
		if (!object.bytes || side.broken.has(key) || !(expires > now) || ended) return notFound('No such object');
		return { status: 200, raw: object.bytes, contentType: object.mimeType, headers: { 'Cache-Control': 'no-store' } };
	}
	return fail(405, 'Method not allowed');
}

/**
 * Controls: POST "/__standin/zine-replacements/move" {stackId, mediaId, urlExpiresAt?,
 * expiresAt?} sets the times of a record (milliseconds); POST
 * "/__standin/zine-replacements/break" {objectKey} makes its signed URLs answer 404;
 * GET "/__standin/zine-replacements" reports the records and credential leaks.
 */
export function zineReplacementControlRoutes(state: ServiceState): Route[] {
	return [
		{
			method: 'POST',
			path: '/__standin/zine-replacements/move',
			auth: 'none',
			handler: ({ body }) => {
				const { stackId, mediaId, urlExpiresAt, expiresAt } = bodyRecord(body);
				const record = zineSide(state).records.get(`${String(stackId)}/${String(mediaId)}`);
				if (!record) return notFound('No such replacement');
				if (typeof urlExpiresAt === 'number') record.urlExpiresAt = urlExpiresAt;
				if (typeof expiresAt === 'number') record.expiresAt = expiresAt;
				return noContent();
			}
		},
		{
			method: 'POST',
			path: '/__standin/zine-replacements/break',
			auth: 'none',
			handler: ({ body }) => {
				const { objectKey } = bodyRecord(body);
				if (typeof objectKey !== 'string') return fail(400, 'objectKey is required');
				zineSide(state).broken.add(objectKey);
				return noContent();
			}
		},
		{
			method: 'GET',
			path: '/__standin/zine-replacements',
			auth: 'none',
			handler: () => {
				const side = zineSide(state);
				return ok({ records: Object.fromEntries(side.records), credentialLeaks: side.credentialLeaks });
			}
		}
	];
}
