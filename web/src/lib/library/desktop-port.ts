// The library's door to the native side: exactly the desktop adapter methods the local
// import store and the board upload use, with the adapter's names and mapped results.
// The root layout connects the real adapter once at start-up; tests connect a fake.
// Until something is connected every call fails with `desktopUnavailable`.

import type { ExportStateDto, ImportScanResult, ImportSource, LocalImportItem, ScaledUpload, ExifData } from './types';

export interface LibraryDesktopPort {
	pickImportFiles(): Promise<LocalImportItem[]>;
	pickImportFolders(input: { recursive: boolean }): Promise<ImportScanResult>;
	listImportSources(): Promise<ImportSource[]>;
	resyncImportSource(sourceId: string): Promise<ImportScanResult>;
	resyncAllImportSources(): Promise<ImportScanResult>;
	forgetImportSource(sourceId: string): Promise<{ ok: boolean }>;
	clearImportSession(): Promise<{ ok: boolean }>;
	/** Reads the preview into an object URL; resolves with the item "ready" or "failed". */
	hydrateImportItemPreview(item: LocalImportItem): Promise<LocalImportItem>;
	readExifBatch(imageIds: string[]): Promise<Record<string, ExifData>>;
	getAnnotationState(imageIds: string[]): Promise<{ confirmedIds: string[] }>;
	getExportState(imageIds: string[]): Promise<ExportStateDto>;
	scaleForUpload(imageId: string, maxEdge?: number | null): Promise<ScaledUpload>;
	/** Releases the cached object URL of the image and tells the native side; not awaited. */
	revokeImageBlobUrl(imageId: string): void;
	revokeAllImageBlobUrls(): void;
}

export const desktopUnavailable = 'The desktop library is not connected.';

let connected: LibraryDesktopPort | null = null;

/** Points the library at the desktop adapter (or at a fake in tests); null disconnects. */
export function connectLibraryDesktop(port: LibraryDesktopPort | null): void {
	connected = port;
}

/** The connected port; throws `desktopUnavailable` when there is none. */
export function libraryDesktop(): LibraryDesktopPort {
	if (!connected) throw new Error(desktopUnavailable);
	return connected;
}

export function isLibraryDesktopConnected(): boolean {
	return connected !== null;
}
