// Proofreading and reviewers. GET "/stack/:id/proofread" answers server-sent events
// played from a script the test control sets (deltas, raw data, comments, pauses,
// "done", an error event with or without a message, a dropped connection, or holding
// the stream open), and keeps a record of every stream: how many events went out and
// how it ended, "client-closed" when the reader went away first. The reviewers are the
// account's subscribers unless the control names others; a send answers one result per
// address, "sent" unless the control set another status for it. Reset drops it all.

import type { ServerResponse } from 'node:http';
import { bodyRecord, fail, notFound, ok, validationFailed, type Reply, type Route } from '../http-kit';
import type { ServiceState } from '../state';
import { findVisible, visibleRecords } from './collection';

export type ProofreadStep =
	| { delta: string }
	| { event?: string; data: string }
	| { comment: string }
	| { pauseMs: number }
	| { done: true }
	| { error: true; message?: string; data?: string }
	| { drop: true }
	| { hold: true };

export type StreamEnd = 'open' | 'finished' | 'dropped' | 'client-closed';

export interface ProofreadStreamRecord {
	stackId: string;
	requestId: string;
	eventsSent: number;
	ended: StreamEnd;
}

export interface ReviewerEntry {
	id: string;
	email: string;
	name?: string | null;
}

interface ProofreadStore {
	script: ProofreadStep[];
	streams: ProofreadStreamRecord[];
	reviewers: ReviewerEntry[] | null;
	sendStatuses: Record<string, string>;
	sends: Array<{ stackId: string; emails: string[] }>;
}

export const defaultProofreadScript: ProofreadStep[] = [
	{ delta: '## Spelling\n\n' },
	{ pauseMs: 150 },
	{ delta: '- "harbur" should be **harbour** in the first paragraph.\n' },
	{ pauseMs: 150 },
	{ delta: '- "its" in the caption should be "it\'s".\n\n' },
	{ pauseMs: 150 },
	{ delta: '## Style\n\n' },
	{ pauseMs: 150 },
	{ delta: 'The lead-in promises a storm that the story never shows. ' },
	{ pauseMs: 150 },
	{ delta: 'Consider naming the boats 🚤 in the second block.\n' },
	{ done: true }
];

// Keyed by the stack collection, which a reset replaces, so a reset empties the store too.
const stores = new WeakMap<object, ProofreadStore>();

function proofreadStore(state: ServiceState): ProofreadStore {
	const key = state.collection('stack');
	let store = stores.get(key);
	if (!store) {
		store = { script: defaultProofreadScript, streams: [], reviewers: null, sendStatuses: {}, sends: [] };
		stores.set(key, store);
	}
	return store;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function eventText(event: string, data: string | undefined): string {
	const dataLines = data === undefined ? '' : data.split('\n').map((line) => `data: ${line}\r\n`).join('');
	return `event: ${event}\r\n${dataLines}\r\n`;
}

/** Plays the steps onto the response until the script ends, the stream drops or the reader leaves. */
function playScript(response: ServerResponse, steps: readonly ProofreadStep[], record: ProofreadStreamRecord): void {
	response.on('close', () => {
		if (record.ended === 'open') record.ended = 'client-closed';
	});
	const write = (text: string, counts: boolean) => {
		if (record.ended !== 'open') return;
		response.write(text);
		if (counts) record.eventsSent += 1;
	};
	const finish = () => {
		if (record.ended !== 'open') return;
		record.ended = 'finished';
		response.end();
	};
	void (async () => {
		for (const step of steps) {
			if (record.ended !== 'open') return;
			if ('delta' in step) write(eventText('delta', JSON.stringify(step.delta)), true);
			else if ('data' in step && !('error' in step)) write(eventText(step.event ?? 'delta', step.data), true);
			else if ('comment' in step) write(`: ${step.comment}\n\n`, false);
			else if ('pauseMs' in step) await sleep(step.pauseMs);
			else if ('done' in step) {
				write(eventText('done', undefined), true);
				finish();
			} else if ('error' in step) {
				write(eventText('error', step.message !== undefined ? JSON.stringify({ message: step.message }) : step.data), true);
				finish();
			} else if ('drop' in step) {
				record.ended = 'dropped';
				response.socket?.destroy();
			} else if ('hold' in step) return;
		}
		finish();
	})();
}

export const proofreadRoutes: Route[] = [
	{
		method: 'GET',
		path: '/stack/:id/proofread',
		handler: (context): Reply => {
			const stackId = context.params.id;
			const requestId = context.query.get('request_id') ?? '';
			if (requestId === '') return fail(400, 'request_id is required');
			if (!findVisible(context, 'stack', stackId)) return notFound('Story not found');
			const store = proofreadStore(context.state);
			const record: ProofreadStreamRecord = { stackId, requestId, eventsSent: 0, ended: 'open' };
			store.streams.push(record);
			const steps = store.script;
			return {
				status: 200,
				contentType: 'text/event-stream; charset=utf-8',
				headers: { 'Cache-Control': 'no-cache', Connection: 'keep-alive' },
				stream: (response) => playScript(response, steps, record)
			};
		}
	},
	{
		method: 'GET',
		path: '/subscriber/reviewers',
		handler: (context) => {
			const listed = proofreadStore(context.state).reviewers;
			if (listed) return ok(listed);
			return ok(
				visibleRecords(context, 'subscriber')
					.filter((row) => typeof row.email === 'string' && row.email !== '')
					.map((row) => ({ id: String(row.id), email: String(row.email), name: typeof row.name === 'string' ? row.name : null }))
			);
		}
	},
	{
		method: 'POST',
		path: '/stack/:id/send-newsletter-to-reviewers',
		handler: (context) => {
			const stackId = context.params.id;
			if (!findVisible(context, 'stack', stackId)) return notFound('Story not found');
			const emails = bodyRecord(context.body).emails;
			if (!Array.isArray(emails) || emails.length === 0 || !emails.every((email) => typeof email === 'string' && email.includes('@'))) {
				return validationFailed([{ field: 'emails', message: 'A list of e-mail addresses is required' }]);
			}
			const store = proofreadStore(context.state);
			store.sends.push({ stackId, emails: [...emails] });
			return ok({ results: emails.map((email) => ({ email, status: store.sendStatuses[email] ?? 'sent' })) });
		}
	}
];

/** Test control: the script of streams opened from now on, the reviewers, the send statuses; and what happened. */
export function proofreadControlRoutes(state: ServiceState): Route[] {
	return [
		{
			method: 'POST',
			path: '/__standin/proofread',
			auth: 'none',
			handler: ({ body }) => {
				const { script, reviewers, sendStatuses } = bodyRecord(body);
				const store = proofreadStore(state);
				if (script !== undefined) {
					if (!Array.isArray(script)) return fail(400, 'script must be a list of steps');
					store.script = script as ProofreadStep[];
				}
				if (reviewers !== undefined) store.reviewers = Array.isArray(reviewers) ? (reviewers as ReviewerEntry[]) : null;
				if (sendStatuses !== undefined) store.sendStatuses = bodyRecord(sendStatuses) as Record<string, string>;
				return ok({ steps: store.script.length });
			}
		},
		{
			method: 'GET',
			path: '/__standin/proofread',
			auth: 'none',
			handler: () => {
				const store = proofreadStore(state);
				return ok({ streams: store.streams, sends: store.sends });
			}
		}
	];
}
