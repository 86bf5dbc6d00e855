// From files the user chose or dropped to running uploads: the cap on uploads in
// flight, one upload target per file from the service (with an optional completion
// intent), the drafts that the views show, and the queue that sends the bytes. Page
// thread only.

import { apiRequest, resolveServiceUrl } from '$lib/api/app-client';
import { ValidationException } from '$lib/api/errors';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { ServiceRecord } from '$lib/api/records';
import { translate } from '$lib/messages';
import { toasts } from '$lib/toasts/toasts.svelte';
import { isUploadInFlight, mergeUploadRecord, setUploadProgress, uploadDrafts } from './upload-drafts.svelte';
import { uploadQueue, type QueueHandle, type QueueOptions, type UploadQueue } from './upload-queue';
import type { UploadItem, UploadRecord } from './upload-types';

export const defaultMaxParallelUploads = 35;

export interface UploadLimitOptions {
	maxParallelUploads?: number;
	/** The page's drafts; injected by tests. */
	drafts?: readonly UploadItem[];
	warn?: (message: string) => void;
}

/**
 * The files that may start: all of them while they fit beside the uploads in flight
 * (drafts not yet complete, failed or cancelled) under the cap, else none, with a
 * warning naming the cap.
 */
export function checkUploadLimits<T>(files: readonly T[], options: UploadLimitOptions = {}): T[] {
	const max = options.maxParallelUploads ?? defaultMaxParallelUploads;
	const inFlight = (options.drafts ?? uploadDrafts.values()).filter(isUploadInFlight).length;
	const room = Math.max(0, max - inFlight);
	if (files.length > room) {
		const message = translate('visual-editor.max-parallel-uploads', { maxParallel: max });
		(options.warn ?? ((text: string) => toasts.push({ message: text, type: 'warning' })))(message);
		return [];
	}
	return [...files];
}

export interface UploadIntent {
	event: string;
	sharedData?: Record<string, unknown>;
	/** One record per file of the original list. */
	itemData?: Array<Record<string, unknown> | undefined>;
}

export interface UploadUpdate {
	id: string;
	objectType?: string;
	objectId?: string;
	mediaId?: string | null;
	status?: string;
}

export interface UploadSelectedOptions {
	stackId?: string;
	objectType?: string;
	objectId?: string;
	/** One slot id per file; the file then uploads to that slot. */
	slotIds?: string[];
	/** The first file's position; file n gets `sorting` + n. */
	sorting?: number;
	level?: number;
	intent?: UploadIntent;
	onUploadUpdate?: (update: UploadUpdate) => void;
	/** Passed on to the queue. */
	queueOptions?: QueueOptions;
}

export interface UploadTargetRequest {
	stackId?: string;
	objectId?: string;
	objectType?: string;
	filename: string;
	mimeType: string;
	size: number;
	sorting?: number;
	level?: number;
	completion?: { event: string; data: Record<string, unknown> };
}

export interface UploadTarget {
	uploadId: string;
	url: string;
	createdAt?: number | string;
	field?: string;
	uploadDraft?: UploadRecord;
}

export interface UploadSelectedDeps {
	requestTarget?: (request: UploadTargetRequest) => Promise<UploadTarget>;
	queue?: Pick<UploadQueue, 'upload'>;
	showError?: (message: string) => void;
	limits?: UploadLimitOptions;
	now?: () => number;
	requestFrame?: (run: () => void) => void;
}

async function requestUploadTarget(request: UploadTargetRequest): Promise<UploadTarget> {
	const reply = await apiRequest<{ data?: UploadTarget }>('/upload/url', { method: 'POST', body: JSON.stringify(request) });
	if (!reply?.data?.uploadId || !reply.data.url) throw new Error('The service named no upload target');
	return reply.data;
}

function requestErrorText(error: unknown): string {
	if (error instanceof ValidationException && error.first()) return error.first()!;
	if (error instanceof Error && error.message) return error.message;
	return 'An error occurred while uploading files';
}

function createdAtOf(value: unknown, now: () => number): number {
	if (typeof value === 'number' && Number.isFinite(value)) return value;
	const parsed = typeof value === 'string' ? Date.parse(value) : NaN;
	return Number.isFinite(parsed) ? parsed : now();
}

const defaultRequestFrame = (run: () => void) => {
	if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => run());
	else setTimeout(run, 16);
};

/**
 * Starts uploads for the files that pass the cap: asks the service for a target per
 * file (a refused request shows one error toast, goes to `onError` and skips that
 * file), keeps a draft per upload and hands them to the queue. `handle` is null when no
 * upload started.
 */
export async function uploadSelectedFiles(
	files: readonly File[],
	options: UploadSelectedOptions = {},
	onError?: (error: unknown, file: File) => void,
	deps: UploadSelectedDeps = {}
): Promise<{ uploads: UploadItem[]; handle: QueueHandle | null }> {
	const now = deps.now ?? Date.now;
	const showError = deps.showError ?? ((message: string) => toasts.error(message));
	const allowed = checkUploadLimits(files, deps.limits);
	if (allowed.length === 0) return { uploads: [], handle: null };
	const { intent, slotIds } = options;
	const created = await Promise.all(
		allowed.map(async (file, position) => {
			const original = files.indexOf(file);
			const slotId = slotIds?.[position];
			const request: UploadTargetRequest = {
				stackId: options.stackId,
				objectId: slotId ?? options.objectId,
				objectType: slotId ? 'slot' : options.objectType,
				filename: file.name,
				mimeType: file.type,
				size: file.size,
				sorting: (options.sorting ?? 0) + position,
				level: options.level
			};
			if (intent) request.completion = { event: intent.event, data: { ...intent.sharedData, ...intent.itemData?.[original] } };
			try {
				const target = await (deps.requestTarget ?? requestUploadTarget)(request);
				const item: UploadItem = {
					id: target.uploadId,
					uploadDraft: {
						objectType: request.objectType,
						objectId: request.objectId,
						...(slotId ? { slotId } : {}),
						status: 'pending',
						filename: file.name,
						...target.uploadDraft,
						id: target.uploadId
					},
					uploadUrl: resolveServiceUrl(target.url),
					uploadField: target.field,
					file,
					name: file.name,
					size: file.size,
					mimeType: file.type,
					uploadProgress: 0,
					uploadLoaded: 0,
					uploadTotal: file.size,
					downloadProgress: 0,
					createdAt: createdAtOf(target.createdAt, now)
				};
				return item;
			} catch (error) {
				showError(requestErrorText(error));
				onError?.(error, file);
				return null;
			}
		})
	);
	const uploads = created.filter((item): item is UploadItem => item !== null);
	if (uploads.length === 0) return { uploads, handle: null };
	for (const item of uploads) {
		// The queue works on plain items; the stored drafts follow once per frame.
		uploadDrafts.set({ ...item, uploadDraft: { ...item.uploadDraft } });
		recordStores.upload[item.id] = { ...item.uploadDraft } as ServiceRecord;
	}

	const dirty = new Map<string, UploadItem>();
	let frameScheduled = false;
	const flushProgress = () => {
		frameScheduled = false;
		for (const item of dirty.values()) setUploadProgress(item);
		dirty.clear();
	};
	const queueOptions = options.queueOptions ?? {};
	const handle = (deps.queue ?? uploadQueue).upload(uploads, {
		...queueOptions,
		onFileProgress: (item, fraction, loaded, total) => {
			dirty.set(item.id, item);
			if (!frameScheduled) {
				frameScheduled = true;
				(deps.requestFrame ?? defaultRequestFrame)(flushProgress);
			}
			queueOptions.onFileProgress?.(item, fraction, loaded, total);
		},
		onFileComplete: (item) => {
			setUploadProgress(item);
			const record = uploadDrafts.get(item.id)?.uploadDraft ?? item.uploadDraft;
			options.onUploadUpdate?.({
				id: item.id,
				objectType: record.objectType,
				objectId: record.objectId,
				mediaId: record.mediaId,
				status: record.status
			});
			queueOptions.onFileComplete?.(item);
		},
		onFileError: (item, error) => {
			// A failed upload must stop counting against the cap.
			mergeUploadRecord({ id: item.id, status: 'error', lastLog: error instanceof Error ? error.message : String(error) });
			queueOptions.onFileError?.(item, error);
		}
	});
	void handle.done.then((result) => {
		for (const item of result.cancelled) uploadDrafts.delete(item.id);
	});
	return { uploads, handle };
}

/** Stops an upload wherever it is (waiting or in flight) and forgets its draft; no toast follows. */
export function cancelUpload(upload: Pick<UploadItem, 'id'>, queue: Pick<UploadQueue, 'cancelFile'> = uploadQueue): void {
	queue.cancelFile(upload.id);
	uploadDrafts.delete(upload.id);
}
