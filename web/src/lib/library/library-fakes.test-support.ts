// Test support: local items and a fake desktop port whose replies each test sets.

import { vi } from 'vitest';
import type { LibraryDesktopPort } from './desktop-port';
import type { ImportScanResult, ImportSource, LocalImportItem } from './types';

export function localItem(fields: Partial<LocalImportItem> & { localId: string }): LocalImportItem {
	return {
		sourceId: 'src-1',
		filename: `${fields.localId}.jpg`,
		mimeType: 'image/jpeg',
		size: 1000,
		status: 'selected',
		isLocal: true,
		caption: '',
		tags: [],
		annotationStatus: 'unconfirmed',
		isDirty: false,
		...fields
	};
}

export function folderSource(id: string, fields: Partial<ImportSource> = {}): ImportSource {
	return { id, name: id, kind: 'folder', path: `/photos/${id}`, itemCount: 0, lastScanStatus: 'ok', ...fields };
}

export function scanResult(sources: ImportSource[], items: LocalImportItem[]): ImportScanResult {
	return { sources, items };
}

/** Every port method as a mock; previews resolve "ready" with a URL named after the id. */
export function fakeDesktopPort() {
	return {
		pickImportFiles: vi.fn(async () => [] as LocalImportItem[]),
		pickImportFolders: vi.fn(async (_input: { recursive: boolean }) => scanResult([], [])),
		listImportSources: vi.fn(async () => [] as ImportSource[]),
		resyncImportSource: vi.fn(async (_id: string) => scanResult([], [])),
		resyncAllImportSources: vi.fn(async () => scanResult([], [])),
		forgetImportSource: vi.fn(async (_id: string) => ({ ok: true })),
		clearImportSession: vi.fn(async () => ({ ok: true })),
		hydrateImportItemPreview: vi.fn(
			async (item: LocalImportItem): Promise<LocalImportItem> => ({ ...item, status: 'ready', previewUrl: `blob:${item.localId}`, width: 30, height: 20 })
		),
		readExifBatch: vi.fn(async (_ids: string[]) => ({}) as Record<string, Record<string, unknown>>),
		getAnnotationState: vi.fn(async (_ids: string[]) => ({ confirmedIds: [] as string[] })),
		getExportState: vi.fn(async (_ids: string[]) => ({ recordsById: {} })),
		scaleForUpload: vi.fn(async (imageId: string) => ({
			data: btoa('jpeg-bytes'),
			mimeType: 'image/jpeg',
			filename: `${imageId}.jpg`,
			width: 4000,
			height: 3000,
			size: 10,
			sourceKey: 'a'.repeat(64)
		})),
		revokeImageBlobUrl: vi.fn((_id: string) => undefined),
		revokeAllImageBlobUrls: vi.fn(() => undefined)
	} satisfies LibraryDesktopPort;
}

export type FakeDesktopPort = ReturnType<typeof fakeDesktopPort>;

/** A promise with its resolve and reject in hand. */
export function deferred<T>() {
	let resolve!: (value: T) => void;
	let reject!: (error: unknown) => void;
	const promise = new Promise<T>((res, rej) => {
		resolve = res;
		reject = rej;
	});
	return { promise, resolve, reject };
}
