// Puts one local photograph on a board of the service: the native side scales it and
// names its source key, the service either recognises it (existing media, no transfer)
// or hands out an upload target; the bytes go there, the upload is processed and polled
// until it is media. The store item then points at that media. The work belongs to the
// session it started in: once the user signs out (or in as someone else) it stops
// between steps with `SessionEndedError`, so no request of it runs with the next
// session's token. Page thread only.

import { boardNameInSentence } from '$lib/boards/board-page-rules';
import { boardsApi, type BoardsApi } from '$lib/boards/boards-api';
import { waitForUploadedMedia } from '$lib/boards/upload-polling';
import { libraryDesktop } from './desktop-port';
import { sessionGuard } from './session-port';
import { isolatedName } from '$lib/ui/text';
import type { LocalImportItem, ScaledUpload } from './types';

export const boardUploadPollMs = 800;
export const boardUploadTimeoutMs = 90_000;

/** The steps of putting a photo on a board, as the user is told them. */
export type BoardUploadStep = 'preparing' | 'uploading' | 'processing';

/** The progress line while a photo goes onto a board. */
export function addToBoardProgressText(filename: string, boardName: string, step: BoardUploadStep): string {
	return `Adding ${isolatedName(filename)} to ${boardNameInSentence(boardName)}: ${step}…`;
}

/** The toast once a photo is on the board. */
export function addedToBoardText(filename: string, boardName: string): string {
	return `Added ${isolatedName(filename)} to ${boardNameInSentence(boardName)}.`;
}

export interface AddToBoardDeps {
	api?: Pick<BoardsApi, 'prepareUpload' | 'boardAction' | 'uploadBytes' | 'processUpload' | 'getUpload'>;
	/** Receives the item pointed at its media (the store's `updateItem`). */
	updateItem?: (item: LocalImportItem) => void;
	/** Told each step as it starts (scaling takes seconds for a camera's photo). */
	onStep?: (step: BoardUploadStep) => void;
	now?: () => number;
	sleep?: (ms: number) => Promise<void>;
}

function base64ToBlob(data: string, mimeType: string): Blob {
	const binary = atob(data);
	const bytes = new Uint8Array(binary.length);
	for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
	return new Blob([bytes], { type: mimeType });
}

export interface BoardUploadOptions {
	/** Recorded with the upload so the service can tell a later export of the same source apart. */
	exportRecord?: unknown;
	pollMs: number;
	timeoutMs: number;
	now?: () => number;
	sleep?: (ms: number) => Promise<void>;
	/** Throws when the work is no longer wanted; called between the steps. */
	check: () => void;
	/** Told when the bytes start to go up and when the service starts processing them. */
	onStep?: (step: BoardUploadStep) => void;
}

/**
 * Puts scaled bytes on the board: media the service already holds for this source is added
 * again without a transfer (`reused`), anything else is uploaded, processed and polled until
 * it is media.
 */
export async function uploadScaledToBoard(
	api: NonNullable<AddToBoardDeps['api']>,
	boardId: string,
	scaled: ScaledUpload,
	options: BoardUploadOptions
): Promise<{ mediaId: string; reused: boolean }> {
	const blob = base64ToBlob(scaled.data, scaled.mimeType);
	const prepared = await api.prepareUpload({
		objectId: boardId,
		objectType: 'board',
		filename: scaled.filename,
		mimeType: scaled.mimeType,
		size: blob.size,
		sourceKey: scaled.sourceKey,
		resolution: Math.max(scaled.width, scaled.height),
		...(options.exportRecord === undefined ? {} : { exportRecord: options.exportRecord })
	});
	options.check();
	if (prepared?.existingMediaId) {
		await api.boardAction(boardId, 'board.add-items', { items: [{ id: prepared.existingMediaId }] });
		return { mediaId: prepared.existingMediaId, reused: true };
	}
	if (!prepared?.uploadId || !prepared.url) throw new Error('Upload could not be prepared.');
	options.onStep?.('uploading');
	await api.uploadBytes(prepared.url, blob, scaled.mimeType);
	options.check();
	options.onStep?.('processing');
	await api.processUpload(prepared.uploadId);
	const mediaId = await waitForUploadedMedia(prepared.uploadId, {
		getUpload: (id) => api.getUpload(id),
		intervalMs: options.pollMs,
		timeoutMs: options.timeoutMs,
		now: options.now,
		sleep: options.sleep,
		checkStillWanted: options.check
	});
	return { mediaId, reused: false };
}

/**
 * Adds the item to the board; resolves with the media id, rejects with a text for the
 * user, or with `SessionEndedError` (nothing to show) when the session ended meanwhile.
 */
export async function addLocalImageToBoard(item: LocalImportItem, boardId: string, deps: AddToBoardDeps = {}): Promise<string> {
	const session = sessionGuard();
	deps.onStep?.('preparing');
	const scaled = await libraryDesktop().scaleForUpload(item.localId, null);
	session.check();
	const { mediaId } = await uploadScaledToBoard(deps.api ?? boardsApi, boardId, scaled, {
		pollMs: boardUploadPollMs,
		timeoutMs: boardUploadTimeoutMs,
		now: deps.now,
		sleep: deps.sleep,
		check: session.check,
		onStep: deps.onStep
	});
	session.check();
	deps.updateItem?.({ ...item, id: mediaId, isLocal: false });
	return mediaId;
}
