import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UploadState } from '$lib/boards/boards-api';
import { addLocalImageToBoard, type AddToBoardDeps } from './add-to-board';
import { connectLibraryDesktop } from './desktop-port';
import { connectLibrarySession, SessionEndedError } from './session-port';
import { fakeDesktopPort, localItem } from './library-fakes.test-support';

function fakeApi(uploadStates: UploadState[] = []) {
	const states = [...uploadStates];
	return {
		prepareUpload: vi.fn(async () => ({ uploadId: 'up-1', url: 'http://storage.test/up-1' }) as { uploadId?: string; url?: string; existingMediaId?: string }),
		boardAction: vi.fn(async () => ({})),
		uploadBytes: vi.fn(async () => undefined),
		processUpload: vi.fn(async () => ({})),
		getUpload: vi.fn(async () => states.shift() ?? { status: 'processing' })
	};
}

const item = localItem({ localId: 'img-1', status: 'ready' });
let port: ReturnType<typeof fakeDesktopPort>;

beforeEach(() => {
	vi.useFakeTimers();
	port = fakeDesktopPort();
	connectLibraryDesktop(port);
});
afterEach(() => {
	connectLibraryDesktop(null);
	connectLibrarySession(null);
	vi.useRealTimers();
});

describe('addLocalImageToBoard', () => {
	it('adds media the service already holds without a transfer', async () => {
		const api = fakeApi();
		api.prepareUpload.mockResolvedValueOnce({ existingMediaId: 'media-9' });
		const updateItem = vi.fn();
		await expect(addLocalImageToBoard(item, 'board-1', { api, updateItem })).resolves.toBe('media-9');
		expect(port.scaleForUpload).toHaveBeenCalledWith('img-1', null);
		expect(api.prepareUpload).toHaveBeenCalledWith({
			objectId: 'board-1',
			objectType: 'board',
			filename: 'img-1.jpg',
			mimeType: 'image/jpeg',
			size: 10,
			sourceKey: 'a'.repeat(64),
			resolution: 4000
		});
		expect(api.boardAction).toHaveBeenCalledWith('board-1', 'board.add-items', { items: [{ id: 'media-9' }] });
		expect(api.uploadBytes).not.toHaveBeenCalled();
		expect(updateItem).toHaveBeenCalledWith(expect.objectContaining({ localId: 'img-1', id: 'media-9', isLocal: false }));
	});

	it.each<[string, UploadState[]]>([
		['complete', [{ status: 'processing' }, { status: 'processing' }, { status: 'complete', mediaId: 'media-new' }]],
		['fast pass', [{ status: 'processing', fastPass: true, mediaId: 'media-new' }]]
	])('uploads fresh bytes and polls until %s, telling each step as it starts', async (_name, states) => {
		const api = fakeApi(states);
		const steps: string[] = [];
		const result = addLocalImageToBoard(item, 'board-1', { api, onStep: (step) => steps.push(step) });
		await vi.runAllTimersAsync();
		await expect(result).resolves.toBe('media-new');
		expect(steps).toEqual(['preparing', 'uploading', 'processing']);
		const [url, blob, mimeType] = api.uploadBytes.mock.calls[0] as unknown as [string, Blob, string];
		expect([url, mimeType, await blob.text()]).toEqual(['http://storage.test/up-1', 'image/jpeg', 'jpeg-bytes']);
		expect(api.processUpload).toHaveBeenCalledWith('up-1');
		expect(api.getUpload).toHaveBeenCalledTimes(states.length);
	});

	it('fails with the upload error', async () => {
		const api = fakeApi([{ status: 'processing' }, { status: 'error', error: 'Corrupt JPEG' }]);
		const result = addLocalImageToBoard(item, 'board-1', { api });
		const caught = result.catch((error: Error) => error.message);
		await vi.runAllTimersAsync();
		expect(await caught).toBe('Corrupt JPEG');

		const bare = fakeApi([{ status: 'error' }]);
		await expect(addLocalImageToBoard(item, 'board-1', { api: bare })).rejects.toThrow('Upload processing failed');
	});

	it('gives up after 90 seconds of processing', async () => {
		const api = fakeApi();
		const updateItem = vi.fn();
		const caught = addLocalImageToBoard(item, 'board-1', { api, updateItem }).catch((error: Error) => error.message);
		await vi.advanceTimersByTimeAsync(89_000);
		expect(api.getUpload.mock.calls.length).toBeGreaterThan(100);
		await vi.advanceTimersByTimeAsync(2_000);
		expect(await caught).toBe('Upload processing timed out');
		expect(updateItem).not.toHaveBeenCalled();
	});

	it('stops polling when the user signs out, and touches no item', async () => {
		let generation = 1;
		connectLibrarySession({ authHeaders: () => ({}), refreshSession: async () => false, handleUnauthorized: () => {}, sessionGeneration: () => generation });
		const api = fakeApi();
		const updateItem = vi.fn();
		const caught = addLocalImageToBoard(item, 'board-1', { api, updateItem }).catch((error: unknown) => error);
		await vi.advanceTimersByTimeAsync(800 * 3);
		const polled = api.getUpload.mock.calls.length;
		expect(polled).toBeGreaterThan(0);
		generation += 1;
		await vi.advanceTimersByTimeAsync(800 * 5);
		expect(await caught).toBeInstanceOf(SessionEndedError);
		expect(api.getUpload).toHaveBeenCalledTimes(polled);
		expect(updateItem).not.toHaveBeenCalled();
	});

	it('refuses an answer without an upload target', async () => {
		const api = fakeApi();
		api.prepareUpload.mockResolvedValueOnce({ uploadId: 'up-1' });
		await expect(addLocalImageToBoard(item, 'board-1', { api } as AddToBoardDeps)).rejects.toThrow('Upload could not be prepared.');
	});
});
