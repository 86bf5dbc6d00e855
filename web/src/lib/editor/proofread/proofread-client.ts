// The proofreader's service calls: the notes stream (server-sent events read with
// `fetch`, since an EventSource cannot carry the session's bearer, which the
// application client adds on the API origin only), the account's reviewers, and the
// preview send. Never toasts; failures reach the caller as thrown errors.

import { apiRaw, throwForStatus } from '$lib/api/app-client';
import type { Envelope } from '$lib/api/envelope';
import { serviceTransport } from '$lib/api/service-clients';
import { pathSegment, queryString } from '$lib/api/url-parts';
import { parseEventStream, type ServerSentEvent } from './event-stream';
import type { ReviewerSendResult } from './proofread';

export interface StreamHandlers {
	onevent(event: ServerSentEvent): void;
	/** The stream ended without being closed by us: `failure` is null for a clean end. */
	onend(failure: unknown): void;
}

export interface OpenedStream {
	/** Stops reading and drops the connection; no handler runs after it. */
	close(): void;
}

/** Opens a stream; rejects when it cannot be opened (network failure or a failure status). */
export type StreamOpener = (stackId: string, requestId: string, handlers: StreamHandlers) => Promise<OpenedStream>;

export interface Reviewer {
	id: string;
	email: string;
	name?: string | null;
}

export interface ProofreadServices {
	openStream: StreamOpener;
	loadReviewers(): Promise<Reviewer[]>;
	sendToReviewers(stackId: string, emails: string[]): Promise<ReviewerSendResult[]>;
}

export function proofreadPath(stackId: string, requestId: string): string {
	return `/stack/${pathSegment(stackId)}/proofread${queryString({ request_id: requestId })}`;
}

export const openProofreadStream: StreamOpener = async (stackId, requestId, handlers) => {
	const controller = new AbortController();
	const response = await apiRaw(proofreadPath(stackId, requestId), {
		headers: { Accept: 'text/event-stream' },
		cache: 'no-store',
		signal: controller.signal
	});
	await throwForStatus(response);
	if (!response.body) throw new Error('The proofreading stream has no body');
	const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
	let closed = false;
	void (async () => {
		let pending = '';
		try {
			for (;;) {
				const { done, value } = await reader.read();
				if (closed) return;
				if (done) break;
				const parsed = parseEventStream(pending + value);
				pending = parsed.rest;
				for (const event of parsed.events) {
					if (closed) return;
					handlers.onevent(event);
				}
			}
			if (!closed) handlers.onend(null);
		} catch (error) {
			if (!closed) handlers.onend(error);
		}
	})();
	return {
		close() {
			if (closed) return;
			closed = true;
			controller.abort();
			void reader.cancel().catch(() => undefined);
		}
	};
};

export const proofreadServices: ProofreadServices = {
	openStream: openProofreadStream,
	async loadReviewers() {
		const reply = await serviceTransport.request<Partial<Envelope<Reviewer[]>>>('/subscriber/reviewers');
		return Array.isArray(reply?.data) ? reply.data.filter((row) => row && typeof row.email === 'string' && row.email !== '') : [];
	},
	async sendToReviewers(stackId, emails) {
		const reply = await serviceTransport.request<Partial<Envelope<{ results?: ReviewerSendResult[] }>>>(
			`/stack/${pathSegment(stackId)}/send-newsletter-to-reviewers`,
			{ method: 'POST', body: { emails } }
		);
		const results = reply?.data?.results;
		// A reply that lists no results confirms nothing; it must not read as a success.
		if (!Array.isArray(results)) throw new Error('The send was not confirmed');
		return results;
	}
};
