import { describe, expect, it } from 'vitest';
import type { ServerSentEvent } from './event-stream';
import type { StreamHandlers, StreamOpener } from './proofread-client';
import { ProofreadRun } from './proofread-run.svelte';

interface FakeStream {
	stackId: string;
	requestId: string;
	handlers: StreamHandlers;
	closed: boolean;
	emit(event: string, data?: string): void;
}

/** A transport whose streams the test drives; `failWith` makes the next open fail. */
function fakeTransport() {
	const streams: FakeStream[] = [];
	let failure: unknown = null;
	let ids = 0;
	const open: StreamOpener = async (stackId, requestId, handlers) => {
		if (failure !== null) {
			const error = failure;
			failure = null;
			throw error;
		}
		const stream: FakeStream = {
			stackId,
			requestId,
			handlers,
			closed: false,
			emit: (event, data = '') => handlers.onevent({ event, data } satisfies ServerSentEvent)
		};
		streams.push(stream);
		return { close: () => void (stream.closed = true) };
	};
	const notes: string[] = [];
	const run = new ProofreadRun({ open, notify: (_type, message) => notes.push(message), newRequestId: () => `req-${++ids}` });
	return { run, streams, notes, failNextOpen: (error: unknown) => (failure = error) };
}

const state = (run: ProofreadRun) => ({ text: run.text, running: run.running, error: run.error });

describe('ProofreadRun', () => {
	it('appends deltas (JSON or not) and ends at "done" with the stream closed', async () => {
		const { run, streams, notes } = fakeTransport();
		await run.start('story-1');
		expect(streams[0]).toMatchObject({ stackId: 'story-1', requestId: 'req-1' });
		expect(state(run)).toEqual({ text: '', running: true, error: null });
		streams[0].emit('delta', '"## Notes\\n"');
		streams[0].emit('delta', 'not json, kept as is');
		streams[0].emit('ping', 'ignored');
		streams[0].emit('done');
		expect(state(run)).toEqual({ text: '## Notes\nnot json, kept as is', running: false, error: null });
		expect(streams[0].closed).toBe(true);
		expect(notes).toEqual([]);
	});

	it.each([
		['an error event with a message: its message', (s: FakeStream) => (s.emit('delta', '"Some"'), s.emit('error', '{"message":"Model busy"}')), 'Some', 'Model busy'],
		['an error event after text, no message', (s: FakeStream) => (s.emit('delta', '"Some"'), s.emit('error')), 'Some', 'Proofreading was interrupted.'],
		['an error event before any text', (s: FakeStream) => s.emit('error', 'oops'), '', 'Connection failed. Please try again.'],
		['a dropped connection after text', (s: FakeStream) => (s.emit('delta', '"Some"'), s.handlers.onend(new TypeError('network error'))), 'Some', 'Proofreading was interrupted.'],
		['a stream that ends without "done"', (s: FakeStream) => s.handlers.onend(null), '', 'Connection failed. Please try again.']
	])('%s', async (_name, play, text, message) => {
		const { run, streams, notes } = fakeTransport();
		await run.start('story-1');
		play(streams[0]);
		expect(state(run)).toEqual({ text, running: false, error: message });
		expect(streams[0].closed).toBe(true);
		expect(notes).toEqual([message]);
		// Nothing after the end changes the run.
		streams[0].emit('delta', '"late"');
		expect(run.text).toBe(text);
	});

	it.each([
		['a failure with a message shows it', new Error('Sign in required'), 'Sign in required'],
		['a failure without one shows the generic text', 'no error object', 'An unexpected error occurred']
	])('an open failure: %s, with the toast "Failed to proofread content"', async (_name, failure, message) => {
		const { run, failNextOpen, notes } = fakeTransport();
		failNextOpen(failure);
		await run.start('story-1');
		expect(state(run)).toEqual({ text: '', running: false, error: message });
		expect(notes).toEqual(['Failed to proofread content']);
	});

	it('a restart closes the old stream, clears text and error, and ignores the old stream', async () => {
		const { run, streams } = fakeTransport();
		await run.start('story-1');
		streams[0].emit('delta', '"old "');
		streams[0].emit('error', '{"message":"first failed"}');
		await run.start('story-1');
		expect(state(run)).toEqual({ text: '', running: true, error: null });
		await run.start('story-1');
		expect(streams.map((stream) => [stream.requestId, stream.closed])).toEqual([
			['req-1', true],
			['req-2', true],
			['req-3', false]
		]);
		streams[1].emit('delta', '"from the old stream"');
		streams[1].handlers.onend(new Error('late'));
		streams[2].emit('delta', '"new"');
		expect(state(run)).toEqual({ text: 'new', running: true, error: null });
	});

	it('closing the run closes the stream and keeps the notes', async () => {
		const { run, streams, notes } = fakeTransport();
		await run.start('story-1');
		streams[0].emit('delta', '"Half"');
		run.close();
		expect(streams[0].closed).toBe(true);
		expect(state(run)).toEqual({ text: 'Half', running: false, error: null });
		streams[0].handlers.onend(null);
		expect(notes).toEqual([]);
	});

	it('a run closed while its stream is still opening closes that stream once it opens', async () => {
		const { run, streams } = fakeTransport();
		const starting = run.start('story-1');
		run.close();
		await starting;
		expect(streams[0].closed).toBe(true);
		expect(run.running).toBe(false);
	});
});
