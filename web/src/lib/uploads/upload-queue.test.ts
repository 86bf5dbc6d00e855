import { describe, expect, it, vi } from 'vitest';
import { HttpError } from '$lib/api/errors';
import { UploadQueue, type Transfer } from './upload-queue';
import { abortError, type RetryingTransferOptions } from './upload-transfer';
import type { UploadItem } from './upload-types';

function uploadItem(id: string, size = 10): UploadItem {
	return {
		id,
		uploadDraft: { id, status: 'pending' },
		uploadUrl: `http://storage.test/${id}`,
		file: new File(['x'.repeat(size)], `${id}.jpg`, { type: 'image/jpeg' }),
		name: `${id}.jpg`,
		size,
		mimeType: 'image/jpeg',
		uploadProgress: 0.7,
		uploadLoaded: 0,
		uploadTotal: 0,
		downloadProgress: 0,
		createdAt: 0
	};
}

/** A transfer per file that the test finishes or fails; an abort rejects it. */
function fakeTransfers() {
	const running = new Map<string, { resolve: () => void; reject: (error: unknown) => void; options: RetryingTransferOptions }>();
	const started: string[] = [];
	const transfer: Transfer = (item, options) =>
		new Promise<void>((resolve, reject) => {
			started.push(item.id);
			running.set(item.id, { resolve, reject, options });
			options.signal?.addEventListener('abort', () => reject(abortError()));
		});
	return {
		transfer,
		started,
		finish(id: string, error?: unknown) {
			const entry = running.get(id)!;
			if (error) entry.reject(error);
			else entry.resolve();
		},
		progress(id: string, loaded: number, total: number) {
			running.get(id)!.options.onUploadProgress?.(loaded / total, loaded, total);
		}
	};
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function setUp() {
	const fake = fakeTransfers();
	const errors: string[] = [];
	const frames: Array<() => void> = [];
	const queue = new UploadQueue({ transfer: fake.transfer, showError: (message) => errors.push(message), now: () => 42, requestFrame: (run) => frames.push(run) });
	return { fake, errors, frames, queue };
}

describe('UploadQueue', () => {
	it('runs three at once and starts the waiting files in order', async () => {
		const { fake, queue } = setUp();
		const items = ['a', 'b', 'c', 'd', 'e'].map((id) => uploadItem(id));
		const handle = queue.upload(items);
		expect(handle.id).toBe('queue_42_1');
		expect(items.every((item) => item.uploadProgress === 0)).toBe(true);
		expect(fake.started).toEqual(['a', 'b', 'c']);
		fake.finish('b');
		await flush();
		expect(fake.started).toEqual(['a', 'b', 'c', 'd']);
		for (const id of ['a', 'c', 'd']) fake.finish(id);
		await flush();
		fake.finish('e');
		const result = await handle.done;
		expect(result.succeeded.map((item) => item.id)).toEqual(['b', 'a', 'c', 'd', 'e']);
	});

	it('runs queues one after another', async () => {
		const { fake, queue } = setUp();
		const first = queue.upload([uploadItem('a')]);
		const second = queue.upload([uploadItem('b')]);
		expect(fake.started).toEqual(['a']);
		fake.finish('a');
		await first.done;
		await flush();
		expect(fake.started).toEqual(['a', 'b']);
		fake.finish('b');
		expect((await second.done).succeeded).toHaveLength(1);
	});

	it('toasts one failure once while the other files finish', async () => {
		const { fake, queue, errors } = setUp();
		const onFileError = vi.fn();
		const handle = queue.upload(['a', 'b', 'c', 'd'].map((id) => uploadItem(id)), { onFileError });
		fake.finish('a', new HttpError(400, 'The file is broken'));
		await flush();
		for (const id of ['b', 'c', 'd']) fake.finish(id);
		const result = await handle.done;
		expect(errors).toEqual(['The file is broken']);
		expect(onFileError).toHaveBeenCalledTimes(1);
		expect(result.failed.map((failure) => failure.file.id)).toEqual(['a']);
		expect(result.succeeded.map((item) => item.id)).toEqual(['b', 'c', 'd']);
	});

	it('cancels a waiting file without a transfer and one in flight without a toast', async () => {
		const { fake, queue, errors } = setUp();
		const handle = queue.upload(['a', 'b', 'c', 'd'].map((id) => uploadItem(id)));
		handle.cancelFile('d');
		queue.cancelFile('b');
		await flush();
		expect(fake.started).toEqual(['a', 'b', 'c']);
		fake.finish('a');
		fake.finish('c');
		const result = await handle.done;
		expect(result.cancelled.map((item) => item.id).sort()).toEqual(['b', 'd']);
		expect(result.succeeded.map((item) => item.id)).toEqual(['a', 'c']);
		expect(errors).toEqual([]);
	});

	it('cancelAll ends the running queue and the pending ones', async () => {
		const { fake, queue } = setUp();
		const first = queue.upload(['a', 'b', 'c', 'd'].map((id) => uploadItem(id)));
		const second = queue.upload([uploadItem('e')]);
		queue.cancelAll();
		const [one, two] = await Promise.all([first.done, second.done]);
		expect(one.cancelled).toHaveLength(4);
		expect(two.cancelled.map((item) => item.id)).toEqual(['e']);
		expect(fake.started).toEqual(['a', 'b', 'c']);
	});

	it('cancels at once on an already aborted signal, and later on an abort', async () => {
		const { fake, queue } = setUp();
		const aborted = new AbortController();
		aborted.abort();
		const none = queue.upload([uploadItem('a')], { signal: aborted.signal });
		expect((await none.done).cancelled).toHaveLength(1);
		expect(fake.started).toEqual([]);

		const later = new AbortController();
		const handle = queue.upload([uploadItem('b'), uploadItem('c')], { signal: later.signal });
		expect(fake.started).toEqual(['b', 'c']);
		later.abort();
		expect((await handle.done).cancelled).toHaveLength(2);
	});

	it('reports queue progress at most once per frame', async () => {
		const { fake, queue, frames } = setUp();
		const onQueueProgress = vi.fn();
		queue.upload([uploadItem('a', 100), uploadItem('b', 100)], { onQueueProgress });
		fake.progress('a', 20, 100);
		fake.progress('a', 50, 100);
		fake.progress('b', 50, 100);
		expect(frames).toHaveLength(1);
		frames[0]();
		expect(onQueueProgress).toHaveBeenCalledTimes(1);
		expect(onQueueProgress).toHaveBeenCalledWith(0.5, 100, 200);
	});
});
