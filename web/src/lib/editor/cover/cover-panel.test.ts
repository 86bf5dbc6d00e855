import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CoverGeneration } from './cover-client';
import { CoverPanel, coverTexts, generationKey, generationPollMs, generationTimeoutMs, progressCeiling, type CoverDraftPatch, type CoverPanelDeps } from './cover-panel.svelte';

const images = [
	{ id: 'm1', url: 'https://cdn.test/m1.jpg' },
	{ id: 'm2', url: 'https://cdn.test/m2.jpg' }
];

function memoryStorage() {
	const values = new Map<string, string>();
	return {
		values,
		getItem: (key: string) => values.get(key) ?? null,
		setItem: (key: string, value: string) => void values.set(key, value),
		removeItem: (key: string) => void values.delete(key)
	};
}

function setup(overrides: Partial<CoverPanelDeps> = {}, cover: Record<string, unknown> | null = null) {
	const storage = memoryStorage();
	const applied: CoverDraftPatch[] = [];
	const pushed: unknown[] = [];
	const toasts: string[] = [];
	const blocked: boolean[] = [];
	const close = vi.fn();
	const client = {
		createGeneration: vi.fn(async (): Promise<CoverGeneration> => ({ id: 'g1', status: 'running' })),
		readGeneration: vi.fn(async (): Promise<CoverGeneration> => ({ id: 'g1', status: 'running' })),
		confirm: vi.fn(async () => ({ cover: { mediaId: 'c1', imageUrl: 'https://cdn.test/c1.jpg' }, thumbnailMediaId: 'c1', thumbnailUrl: 'https://cdn.test/c1.jpg', thumbnailSize: { width: 16, height: 9 } })),
		remove: vi.fn(async () => ({ thumbnailUrl: 'https://cdn.test/hero.jpg', thumbnailSize: { width: 4, height: 3 } })),
		uploadUrl: vi.fn(async () => ({ uploadId: 'u1', url: 'https://storage.test/u1' })),
		putBytes: vi.fn(async () => {}),
		process: vi.fn(async () => ({})),
		readUpload: vi.fn(async () => ({ id: 'u1', status: 'complete', mediaId: 'up1' })),
		readMedia: vi.fn(async () => ({ id: 'up1' }))
	};
	const panel = new CoverPanel({
		stackId: 's1',
		client,
		storage,
		newKey: () => 'key-0123456789abcdefghi',
		loadImages: async () => images,
		draft: () => ({ cover, thumbnailMediaId: null }),
		heroImageId: () => 'm2',
		applyDraft: (patch) => applied.push(patch),
		pushCover: (value) => pushed.push(value),
		toast: (message) => toasts.push(message),
		close,
		setCloseBlocked: (value) => blocked.push(value),
		jpegUrlOf: (media) => `https://cdn.test/${String(media.id)}.jpg`,
		...overrides
	});
	return { panel, client, storage, applied, pushed, toasts, blocked, close };
}

const key = generationKey('s1');

describe('the cover panel', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('generates, polls and shows the candidate, then confirms it with the generation', async () => {
		const { panel, client, storage, applied, pushed, toasts, close } = setup({}, { title: 'Kept', mediaId: 'old' });
		await panel.start();
		client.readGeneration
			.mockResolvedValueOnce({ id: 'g1', status: 'running' })
			.mockResolvedValueOnce({ id: 'g1', status: 'ready', resultMediaId: 'c1', resultThumbnailUrl: 'https://cdn.test/c1.jpg' });
		const done = panel.generate();
		await vi.advanceTimersByTimeAsync(0);
		expect(client.createGeneration).toHaveBeenCalledWith({ stackId: 's1', sourceMediaId: 'm2', idempotencyKey: 'key-0123456789abcdefghi' });
		expect(panel.state).toBe('generating');
		expect(panel.message).toBe(coverTexts.designing);
		expect(storage.values.get(key)).toBe('g1');
		await vi.advanceTimersByTimeAsync(2 * generationPollMs);
		await done;
		expect(panel.state).toBe('candidate');
		expect(panel.candidate).toEqual({ mediaId: 'c1', url: 'https://cdn.test/c1.jpg', kind: 'cover' });
		expect(storage.values.has(key)).toBe(false);
		expect(panel.progress).toBe(0);

		await panel.confirm();
		expect(client.confirm).toHaveBeenCalledWith({ stackId: 's1', mediaId: 'c1', kind: 'cover', generationId: 'g1' });
		expect(applied).toEqual([
			{ cover: { title: 'Kept', mediaId: 'c1', imageUrl: 'https://cdn.test/c1.jpg' }, thumbnailMediaId: 'c1', thumbnailUrl: 'https://cdn.test/c1.jpg', thumbnailSize: { width: 16, height: 9 } }
		]);
		expect(pushed).toEqual([applied[0].cover]);
		expect(toasts).toEqual(['Cover updated']);
		expect(close).toHaveBeenCalledOnce();
	});

	it.each([
		['ready resumes to the candidate', { id: 'g1', status: 'ready', resultMediaId: 'c1', resultThumbnailUrl: 'u' }, 'candidate', false, ''],
		['failed forgets the key', { id: 'g1', status: 'failed' }, 'idle', false, ''],
		['running shows the painting step from 40 %', { id: 'g1', status: 'processing' }, 'generating', true, coverTexts.painting],
		['a failed read forgets the key', new Error('gone'), 'idle', false, '']
	])('resume: %s', async (_name, answer, state, keyKept, message) => {
		const { panel, client, storage } = setup();
		storage.setItem(key, 'g1');
		if (answer instanceof Error) client.readGeneration.mockRejectedValue(answer);
		else client.readGeneration.mockResolvedValue(answer as CoverGeneration);
		void panel.resume();
		await vi.advanceTimersByTimeAsync(0);
		expect(panel.state).toBe(state);
		expect(storage.values.has(key)).toBe(keyKept);
		expect(panel.message).toBe(message);
		if (state === 'generating') {
			expect(panel.progress).toBe(40);
			await vi.advanceTimersByTimeAsync(generationPollMs);
			expect(client.readGeneration).toHaveBeenCalledTimes(2);
		}
		panel.dispose();
	});

	it('times out after 5 minutes, keeps the session key, and the bar never passed 92 % on the way', async () => {
		const { panel, storage, blocked } = setup();
		await panel.start();
		void panel.generate();
		let last = 0;
		for (let ms = 0; ms < generationTimeoutMs + 2 * generationPollMs; ms += 300) {
			await vi.advanceTimersByTimeAsync(300);
			if (panel.state !== 'generating') break;
			expect(panel.progress).toBeGreaterThanOrEqual(last);
			expect(panel.progress).toBeLessThanOrEqual(progressCeiling);
			last = panel.progress;
		}
		expect(last).toBeGreaterThan(90);
		expect(panel.state).toBe('source');
		expect(panel.error).toBe(coverTexts.timedOut);
		expect(storage.values.get(key)).toBe('g1');
		expect(blocked.at(0)).toBe(true);
		expect(blocked.at(-1)).toBe(false);
	});

	it.each([
		['a ready generation without a result', { id: 'g1', status: 'ready' }, coverTexts.unavailable, true],
		['a failed generation', { id: 'g1', status: 'failed' }, coverTexts.generationFailed, false]
	])('%s ends in "source" with its text', async (_name, answer, error, keyKept) => {
		const { panel, client, storage } = setup();
		await panel.start();
		client.readGeneration.mockResolvedValue(answer as CoverGeneration);
		void panel.generate();
		await vi.advanceTimersByTimeAsync(generationPollMs);
		expect(panel.state).toBe('source');
		expect(panel.error).toBe(error);
		expect(panel.candidate).toBeNull();
		expect(storage.values.has(key)).toBe(keyKept);
		expect(panel.progress).toBe(0);
	});

	it.each([
		['a failed transfer', { putBytes: () => Promise.reject(new Error('network')) }, 'thumbnail', coverTexts.uploadFailed, 'image'],
		['a conversion error', { readUpload: async () => ({ id: 'u1', status: 'error' }) }, 'cover', coverTexts.processingFailed, 'cover'],
		['a cancelled upload', { readUpload: async () => ({ id: 'u1', status: 'canceled' }) }, 'thumbnail', coverTexts.processingFailed, 'image'],
		['processing past 90 s', { readUpload: async () => ({ id: 'u1', status: 'processing' }) }, 'cover', coverTexts.processingTimedOut, 'cover']
	] as const)('upload: %s', async (_name, failing, kind, error, state) => {
		const { panel, client } = setup();
		Object.assign(client, failing);
		const done = panel.upload(new File(['x'], 'c.jpg', { type: 'image/jpeg' }), kind);
		expect(panel.state).toBe('uploading');
		await vi.advanceTimersByTimeAsync(91_000);
		await done;
		expect(panel.error).toBe(error);
		expect(panel.state).toBe(state);
	});

	it('makes a processed upload the candidate of its kind', async () => {
		const { panel, client } = setup();
		client.readUpload.mockResolvedValueOnce({ id: 'u1', status: 'processing' } as never);
		const done = panel.upload(new File(['x'], 'c.jpg', { type: 'image/jpeg' }), 'thumbnail');
		await vi.advanceTimersByTimeAsync(1000);
		await done;
		expect(client.uploadUrl).toHaveBeenCalledWith({ stackId: 's1', filename: 'c.jpg', mimeType: 'image/jpeg', size: 1, purpose: 'cover' });
		expect(panel.candidate).toEqual({ mediaId: 'up1', url: 'https://cdn.test/up1.jpg', kind: 'thumbnail' });
	});

	it('returns to "candidate" with the message when the confirm fails', async () => {
		const { panel, client, close } = setup();
		await panel.start();
		panel.openPicker('cover');
		panel.pick(images[0]);
		client.confirm.mockRejectedValueOnce(new Error('Media is not ready')).mockRejectedValueOnce({});
		await panel.confirm();
		expect([panel.state, panel.error]).toEqual(['candidate', 'Media is not ready']);
		await panel.confirm();
		expect([panel.state, panel.error]).toEqual(['candidate', coverTexts.confirmFailed]);
		expect(close).not.toHaveBeenCalled();
	});

	it.each([
		['a story without a cover stores no cover', null, null],
		['a cover keeps its look and loses its image', { title: 'T', mediaId: 'c', imageUrl: 'u', focalPoint: { x: 1 }, generationId: 'g' }, { title: 'T', mediaId: null, imageUrl: null, focalPoint: null, generationId: null }]
	])('remove: %s', async (_name, cover, expected) => {
		const { panel, client, applied, pushed, toasts } = setup({}, cover);
		await panel.remove();
		expect(client.remove).toHaveBeenCalledWith({ stackId: 's1' });
		expect(applied).toEqual([{ cover: expected, thumbnailMediaId: null, thumbnailUrl: 'https://cdn.test/hero.jpg', thumbnailSize: { width: 4, height: 3 } }]);
		expect(pushed).toEqual([expected]);
		expect(toasts).toEqual(['Cover removed']);
	});

	it('escape does not close while a generation runs', async () => {
		const { panel, close } = setup();
		await panel.start();
		void panel.generate();
		await vi.advanceTimersByTimeAsync(0);
		panel.escape();
		expect(close).not.toHaveBeenCalled();
		panel.dispose();
		panel.state = 'cover';
		panel.escape();
		expect(close).toHaveBeenCalledOnce();
	});
});
