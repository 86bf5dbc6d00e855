// The stand-in's small HTTP toolkit: route tables (one per feature file), path
// patterns with ":param" segments, the reply envelope, body parsing with a size limit.

import { createHash } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { ServiceState, ServiceRecord } from './state';
import type { RealtimeHub } from './realtime';

export interface Reply {
	status: number;
	body?: unknown;
	/** Sent as is instead of JSON. */
	raw?: string | Uint8Array;
	contentType?: string;
	headers?: Record<string, string>;
	/** Writes the body itself after the head (a stream); it owns the response from then on. */
	stream?: (response: ServerResponse) => void;
}

export interface RequestContext {
	method: string;
	/** Path below the route table's prefix, e.g. "/stack/abc" for "/api/stack/abc". */
	path: string;
	params: Record<string, string>;
	query: URLSearchParams;
	body: unknown;
	headers: IncomingMessage['headers'];
	/** The signed-in account (checked bearer), or null on routes without auth. */
	account: ServiceRecord | null;
	token: string | null;
	state: ServiceState;
	realtime: RealtimeHub;
}

export interface Route {
	method: 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';
	path: string;
	/** "bearer" (default): 401 without a valid token. */
	auth?: 'bearer' | 'none';
	handler: (context: RequestContext) => Reply | Promise<Reply>;
}

export const ok = (data: unknown, meta?: Record<string, unknown>): Reply => ({
	status: 200,
	body: meta ? { data, meta } : { data }
});
export const created = (data: unknown): Reply => ({ status: 201, body: { data } });
export const noContent = (): Reply => ({ status: 204 });

const defaultCodes: Record<number, string> = {
	400: 'bad_request',
	401: 'unauthorized',
	403: 'forbidden',
	404: 'not_found',
	409: 'conflict',
	410: 'gone',
	422: 'validation_failed',
	429: 'busy',
	500: 'server_error'
};

export function fail(status: number, message: string, code?: string, details?: unknown): Reply {
	return { status, body: { error: { message, code: code ?? defaultCodes[status] ?? 'error', details } } };
}

export const notFound = (what = 'Not found') => fail(404, what);

export function validationFailed(errors: Array<{ field: string; message: string }>): Reply {
	return fail(422, 'Validation failed', 'validation_failed', errors);
}

interface CompiledRoute {
	route: Route;
	pattern: RegExp;
	names: string[];
	literals: number;
}

export class Router {
	readonly #routes: CompiledRoute[] = [];

	constructor(tables: Route[][]) {
		for (const route of tables.flat()) {
			const names: string[] = [];
			const segments = route.path.split('/').filter((segment) => segment !== '');
			const source = segments
				.map((segment) => {
					if (!segment.startsWith(':')) return escape(segment);
					names.push(segment.slice(1));
					return '([^/]+)';
				})
				.join('/');
			const literals = segments.filter((segment) => !segment.startsWith(':')).length;
			this.#routes.push({ route, pattern: new RegExp(`^/${source}/?$`), names, literals });
		}
	}

	/** The best match (most literal segments wins, so "/stack/multiple" beats "/stack/:id"). */
	match(method: string, path: string): { route: Route; params: Record<string, string> } | { allowed: boolean } {
		let best: { compiled: CompiledRoute; values: string[] } | undefined;
		let pathKnown = false;
		for (const compiled of this.#routes) {
			const found = compiled.pattern.exec(path);
			if (!found) continue;
			pathKnown = true;
			if (compiled.route.method !== method) continue;
			if (!best || compiled.literals > best.compiled.literals) best = { compiled, values: found.slice(1) };
		}
		if (!best) return { allowed: pathKnown };
		const params: Record<string, string> = {};
		best.compiled.names.forEach((name, index) => {
			params[name] = safeDecode(best.values[index]);
		});
		return { route: best.compiled.route, params };
	}
}

function escape(text: string): string {
	return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function safeDecode(value: string): string {
	try {
		return decodeURIComponent(value);
	} catch {
		return value;
	}
}

export const maxBodyBytes = 20 * 1024 * 1024;
/** Uploaded files: a camera's largest originals (the bytes are kept, not parsed). */
export const maxUploadBytes = 300 * 1024 * 1024;

export class BodyError extends Error {
	constructor(
		readonly status: number,
		message: string
	) {
		super(message);
	}
}

/** Reads and parses a request body of at most `limit` bytes: JSON, multipart form data, or text. */
export async function readBody(request: IncomingMessage, limit = maxBodyBytes): Promise<unknown> {
	const chunks: Buffer[] = [];
	let size = 0;
	for await (const chunk of request) {
		size += (chunk as Buffer).length;
		if (size > limit) throw new BodyError(413, 'Request body too large');
		chunks.push(chunk as Buffer);
	}
	const buffer = Buffer.concat(chunks);
	if (buffer.length === 0) return undefined;
	const type = request.headers['content-type'] ?? '';
	if (type.includes('application/json')) {
		try {
			return JSON.parse(buffer.toString('utf8'));
		} catch {
			throw new BodyError(400, 'Malformed JSON body');
		}
	}
	if (type.startsWith('multipart/form-data')) return parseMultipart(buffer, type);
	if (type.startsWith('application/x-www-form-urlencoded')) {
		return Object.fromEntries(new URLSearchParams(buffer.toString('utf8')));
	}
	if (type.startsWith('text/')) return buffer.toString('utf8');
	const binary = { bytes: buffer.length, sha256: createHash('sha256').update(buffer).digest('hex') };
	// The bytes ride along unlisted, so the request log keeps only the size and digest.
	Object.defineProperty(binary, 'buffer', { value: buffer, enumerable: false });
	return binary;
}

export interface MultipartBody {
	fields: Record<string, string>;
	files: Array<{ field: string; name: string; type: string; size: number; bytes: Uint8Array }>;
}

async function parseMultipart(buffer: Buffer, contentType: string): Promise<MultipartBody> {
	try {
		const form = await new Request('http://stand-in.invalid/', {
			method: 'POST',
			headers: { 'content-type': contentType },
			body: new Uint8Array(buffer)
		}).formData();
		const body: MultipartBody = { fields: {}, files: [] };
		for (const [field, value] of form.entries()) {
			if (typeof value === 'string') body.fields[field] = value;
			else body.files.push({ field, name: value.name, type: value.type, size: value.size, bytes: new Uint8Array(await value.arrayBuffer()) });
		}
		return body;
	} catch {
		throw new BodyError(400, 'Malformed multipart body');
	}
}

/** Text of a query value, or undefined when absent or empty. */
export function queryText(query: URLSearchParams, key: string): string | undefined {
	const value = query.get(key);
	return value === null || value === '' ? undefined : value;
}

/** A non-negative integer query value, else the fallback. */
export function queryInt(query: URLSearchParams, key: string, fallback: number): number {
	const value = Number(query.get(key));
	return query.has(key) && Number.isInteger(value) && value >= 0 ? value : fallback;
}

/** The body as a plain object (an empty one when it is not). */
export function bodyRecord(body: unknown): Record<string, unknown> {
	return body !== null && typeof body === 'object' && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
}
