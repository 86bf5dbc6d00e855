import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { connectLibraryDesktop } from './desktop-port';
import { deferred, fakeDesktopPort, folderSource, localItem, scanResult, type FakeDesktopPort } from './library-fakes.test-support';
import { LocalImportStore } from './local-import-store.svelte';
import type { ImportScanResult, LocalImportItem } from './types';

let port: FakeDesktopPort;
let store: LocalImportStore;

beforeEach(() => {
	vi.useFakeTimers();
	vi.spyOn(console, 'warn').mockImplementation(() => undefined);
	port = fakeDesktopPort();
	connectLibraryDesktop(port);
	store = new LocalImportStore();
});

afterEach(() => {
	connectLibraryDesktop(null);
	vi.useRealTimers();
	vi.restoreAllMocks();
});

/** Lets the queues run to their end. */
const settle = () => vi.runAllTimersAsync();

describe('rescans', () => {
	it('keep the user work of an unchanged folder under new ids and release the old previews', async () => {
		const folder = folderSource('trip');
		port.resyncImportSource.mockResolvedValueOnce(scanResult([folder], [localItem({ localId: 'a1', sourceId: 'trip' }), localItem({ localId: 'b1', sourceId: 'trip' })]));
		store.mergeSources([folder]);
		await store.resyncSource('trip');
		await settle();
		expect(store.items.map((item) => [item.localId, item.status, item.previewUrl])).toEqual([
			['a1', 'ready', 'blob:a1'],
			['b1', 'ready', 'blob:b1']
		]);
		store.updateItem({ ...store.itemByLocalId('a1')!, caption: 'Dawn', tags: ['sea'], rating: 5, labelColor: 'green', isDirty: true, exports: [{ target: 'local', filter: 'none', resolution: 'full' }] });

		// The same files come back with new ids.
		port.resyncImportSource.mockResolvedValueOnce(
			scanResult([folder], [localItem({ localId: 'a2', sourceId: 'trip', filename: 'a1.jpg' }), localItem({ localId: 'b2', sourceId: 'trip', filename: 'b1.jpg' })])
		);
		await store.resyncSource('trip');
		await settle();
		expect(store.items.map((item) => item.localId)).toEqual(['a2', 'b2']);
		expect(store.itemByLocalId('a2')).toMatchObject({ caption: 'Dawn', tags: ['sea'], rating: 5, labelColor: 'green', isDirty: true, exports: [{ target: 'local' }], previewUrl: 'blob:a2' });
		expect(port.revokeImageBlobUrl.mock.calls.map(([id]) => id).sort()).toEqual(['a1', 'b1']);
		expect(store.sources[0]).toMatchObject({ itemCount: 2, isSyncing: false });
		expect(store.activeSourceId).toBe('trip');
	});

	it('mark a failed rescan on its source', async () => {
		store.mergeSources([folderSource('trip')]);
		port.resyncImportSource.mockRejectedValueOnce('Folder scan timed out');
		await store.resyncSource('trip');
		expect(store.sources[0]).toMatchObject({ error: 'Folder scan timed out', lastScanStatus: 'failed', isSyncing: false, warning: null });
	});
});

describe('picking folders', () => {
	it('keeps a remembered folder’s items (and edits) until its rescan merges, and runs the rescan after the running scan', async () => {
		const home = folderSource('home');
		const trip = folderSource('trip');
		store.mergeSources([home, trip]);
		port.resyncImportSource.mockResolvedValueOnce(scanResult([trip], [localItem({ localId: 't1', sourceId: 'trip' })]));
		await store.resyncSource('trip');
		store.updateItem({ ...store.itemByLocalId('t1')!, caption: 'Edited', isDirty: true });

		// A rescan of "home" is running while the user picks "trip" again.
		const homeScan = deferred<ImportScanResult>();
		port.resyncImportSource.mockReturnValueOnce(homeScan.promise);
		const running = store.resyncSource('home');
		port.pickImportFolders.mockResolvedValueOnce(scanResult([trip], []));
		await store.pickFolders({ recursive: true });
		expect(port.pickImportFolders).toHaveBeenCalledWith({ recursive: true });
		expect(store.itemByLocalId('t1')).toMatchObject({ caption: 'Edited' });
		expect(port.resyncImportSource).toHaveBeenCalledTimes(2);

		port.resyncImportSource.mockResolvedValueOnce(scanResult([trip], [localItem({ localId: 't2', sourceId: 'trip', filename: 't1.jpg' })]));
		homeScan.resolve(scanResult([home], []));
		await running;
		expect(port.resyncImportSource).toHaveBeenLastCalledWith('trip');
		expect(store.items.map((item) => item.localId)).toEqual(['t2']);
		expect(store.itemByLocalId('t2')).toMatchObject({ caption: 'Edited', isDirty: true });
	});

	it('reports a cancelled pick as a notice', async () => {
		await store.pickFolders({ recursive: false });
		expect(store.notice).toBe('Folder selection canceled.');
		port.pickImportFiles.mockRejectedValueOnce(new Error('Picker crashed'));
		await store.pickFiles();
		expect(store.error).toBe('File import failed: Picker crashed');
	});
});

describe('clear (sign-out)', () => {
	it('runs during a scan, drops the late result and clears the native session', async () => {
		store.mergeSources([folderSource('trip', { itemCount: 3, warning: 'odd file' }), { ...folderSource('files'), kind: 'file' }]);
		store.addItems([localItem({ localId: 'p1', sourceId: 'files', previewUrl: 'blob:p1', status: 'ready' })]);
		const scan = deferred<ImportScanResult>();
		port.resyncImportSource.mockReturnValueOnce(scan.promise);
		const running = store.resyncSource('trip');
		expect(store.isScanning).toBe(true);

		await store.clear();
		expect(port.revokeAllImageBlobUrls).toHaveBeenCalled();
		expect(port.clearImportSession).toHaveBeenCalled();
		scan.resolve(scanResult([folderSource('trip')], [localItem({ localId: 'late', sourceId: 'trip' })]));
		await running;
		await settle();

		expect(store.items).toEqual([]);
		expect(store.sources).toEqual([expect.objectContaining({ id: 'trip', itemCount: 0, lastScanStatus: 'cleared', warning: null, isSyncing: false })]);
		expect(store.activeSourceId).toBe('trip');
		expect(store.isScanning).toBe(false);
		expect(port.hydrateImportItemPreview).not.toHaveBeenCalledWith(expect.objectContaining({ localId: 'late' }));
	});

	it('drops a preview that finishes after the clear', async () => {
		const preview = deferred<ReturnType<typeof localItem>>();
		port.hydrateImportItemPreview.mockReturnValueOnce(preview.promise);
		store.addItems([localItem({ localId: 'a' }), localItem({ localId: 'b' })]);
		await vi.advanceTimersByTimeAsync(0);
		await store.clear();
		preview.resolve(localItem({ localId: 'a', status: 'ready', previewUrl: 'blob:a' }));
		await settle();
		expect(store.items).toEqual([]);
		expect(port.hydrateImportItemPreview).toHaveBeenCalledTimes(1);
	});

	it('reports a failing native clear', async () => {
		port.clearImportSession.mockRejectedValueOnce('disk gone');
		await store.clear();
		expect(store.error).toBe('Clear failed: disk gone');
	});
});

describe('metadata and sources', () => {
	it('reads metadata in batches of 40, and a failed batch is queued again when its source is chosen', async () => {
		port.readExifBatch.mockRejectedValueOnce(new Error('exiftool missing'));
		port.readExifBatch.mockImplementation(async (ids: string[]) => Object.fromEntries(ids.map((id) => [id, { Keywords: 'sea' }])));
		port.hydrateImportItemPreview.mockImplementation(async (item) => item);
		store.addItems(Array.from({ length: 45 }, (_, index) => localItem({ localId: `m${index}`, sourceId: 's' })));
		await settle();
		expect(port.readExifBatch.mock.calls.map(([ids]) => ids.length)).toEqual([40, 5]);
		expect(store.itemByLocalId('m0')?.meta).toBeUndefined();
		expect(store.itemByLocalId('m44')?.tags).toEqual(['sea']);

		store.selectSource('s');
		await settle();
		expect(store.itemByLocalId('m0')?.tags).toEqual(['sea']);
	});

	it('leaves a message about one folder behind when another is chosen', async () => {
		store.mergeSources([folderSource('a'), folderSource('b')]);
		store.addItems([localItem({ localId: 'x', sourceId: 'a' }), localItem({ localId: 'y', sourceId: 'b' })]);
		store.selectSource('a');
		store.setMessages({ notice: 'Duduza finished for 58 images.' });
		store.selectSource('a');
		expect(store.notice).toBe('Duduza finished for 58 images.');
		store.selectSource('b');
		expect(store.notice).toBeNull();
		store.setMessages({ error: 'Duduza finished with 1 failed batch. Failed images remain visible for retry.' });
		store.selectSource(null);
		expect(store.error).toBeNull();
	});

	it('forgets a source, selecting the first one left, and marks a refused forget', async () => {
		store.mergeSources([folderSource('a'), folderSource('b')]);
		store.addItems([localItem({ localId: 'x', sourceId: 'b', previewUrl: 'blob:x', status: 'ready' })]);
		store.selectSource('b');
		await store.forgetSource('b');
		expect(store.sources.map((source) => source.id)).toEqual(['a']);
		expect(store.activeSourceId).toBe('a');
		expect(port.revokeImageBlobUrl).toHaveBeenCalledWith('x');

		port.forgetImportSource.mockResolvedValueOnce({ ok: false });
		await store.forgetSource('a');
		expect(store.sources[0]).toMatchObject({ error: 'Folder could not be forgotten', lastScanStatus: 'failed' });
	});

	it('restores native approvals of picked files', async () => {
		port.getAnnotationState.mockResolvedValueOnce({ confirmedIds: ['f1'] });
		port.pickImportFiles.mockResolvedValueOnce([localItem({ localId: 'f1', sourceId: 'pick' }), localItem({ localId: 'f2', sourceId: 'pick' })]);
		await store.pickFiles();
		expect(store.items.map((item) => item.annotationStatus)).toEqual(['confirmed', 'unconfirmed']);
		expect(store.sources).toEqual([expect.objectContaining({ id: 'pick', name: '2 files', kind: 'file', itemCount: 2 })]);
	});
});

/** The ids the store asked previews for, in order. */
const previewReads = () => port.hydrateImportItemPreview.mock.calls.map(([item]) => item.localId);
const withPreview = () => store.items.filter((item) => item.previewUrl).map((item) => item.localId);
const items = (count: number) => Array.from({ length: count }, (_, index) => localItem({ localId: `i${index}` }));

describe('previews', () => {
	it('read every image of a big folder once, one at a time, in folder order', async () => {
		let running = 0;
		let most = 0;
		port.hydrateImportItemPreview.mockImplementation(async (item: LocalImportItem) => {
			running += 1;
			most = Math.max(most, running);
			await new Promise((resolve) => setTimeout(resolve, 5));
			running -= 1;
			return { ...item, status: 'ready', previewUrl: `blob:${item.localId}` };
		});
		store.addItems([...items(200), localItem({ localId: 'notes', mimeType: 'text/plain' })]);
		await settle();
		expect(previewReads()).toEqual(items(200).map((item) => item.localId));
		expect(most).toBe(1);
		expect(store.readyCount).toBe(200);
		expect(store.isPreviewing).toBe(false);
	});

	it('read the tiles in view first, following the view as it moves, then the rest in order', async () => {
		const first = deferred<LocalImportItem>();
		port.hydrateImportItemPreview.mockReturnValueOnce(first.promise);
		store.addItems(items(200));
		await vi.advanceTimersByTimeAsync(0);
		expect(previewReads()).toEqual(['i0']);

		// Scrolled down past 150 to 120 while the first read runs: 150 is no longer in view.
		store.setTilesInView(['i150', 'i151']);
		store.setTilesInView(['i120', 'i121']);
		first.resolve({ ...localItem({ localId: 'i0' }), status: 'ready', previewUrl: 'blob:i0' });
		await settle();
		expect(previewReads().slice(0, 5)).toEqual(['i0', 'i120', 'i121', 'i1', 'i2']);
		expect(previewReads()).toHaveLength(200);
		expect(store.readyCount).toBe(200);
	});

	it('keep the budget of small copies, releasing the least recently shown, and read them again when their tile returns', async () => {
		store = new LocalImportStore({ previewCopyBudget: 2 });
		store.addItems(['a', 'b', 'c', 'd'].map((localId) => localItem({ localId })));
		store.setTilesInView(['a']);
		await settle();
		// Copies read ahead and never shown go first, the latest read first: the folder's start stays.
		expect(withPreview()).toEqual(['a', 'b']);
		expect(port.revokeImageBlobUrl.mock.calls.map(([id]) => id)).toEqual(['c', 'd']);
		expect(store.readyCount).toBe(4);

		const steps: Array<[string, string[]]> = [
			['c', ['a', 'c']], // b was never shown
			['d', ['c', 'd']], // a was shown longer ago than c
			['a', ['a', 'd']]
		];
		for (const [shown, kept] of steps) {
			const reread = deferred<LocalImportItem>();
			port.hydrateImportItemPreview.mockReturnValueOnce(reread.promise);
			store.setTilesInView([shown]);
			await vi.advanceTimersByTimeAsync(0);
			// Read once, an item stays ready while its copy is read again, and its tile does not
			// say it has no preview meanwhile.
			expect(store.itemByLocalId(shown)).toMatchObject({ status: 'ready', previewUrl: undefined });
			expect(store.hasPreview(store.itemByLocalId(shown)!)).toBe(true);
			expect(store.readyCount).toBe(4);
			reread.resolve({ ...store.itemByLocalId(shown)!, previewUrl: `blob:${shown}` });
			await settle();
			expect(withPreview()).toEqual(kept);
		}
		expect(previewReads()).toEqual(['a', 'b', 'c', 'd', 'c', 'd', 'a']);
	});

	it('keep an item ready when its copy cannot be read again, without retrying it', async () => {
		store = new LocalImportStore({ previewCopyBudget: 1 });
		store.addItems([localItem({ localId: 'a' }), localItem({ localId: 'b' })]);
		await settle();
		expect(withPreview()).toEqual(['a']);
		port.hydrateImportItemPreview.mockResolvedValueOnce({ ...localItem({ localId: 'b' }), status: 'failed', error: 'Failed to read image metadata: gone' });
		store.setTilesInView(['b']);
		await settle();
		expect(store.itemByLocalId('b')).toMatchObject({ status: 'ready', error: 'Failed to read image metadata: gone' });
		expect(store.hasPreview(store.itemByLocalId('b')!)).toBe(false);
		store.setTilesInView(['a']);
		store.setTilesInView(['b']);
		await settle();
		expect(previewReads()).toEqual(['a', 'b', 'b']);
	});

	it('release every kept copy, queued read and view on clear, and read nothing of a removed item', async () => {
		store = new LocalImportStore({ previewCopyBudget: 1 });
		store.addItems(items(3));
		await settle();
		store.removeItem('i1');
		store.setTilesInView(['i1', 'i2']);
		await settle();
		expect(previewReads()).toEqual(['i0', 'i1', 'i2', 'i2']);
		await store.clear();
		store.addItems([localItem({ localId: 'i2' })]);
		await settle();
		expect(store.itemByLocalId('i2')).toMatchObject({ status: 'ready', previewUrl: 'blob:i2' });
	});
});
