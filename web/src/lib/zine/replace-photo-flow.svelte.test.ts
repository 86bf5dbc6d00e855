import { describe, expect, it, vi } from 'vitest';
import { ValidationException } from '$lib/api/errors';
import type { PhotoComparer, PhotoComparison } from './photo-fingerprint';
import { ReplacePhotoFlow, flowTexts, statusText, type ReplacementSaveOutcome } from './replace-photo-flow.svelte';
import type { UploadResult } from './replacement-overrides';
import type { Replacement } from './zine-document';

const original = { id: 'm1', filename: 'IMG_1.jpg', width: 1200, height: 800 };
const record: Replacement = {
	objectKey: 'zines/a/s/m1/0123456789abcdef0123456789abcdef',
	generation: '1',
	width: 6000,
	height: 4000,
	filename: 'IMG_1.jpg',
	expiresAt: Date.now() + 1e9
};

const jpeg = (name = 'IMG_1.jpg', bytes = 300) => new File([new Uint8Array(bytes)], name, { type: 'image/jpeg' });

function setup(options: { image?: PhotoComparison['image']; filenameMatches?: boolean; saveOutcome?: ReplacementSaveOutcome } = {}) {
	let documentKey = '';
	const events: string[] = [];
	const comparer: PhotoComparer = {
		compare: vi.fn(async (media, _fingerprint, fileName) => ({
			image: options.image ?? 'similar',
			filenameMatches: options.filenameMatches ?? true,
			originalUrl: 'https://cdn.test/m1-256.jpg',
			originalFilename: String(media.filename ?? fileName)
		})),
		clear: vi.fn()
	};
	const uploadFailures: Error[] = [];
	const progressSeen: number[] = [];
	const upload = vi.fn(async (_stack: string, mediaId: string, file: File, onProgress: (fraction: number) => void): Promise<UploadResult> => {
		events.push(`upload ${file.name}`);
		onProgress(0.5);
		progressSeen.push(flow.state(mediaId)?.progress ?? -1);
		const failure = uploadFailures.shift();
		if (failure) throw failure;
		onProgress(1);
		progressSeen.push(flow.state(mediaId)?.progress ?? -1);
		return { stackId: 's1', mediaId, objectKey: `key-${file.name}`, filename: file.name };
	});
	const completeFailures: unknown[] = [];
	const complete = vi.fn(async () => {
		events.push('complete');
		const failure = completeFailures.shift();
		if (failure) throw failure;
		return record;
	});
	const saveReplacement = vi.fn(async (mediaId: string, saved: Replacement | null, expectedKey: string) => {
		events.push(`save ${saved ? saved.generation : 'none'} against "${expectedKey}"`);
		const outcome = options.saveOutcome ?? 'saved';
		if (outcome === 'saved') documentKey = saved ? `${saved.objectKey}:${saved.generation}` : '';
		return outcome;
	});
	const revoked: string[] = [];
	let urls = 0;
	const flow = new ReplacePhotoFlow({
		stackId: 's1',
		documentKey: () => documentKey,
		saveReplacement,
		refresh: vi.fn(async () => void events.push('refresh')),
		client: { upload, complete },
		comparer,
		prepare: async () => ({
			previewFile: new File([new Uint8Array(100)], 'preview.webp', { type: 'image/webp' }),
			width: 6000,
			height: 4000,
			fingerprint: { bits: '0'.repeat(63), aspect: 1.5 }
		}),
		createObjectUrl: () => `blob:${++urls}`,
		revokeObjectUrl: (url) => revoked.push(url)
	});
	return {
		flow,
		events,
		upload,
		complete,
		saveReplacement,
		uploadFailures,
		completeFailures,
		revoked,
		progressSeen,
		setDocumentKey: (key: string) => (documentKey = key)
	};
}

describe('ReplacePhotoFlow', () => {
	it.each([
		['a 60 MB TIFF', new File([], 'scan.tif', { type: 'image/tiff' })],
		['a JPEG over 50 MB', Object.defineProperty(jpeg(), 'size', { value: 52_428_801 })]
	])('refuses %s before any upload', async (_, file) => {
		const t = setup();
		await t.flow.choose('m1', original, file as File);
		expect(t.flow.state('m1')).toMatchObject({ status: 'error', error: 'Choose a JPEG, PNG, WebP or AVIF photograph under 50 MB.' });
		expect(t.upload).not.toHaveBeenCalled();
	});

	it('uses a matching file at once and saves it: preview, file, complete, save, refresh', async () => {
		const t = setup();
		await t.flow.choose('m1', original, jpeg());
		expect(t.events).toEqual(['upload preview.webp', 'upload IMG_1.jpg', 'complete', 'save 1 against ""', 'refresh']);
		expect(t.flow.state('m1')).toMatchObject({ status: 'saved' });
		expect(statusText(t.flow.state('m1'))).toBe('Saved');
		const [local] = t.flow.localReplacements;
		expect(local).toMatchObject({ mediaId: 'm1', url: 'blob:1', screenUrl: 'blob:2', previousKey: '', saved: record });
		// Progress is weighted by size: the 100-byte preview is a quarter of the 400 bytes.
		expect(t.progressSeen).toEqual([0.125, 0.25, 0.625, 1]);
	});

	it('asks before using a different picture; "Choose another file" releases it', async () => {
		const t = setup({ image: 'different', filenameMatches: false });
		await t.flow.choose('m1', original, jpeg('other.jpg'));
		expect(t.flow.state('m1')).toMatchObject({ status: 'confirm', comparison: { image: 'different', filenameMatches: false } });
		expect(t.flow.localReplacements).toEqual([]);
		expect(t.upload).not.toHaveBeenCalled();
		t.flow.discard('m1');
		expect(t.revoked).toEqual(['blob:1', 'blob:2']);
		expect(t.flow.state('m1')).toBeUndefined();

		await t.flow.choose('m1', original, jpeg('other.jpg'));
		await t.flow.accept('m1');
		expect(t.flow.state('m1')?.status).toBe('saved');
	});

	it('refuses a file when the photo changed while it was checked', async () => {
		const t = setup({ image: 'unavailable' });
		await t.flow.choose('m1', original, jpeg());
		t.setDocumentKey('zines/a/s/m1/ffffffffffffffffffffffffffffffff:4');
		await t.flow.accept('m1');
		expect(t.flow.state('m1')).toMatchObject({ status: 'error', error: flowTexts.changedWhileChecking });
		expect(t.flow.localReplacements).toEqual([]);
		expect(t.revoked).toEqual(['blob:1', 'blob:2']);
	});

	it('keeps the local file after a failure and retries from where it stopped', async () => {
		const t = setup();
		t.uploadFailures.push(new Error('Upload could not finish. Check your connection and try again.'));
		await t.flow.choose('m1', original, jpeg());
		expect(t.flow.state('m1')).toMatchObject({ status: 'error', error: 'Upload could not finish. Check your connection and try again.' });
		expect(statusText(t.flow.state('m1'))).toBe('Not saved. Available in this tab.');
		expect(t.flow.localReplacements).toHaveLength(1);

		t.completeFailures.push(new ValidationException([{ field: 'objectKey', message: 'The upload is missing.' }]));
		t.events.length = 0;
		await t.flow.save('m1');
		expect(t.flow.state('m1')?.error).toBe('The upload is missing.');
		await t.flow.save('m1');
		// The preview went up the first time, the file on the first retry: only complete is repeated.
		expect(t.events).toEqual(['upload preview.webp', 'upload IMG_1.jpg', 'complete', 'complete', 'save 1 against ""', 'refresh']);
		expect(t.flow.state('m1')?.status).toBe('saved');
	});

	it.each([
		['changed', flowTexts.changedInAnotherEdit],
		['refused', flowTexts.saveRefused]
	] as const)('reports a save answered "%s"', async (saveOutcome, message) => {
		const t = setup({ saveOutcome });
		await t.flow.choose('m1', original, jpeg());
		expect(t.flow.state('m1')).toMatchObject({ status: 'error', error: message });
		expect(t.flow.localReplacements[0].saved).toBeUndefined();
	});

	it('falls back to the generic message for a failure without one', async () => {
		const t = setup();
		t.completeFailures.push({});
		await t.flow.choose('m1', original, jpeg());
		expect(t.flow.state('m1')?.error).toBe('Could not finish this photograph. Please try again.');
	});

	it('"Use original photograph" drops the local file and removes the saved replacement', async () => {
		const t = setup();
		await t.flow.choose('m1', original, jpeg());
		t.events.length = 0;
		await t.flow.useOriginal('m1');
		expect(t.events).toEqual([`save none against "${record.objectKey}:1"`, 'refresh']);
		expect(t.flow.localReplacements).toEqual([]);
		expect(t.revoked).toEqual(['blob:1', 'blob:2']);
	});

	it('undo cancels the latest unsaved file, stops its upload and leaves saved ones alone', async () => {
		const t = setup();
		await t.flow.choose('m1', original, jpeg());
		expect(t.flow.hasUnsaved).toBe(false);
		expect(t.flow.cancelUnsaved()).toBe(false);

		const hanging = (signal?: AbortSignal) =>
			new Promise<UploadResult>((_, reject) => signal?.addEventListener('abort', () => reject(new DOMException('Upload canceled', 'AbortError'))));
		t.upload.mockImplementation((_s, _m, _f, _p, signal?: AbortSignal) => hanging(signal));
		const second = t.flow.choose('m2', original, jpeg('IMG_2.jpg'));
		await vi.waitFor(() => expect(t.flow.state('m2')?.status).toBe('uploading'));
		expect([t.flow.hasUnsaved, t.flow.working]).toEqual([true, true]);

		expect(t.flow.cancelUnsaved()).toBe(true);
		await second;
		expect(t.flow.localReplacements.map((local) => local.mediaId)).toEqual(['m1']);
		expect(t.flow.state('m2')).toBeUndefined();
		expect([t.flow.hasUnsaved, t.flow.working]).toEqual([false, false]);
		expect(t.revoked).toEqual(['blob:3', 'blob:4']);
		expect(t.saveReplacement).toHaveBeenCalledTimes(1);
	});

	it('runs one file check at a time and stops everything on close', async () => {
		const t = setup();
		let release!: () => void;
		t.upload.mockImplementationOnce(
			(_s, mediaId, file, _p, signal?: AbortSignal) =>
				new Promise((_, reject) => {
					release = () => reject(new DOMException('Upload canceled', 'AbortError'));
					signal?.addEventListener('abort', () => release());
					void mediaId;
					void file;
				})
		);
		const first = t.flow.choose('m1', original, jpeg());
		const second = t.flow.choose('m2', original, jpeg('IMG_2.jpg'));
		await second;
		expect(t.flow.state('m2')).toBeUndefined();
		await vi.waitFor(() => expect(t.flow.state('m1')?.status).toBe('uploading'));
		t.flow.close();
		await first;
		expect(t.flow.state('m1')?.status).toBe('uploading');
		expect(t.revoked).toEqual(['blob:1', 'blob:2']);
		expect(t.saveReplacement).not.toHaveBeenCalled();
	});
});

describe('statusText', () => {
	it.each([
		[{ status: 'preparing', progress: 0 }, 'Preparing photo…'],
		[{ status: 'uploading', progress: 0.426 }, 'Uploading 42%'],
		[{ status: 'checking', progress: 1 }, 'Checking…'],
		[{ status: 'saving', progress: 1 }, 'Saving…'],
		[undefined, '']
	] as const)('%j', (state, text) => {
		expect(statusText(state)).toBe(text);
	});
});
