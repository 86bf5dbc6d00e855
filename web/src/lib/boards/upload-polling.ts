// Waits until the service has turned an upload into media: one helper for every place
// that uploads local photographs (the library's board add, the export view). Clock and
// sleep are injected so tests run on fake timers. Page thread only.

import type { UploadState } from './boards-api';

export interface UploadPollOptions {
	getUpload: (uploadId: string) => Promise<UploadState>;
	intervalMs: number;
	timeoutMs: number;
	now?: () => number;
	sleep?: (ms: number) => Promise<void>;
	/** Called before every round; whatever it throws ends the poll (the owner left or signed out). */
	checkStillWanted?: () => void;
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Resolves with the media id once the upload reports "complete" or a fast pass, each
 * with a media id. Rejects with the upload's error (or "Upload processing failed") on
 * "error", with "Upload processing timed out" after `timeoutMs`, and with whatever
 * `checkStillWanted` throws.
 */
export async function waitForUploadedMedia(uploadId: string, options: UploadPollOptions): Promise<string> {
	const now = options.now ?? Date.now;
	const sleep = options.sleep ?? defaultSleep;
	const deadline = now() + options.timeoutMs;
	for (;;) {
		options.checkStillWanted?.();
		const state = await options.getUpload(uploadId);
		if (state?.status === 'error') throw new Error(state.error || 'Upload processing failed');
		if ((state?.status === 'complete' || state?.fastPass) && state.mediaId) return state.mediaId;
		if (now() + options.intervalMs > deadline) throw new Error('Upload processing timed out');
		await sleep(options.intervalMs);
	}
}
