// Puts one local photograph on a board of the service: the native side scales it and
// names its source key, the service either recognises it (existing media, no transfer)
// or hands out an upload target; the bytes go there, the upload is processed and polled
// until it is media. The store item then points at that media. The work belongs to the
// session it started in: once the user signs out (or in as someone else) it stops
// between steps with `SessionEndedError`, so no request of it runs with the next
// session's token. Page thread only.

import { boardsApi, type BoardsApi } from '$lib/boards/boards-api';
import { waitForUploadedMedia } from '$lib/boards/upload-polling';
import { libraryDesktop } from './desktop-port';
import { sessionGuard } from './session-port';
import type { LocalImportItem } from './types';

export const boardUploadPollMs = 800;
export const boardUploadTimeoutMs = 90_000;

export interface AddToBoardDeps {
	api?: Pick<BoardsApi, 'prepareUpload' | 'boardAction' | 'uploadBytes' | 'processUpload' | 'getUpload'>;
	/** Receives the item pointed at its media (the store's `updateItem`). */
	updateItem?: (item: LocalImportItem) => void;
	now?: () => number;
	sleep?: (ms: number) => Promise<void>;
}

export function base64ToBlob(data: string, mimeType: string): Blob {
	const binary = atob(data);
	const bytes = new Uint8Array(binary.length);
	for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
	return new Blob([bytes], { type: mimeType });
}

/**
 * Adds the item to the board; resolves with the media id, rejects with a text for the
 * user, or with `SessionEndedError` (nothing to show) when the session ended meanwhile.
 */
export async function addLocalImageToBoard(item: LocalImportItem, boardId: string, deps: AddToBoardDeps = {}): Promise<string> {
	const api = deps.api ?? boardsApi;
	const session = sessionGuard();
	const scaled = await libraryDesktop().scaleForUpload(item.localId, null);
	session.check();
	const blob = base64ToBlob(scaled.data, scaled.mimeType);
	const prepared = await api.prepareUpload({
		objectId: boardId,
		objectType: 'board',
		filename: scaled.filename,
		mimeType: scaled.mimeType,
		size: blob.size,
		sourceKey: scaled.sourceKey,
		resolution: Math.max(scaled.width, scaled.height)
	});
	session.check();
	let mediaId: string;
	if (prepared?.existingMediaId) {
		mediaId = prepared.existingMediaId;
		await api.boardAction(boardId, 'board.add-items', { items: [{ id: mediaId }] });
	} else {
		if (!prepared?.uploadId || !prepared.url) throw new Error('Upload could not be prepared.');
		await api.uploadBytes(prepared.url, blob, scaled.mimeType);
		session.check();
		await api.processUpload(prepared.uploadId);
		mediaId = await waitForUploadedMedia(prepared.uploadId, {
			getUpload: (id) => api.getUpload(id),
			intervalMs: boardUploadPollMs,
			timeoutMs: boardUploadTimeoutMs,
			now: deps.now,
			sleep: deps.sleep,
			checkStillWanted: session.check
		});
	}
	session.check();
	deps.updateItem?.({ ...item, id: mediaId, isLocal: false });
	return mediaId;
}
