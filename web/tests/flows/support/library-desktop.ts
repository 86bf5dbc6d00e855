// Runs in the flows' harness page: the library's desktop port built directly on the
// fake native side's invoke function, with the descriptor mapping and the preview read
// (down to the small tile copy) the desktop adapter does, so the library can be driven
// in Chromium before the root layout connects the real adapter.

import { makeTilePreviewCopy, tilePreviewPixels } from '$lib/desktop/preview-copy';
import type { LibraryDesktopPort } from '$lib/library/desktop-port';
import type { ImportScanResult, ImportSource, LocalImportItem } from '$lib/library/types';

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

const invoke: Invoke = (name, args) => (window as unknown as { __VELMORA__: { invoke: Invoke } }).__VELMORA__.invoke(name, args ?? {});

function toItem(record: Record<string, unknown>): LocalImportItem {
	return {
		localId: String(record.id),
		sourceId: typeof record.sourceId === 'string' ? record.sourceId : 'desktop',
		filename: String(record.name ?? ''),
		mimeType: typeof record.mimeType === 'string' ? record.mimeType : 'application/octet-stream',
		size: typeof record.size === 'number' ? record.size : 0,
		status: 'selected',
		isLocal: true,
		caption: '',
		tags: [],
		annotationStatus: 'unconfirmed',
		isDirty: false
	};
}

const toScan = (reply: unknown): ImportScanResult => {
	if (Array.isArray(reply)) return { sources: [], items: reply.map(toItem) };
	const record = (reply ?? {}) as { sources?: ImportSource[]; items?: Array<Record<string, unknown>> };
	return { sources: (record.sources ?? []).map((source) => ({ ...source, itemCount: source.itemCount ?? 0 })), items: (record.items ?? []).map(toItem) };
};

const urls = new Map<string, string>();

export function invokeLibraryPort(): LibraryDesktopPort {
	return {
		pickImportFiles: async () => ((await invoke('pick_import_files')) as Array<Record<string, unknown>>).map(toItem),
		pickImportFolders: async (input) => toScan(await invoke('pick_import_folders', { input })),
		listImportSources: async () => (await invoke('list_import_sources')) as ImportSource[],
		resyncImportSource: async (sourceId) => toScan(await invoke('resync_import_source', { sourceId })),
		resyncAllImportSources: async () => toScan(await invoke('resync_all_import_sources')),
		forgetImportSource: async (sourceId) => (await invoke('forget_import_source', { sourceId })) as { ok: boolean },
		clearImportSession: async () => (await invoke('clear_import_session')) as { ok: boolean },
		async hydrateImportItemPreview(item) {
			try {
				const blob = (await invoke('read_blob_data', { imageId: item.localId })) as { data: string; mimeType: string };
				const bytes = Uint8Array.from(atob(blob.data), (char) => char.charCodeAt(0));
				const small = await makeTilePreviewCopy(new Blob([bytes], { type: item.mimeType }), tilePreviewPixels());
				if (!small) return { ...item, status: 'ready' };
				const url = URL.createObjectURL(small.copy);
				urls.set(item.localId, url);
				return { ...item, width: small.width, height: small.height, previewUrl: url, status: 'ready' };
			} catch (error) {
				return { ...item, status: 'failed', error: String(error) || 'Preview failed' };
			}
		},
		readExifBatch: async (imageIds) => (imageIds.length === 0 ? {} : ((await invoke('read_exif_batch', { imageIds })) as Record<string, Record<string, unknown>>)),
		getAnnotationState: async (imageIds) => (await invoke('get_annotation_state', { imageIds })) as { confirmedIds: string[] },
		getExportState: async (imageIds) => (await invoke('get_export_state', { imageIds })) as { recordsById: Record<string, never[]> },
		scaleForUpload: async (imageId, maxEdge) => (await invoke('scale_for_upload', { input: { imageId, maxEdge } })) as never,
		revokeImageBlobUrl(imageId) {
			const url = urls.get(imageId);
			if (url) URL.revokeObjectURL(url);
			urls.delete(imageId);
			void invoke('revoke_image_blob_url', { imageId }).catch(() => undefined);
		},
		revokeAllImageBlobUrls() {
			for (const url of urls.values()) URL.revokeObjectURL(url);
			urls.clear();
			void invoke('revoke_all_image_blob_urls').catch(() => undefined);
		}
	};
}
