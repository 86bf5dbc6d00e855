// The reply envelope of the service: success is `{data, meta?}`; errors come as
// `{error: {message, code, details}}`, `{message, code}` or `{errors: [{field, message}]}`.
// This module reads bodies and picks fields out of error bodies; it decides nothing
// about which message a client shows (each client keeps its own rules).

import { shownName } from '$lib/ui/text';
import { UnreadableReplyError, type FieldError } from './errors';

export interface PageMeta {
	page: number;
	limit: number;
	total: number;
	totalPages: number;
}

export interface Envelope<T> {
	data: T;
	meta?: PageMeta & Record<string, unknown>;
}

export interface ErrorBody {
	error?: { message?: unknown; code?: unknown; details?: unknown } | string;
	message?: unknown;
	code?: unknown;
	errors?: unknown;
}

/**
 * The body of a successful reply: parsed JSON, or undefined when empty. A body that is
 * there but is not JSON throws `UnreadableReplyError`, so a broken answer is never taken
 * for "nothing".
 */
export async function readSuccessBody(response: Response): Promise<unknown> {
	const text = await response.text().catch(() => '');
	if (text.trim() === '') return undefined;
	try {
		return JSON.parse(text) as unknown;
	} catch {
		throw new UnreadableReplyError(response.status);
	}
}

/** Parses a reply body as JSON; an empty or non-JSON body gives undefined. */
export async function readJsonBody(response: Response): Promise<unknown> {
	return readSuccessBody(response).catch(() => undefined);
}

export function asErrorBody(body: unknown): ErrorBody {
	return body !== null && typeof body === 'object' ? (body as ErrorBody) : {};
}

/** A value that is a non-empty text, else undefined. */
export function presentText(value: unknown): string | undefined {
	return typeof value === 'string' && value !== '' ? value : undefined;
}

/**
 * A message of an error reply as it may be shown, else undefined (no text, or only blanks):
 * without bidirectional overrides (`shownName`), since it may quote a name ("Invoice
 * <RLO>fdp.exe") that they would show reordered wherever the message goes (a toast, an
 * alert, a list's error).
 */
export function shownMessage(value: unknown): string | undefined {
	const text = typeof value === 'string' ? shownName(value) : '';
	return text.trim() !== '' ? text : undefined;
}

export function nestedError(body: ErrorBody): { message?: unknown; code?: unknown; details?: unknown } {
	return body.error !== null && typeof body.error === 'object' ? body.error : {};
}

/** Field errors from a list of `{field, message}` records, messages without bidirectional overrides (`shownName`); anything else is dropped. */
export function fieldErrors(value: unknown): FieldError[] | undefined {
	if (!Array.isArray(value)) return undefined;
	return value
		.filter((entry): entry is Record<string, unknown> => entry !== null && typeof entry === 'object')
		.map((entry) => ({ field: String(entry.field ?? ''), message: shownName(String(entry.message ?? '')) }));
}
