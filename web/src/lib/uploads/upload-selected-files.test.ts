import { beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfigFor, configureAppConfig } from '$lib/api/app-config.svelte';
import { ValidationException } from '$lib/api/errors';
import { recordStores } from '$lib/api/record-stores.svelte';
import { uploadDrafts } from './upload-drafts.svelte';
import type { QueueHandle, QueueOptions, QueueResult } from './upload-queue';
import { checkUploadLimits, uploadSelectedFiles, type UploadTargetRequest } from './upload-selected-files';
import type { UploadItem } from './upload-types';

const draft = (id: string, status: string) => ({ id, uploadDraft: { id, status } }) as UploadItem;
const photo = (name: string) => new File(['x'], name, { type: 'image/jpeg' });

beforeEach(() => {
	uploadDrafts.reset();
	for (const id of Object.keys(recordStores.upload)) delete recordStores.upload[id];
	configureAppConfig(appConfigFor({ token: 't' }, { app: 'http://app.test', api: 'http://api.test', auth: 'http://auth.test' }));
});

describe('checkUploadLimits', () => {
	const inFlight = (count: number, status = 'uploading') => Array.from({ length: count }, (_, index) => draft(`d${index}`, status));

	it.each([
		['40 files with none in flight', 40, [], 0, true],
		['35 files with none in flight', 35, [], 35, false],
		['6 files beside 30 in flight', 6, inFlight(30), 0, true],
		['5 files beside 30 in flight', 5, inFlight(30), 5, false],
		['failed uploads do not count', 35, inFlight(30, 'error'), 35, false],
		['cancelled uploads do not count', 35, inFlight(30, 'canceled'), 35, false],
		['complete uploads do not count', 35, inFlight(30, 'complete'), 35, false]
	])('%s', (_name, count, drafts, started, warned) => {
		const warn = vi.fn();
		const files = Array.from({ length: count }, (_, index) => index);
		expect(checkUploadLimits(files, { drafts, warn })).toHaveLength(started);
		expect(warn.mock.calls).toEqual(warned ? [['You can only upload 35 files at a time.']] : []);
	});
});

describe('uploadSelectedFiles', () => {
	function fakeQueue() {
		const calls: Array<{ items: UploadItem[]; options: QueueOptions }> = [];
		let finish!: (result: QueueResult) => void;
		const done = new Promise<QueueResult>((resolve) => (finish = resolve));
		return {
			calls,
			finish,
			upload(items: UploadItem[], options: QueueOptions = {}): QueueHandle {
				calls.push({ items, options });
				return { id: 'queue_1', files: items, done, cancelFile: () => {}, cancelQueue: () => {} };
			}
		};
	}

	it('keeps slot ids and item data on the right files when a request in the middle fails', async () => {
		const requests: UploadTargetRequest[] = [];
		const requestTarget = async (request: UploadTargetRequest) => {
			requests.push(request);
			if (request.filename === 'b.jpg') throw new ValidationException([{ field: 'size', message: 'The file is too large' }]);
			return { uploadId: `up-${request.filename}`, url: request.filename === 'c.jpg' ? '/api/upload/bytes/c' : 'http://storage.test/a', createdAt: 1234 };
		};
		const queue = fakeQueue();
		const showError = vi.fn();
		const onError = vi.fn();
		const files = [photo('a.jpg'), photo('b.jpg'), photo('c.jpg')];
		const { uploads } = await uploadSelectedFiles(
			files,
			{
				stackId: 'stack-1',
				slotIds: ['slot-a', 'slot-b', 'slot-c'],
				sorting: 4,
				intent: { event: 'board.add-media', sharedData: { boardId: 'b1' }, itemData: [{ x: 1 }, { x: 2 }, { x: 3 }] }
			},
			onError,
			{ requestTarget, queue, showError, limits: { drafts: [] } }
		);
		expect(requests.map((request) => [request.filename, request.objectId, request.objectType, request.sorting, request.completion?.data])).toEqual([
			['a.jpg', 'slot-a', 'slot', 4, { boardId: 'b1', x: 1 }],
			['b.jpg', 'slot-b', 'slot', 5, { boardId: 'b1', x: 2 }],
			['c.jpg', 'slot-c', 'slot', 6, { boardId: 'b1', x: 3 }]
		]);
		expect(showError).toHaveBeenCalledWith('The file is too large');
		expect(onError).toHaveBeenCalledWith(expect.any(ValidationException), files[1]);
		expect(uploads.map((item) => [item.id, item.uploadDraft.slotId, item.uploadUrl, item.createdAt])).toEqual([
			['up-a.jpg', 'slot-a', 'http://storage.test/a', 1234],
			['up-c.jpg', 'slot-c', 'http://api.test/api/upload/bytes/c', 1234]
		]);
		expect(queue.calls[0].items.map((item) => item.id)).toEqual(['up-a.jpg', 'up-c.jpg']);
		expect(uploadDrafts.get('up-c.jpg')?.uploadDraft.status).toBe('pending');
		expect(recordStores.upload['up-a.jpg']).toBeDefined();
	});

	it('marks a failed file "error" so that it stops counting, and drops a cancelled file\'s draft', async () => {
		const queue = fakeQueue();
		const requestTarget = async (request: UploadTargetRequest) => ({ uploadId: `up-${request.filename}`, url: 'http://storage.test/x' });
		const onUploadUpdate = vi.fn();
		await uploadSelectedFiles([photo('a.jpg'), photo('b.jpg'), photo('c.jpg')], { objectType: 'board', objectId: 'b1', onUploadUpdate }, undefined, {
			requestTarget,
			queue,
			limits: { drafts: [] }
		});
		const [a, b, c] = queue.calls[0].items;
		queue.calls[0].options.onFileError?.(a, new Error('Refused by storage'));
		queue.calls[0].options.onFileComplete?.(b);
		expect(uploadDrafts.get(a.id)?.uploadDraft).toMatchObject({ status: 'error', lastLog: 'Refused by storage' });
		expect(onUploadUpdate).toHaveBeenCalledWith({ id: b.id, objectType: 'board', objectId: 'b1', mediaId: undefined, status: 'pending' });
		queue.finish({ id: 'queue_1', succeeded: [b], failed: [{ file: a, error: new Error('x') }], cancelled: [c] });
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(uploadDrafts.has(c.id)).toBe(false);
		// Only b is still in flight, so 34 more may start.
		expect(checkUploadLimits(Array.from({ length: 34 }), { warn: vi.fn() })).toHaveLength(34);
	});

	it('starts nothing over the cap', async () => {
		const queue = fakeQueue();
		const warn = vi.fn();
		const result = await uploadSelectedFiles(Array.from({ length: 40 }, (_, index) => photo(`${index}.jpg`)), {}, undefined, { queue, limits: { drafts: [], warn } });
		expect(result).toEqual({ uploads: [], handle: null });
		expect(queue.calls).toHaveLength(0);
		expect(warn).toHaveBeenCalledTimes(1);
	});
});
