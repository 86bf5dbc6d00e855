// One proofreading run at a time: the streamed notes, whether the run goes on, and why
// it ended in error. Starting again closes the previous stream first; handlers of an
// older stream are ignored, so a late event can never write into a newer run. The
// caller closes the run when its panel goes. Page thread only.

import type { ServerSentEvent } from './event-stream';
import type { OpenedStream, StreamOpener } from './proofread-client';
import { deltaText, errorEventMessage, openFailedToast, runErrorMessage, unexpectedErrorMessage } from './proofread';

export type Notify = (type: 'error', message: string) => void;

export class ProofreadRun {
	#text = $state('');
	#running = $state(false);
	#error = $state<string | null>(null);
	#stream: OpenedStream | null = null;
	#generation = 0;
	readonly #open: StreamOpener;
	readonly #newRequestId: () => string;
	readonly #notify: Notify;

	constructor(options: { open: StreamOpener; notify: Notify; newRequestId?: () => string }) {
		this.#open = options.open;
		this.#notify = options.notify;
		this.#newRequestId = options.newRequestId ?? (() => crypto.randomUUID());
	}

	get text(): string {
		return this.#text;
	}

	get running(): boolean {
		return this.#running;
	}

	get error(): string | null {
		return this.#error;
	}

	/** Closes any open stream, clears the notes and the error, and opens a new stream. */
	async start(stackId: string): Promise<void> {
		this.close();
		const generation = this.#generation;
		this.#text = '';
		this.#error = null;
		this.#running = true;
		let stream: OpenedStream;
		try {
			stream = await this.#open(stackId, this.#newRequestId(), {
				onevent: (event) => {
					if (generation === this.#generation) this.#receive(event);
				},
				onend: () => {
					if (generation === this.#generation && this.#running) this.#fail(undefined);
				}
			});
		} catch (error) {
			if (generation !== this.#generation) return;
			this.#running = false;
			this.#error = error instanceof Error && error.message.trim() !== '' ? error.message : unexpectedErrorMessage;
			this.#notify('error', openFailedToast);
			return;
		}
		// The run may have ended (or been replaced) while the stream was opening.
		if (generation !== this.#generation || !this.#running) stream.close();
		else this.#stream = stream;
	}

	/** Stops the run and drops its stream; the notes stay. */
	close(): void {
		this.#generation += 1;
		this.#running = false;
		this.#stream?.close();
		this.#stream = null;
	}

	#receive(event: ServerSentEvent): void {
		if (!this.#running) return;
		if (event.event === 'delta') this.#text += deltaText(event.data);
		else if (event.event === 'done') this.close();
		else if (event.event === 'error') this.#fail(errorEventMessage(event.data));
	}

	#fail(eventMessage: string | undefined): void {
		const message = runErrorMessage(eventMessage, this.#text !== '');
		this.close();
		this.#error = message;
		this.#notify('error', message);
	}
}
