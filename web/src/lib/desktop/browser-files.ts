// The browser's stand-in for the native file and folder pickers, used only when the
// page runs without the desktop: a hidden file input, one new source per pick, an
// object URL and natural size for every supported image. Page thread only.

import { isSupportedBrowserImage, mimeTypeForFile, type LocalImportItem, type LocalScanResult } from './import-records';

const acceptedTypes =
	'image/jpeg,image/png,image/webp,image/tiff,image/heic,.jpg,.jpeg,.png,.webp,.tif,.tiff,.heic';

/** A random UUID, or a time-based id where UUIDs are unavailable (plain http pages). */
export function newLocalId(): string {
	if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
	return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

/** The natural size of an image URL, or null when it does not load (or outside a page). */
export function loadImageSize(url: string): Promise<{ width: number; height: number } | null> {
	if (typeof Image === 'undefined') return Promise.resolve(null);
	return new Promise((resolve) => {
		const image = new Image();
		image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
		image.onerror = () => resolve(null);
		image.src = url;
	});
}

/** Opens the browser's file chooser; resolves with the chosen files (none when cancelled). */
function chooseFiles(): Promise<File[]> {
	if (typeof document === 'undefined') return Promise.resolve([]);
	return new Promise((resolve) => {
		const input = document.createElement('input');
		input.type = 'file';
		input.multiple = true;
		input.accept = acceptedTypes;
		input.hidden = true;
		const finish = (files: File[]) => {
			input.remove();
			resolve(files);
		};
		input.addEventListener('change', () => finish([...(input.files ?? [])]), { once: true });
		input.addEventListener('cancel', () => finish([]), { once: true });
		document.body.append(input);
		input.click();
	});
}

/**
 * Picks image files in the browser. Every file of one pick shares a new source id;
 * supported images get a cached object URL (through `cacheUrl`) and status "ready".
 */
export async function pickBrowserFiles(cacheUrl: (localId: string, url: string) => void): Promise<LocalScanResult> {
	const files = await chooseFiles();
	if (files.length === 0) return { sources: [], items: [] };
	const sourceId = newLocalId();
	const items = await Promise.all(files.map((file) => browserFileItem(file, sourceId, cacheUrl)));
	return {
		sources: [
			{
				id: sourceId,
				name: files.length === 1 ? files[0].name : `${files.length} files`,
				kind: 'file',
				path: null,
				itemCount: files.length,
				lastScanStatus: 'ok'
			}
		],
		items
	};
}

async function browserFileItem(
	file: File,
	sourceId: string,
	cacheUrl: (localId: string, url: string) => void
): Promise<LocalImportItem> {
	const item: LocalImportItem = {
		localId: newLocalId(),
		sourceId,
		filename: file.name,
		mimeType: mimeTypeForFile(file.name, file.type),
		size: file.size,
		status: 'selected',
		lastModified: file.lastModified,
		isLocal: true,
		caption: '',
		tags: [],
		annotationStatus: 'unconfirmed',
		isDirty: false
	};
	if (!isSupportedBrowserImage(file.name, file.type)) {
		return { ...item, status: 'unsupported', error: 'Unsupported file type' };
	}
	const url = URL.createObjectURL(file);
	cacheUrl(item.localId, url);
	const size = await loadImageSize(url);
	return { ...item, ...(size ?? {}), previewUrl: url, status: 'ready' };
}
