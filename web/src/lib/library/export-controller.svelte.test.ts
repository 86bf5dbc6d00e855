import { beforeEach, describe, expect, it, vi } from 'vitest';
import { unsavedWork } from '$lib/desktop/unsaved-work';
import { ExportController, exportController, type ExportDesktop } from './export-controller.svelte';
import { clearLibraryOnSignOut } from './sign-out';
import { localItem } from './library-fakes.test-support';
import { connectLibrarySession } from './session-port';
import type { ExportRecord, LocalImportItem } from './types';

const brand = 'Velmora';

function fakeDesktop() {
	let progress: ((payload: unknown) => void) | null = null;
	const desktop = {
		checkPathOnline: vi.fn(async (_path: string) => ({ online: true })),
		pickExportDestination: vi.fn(async () => '/Volumes/Card' as string | null),
		getExportState: vi.fn(async (_ids: string[]) => ({ recordsById: {}, lastDestinationRoot: '/Volumes/Last' as string | null })),
		exportImages: vi.fn(async (input: unknown): Promise<unknown> => {
			const { imageIds } = input as { imageIds: string[] };
			const entries = imageIds.map((imageId, index) => {
				progress?.({ imageId, status: 'started', index, total: imageIds.length });
				const status = index === 0 ? 'skipped' : 'done';
				progress?.({ imageId, status, index, total: imageIds.length });
				return { imageId, status };
			});
			return { entries };
		}),
		scaleForUpload: vi.fn(async (imageId: string, _maxEdge?: number | null) => ({
			data: btoa('jpeg'),
			mimeType: 'image/jpeg',
			filename: `${imageId}.jpg`,
			width: 2532,
			height: 1688,
			size: 4,
			sourceKey: `key-${imageId}`
		})),
		recordPlatformExport: vi.fn(async (_id: string, _record: unknown): Promise<unknown> => ({ ok: true })),
		onExportProgress: vi.fn(async (handler: (payload: unknown) => void) => {
			progress = handler;
			return () => (progress = null);
		})
	} satisfies ExportDesktop;
	return { desktop, listening: () => progress !== null };
}

function fakeStore(items: LocalImportItem[]) {
	const byId = new Map(items.map((item) => [item.localId, item]));
	return {
		byId,
		restoreExportHistory: vi.fn(),
		updateItems: vi.fn((ids: readonly string[], change: (item: LocalImportItem) => LocalImportItem) => {
			for (const id of ids) byId.set(id, change(byId.get(id)!));
		})
	};
}

const items = [
	localItem({ localId: 'a', rating: 5, status: 'ready' }),
	localItem({ localId: 'b', rating: 4, status: 'ready' }),
	localItem({ localId: 'c', rating: 2, status: 'ready', tags: ['Velmora'] })
];

beforeEach(() => connectLibrarySession(null));

describe('local export', () => {
	// Cameras repeat names: a photo whose own name was another's file in the folder has its
	// file under the next free name, and its row names that file, on the first run and again.
	// Files written by a run whose history could not be saved are done all the same, and the
	// failure is named once, above the rows.
	it.each([
		{
			run: 'the run that saved it',
			entries: [
				{ imageId: 'a', status: 'done', path: '/Volumes/Card/IMG_0001.jpg' },
				{ imageId: 'b', status: 'done', path: '/Volumes/Card/IMG_0001-2.jpg', note: 'Saved as IMG_0001-2.jpg, since another file already has the name IMG_0001.jpg' }
			],
			shown: { a: { status: 'done' }, b: { status: 'done', detail: 'Saved as IMG_0001-2.jpg, since another file already has the name IMG_0001.jpg' } },
			summary: { done: 2, skipped: 0, failed: 0 }
		},
		{
			run: 'a re-export that finds it',
			entries: [
				{ imageId: 'a', status: 'skipped' },
				{ imageId: 'b', status: 'skipped', note: 'Already exported as IMG_0001-2.jpg' }
			],
			shown: { a: { status: 'skipped', detail: 'Already exported' }, b: { status: 'skipped', detail: 'Already exported as IMG_0001-2.jpg' } },
			summary: { done: 0, skipped: 2, failed: 0 }
		},
		{
			run: 'a run whose files were written but whose history could not be saved',
			entries: [
				{ imageId: 'a', status: 'done', path: '/Volumes/Card/IMG_0001.jpg' },
				{ imageId: 'b', status: 'done', path: '/Volumes/Card/IMG_0002.jpg' }
			],
			historyError: 'Could not save the export history: Permission denied. The files were written; exporting them again skips them until the app quits',
			shown: { a: { status: 'done' }, b: { status: 'done' } },
			summary: { done: 2, skipped: 0, failed: 0 }
		}
	])('shows each file as written or found: $run', async ({ entries, historyError, shown, summary }) => {
		const { desktop } = fakeDesktop();
		desktop.exportImages.mockImplementation(async () => ({ entries, historyError }));
		const controller = new ExportController({ desktop, store: fakeStore(items) });
		await controller.loadState(items);
		await controller.runLocalExport(items, 'Cards', brand);
		expect(controller.progressById).toEqual(shown);
		expect(controller.summary).toEqual(summary);
		expect(controller.error).toBe(historyError ?? null);
	});

	it('loads the last destination once, streams progress and records the done files', async () => {
		const { desktop, listening } = fakeDesktop();
		const store = fakeStore(items);
		const controller = new ExportController({ desktop, store, now: () => new Date(2024, 6, 1).getTime() });
		await controller.loadState(items);
		expect(controller.destinationRoot).toBe('/Volumes/Last');
		expect(controller.isDestinationOnline).toBe(true);
		controller.selectResolution('max');

		await controller.runLocalExport(items, 'Summer Trip', brand);

		expect(desktop.exportImages).toHaveBeenCalledWith({
			imageIds: ['a', 'b'],
			maxEdge: null,
			destinationDir: '/Volumes/Last/2024/summer-trip-07/export/selected-max',
			filterSlug: 'selected',
			overwrite: false
		});
		expect(controller.progressById).toEqual({ a: { status: 'skipped', detail: 'Already exported' }, b: { status: 'done' } });
		expect(controller.summary).toEqual({ done: 1, skipped: 1, failed: 0 });
		expect(listening()).toBe(false);
		expect(store.byId.get('b')!.exports).toEqual([
			{ target: 'local', filter: 'selected', resolution: 'max', path: '/Volumes/Last/2024/summer-trip-07/export/selected-max', exportedAt: new Date(2024, 6, 1).getTime() }
		]);
		expect(store.byId.get('a')!.exports).toBeUndefined();
	});

	it('checks the volume again right before writing and writes nothing when it went offline', async () => {
		const { desktop } = fakeDesktop();
		const controller = new ExportController({ desktop, store: fakeStore(items) });
		controller.destinationRoot = '/Volumes/Card';
		await controller.checkDestination();
		desktop.checkPathOnline.mockResolvedValue({ online: false });

		await controller.runLocalExport(items, 'Trip', brand);

		expect(desktop.exportImages).not.toHaveBeenCalled();
		expect(controller.isDestinationOnline).toBe(false);
		expect(controller.isExporting).toBe(false);
		expect(controller.summary).toEqual({ done: 0, skipped: 0, failed: 0 });
	});

	it('reports a failed export and a failed pick with their fallbacks', async () => {
		const { desktop } = fakeDesktop();
		desktop.exportImages.mockRejectedValue(new Error(''));
		desktop.pickExportDestination.mockRejectedValue('');
		const controller = new ExportController({ desktop, store: fakeStore(items) });
		await controller.pickDestination();
		expect(controller.error).toBe('Could not select a destination folder.');
		controller.destinationRoot = '/Volumes/Card';
		await controller.checkDestination();
		await controller.runLocalExport(items, 'Trip', brand);
		expect(controller.error).toBe('Export failed.');
		expect(controller.isExporting).toBe(false);
	});
});

describe('sign-out', () => {
	it('forgets the last account’s destination, choices and progress', () => {
		exportController.destinationRoot = '/Volumes/Ada';
		exportController.isDestinationOnline = true;
		exportController.selectFilter('print');
		exportController.selectResolution(6000);
		exportController.summary = { done: 3, skipped: 0, failed: 1 };
		clearLibraryOnSignOut();
		expect(exportController).toMatchObject({ destinationRoot: null, isDestinationOnline: false, filterId: 'selected', resolution: 2532, summary: null, progressById: {} });
	});

	it('lets an export still running for the last account write nothing after the reset', async () => {
		const { desktop } = fakeDesktop();
		let finish!: (reply: unknown) => void;
		desktop.exportImages.mockImplementation(() => new Promise((resolve) => (finish = resolve)));
		const store = fakeStore(items);
		const controller = new ExportController({ desktop, store });
		controller.destinationRoot = '/Volumes/Card';
		await controller.checkDestination();
		const running = controller.runLocalExport(items, 'Trip', brand);
		await vi.waitFor(() => expect(desktop.exportImages).toHaveBeenCalled());
		controller.reset();
		finish({ entries: [{ imageId: 'a', status: 'done' }] });
		await running;
		expect(controller).toMatchObject({ isExporting: false, progressById: {}, summary: null, error: null });
		expect(store.updateItems).not.toHaveBeenCalled();
	});
});

describe('platform export', () => {
	function fakeApi() {
		return {
			prepareUpload: vi.fn(async (_body: unknown): Promise<{ existingMediaId?: string; uploadId?: string; url?: string }> => ({ uploadId: 'up-1', url: '/upload/put/up-1' })),
			boardAction: vi.fn(async () => ({})),
			uploadBytes: vi.fn(async () => undefined),
			processUpload: vi.fn(async () => ({})),
			getUpload: vi.fn(async (_id: string): Promise<{ status?: string; mediaId?: string | null; error?: string | null }> => ({ status: 'complete', mediaId: 'media-new' }))
		};
	}
	const velmoraItems = [localItem({ localId: 'c', rating: 2, status: 'ready', tags: ['velmora'] })];

	function setup(held: LocalImportItem[] = velmoraItems) {
		const { desktop } = fakeDesktop();
		const api = fakeApi();
		const store = fakeStore(held);
		let clock = 0;
		const controller = new ExportController({
			desktop,
			api,
			store,
			now: () => clock,
			sleep: async (ms) => {
				clock += ms;
			}
		});
		controller.selectFilter('velmora');
		return { desktop, api, store, controller };
	}

	it('uploads a fresh image and records it natively with its media id', async () => {
		const { desktop, api, store, controller } = setup();
		await controller.runPlatformExport(velmoraItems, brand, 'board-1');
		const record: ExportRecord = { target: 'platform', filter: 'velmora', resolution: 2532, exportedAt: 0 };
		expect(api.prepareUpload).toHaveBeenCalledWith(expect.objectContaining({ objectId: 'board-1', resolution: 2532, sourceKey: 'key-c', exportRecord: record }));
		expect(desktop.recordPlatformExport).toHaveBeenCalledWith('c', { ...record, mediaId: 'media-new' });
		expect(controller.progressById.c).toEqual({ status: 'done', detail: undefined });
		expect(store.byId.get('c')).toMatchObject({ id: 'media-new', isLocal: false, exports: [{ ...record, mediaId: 'media-new' }] });
	});

	it('reuses media the service holds and says so', async () => {
		const { api, controller } = setup();
		api.prepareUpload.mockResolvedValue({ existingMediaId: 'media-old' });
		await controller.runPlatformExport(velmoraItems, brand, 'board-1');
		expect(api.boardAction).toHaveBeenCalledWith('board-1', 'board.add-items', { items: [{ id: 'media-old' }] });
		expect(api.uploadBytes).not.toHaveBeenCalled();
		expect(controller.progressById.c).toEqual({ status: 'skipped', detail: 'Already exported at this or higher resolution' });
		expect(controller.summary).toEqual({ done: 0, skipped: 1, failed: 0 });
	});

	it.each([
		['processing error', { status: 'error', error: null }, 'Upload processing failed'],
		['never complete', { status: 'processing' }, 'Upload processing timed out']
	])('marks the image failed on %s and goes on', async (_name, state, message) => {
		const { api, controller } = setup();
		api.getUpload.mockResolvedValue(state);
		await controller.runPlatformExport(velmoraItems, brand, 'board-1');
		expect(controller.progressById.c).toEqual({ status: 'failed', error: message });
		expect(controller.summary).toEqual({ done: 0, skipped: 0, failed: 1 });
		if (message.includes('timed out')) expect(api.getUpload.mock.calls.length).toBe(181) // at 0 s, 1 s, … 180 s;
	});

	it.each([
		['a reply without ok', async () => ({ ok: false }), 'Uploaded, but export history is unavailable outside the desktop app.'],
		['a thrown error', async () => Promise.reject(new Error('disk full')), 'Uploaded, but export history could not be saved: disk full']
	])('keeps the upload when remembering it gives %s', async (_name, reply, detail) => {
		const { desktop, controller } = setup();
		desktop.recordPlatformExport.mockImplementation(reply);
		await controller.runPlatformExport(velmoraItems, brand, 'board-1');
		expect(controller.progressById.c).toEqual({ status: 'done', detail });
	});

	// Quitting stops an upload after the photo on its way: the quit warning names it with its
	// count as it stands, and nothing once it has ended, however it ended.
	it('names a running upload at quit as far as it has gone, and nothing once it ends', async () => {
		const two = [...velmoraItems, localItem({ localId: 'd', status: 'ready', tags: ['Velmora'] })];
		const { api, controller } = setup(two);
		let release = () => {};
		api.uploadBytes.mockImplementationOnce(async () => undefined).mockImplementationOnce(() => new Promise<undefined>((resolve) => (release = () => resolve(undefined))));
		expect(unsavedWork()).toEqual([]);
		const running = controller.runPlatformExport(two, brand, 'board-1');
		await vi.waitFor(() => expect(api.uploadBytes).toHaveBeenCalledTimes(2));
		expect(unsavedWork()).toEqual(['An upload to the board is running: 1 of 2 photos done']);
		release();
		await running;
		expect(controller.summary).toEqual({ done: 2, skipped: 0, failed: 0 });
		expect(unsavedWork()).toEqual([]);

		api.uploadBytes.mockRejectedValueOnce(new Error('offline'));
		await controller.runPlatformExport(velmoraItems, brand, 'board-1');
		expect(controller.summary).toEqual({ done: 0, skipped: 0, failed: 1 });
		expect(unsavedWork()).toEqual([]);
	});

	it('stops when the session changes and leaves the rest pending', async () => {
		let generation = 1;
		connectLibrarySession({ authHeaders: () => ({}), refreshSession: async () => false, handleUnauthorized: () => undefined, sessionGeneration: () => generation });
		const { api, controller } = setup();
		const two = [...velmoraItems, localItem({ localId: 'd', status: 'ready', tags: ['Velmora'] })];
		api.uploadBytes.mockImplementation(async () => {
			generation = 2;
		});
		await controller.runPlatformExport(two, brand, 'board-1');
		expect(controller.progressById).toEqual({ c: { status: 'pending' }, d: { status: 'pending' } });
		expect(api.processUpload).not.toHaveBeenCalled();
	});
});
