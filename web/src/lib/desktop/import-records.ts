// The local library's records as the interface holds them, and the mapping from the
// native side's records (import descriptors, import sources, scan results, preview
// bytes) into them. Pure: no Svelte, no DOM, no native calls.

import type {
	ImportScanResult,
	ImportSource,
	LocalImportItem,
	LocalItemStatus,
	SourceKind,
	SourceScanStatus
} from '$lib/library/types';

// The library owns these records; the adapter only fills them from the native replies.
export type { LocalImportItem };
export type LocalImportSource = ImportSource;
export type LocalScanResult = ImportScanResult;

const itemStatuses: readonly LocalItemStatus[] = ['selected', 'previewing', 'ready', 'unsupported', 'failed'];
const scanStatuses: readonly SourceScanStatus[] = ['pending', 'ok', 'warning', 'cleared', 'failed'];

/**
 * Preview bytes as the native blob reader sends them. `width` and `height`, the photo's own
 * size as shown, come with a smaller JPEG made natively, whose bytes tell only the copy's size.
 */
export interface BlobData {
	data: unknown;
	mimeType?: string;
	encoding?: string;
	width?: unknown;
	height?: unknown;
}

type Loose = Record<string, unknown>;

const isRecord = (value: unknown): value is Loose => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const number = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

/** A native import descriptor as a fresh local item. */
export function toLocalImportItem(native: unknown): LocalImportItem {
	const record = isRecord(native) ? native : {};
	const item: LocalImportItem = {
		localId: String(record.id ?? ''),
		sourceId: text(record.sourceId) || 'desktop',
		filename: String(record.name ?? ''),
		mimeType: text(record.mimeType) || text(record.type) || 'application/octet-stream',
		size: number(record.size) ?? 0,
		status: itemStatuses.find((status) => status === record.status) ?? 'selected',
		isLocal: true,
		caption: '',
		tags: [],
		annotationStatus: 'unconfirmed',
		isDirty: false
	};
	if (number(record.width) !== undefined) item.width = record.width as number;
	if (number(record.height) !== undefined) item.height = record.height as number;
	if (number(record.lastModified) !== undefined) item.lastModified = record.lastModified as number;
	if (Array.isArray(record.pairedExtensions)) item.pairedExtensions = record.pairedExtensions.map(String);
	if (record.error !== undefined) item.error = record.error === null ? null : String(record.error);
	if (text(record.blobUrl)) item.previewUrl = record.blobUrl as string;
	if (isRecord(record.exif)) {
		item.meta = { width: number(record.width) ?? 0, height: number(record.height) ?? 0, exifData: record.exif };
	}
	return item;
}

const sourceFields = ['recursive', 'lastSyncedAt', 'isSyncing', 'warning', 'error'] as const;

/** A native import source as the interface's source (`itemCount` defaults to 0). */
export function toLocalImportSource(native: unknown): LocalImportSource {
	const record = isRecord(native) ? native : {};
	const kind: SourceKind = record.kind === 'file' ? 'file' : 'folder';
	const source: LocalImportSource = {
		id: String(record.id ?? ''),
		name: String(record.name ?? ''),
		kind,
		path: text(record.path) ?? null,
		itemCount: number(record.itemCount) ?? 0
	};
	const scanStatus = scanStatuses.find((status) => status === record.lastScanStatus);
	if (scanStatus) source.lastScanStatus = scanStatus;
	for (const field of sourceFields) {
		if (field in record) (source as unknown as Loose)[field] = record[field];
	}
	return source;
}

/** A native scan result: a plain list is taken as items with no sources. */
export function toLocalScanResult(native: unknown): LocalScanResult {
	if (Array.isArray(native)) return { sources: [], items: native.map(toLocalImportItem) };
	const record = isRecord(native) ? native : {};
	return {
		sources: Array.isArray(record.sources) ? record.sources.map(toLocalImportSource) : [],
		items: Array.isArray(record.items) ? record.items.map(toLocalImportItem) : []
	};
}

type Base64Decoder = (encoded: string) => Uint8Array<ArrayBuffer>;

// Straight from the text to bytes where the engine can (`Uint8Array.fromBase64`), else
// through one binary string. Both skip white space, as Base64 allows.
const fromBase64 = (Uint8Array as unknown as { fromBase64?: Base64Decoder }).fromBase64;

function base64ToBytes(encoded: string): Uint8Array<ArrayBuffer> {
	if (typeof fromBase64 === 'function') return fromBase64.call(Uint8Array, encoded);
	const binary = atob(encoded);
	const bytes = new Uint8Array(binary.length);
	for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
	return bytes;
}

/**
 * The blob part of preview bytes: binary data as it is, a list of byte numbers as
 * bytes, Base64 text decoded when `encoding` is "base64", anything else as text.
 * Throws on Base64 text that does not decode.
 */
export function blobPartOf(blob: BlobData): BlobPart {
	const { data } = blob;
	if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) return data as BlobPart;
	if (typeof Blob !== 'undefined' && data instanceof Blob) return data;
	if (Array.isArray(data)) return new Uint8Array(data.map((value) => Number(value) & 0xff));
	if (typeof data === 'string' && blob.encoding === 'base64') return base64ToBytes(data);
	return String(data ?? '');
}

const imageExtensions: Record<string, string> = {
	jpg: 'image/jpeg',
	jpeg: 'image/jpeg',
	png: 'image/png',
	webp: 'image/webp',
	tif: 'image/tiff',
	tiff: 'image/tiff',
	heic: 'image/heic'
};

function extensionOf(filename: string): string {
	const dot = filename.lastIndexOf('.');
	return dot < 0 ? '' : filename.slice(dot + 1).toLowerCase();
}

/** Whether the browser file picker takes a file as an image. */
export function isSupportedBrowserImage(filename: string, type: string): boolean {
	return extensionOf(filename) in imageExtensions || type.startsWith('image/');
}

/** The file's own type, else one from its extension. */
export function mimeTypeForFile(filename: string, type: string): string {
	return type || imageExtensions[extensionOf(filename)] || 'application/octet-stream';
}
