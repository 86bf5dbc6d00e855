// Which state an upload row shows. A transfer that finished is only sent and asked to be
// processed: "done" waits for the service's "complete", or a fast pass with a media id.
// Pure; any thread.

import type { UploadItem } from './upload-types';

export type UploadPhase =
	| { kind: 'complete' }
	| { kind: 'error'; message: string }
	| { kind: 'starting' }
	| { kind: 'converting'; percent: number; log: string }
	| { kind: 'queued' }
	| { kind: 'transferring'; percent: number };

export function uploadPhase(upload: Pick<UploadItem, 'uploadDraft' | 'uploadProgress'>): UploadPhase {
	const record = upload.uploadDraft ?? { id: '' };
	if (record.status === 'complete' || (record.fastPass && record.mediaId)) return { kind: 'complete' };
	if (record.status === 'error') return { kind: 'error', message: record.lastLog || 'Upload failed' };
	const progress = upload.uploadProgress ?? 0;
	if (progress === 0 && record.status === 'uploading') return { kind: 'starting' };
	const converted = Number(record.processProgress ?? 0);
	if (converted > 0) return { kind: 'converting', percent: Math.round(converted), log: record.lastLog ?? '' };
	if (progress >= 1) return { kind: 'queued' };
	return { kind: 'transferring', percent: progress * 100 };
}
