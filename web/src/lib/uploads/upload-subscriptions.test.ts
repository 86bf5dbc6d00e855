import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { Account, ServiceRecord } from '$lib/api/records';
import type { RealtimeHandler } from '$lib/api/realtime';
import { shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import { uploadDrafts } from './upload-drafts.svelte';
import { RealtimeSubscriptions, type RealtimeLike } from './upload-subscriptions';
import type { UploadItem } from './upload-types';

class FakeClient implements RealtimeLike {
	handlers = new Map<string, Set<RealtimeHandler>>();
	on(event: string, handler: RealtimeHandler) {
		if (!this.handlers.has(event)) this.handlers.set(event, new Set());
		this.handlers.get(event)!.add(handler);
	}
	off(event: string, handler: RealtimeHandler) {
		this.handlers.get(event)?.delete(handler);
	}
	count(event: string) {
		return this.handlers.get(event)?.size ?? 0;
	}
	emit(event: string, payload: unknown) {
		for (const handler of this.handlers.get(event) ?? []) handler(payload);
	}
}

function setUp() {
	let client = new FakeClient();
	let created: ((client: RealtimeLike) => void) | null = null;
	const readMedia = vi.fn(async (id: string): Promise<ServiceRecord> => ({ id, filename: `${id}.jpg` }));
	const showError = vi.fn();
	const subscriptions = new RealtimeSubscriptions({
		getClient: () => client,
		onClientCreated: (listener) => {
			created = listener;
			return () => undefined;
		},
		readMedia,
		showError
	});
	return {
		subscriptions,
		readMedia,
		showError,
		client: () => client,
		replaceClient() {
			client = new FakeClient();
			created?.(client);
			return client;
		}
	};
}

beforeEach(() => {
	vi.useFakeTimers();
	uploadDrafts.reset();
	for (const map of [recordStores.media, recordStores.upload]) for (const id of Object.keys(map)) delete map[id];
});
afterEach(() => vi.useRealTimers());

describe('upload updates', () => {
	it('reads the media of three fast-pass updates within a second in one round at 1.5 s', async () => {
		const { subscriptions, readMedia, client } = setUp();
		subscriptions.subscribeUploadUpdates();
		client().emit('upload:update', { id: 'u1', fastPass: true, mediaId: 'media-1', status: 'complete' });
		await vi.advanceTimersByTimeAsync(400);
		client().emit('upload:update', { id: 'u2', fastPass: true, mediaId: 'media-2', status: 'complete' });
		await vi.advanceTimersByTimeAsync(500);
		client().emit('upload:update', { id: 'u3', fastPass: true, mediaId: 'media-2', status: 'complete' });
		await vi.advanceTimersByTimeAsync(599);
		expect(readMedia).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(1);
		expect(readMedia.mock.calls.map(([id]) => id)).toEqual(['media-1', 'media-2']);
		expect(recordStores.media['media-2']).toMatchObject({ filename: 'media-2.jpg' });
		expect(recordStores.upload.u3).toMatchObject({ fastPass: true, mediaId: 'media-2' });
	});

	it('toasts an "error" update, merges it into the draft and reads nothing', async () => {
		const { subscriptions, readMedia, showError, client } = setUp();
		uploadDrafts.set({ id: 'u1', uploadDraft: { id: 'u1', status: 'processing' } } as UploadItem);
		subscriptions.subscribeUploadUpdates();
		client().emit('upload:update', { id: 'u1', status: 'error', filename: spoofedName, lastLog: 'Codec not supported: \u202Egpj.exe', fastPass: true, mediaId: 'm1' });
		await vi.advanceTimersByTimeAsync(2000);
		// The file's name is set into the message without its overrides, between isolate marks;
		// the service's log line is shown without its overrides.
		expect(showError).toHaveBeenCalledWith(`Error uploading file: \u2068${shownSpoofedName}\u2069 - Codec not supported: gpj.exe`);
		expect(uploadDrafts.get('u1')?.uploadDraft.status).toBe('error');
		expect(readMedia).not.toHaveBeenCalled();
	});

	it('counts subscribers: one handler while any is left, and again on a replaced client', () => {
		const { subscriptions, client, replaceClient } = setUp();
		const first = subscriptions.subscribeUploadUpdates();
		expect(client().count('upload:update')).toBe(1);
		const second = subscriptions.subscribeUploadUpdates();
		expect(client().count('upload:update')).toBe(1);
		second();
		second();
		expect(client().count('upload:update')).toBe(1);
		first();
		expect(client().count('upload:update')).toBe(0);

		const again = subscriptions.subscribeUploadUpdates();
		subscriptions.subscribeStorageUsed();
		const old = client();
		const fresh = replaceClient();
		expect([fresh.count('upload:update'), fresh.count('account:storage-used')]).toEqual([1, 1]);
		again();
		expect(fresh.count('upload:update')).toBe(0);
		expect(old.count('upload:update')).toBe(1);
	});
});

describe('media changes', () => {
	it('re-reads a changed media, merges it and announces it; an event during the read gives one more read', async () => {
		const { subscriptions, readMedia, client } = setUp();
		const stored = { id: 'media-1', filename: 'old.jpg', rating: 2 } as ServiceRecord;
		recordStores.media['media-1'] = stored;
		let answer!: (media: ServiceRecord) => void;
		readMedia.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
		const seen: ServiceRecord[] = [];
		subscriptions.mediaChanges.subscribe((media) => seen.push({ ...media }));
		subscriptions.subscribeMediaChanges();
		client().emit('media', { id: 'media-1' });
		client().emit('media', { id: 'media-1' });
		client().emit('media', { id: 'media-1' });
		expect(readMedia).toHaveBeenCalledTimes(1);
		answer({ id: 'media-1', filename: 'first.jpg' });
		await vi.advanceTimersByTimeAsync(0);
		expect(readMedia).toHaveBeenCalledTimes(2);
		expect(seen.map((media) => media.filename)).toEqual(['first.jpg', 'media-1.jpg']);
		expect(recordStores.media['media-1']).toMatchObject({ filename: 'media-1.jpg', rating: 2 });
	});

	it('writes storage use into the signed-in account', () => {
		const { subscriptions, client } = setUp();
		recordStores.session.account = { id: 'acc', storageUsedMb: 1 } as unknown as Account;
		subscriptions.subscribeStorageUsed();
		client().emit('account:storage-used', { storageUsedMb: 812 });
		expect(recordStores.session.account?.storageUsedMb).toBe(812);
		recordStores.session.account = null;
	});
});
