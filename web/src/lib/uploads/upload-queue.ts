// `UploadQueue`: the page's one line of uploads. Each `upload` call makes a queue of
// files; queues run one after another, and within the running queue at most
// `simultaneousUploads` transfers run at once, each under its own abort controller. A
// failed file is reported once (toast and callback) and never stops the others.
// Queue progress reaches its listener at most once per animation frame. Page thread only.

import { toasts } from '$lib/toasts/toasts.svelte';
import { isAbortError, transferWithRetries, type RetryOptions, type RetryingTransferOptions } from './upload-transfer';
import type { UploadItem } from './upload-types';

export interface FailedUpload {
	file: UploadItem;
	error: unknown;
}

export interface QueueResult {
	id: string;
	succeeded: UploadItem[];
	failed: FailedUpload[];
	cancelled: UploadItem[];
}

export interface QueueOptions {
	simultaneousUploads?: number;
	onFileProgress?: (item: UploadItem, fraction: number, loaded: number, total: number) => void;
	onQueueProgress?: (fraction: number, loaded: number, total: number) => void;
	onFileComplete?: (item: UploadItem) => void;
	onFileError?: (item: UploadItem, error: unknown) => void;
	onQueueStart?: () => void;
	onQueueComplete?: (result: QueueResult) => void;
	headers?: Record<string, string>;
	retry?: RetryOptions;
	signal?: AbortSignal;
	toastErrors?: boolean;
}

export interface QueueHandle {
	id: string;
	files: UploadItem[];
	done: Promise<QueueResult>;
	cancelQueue: (reason?: string) => void;
	cancelFile: (item: UploadItem | string) => void;
}

export type Transfer = (item: UploadItem, options: RetryingTransferOptions) => Promise<void>;

export interface UploadQueueDeps {
	transfer?: Transfer;
	showError?: (message: string) => void;
	now?: () => number;
	requestFrame?: (run: () => void) => void;
	random?: () => number;
	sleep?: RetryingTransferOptions['sleep'];
}

interface Queue {
	id: string;
	files: UploadItem[];
	options: QueueOptions;
	waiting: UploadItem[];
	inFlight: Map<string, AbortController>;
	result: QueueResult;
	resolve: (result: QueueResult) => void;
	frameScheduled: boolean;
	finished: boolean;
}

const defaultRequestFrame = (run: () => void) => {
	if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => run());
	else setTimeout(run, 16);
};

const idOf = (item: UploadItem | string) => (typeof item === 'string' ? item : item.id);

export class UploadQueue {
	readonly #deps: Required<Omit<UploadQueueDeps, 'random' | 'sleep'>> & Pick<UploadQueueDeps, 'random' | 'sleep'>;
	readonly #defaultHeaders: Record<string, string> = {};
	#pending: Queue[] = [];
	#running: Queue | null = null;
	#sequence = 0;

	constructor(deps: UploadQueueDeps = {}) {
		this.#deps = {
			transfer: deps.transfer ?? ((item, options) => transferWithRetries(item, options)),
			showError: deps.showError ?? ((message) => toasts.error(message)),
			now: deps.now ?? Date.now,
			requestFrame: deps.requestFrame ?? defaultRequestFrame,
			random: deps.random,
			sleep: deps.sleep
		};
	}

	/** Queues the items; the queue starts when no other runs. */
	upload(items: UploadItem[], options: QueueOptions = {}): QueueHandle {
		let resolve!: (result: QueueResult) => void;
		const done = new Promise<QueueResult>((settle) => (resolve = settle));
		const id = `queue_${this.#deps.now()}_${++this.#sequence}`;
		for (const item of items) {
			item.uploadProgress = 0;
			item.uploadLoaded = 0;
			item.uploadTotal = item.size;
		}
		const queue: Queue = {
			id,
			files: items,
			options,
			waiting: [...items],
			inFlight: new Map(),
			result: { id, succeeded: [], failed: [], cancelled: [] },
			resolve,
			frameScheduled: false,
			finished: false
		};
		const handle: QueueHandle = {
			id,
			files: items,
			done,
			cancelQueue: (reason = 'queue-cancelled') => this.#cancel(queue, reason),
			cancelFile: (item) => this.cancelFile(item)
		};
		if (options.signal?.aborted) {
			this.#cancel(queue, 'signal-abort');
			return handle;
		}
		options.signal?.addEventListener('abort', () => this.#cancel(queue, 'signal-abort'), { once: true });
		this.#pending.push(queue);
		if (!this.#running) this.#startNext();
		return handle;
	}

	/** Cancels one file wherever it is: aborts its transfer, or takes it out of its queue. */
	cancelFile(item: UploadItem | string): void {
		const id = idOf(item);
		for (const queue of [this.#running, ...this.#pending]) {
			if (!queue) continue;
			const controller = queue.inFlight.get(id);
			if (controller) {
				controller.abort('file-cancelled');
				return;
			}
			const index = queue.waiting.findIndex((waiting) => waiting.id === id);
			if (index >= 0) {
				queue.result.cancelled.push(...queue.waiting.splice(index, 1));
				if (queue === this.#running) this.#settle(queue);
				return;
			}
		}
	}

	cancelQueue(queueId: string, reason = 'queue-cancelled'): void {
		const queue = [this.#running, ...this.#pending].find((candidate) => candidate?.id === queueId);
		if (queue) this.#cancel(queue, reason);
	}

	cancelAll(reason = 'all-cancelled'): void {
		if (this.#running) this.#cancel(this.#running, reason);
		for (const queue of [...this.#pending]) this.#cancel(queue, reason);
	}

	#cancel(queue: Queue, reason: string): void {
		if (queue.finished) return;
		queue.result.cancelled.push(...queue.waiting.splice(0));
		if (queue === this.#running) {
			for (const controller of queue.inFlight.values()) controller.abort(reason);
			this.#settle(queue);
			return;
		}
		this.#pending = this.#pending.filter((pending) => pending !== queue);
		queue.finished = true;
		queue.resolve(queue.result);
	}

	#startNext(): void {
		const queue = this.#pending.shift();
		this.#running = queue ?? null;
		if (!queue) return;
		queue.options.onQueueStart?.();
		this.#settle(queue);
	}

	#fill(queue: Queue): void {
		const limit = Math.max(1, queue.options.simultaneousUploads ?? 3);
		while (queue.inFlight.size < limit && queue.waiting.length > 0) this.#start(queue, queue.waiting.shift()!);
	}

	#start(queue: Queue, item: UploadItem): void {
		const controller = new AbortController();
		queue.inFlight.set(item.id, controller);
		const { options } = queue;
		const transferOptions: RetryingTransferOptions = {
			signal: controller.signal,
			headers: { ...this.#defaultHeaders, ...options.headers },
			retry: options.retry,
			random: this.#deps.random,
			sleep: this.#deps.sleep,
			onUploadProgress: (fraction, loaded, total) => {
				item.uploadProgress = fraction;
				item.uploadLoaded = loaded;
				item.uploadTotal = total;
				options.onFileProgress?.(item, fraction, loaded, total);
				this.#scheduleQueueProgress(queue);
			},
			onDownloadProgress: (fraction) => {
				item.downloadProgress = fraction;
			}
		};
		let transfer: Promise<void>;
		try {
			transfer = this.#deps.transfer(item, transferOptions);
		} catch (error) {
			transfer = Promise.reject(error);
		}
		transfer.then(
			() => {
				queue.inFlight.delete(item.id);
				queue.result.succeeded.push(item);
				options.onFileComplete?.(item);
				this.#settle(queue);
			},
			(error: unknown) => {
				queue.inFlight.delete(item.id);
				if (controller.signal.aborted || isAbortError(error)) {
					queue.result.cancelled.push(item);
				} else {
					queue.result.failed.push({ file: item, error });
					if (options.toastErrors ?? true) this.#deps.showError(errorText(error));
					options.onFileError?.(item, error);
				}
				this.#settle(queue);
			}
		);
	}

	#settle(queue: Queue): void {
		if (queue.finished) return;
		if (queue.waiting.length === 0 && queue.inFlight.size === 0) {
			queue.finished = true;
			queue.options.onQueueComplete?.(queue.result);
			queue.resolve(queue.result);
			if (this.#running === queue) this.#startNext();
			return;
		}
		this.#fill(queue);
	}

	#scheduleQueueProgress(queue: Queue): void {
		if (queue.frameScheduled || !queue.options.onQueueProgress) return;
		queue.frameScheduled = true;
		this.#deps.requestFrame(() => {
			queue.frameScheduled = false;
			const total = queue.files.reduce((sum, file) => sum + (file.uploadTotal || 0), 0);
			const loaded = queue.files.reduce((sum, file) => sum + (file.uploadLoaded || 0), 0);
			queue.options.onQueueProgress?.(total > 0 ? loaded / total : 0, loaded, total);
		});
	}
}

function errorText(error: unknown): string {
	if (error instanceof Error && error.message) return error.message;
	if (typeof error === 'string' && error) return error;
	return 'Upload failed';
}

/** The page's one queue. */
export const uploadQueue = new UploadQueue();
