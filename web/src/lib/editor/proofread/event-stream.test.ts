import { describe, expect, it } from 'vitest';
import { parseEventStream, type ServerSentEvent } from './event-stream';

const ev = (event: string, data: string): ServerSentEvent => ({ event, data });

describe('parseEventStream', () => {
	it.each([
		['a named event with JSON data', 'event: delta\ndata: "Hi"\n\n', [ev('delta', '"Hi"')], ''],
		['an unnamed event is a message', 'data: x\n\n', [ev('message', 'x')], ''],
		['multi-line data joins with LF', 'event: delta\ndata: one\ndata: two\n\n', [ev('delta', 'one\ntwo')], ''],
		['CRLF line ends', 'event: delta\r\ndata: a\r\ndata: b\r\n\r\n', [ev('delta', 'a\nb')], ''],
		['lone CR line ends', 'event: delta\rdata: a\r\rdata: b', [ev('delta', 'a')], 'data: b'],
		['comments are skipped, also between data lines', ': keep-alive\n\nevent: delta\n: note\ndata: a\n\n', [ev('delta', 'a')], ''],
		['only one space after the colon is dropped', 'data:  two spaces\ndata:none\n\n', [ev('message', ' two spaces\nnone')], ''],
		['a colon inside the value stays', 'event: error\ndata: {"message":"a: b"}\n\n', [ev('error', '{"message":"a: b"}')], ''],
		['a named event without data still counts', 'event: done\n\n', [ev('done', '')], ''],
		['empty data line gives empty data', 'event: delta\ndata\n\n', [ev('delta', '')], ''],
		['unknown fields and id are ignored', 'id: 7\nretry: 10\nevent: delta\ndata: a\n\n', [ev('delta', 'a')], ''],
		['blank lines alone give nothing', '\n\n\r\n', [], ''],
		['a leading byte order mark is dropped', '\uFEFFevent: delta\ndata: a\n\n', [ev('delta', 'a')], ''],
		['an unfinished event stays in the rest', 'event: delta\ndata: a\n\nevent: delta\ndata: b\n', [ev('delta', 'a')], 'event: delta\ndata: b\n'],
		['a CR at the end waits for a possible LF', 'data: a\r\n\r', [], 'data: a\r\n\r']
	])('%s', (_name, text, events, rest) => {
		expect(parseEventStream(text)).toEqual({ events, rest });
	});

	it('gives the same events however the stream is cut into chunks', () => {
		const stream = ': open\r\nevent: delta\r\ndata: "Hel"\r\n\r\nevent: delta\r\ndata: line one\r\ndata: line two\r\n\r\nevent: done\r\n\r\n';
		const whole = parseEventStream(stream).events;
		expect(whole).toEqual([ev('delta', '"Hel"'), ev('delta', 'line one\nline two'), ev('done', '')]);
		for (let size = 1; size <= 7; size += 1) {
			const seen: ServerSentEvent[] = [];
			let pending = '';
			for (let start = 0; start < stream.length; start += size) {
				const parsed = parseEventStream(pending + stream.slice(start, start + size));
				seen.push(...parsed.events);
				pending = parsed.rest;
			}
			expect(seen, `chunks of ${size}`).toEqual(whole);
			expect(pending).toBe('');
		}
	});
});
