// The small client of the service's "/annotation" endpoints. The root layout configures
// it with the signed fetch of the session (which refreshes once and signs out on a
// second rejection) and clears it when the layout goes. It never shows anything; its
// errors carry the service's message, status and code. Page thread only.

import { shownMessage } from '$lib/api/envelope';

export interface AnnotationClientConfig {
	/** Sends a request for a service path (signed, with the session's refresh rule). */
	api: (path: string, init?: RequestInit) => Promise<Response>;
	/** Resolves a service path to a full URL. */
	apiUrl: (path: string) => string;
}

export class AnnotationHttpError extends Error {
	constructor(
		message: string,
		readonly status: number,
		readonly code: string | undefined
	) {
		super(message);
		this.name = 'AnnotationHttpError';
	}
}

export const annotationClientMissing = 'Annotation API client is not configured.';

function errorFromBody(body: unknown, response: Response): AnnotationHttpError {
	const record = body && typeof body === 'object' ? (body as Record<string, unknown>) : {};
	const error = record.error;
	const errorRecord = error && typeof error === 'object' ? (error as Record<string, unknown>) : undefined;
	const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);
	const message =
		shownMessage(errorRecord?.message) ?? shownMessage(record.message) ?? shownMessage(error) ?? (response.statusText || `Request failed with ${response.status}`);
	const code = text(errorRecord?.code) ?? text(record.code);
	return new AnnotationHttpError(message, response.status, code);
}

class AnnotationClient {
	#config: AnnotationClientConfig | null = null;

	configure(config: AnnotationClientConfig): void {
		this.#config = config;
	}

	clear(): void {
		this.#config = null;
	}

	get apiUrl(): ((path: string) => string) | undefined {
		return this.#config?.apiUrl;
	}

	/** The response of an OK call; throws `AnnotationHttpError` otherwise. */
	async request(path: string, init?: RequestInit): Promise<Response> {
		if (!this.#config) throw new Error(annotationClientMissing);
		const response = await this.#config.api(path, init);
		if (response.ok) return response;
		const body = await response.json().catch(() => null);
		throw errorFromBody(body, response);
	}

	/** The parsed body, with an object's `data` unwrapped. */
	async requestJson<T = unknown>(path: string, init?: RequestInit): Promise<T> {
		const body: unknown = await (await this.request(path, init)).json();
		if (body && typeof body === 'object' && !Array.isArray(body) && 'data' in body) return (body as { data: T }).data;
		return body as T;
	}
}

export const annotationClient = new AnnotationClient();
