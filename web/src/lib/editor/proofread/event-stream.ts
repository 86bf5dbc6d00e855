// A reader of the server-sent event format, as a pure function over text: the caller
// keeps the unread tail and hands it back with the next chunk. It owns no connection;
// the proofreading client feeds it what `fetch` delivers.
//
// Lines end with CRLF, LF or a lone CR. A line starting with ":" is a comment. "event:"
// names the event (default "message"); each "data:" line adds a line to the data; one
// space after the colon is dropped. A blank line ends the event. Unlike a browser's
// EventSource, an event that was named but carried no data still counts: a stream may
// end with a bare "event: done".

export interface ServerSentEvent {
	event: string;
	data: string;
}

export interface ParsedStream {
	events: ServerSentEvent[];
	/** Text of the event not yet ended by a blank line; pass it in again before the next chunk. */
	rest: string;
}

/** The complete events in `text` and the unfinished tail. */
export function parseEventStream(input: string): ParsedStream {
	const text = input.startsWith('\uFEFF') ? input.slice(1) : input;
	const events: ServerSentEvent[] = [];
	let eventStart = 0;
	let name = '';
	let data: string[] = [];
	let position = 0;
	while (position < text.length) {
		const lineEnd = nextLineEnd(text, position);
		// A CR at the very end may be the first half of a CRLF still in flight.
		if (lineEnd < 0 || (text[lineEnd] === '\r' && lineEnd === text.length - 1)) break;
		const line = text.slice(position, lineEnd);
		position = lineEnd + (text[lineEnd] === '\r' && text[lineEnd + 1] === '\n' ? 2 : 1);
		if (line === '') {
			if (name !== '' || data.length > 0) events.push({ event: name || 'message', data: data.join('\n') });
			name = '';
			data = [];
			eventStart = position;
			continue;
		}
		if (line.startsWith(':')) continue;
		const colon = line.indexOf(':');
		const field = colon < 0 ? line : line.slice(0, colon);
		let value = colon < 0 ? '' : line.slice(colon + 1);
		if (value.startsWith(' ')) value = value.slice(1);
		if (field === 'event') name = value;
		else if (field === 'data') data.push(value);
	}
	return { events, rest: text.slice(eventStart) };
}

function nextLineEnd(text: string, from: number): number {
	for (let index = from; index < text.length; index += 1) {
		const char = text[index];
		if (char === '\n' || char === '\r') return index;
	}
	return -1;
}
