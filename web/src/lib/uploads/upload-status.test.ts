import { describe, expect, it } from 'vitest';
import { uploadPhase } from './upload-status';
import type { UploadRecord } from './upload-types';

const upload = (record: Partial<UploadRecord>, uploadProgress: number) => ({ uploadDraft: { id: 'u', ...record }, uploadProgress });

describe('uploadPhase', () => {
	it.each([
		['a transfer under way', upload({ status: 'pending' }, 0.4), { kind: 'transferring', percent: 40 }],
		['a transfer that has not begun', upload({ status: 'uploading' }, 0), { kind: 'starting' }],
		['sent but not yet converting', upload({ status: 'processing' }, 1), { kind: 'queued' }],
		['converting, with the last log', upload({ status: 'processing', processProgress: 41.6, lastLog: 'Encoding' }, 1), { kind: 'converting', percent: 42, log: 'Encoding' }],
		['complete', upload({ status: 'complete', mediaId: 'm' }, 1), { kind: 'complete' }],
		['a fast pass with its media', upload({ status: 'pending', fastPass: true, mediaId: 'm' }, 1), { kind: 'complete' }],
		['a fast pass still without media is not done', upload({ status: 'pending', fastPass: true }, 1), { kind: 'queued' }],
		['failed', upload({ status: 'error', lastLog: 'Refused' }, 1), { kind: 'error', message: 'Refused' }]
	])('%s', (_name, item, expected) => {
		expect(uploadPhase(item)).toEqual(expected);
	});
});
