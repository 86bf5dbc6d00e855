import { describe, expect, it } from 'vitest';
import { setAuthHeaderProvider } from '$lib/api/app-client';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { fixtureIds } from '../../../../stand-in/state';
import type { ProofreadStep, ProofreadStreamRecord } from '../../../../stand-in/routes/proofread';
import type { ServerSentEvent } from './event-stream';
import { openProofreadStream, proofreadServices } from './proofread-client';

const session = useStandIn();

async function control(body: Record<string, unknown>): Promise<void> {
	const reply = await fetch(`${session.standIn.apiOrigin}/__standin/proofread`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
	expect(reply.ok).toBe(true);
}

async function streamsSeen(): Promise<ProofreadStreamRecord[]> {
	const reply = await fetch(`${session.standIn.apiOrigin}/__standin/proofread`);
	return ((await reply.json()) as { data: { streams: ProofreadStreamRecord[] } }).data.streams;
}

async function until<T>(read: () => Promise<T>, done: (value: T) => boolean): Promise<T> {
	for (let attempt = 0; attempt < 200; attempt += 1) {
		const value = await read();
		if (done(value)) return value;
		await new Promise((resolve) => setTimeout(resolve, 10));
	}
	throw new Error('condition never held');
}

/** Opens a stream and collects what reaches the handlers until it ends. */
async function play(script: ProofreadStep[]) {
	await control({ script });
	const events: ServerSentEvent[] = [];
	let ended: { failure: unknown } | null = null;
	const stream = await openProofreadStream(fixtureIds.story, 'req-1', { onevent: (event) => events.push(event), onend: (failure) => (ended = { failure }) });
	return { stream, events, ended: () => ended };
}

describe('the proofreading stream', () => {
	it('carries the bearer and delivers deltas, raw data and done as the service sends them', async () => {
		const { events, ended } = await play([
			{ comment: 'hello' },
			{ delta: 'Line one\n' },
			{ pauseMs: 20 },
			{ data: 'not json\nacross lines' },
			{ delta: 'Emoji 👩‍👩‍👧 ok' },
			{ done: true }
		]);
		await until(async () => ended(), (end) => end !== null);
		expect(events).toEqual([
			{ event: 'delta', data: '"Line one\\n"' },
			{ event: 'delta', data: 'not json\nacross lines' },
			{ event: 'delta', data: '"Emoji 👩‍👩‍👧 ok"' },
			{ event: 'done', data: '' }
		]);
		expect(ended()).toEqual({ failure: null });
		const request = (await session.control.requests('api')).find((entry) => entry.path === `/api/stack/${fixtureIds.story}/proofread`);
		expect(request).toMatchObject({ method: 'GET', authorization: true, query: { request_id: 'req-1' } });
	});

	it('reports a dropped connection as a failed end', async () => {
		const { events, ended } = await play([{ delta: 'Some' }, { pauseMs: 20 }, { drop: true }]);
		await until(async () => ended(), (end) => end !== null);
		expect(events).toHaveLength(1);
		expect(ended()?.failure).toBeTruthy();
		expect((await streamsSeen())[0].ended).toBe('dropped');
	});

	it('closing stops the handlers and the service sees the reader leave', async () => {
		const { stream, events, ended } = await play([{ delta: 'First' }, { hold: true }]);
		await until(async () => events.length, (count) => count === 1);
		stream.close();
		const [record] = await until(streamsSeen, (list) => list[0]?.ended === 'client-closed');
		expect(record).toMatchObject({ eventsSent: 1, requestId: 'req-1' });
		expect(ended()).toBeNull();
	});

	it('fails to open without a session, with the service message', async () => {
		setAuthHeaderProvider(() => undefined);
		await expect(openProofreadStream(fixtureIds.story, 'req-1', { onevent: () => undefined, onend: () => undefined })).rejects.toThrow('Sign in required');
	});
});

describe('reviewers', () => {
	it('lists the reviewers and sends with one result per address', async () => {
		const reviewers = await proofreadServices.loadReviewers();
		expect(reviewers.map((reviewer) => reviewer.email)).toEqual(['ben@example.test', 'cleo@example.test', 'dara@example.test']);
		await control({ sendStatuses: { 'cleo@example.test': 'failed', 'dara@example.test': 'bounced' } });
		const results = await proofreadServices.sendToReviewers(fixtureIds.story, reviewers.map((reviewer) => reviewer.email));
		expect(results.map((result) => result.status)).toEqual(['sent', 'failed', 'bounced']);
		const posted = (await session.control.requests('api')).filter((entry) => entry.method === 'POST');
		expect(posted.map((entry) => [entry.path, entry.body])).toEqual([
			[`/api/stack/${fixtureIds.story}/send-newsletter-to-reviewers`, { emails: ['ben@example.test', 'cleo@example.test', 'dara@example.test'] }]
		]);
	});
});
