// The carousel's own small service client: the stored draft of a stack's carousel and the
// AI planner's plans, with polling until a plan is ready. It throws typed errors with texts
// fit to show and never touches the interface. Any page thread; Node in tests.

import { nanoid } from 'nanoid';
import { asErrorBody, nestedError, presentText, readJsonBody, shownMessage } from '$lib/api/envelope';
import type { CarouselDocument } from './document';

export const tooManyRequestsText = 'Too many requests, please try again later.';
export const conflictText = 'The carousel draft was changed elsewhere.';

export class CarouselHttpError extends Error {
	readonly status: number;
	readonly code: string | undefined;
	constructor(message: string, status: number, code?: string) {
		super(message);
		this.name = 'CarouselHttpError';
		this.status = status;
		this.code = code;
	}
}

export class CarouselConflictError extends CarouselHttpError {
	constructor(code?: string) {
		super(conflictText, 409, code);
		this.name = 'CarouselConflictError';
	}
}

/** A plan that ended in failure; the message is the one to show. */
export class CarouselPlanError extends Error {
	readonly code: string | null;
	constructor(code: string | null) {
		super(planFailureText(code));
		this.name = 'CarouselPlanError';
		this.code = code;
	}
}

export function planFailureText(code: string | null | undefined): string {
	switch (code) {
		case 'rate_limited':
			return 'Too many carousel generations right now. Please try again in a few minutes.';
		case 'invalid_output':
			return 'The AI returned an unusable layout. Try generating again.';
		case 'invalid_media':
			return 'The AI referenced unknown images. Try generating again.';
		case 'invalid_selection':
			return 'The AI did not keep your photo selection and order. Please try generating again.';
		default:
			return 'Carousel generation failed. Try again.';
	}
}

export interface PlanDocument {
	design?: Partial<CarouselDocument['design']>;
	editorial?: CarouselDocument['editorial'];
	slides: Array<{
		role?: string;
		beatId?: string;
		elements: Array<
			| { type: 'image'; mediaId: string; x: number; y: number; width: number; height: number; fit?: 'cover' | 'contain' }
			| { type: 'text'; text: string; size?: 'xs' | 's' | 'm' | 'l'; align?: 'left' | 'center' | 'right'; x: number; y: number; width: number; editorial?: Record<string, unknown> }
		>;
	}>;
}

export interface CarouselPlan {
	id: string;
	status: string;
	document: PlanDocument | null;
	errorCode: string | null;
}

export interface StoredCarousel {
	version: number;
	document: CarouselDocument;
}

export interface CarouselServiceOptions {
	/** "/api" when not given. */
	apiBaseUrl?: string;
	authHeaders?: () => HeadersInit | undefined | null;
	fetch?: typeof fetch;
}

export interface WaitForPlanOptions {
	pollMs?: number;
	timeoutMs?: number;
	selectedMediaIds?: string[];
	signal?: AbortSignal;
}

export const minimumPollMs = 250;

export interface CarouselService {
	load(stackId: string): Promise<StoredCarousel | null>;
	save(stackId: string, expectedVersion: number, document: CarouselDocument): Promise<StoredCarousel>;
	createPlan(stackId: string, idempotencyKey: string, selectedMediaIds?: string[], signal?: AbortSignal): Promise<CarouselPlan>;
	getPlan(planId: string, signal?: AbortSignal): Promise<CarouselPlan>;
	waitForPlan(stackId: string, idempotencyKey: string, options?: WaitForPlanOptions): Promise<CarouselPlan>;
}

const stillWorking = (status: string) => status === 'queued' || status === 'generating';

function sleep(ms: number, signal: AbortSignal): Promise<void> {
	return new Promise((resolve, reject) => {
		if (signal.aborted) return reject(signal.reason);
		const timer = setTimeout(() => {
			signal.removeEventListener('abort', onAbort);
			resolve();
		}, ms);
		const onAbort = () => {
			clearTimeout(timer);
			reject(signal.reason);
		};
		signal.addEventListener('abort', onAbort, { once: true });
	});
}

export function createCarouselService(options: CarouselServiceOptions = {}): CarouselService {
	const base = (options.apiBaseUrl ?? '/api').replace(/\/+$/, '');
	const doFetch = options.fetch ?? ((...args: Parameters<typeof fetch>) => fetch(...args));

	async function call<T>(method: string, path: string, body?: unknown, signal?: AbortSignal): Promise<{ status: number; data?: T }> {
		const headers = new Headers(options.authHeaders?.() ?? undefined);
		headers.set('Accept', 'application/json');
		if (body !== undefined) headers.set('Content-Type', 'application/json');
		const response = await doFetch(`${base}${path}`, {
			method,
			headers,
			body: body === undefined ? undefined : JSON.stringify(body),
			credentials: 'include',
			signal
		});
		const parsed = await readJsonBody(response);
		if (response.ok) return { status: response.status, data: (parsed as { data?: T } | undefined)?.data };
		const errorBody = asErrorBody(parsed);
		const nested = nestedError(errorBody);
		const code = presentText(nested.code) ?? presentText(errorBody.code);
		if (response.status === 404 && method === 'GET' && path.endsWith('/instagram-carousel')) return { status: 404 };
		if (response.status === 409 && method === 'PUT') throw new CarouselConflictError(code);
		const message =
			shownMessage(nested.message) ??
			shownMessage(errorBody.message) ??
			(response.status === 429 ? tooManyRequestsText : (presentText(response.statusText) ?? `Request failed with status ${response.status}`));
		throw new CarouselHttpError(message, response.status, code);
	}

	const service: CarouselService = {
		async load(stackId) {
			const reply = await call<StoredCarousel>('GET', `/stack/${encodeURIComponent(stackId)}/instagram-carousel`);
			return reply.status === 404 || !reply.data ? null : reply.data;
		},
		async save(stackId, expectedVersion, document) {
			const reply = await call<StoredCarousel>('PUT', `/stack/${encodeURIComponent(stackId)}/instagram-carousel`, { expectedVersion, document });
			return reply.data as StoredCarousel;
		},
		async createPlan(stackId, idempotencyKey, selectedMediaIds, signal) {
			const body: Record<string, unknown> = { stackId, idempotencyKey };
			if (selectedMediaIds) body.selectedMediaIds = selectedMediaIds;
			return (await call<CarouselPlan>('POST', '/ai/instagram/plans', body, signal)).data as CarouselPlan;
		},
		async getPlan(planId, signal) {
			return (await call<CarouselPlan>('GET', `/ai/instagram/plans/${encodeURIComponent(planId)}`, undefined, signal)).data as CarouselPlan;
		},
		/**
		 * Creates the plan and polls it while it is queued or generating. Rejects with
		 * "Generation cancelled" when the signal aborts, "Plan generation timed out" after the
		 * timeout, and `CarouselPlanError` when the plan fails.
		 */
		async waitForPlan(stackId, idempotencyKey, waitOptions = {}) {
			const pollMs = waitOptions.pollMs ?? 1500;
			const timeoutMs = waitOptions.timeoutMs ?? 120_000;
			// Faster polling than 250 ms only loads the service; refuse it with the bad values.
			if (!Number.isFinite(timeoutMs) || timeoutMs <= 0 || !Number.isFinite(pollMs) || pollMs < minimumPollMs) {
				throw new Error('Invalid plan timeout or polling interval');
			}
			const controller = new AbortController();
			const onCallerAbort = () => controller.abort(new Error('Generation cancelled'));
			if (waitOptions.signal?.aborted) onCallerAbort();
			waitOptions.signal?.addEventListener('abort', onCallerAbort, { once: true });
			const timer = setTimeout(() => controller.abort(new Error('Plan generation timed out')), timeoutMs);
			const signal = controller.signal;
			try {
				const guard = <T>(work: Promise<T>) =>
					Promise.race([
						work,
						new Promise<never>((_, reject) => {
							if (signal.aborted) reject(signal.reason);
							signal.addEventListener('abort', () => reject(signal.reason), { once: true });
						})
					]);
				let plan = await guard(service.createPlan(stackId, idempotencyKey, waitOptions.selectedMediaIds, signal));
				while (stillWorking(plan.status)) {
					await sleep(pollMs, signal);
					plan = await guard(service.getPlan(plan.id, signal));
				}
				if (plan.status === 'ready' && plan.document) return plan;
				throw new CarouselPlanError(plan.errorCode ?? null);
			} finally {
				clearTimeout(timer);
				waitOptions.signal?.removeEventListener('abort', onCallerAbort);
			}
		}
	};
	return service;
}

export const newIdempotencyKey = (): string => nanoid(21);
