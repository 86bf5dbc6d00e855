import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { replacedFileText } from './card-tools';
import { approveItem, chooseCaptionStyle, reopenItem, retriesFailed, runDuduza, undoLastApproval } from './annotation-actions';
import type { Annotation, GridItem } from './annotation-core';
import { connectLibraryDesktop } from './desktop-port';
import { deferred, fakeDesktopPort, localItem } from './library-fakes.test-support';
import { LocalImportStore } from './local-import-store.svelte';
import type { LocalImportItem } from './types';
import { shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';

let store: LocalImportStore;

const ready = (count: number) =>
	Array.from({ length: count }, (_unused, index) => localItem({ localId: `i${index + 1}`, status: 'ready', previewUrl: `blob:i${index + 1}`, meta: { width: 1, height: 1, exifData: {} } }));

function fakeToasts() {
	return { success: vi.fn(() => ''), error: vi.fn(() => ''), push: vi.fn(() => '') };
}

const proposals = (items: readonly GridItem[]): Annotation[] =>
	items.map((item) => ({ mediaId: item.mediaId, annotation: `Caption ${item.slot}`, tags: ['stand-in'], credit: 'Credit' }));

beforeEach(() => {
	connectLibraryDesktop(fakeDesktopPort());
	store = new LocalImportStore();
});
afterEach(() => connectLibraryDesktop(null));

describe('tagging run', () => {
	it('sends 20 candidates as 16 + 4, merges each batch and says how it went', async () => {
		store.addItems(ready(20));
		const draw = vi.fn(async (_items: readonly GridItem[]) => ({ blob: new Blob(['x']), width: 4054, height: 4286 }));
		const annotate = vi.fn(async (_page: number, _context: string, items: readonly GridItem[]) => proposals(items));
		store.annotation.addContextMessage('  Summer trip  ');
		await runDuduza({ store, draw, annotate });
		expect(annotate.mock.calls.map(([page, context, items]) => [page, context, items.length])).toEqual([
			[0, 'Summer trip', 16],
			[1, 'Summer trip', 4]
		]);
		expect(store.itemByLocalId('i17')).toMatchObject({ caption: 'Caption 1', tags: ['stand-in'], annotationStatus: 'needsReview' });
		expect(store.notice).toBe('Duduza finished for 20 images.');
		expect(store.annotation.queue).toMatchObject({ isRunning: false, completedBatchCount: 2, totalBatchCount: 2 });
	});

	it('marks a failed batch, goes on, and the retry takes only the failed items', async () => {
		store.addItems(ready(17));
		const annotate = vi.fn(async (page: number, _context: string, items: readonly GridItem[]) => {
			if (page === 1) throw new Error('');
			return proposals(items);
		});
		const draw = async () => ({ blob: new Blob(['x']), width: 1, height: 1 });
		await runDuduza({ store, draw, annotate });
		expect(store.itemByLocalId('i17')).toMatchObject({ annotationStatus: 'failed', error: 'Could not annotate this batch.' });
		expect(store.error).toBe('Duduza finished with 1 failed batch. Failed images remain visible for retry.');

		annotate.mockImplementation(async (_page, _context, items) => proposals(items));
		await runDuduza({ store, draw, annotate });
		expect(annotate.mock.calls.at(-1)![2].map((item) => item.mediaId)).toEqual(['local-i17']);
		expect(store.notice).toBe('Duduza finished for 1 image.');
	});

	it('runs normally once the failed items were edited: the button is never stuck on retrying', async () => {
		store.addItems(ready(3));
		const draw = async () => ({ blob: new Blob(['x']), width: 1, height: 1 });
		await runDuduza({ store, draw, annotate: async () => Promise.reject(new Error('busy')) });
		expect(retriesFailed(store)).toBe(true);
		for (const id of ['i1', 'i2', 'i3']) store.annotation.updateCaption({ localId: id }, `Mine ${id}`);
		expect(retriesFailed(store)).toBe(false);

		const annotate = vi.fn(async (_page: number, _context: string, items: readonly GridItem[]) => proposals(items));
		await runDuduza({ store, draw, annotate });
		expect(store.error).toBeNull();
		expect(annotate.mock.calls[0][2].map((item) => item.mediaId)).toEqual(['local-i1', 'local-i2', 'local-i3']);
		expect(store.notice).toBe('Duduza finished for 3 images.');
	});

	it('sends every photo of the run, reading again the previews released to keep the budget of copies', async () => {
		const port = fakeDesktopPort();
		connectLibraryDesktop(port);
		store = new LocalImportStore({ previewCopyBudget: 2 });
		store.addItems(['a', 'b', 'c'].map((localId) => localItem({ localId })));
		await vi.waitFor(() => expect(store.readyCount).toBe(3));
		await vi.waitFor(() => expect(store.isPreviewing).toBe(false));
		expect(store.items.filter((item) => item.previewUrl)).toHaveLength(2);

		const draw = vi.fn(async (_items: readonly GridItem[]) => ({ blob: new Blob(['x']), width: 1, height: 1 }));
		const annotate = vi.fn(async (_page: number, _context: string, items: readonly GridItem[]) => proposals(items));
		await runDuduza({ store, draw, annotate });
		expect(draw.mock.calls[0][0].map((item) => [item.mediaId, item.path])).toEqual([
			['local-a', 'blob:a'],
			['local-b', 'blob:b'],
			['local-c', 'blob:c']
		]);
		expect(annotate.mock.calls[0][2]).toHaveLength(3);
		expect(store.notice).toBe('Duduza finished for 3 images.');
		expect(store.items.map((item) => item.annotationStatus)).toEqual(['needsReview', 'needsReview', 'needsReview']);
		// One copy was read again for the sheet, and the budget holds again afterwards.
		expect(port.hydrateImportItemPreview).toHaveBeenCalledTimes(4);
		expect(store.items.filter((item) => item.previewUrl)).toHaveLength(2);
	});

	it('keeps an edit and an approval made while the batch runs', async () => {
		store.addItems(ready(3));
		const reply = deferred<Annotation[]>();
		const draw = async () => ({ blob: new Blob(['x']), width: 1, height: 1 });
		const running = runDuduza({ store, draw, annotate: () => reply.promise });
		await vi.waitFor(() => expect(store.itemByLocalId('i1')!.annotationStatus).toBe('tagging'));
		store.annotation.updateCaption({ localId: 'i1' }, 'Mine');
		store.annotation.updateItemStatus({ localId: 'i2' }, 'confirmed');
		reply.resolve(proposals(gridItems3()));
		await running;
		expect(store.itemByLocalId('i1')).toMatchObject({ caption: 'Mine', annotationStatus: 'needsReview' });
		expect(store.itemByLocalId('i2')).toMatchObject({ caption: '', annotationStatus: 'confirmed' });
		expect(store.itemByLocalId('i3')).toMatchObject({ caption: 'Caption 3' });
	});

	it('says so when nothing can be tagged', async () => {
		store.addItems([localItem({ localId: 'x', status: 'ready' })]);
		await runDuduza({ store, draw: vi.fn(), annotate: vi.fn() });
		expect(store.error).toBe('Duduza needs at least one ready, unconfirmed image preview.');
	});

	it('leaves out the photos whose previews are still being read, and says how many and why', async () => {
		const port = fakeDesktopPort();
		const reading = deferred<LocalImportItem>();
		port.hydrateImportItemPreview.mockReturnValue(reading.promise);
		connectLibraryDesktop(port);
		store.addItems([localItem({ localId: 'slow' }), localItem({ localId: 'slower' })]);
		await vi.waitFor(() => expect(store.itemByLocalId('slow')!.status).toBe('previewing'));
		const draw = vi.fn(async (_items: readonly GridItem[]) => ({ blob: new Blob(['x']), width: 1, height: 1 }));
		const annotate = vi.fn(async (_page: number, _context: string, items: readonly GridItem[]) => proposals(items));

		await runDuduza({ store, draw, annotate });
		expect(annotate).not.toHaveBeenCalled();
		expect(store.error).toBe(
			'Duduza needs at least one ready, unconfirmed image preview. 2 images are still being prepared and were left out: run Generate Tags again once their previews are ready.'
		);

		store.addItems(ready(2));
		const running = runDuduza({ store, draw, annotate });
		expect(store.notice).toBe('2 images are still being prepared and were left out: run Generate Tags again once their previews are ready.');
		await running;
		expect(annotate.mock.calls[0][2].map((item) => item.mediaId)).toEqual(['local-i1', 'local-i2']);
		expect(store.notice).toBe('Duduza finished for 2 images. 2 images are still being prepared and were left out: run Generate Tags again once their previews are ready.');
	});
});

function gridItems3(): GridItem[] {
	return [1, 2, 3].map((slot) => ({ slot, fileName: `i${slot}.jpg`, mediaId: `local-i${slot}` }));
}

describe('approval', () => {
	// Toasts name the photo by its file name, without its overrides and isolated from the sentence.
	const inSentence = `\u2068${shownSpoofedName}\u2069`;

	function desktop() {
		return {
			writeExif: vi.fn(async (_input: unknown): Promise<unknown> => ({ ok: true })),
			setAnnotationConfirmed: vi.fn(async (_id: string, _confirmed: boolean) => ({ ok: true }))
		};
	}

	it('writes the fields, remembers the approval, and undo returns it to review', async () => {
		store.addItems([localItem({ localId: 'a', filename: spoofedName, status: 'ready', caption: 'Hello', rating: 5 })]);
		const fake = desktop();
		const toasts = fakeToasts();
		await approveItem({ localId: 'a' }, { store, desktop: fake, toasts });
		expect(fake.writeExif).toHaveBeenCalledWith({ imageId: 'a', language: 'en', caption: 'Hello', rating: 5 });
		expect(fake.setAnnotationConfirmed).toHaveBeenCalledWith('a', true);
		expect(store.itemByLocalId('a')).toMatchObject({ annotationStatus: 'confirmed', isDirty: false });
		expect(toasts.success).toHaveBeenCalledWith(`Wrote metadata for ${inSentence}`);

		expect(await undoLastApproval({ store, desktop: fake, toasts })).toBe(true);
		expect(fake.setAnnotationConfirmed).toHaveBeenLastCalledWith('a', false);
		expect(store.itemByLocalId('a')).toMatchObject({ annotationStatus: 'unconfirmed', caption: 'Hello' });
		expect(toasts.push).toHaveBeenCalledWith({ message: `Returned ${inSentence} to review. Local EXIF was not reverted.`, type: 'info' });
	});

	it('says what the write shortened to fit the file\'s IPTC fields', async () => {
		store.addItems([localItem({ localId: 'a', status: 'ready', caption: 'Long' })]);
		const fake = desktop();
		fake.writeExif.mockResolvedValue({
			ok: true,
			writtenFields: ['caption', 'keywords', 'language'],
			backupCreated: false,
			truncated: [
				{ field: 'caption', tag: 'IPTC:Caption-Abstract', maxBytes: 2000 },
				{ field: 'keywords', tag: 'IPTC:Keywords', maxBytes: 64 }
			]
		});
		const toasts = fakeToasts();
		await approveItem({ localId: 'a' }, { store, desktop: fake, toasts });
		expect(store.itemByLocalId('a')!.annotationStatus).toBe('confirmed');
		expect(toasts.success).not.toHaveBeenCalled();
		expect(toasts.push).toHaveBeenCalledWith({ message: "Wrote metadata for \u2068a.jpg\u2069, but shortened the caption and keywords to fit the file's IPTC fields.", type: 'warning' });
	});

	it('takes what an approval wrote over the file\'s caption and keywords as the file\'s own, after an undo too', async () => {
		store.addItems([
			localItem({ localId: 'a', status: 'ready', caption: 'Harbour at dusk', tags: ['harbour'], iptc: { caption: 'Ölmühle in Übersee, Frühjahr', keywords: ['Mühle'], credit: 'Ada' } })
		]);
		expect(replacedFileText(store.itemByLocalId('a')!)).toBe('Replaces the caption and keywords in the file');
		const fake = desktop();
		await approveItem({ localId: 'a' }, { store, desktop: fake, toasts: fakeToasts() });
		expect(store.itemByLocalId('a')!.iptc).toEqual({ caption: 'Harbour at dusk', keywords: ['harbour'], credit: 'Ada' });

		await undoLastApproval({ store, desktop: fake, toasts: fakeToasts() });
		expect(store.itemByLocalId('a')).toMatchObject({ annotationStatus: 'unconfirmed', caption: 'Harbour at dusk' });
		expect(replacedFileText(store.itemByLocalId('a')!)).toBeNull();
	});

	it.each([
		['write refused', { writeExif: { ok: false, error: 'locked' } }, 'locked', `Could not write metadata for ${inSentence}`],
		['write throws', { writeExifThrows: new Error('') }, 'Metadata write failed.', `Could not write metadata for ${inSentence}`],
		['remember refused', { confirm: { ok: false } }, 'Metadata was written, but the approval could not be remembered.', `Could not remember approval for ${inSentence}`],
		['remember throws', { confirmThrows: new Error('db') }, 'Metadata was written, but the approval could not be remembered: db', `Could not remember approval for ${inSentence}`]
	])('%s marks the item failed and drops its undo entry', async (_name, setup, error, toast) => {
		store.addItems([localItem({ localId: 'a', filename: spoofedName, status: 'ready' })]);
		const fake = desktop();
		if ('writeExif' in setup) fake.writeExif.mockResolvedValue(setup.writeExif);
		if ('writeExifThrows' in setup) fake.writeExif.mockRejectedValue(setup.writeExifThrows);
		if ('confirm' in setup) fake.setAnnotationConfirmed.mockResolvedValue(setup.confirm as { ok: boolean });
		if ('confirmThrows' in setup) fake.setAnnotationConfirmed.mockRejectedValue(setup.confirmThrows);
		const toasts = fakeToasts();
		await approveItem({ localId: 'a' }, { store, desktop: fake, toasts });
		expect(store.itemByLocalId('a')).toMatchObject({ annotationStatus: 'failed', error });
		expect(toasts.error).toHaveBeenCalledWith(toast);
		expect(store.annotation.undoStack).toEqual([]);
		expect(store.annotation.approvingId).toBeNull();
	});

	it('keeps the last 50 approvals for undo', async () => {
		store.addItems(ready(51));
		const fake = desktop();
		for (let index = 1; index <= 51; index += 1) await approveItem({ localId: `i${index}` }, { store, desktop: fake, toasts: fakeToasts() });
		expect(store.annotation.undoStack).toHaveLength(50);
		expect(store.annotation.undoStack[0].item.localId).toBe('i2');
	});

	it('a failed undo puts the item back to approved; reopen goes to review', async () => {
		store.addItems([localItem({ localId: 'a', filename: spoofedName, status: 'ready' })]);
		const fake = desktop();
		const toasts = fakeToasts();
		await approveItem({ localId: 'a' }, { store, desktop: fake, toasts });
		fake.setAnnotationConfirmed.mockResolvedValue({ ok: false });
		await undoLastApproval({ store, desktop: fake, toasts });
		expect(store.itemByLocalId('a')!.annotationStatus).toBe('confirmed');
		expect(toasts.error).toHaveBeenCalledWith(`Could not reopen ${inSentence}`);

		fake.setAnnotationConfirmed.mockResolvedValue({ ok: true });
		await reopenItem({ localId: 'a', filename: 'a.jpg' }, { store, desktop: fake, toasts });
		expect(store.itemByLocalId('a')!.annotationStatus).toBe('needsReview');
	});

	it('offers no approval while the item is tagging', async () => {
		store.addItems([localItem({ localId: 'a', status: 'ready', annotationStatus: 'tagging' })]);
		const fake = desktop();
		await approveItem({ localId: 'a' }, { store, desktop: fake, toasts: fakeToasts() });
		expect(fake.writeExif).not.toHaveBeenCalled();
	});

	it('drops the late result of a write after a sign-out', async () => {
		store.addItems([localItem({ localId: 'a', status: 'ready' })]);
		const fake = desktop();
		const write = deferred<unknown>();
		fake.writeExif.mockReturnValue(write.promise);
		const toasts = fakeToasts();
		const approving = approveItem({ localId: 'a' }, { store, desktop: fake, toasts });
		await store.clear();
		write.resolve({ ok: true });
		await approving;
		expect(fake.setAnnotationConfirmed).not.toHaveBeenCalled();
		expect(toasts.success).not.toHaveBeenCalled();
		expect(store.items).toEqual([]);
	});
});

describe('caption style', () => {
	it('reverts a failed save and tells the user', async () => {
		const toasts = fakeToasts();
		await chooseCaptionStyle('story', { store, toasts, save: async () => Promise.reject(new Error('nope')) });
		expect(store.annotation.captionStyle).toBe('simple');
		expect(toasts.error).toHaveBeenCalledWith('Could not save the caption style.');
	});
});

describe('rescans during an approval', () => {
	it('wait for the write to end, so the approval lands on its item', async () => {
		const port = fakeDesktopPort();
		connectLibraryDesktop(port);
		store.addItems([localItem({ localId: 'a', status: 'ready', sourceId: 'trip' })]);
		store.mergeSources([{ id: 'trip', name: 'trip', kind: 'folder', path: '/trip', itemCount: 1, lastScanStatus: 'ok' }]);
		const write = deferred<unknown>();
		const fake = { writeExif: vi.fn(() => write.promise), setAnnotationConfirmed: vi.fn(async () => ({ ok: true })) };
		const approving = approveItem({ localId: 'a' }, { store, desktop: fake, toasts: fakeToasts() });
		const rescan = store.resyncSource('trip');
		await Promise.resolve();
		expect(port.resyncImportSource).not.toHaveBeenCalled();
		write.resolve({ ok: true });
		await approving;
		await rescan;
		expect(port.resyncImportSource).toHaveBeenCalledWith('trip');
	});
});
