// The realtime subscriptions of uploads, media and storage: upload progress folded into
// the drafts (with one batched read of media the service recognised as already held),
// media changed elsewhere re-read and announced on `mediaChanges`, and the account's
// storage use. Upload and media handlers are counted: the first subscriber registers one
// handler, the last one removes it. When the page's realtime client is replaced (an
// account change), the handlers in use register again on the new client. Page thread only.

import { getRealtimeClient, onRealtimeClientCreated, realtimeEvents, type RealtimeHandler } from '$lib/api/realtime';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { ServiceRecord } from '$lib/api/records';
import { remoteDataLayer } from '$lib/api/repositories/remote-data-layer';
import { toasts } from '$lib/toasts/toasts.svelte';
import { isolatedName, shownName } from '$lib/ui/text';
import { mergeUploadRecord } from './upload-drafts.svelte';
import type { UploadRecord } from './upload-types';

export interface RealtimeLike {
	on(event: string, handler: RealtimeHandler): void;
	off(event: string, handler: RealtimeHandler): void;
}

export interface SubscriptionDeps {
	getClient: () => RealtimeLike;
	onClientCreated: (listener: (client: RealtimeLike) => void) => () => void;
	readMedia: (id: string) => Promise<ServiceRecord>;
	showError: (message: string) => void;
}

/** The wait from the first fast-pass id to the read of all ids queued by then. */
export const fastPassReadDelayMs = 1500;

type MediaListener = (media: ServiceRecord) => void;

/** A stream of media records re-read after a change elsewhere. */
export class MediaChangeStream {
	#listeners = new Set<MediaListener>();

	subscribe(listener: MediaListener): () => void {
		this.#listeners.add(listener);
		return () => this.#listeners.delete(listener);
	}

	emit(media: ServiceRecord): void {
		for (const listener of this.#listeners) listener(media);
	}
}

interface Counted {
	count: number;
	client: RealtimeLike | null;
	handler: RealtimeHandler;
}

export class RealtimeSubscriptions {
	readonly mediaChanges = new MediaChangeStream();
	readonly #deps: SubscriptionDeps;
	readonly #counted = new Map<string, Counted>();
	#storageClient: RealtimeLike | null = null;
	#storageWanted = false;
	#fastPassIds = new Set<string>();
	#fastPassTimer: ReturnType<typeof setTimeout> | null = null;
	#reading = new Set<string>();
	#readAgain = new Set<string>();

	constructor(deps: SubscriptionDeps) {
		this.#deps = deps;
		this.#counted.set(realtimeEvents.uploadUpdate, { count: 0, client: null, handler: (record) => this.#onUploadUpdate(record) });
		this.#counted.set(realtimeEvents.media, { count: 0, client: null, handler: (payload) => this.#onMedia(payload) });
		deps.onClientCreated((client) => this.#adopt(client));
	}

	subscribeUploadUpdates(): () => void {
		return this.#subscribe(realtimeEvents.uploadUpdate);
	}

	subscribeMediaChanges(): () => void {
		return this.#subscribe(realtimeEvents.media);
	}

	/** Keeps the signed-in account's `storageUsedMb` current; never removed. */
	subscribeStorageUsed(): void {
		this.#storageWanted = true;
		const client = this.#deps.getClient();
		if (this.#storageClient === client) return;
		client.on(realtimeEvents.storageUsed, this.#onStorageUsed);
		this.#storageClient = client;
	}

	#subscribe(event: string): () => void {
		const entry = this.#counted.get(event)!;
		entry.count += 1;
		const client = this.#deps.getClient();
		if (entry.client !== client) {
			client.on(event, entry.handler);
			entry.client = client;
		}
		let active = true;
		return () => {
			if (!active) return;
			active = false;
			entry.count = Math.max(0, entry.count - 1);
			if (entry.count === 0) {
				entry.client?.off(event, entry.handler);
				entry.client = null;
			}
		};
	}

	#adopt(client: RealtimeLike): void {
		for (const [event, entry] of this.#counted) {
			if (entry.count === 0 || entry.client === client) continue;
			client.on(event, entry.handler);
			entry.client = client;
		}
		if (this.#storageWanted && this.#storageClient !== client) {
			client.on(realtimeEvents.storageUsed, this.#onStorageUsed);
			this.#storageClient = client;
		}
	}

	#onUploadUpdate(record: UploadRecord): void {
		if (!record || typeof record !== 'object' || typeof record.id !== 'string') return;
		mergeUploadRecord(record);
		if (record.status === 'error') {
			this.#deps.showError(`Error uploading file: ${record.filename ? isolatedName(record.filename) : ''} - ${shownName(record.lastLog ?? '')}`);
			return;
		}
		if (record.fastPass && typeof record.mediaId === 'string' && record.mediaId) {
			this.#fastPassIds.add(record.mediaId);
			this.#fastPassTimer ??= setTimeout(() => this.#readFastPassMedia(), fastPassReadDelayMs);
		}
	}

	#readFastPassMedia(): void {
		this.#fastPassTimer = null;
		const ids = [...this.#fastPassIds];
		this.#fastPassIds.clear();
		for (const id of ids) {
			this.#deps.readMedia(id).then(
				(media) => {
					recordStores.media[id] = media;
				},
				(error) => console.error('error getting media', error)
			);
		}
	}

	#onMedia(payload: { id?: unknown }): void {
		const id = typeof payload?.id === 'string' ? payload.id : '';
		if (!id) return;
		// An event during a read may describe a later change than the one being read.
		if (this.#reading.has(id)) {
			this.#readAgain.add(id);
			return;
		}
		void this.#refreshMedia(id);
	}

	async #refreshMedia(id: string): Promise<void> {
		this.#reading.add(id);
		try {
			const media = await this.#deps.readMedia(id);
			const stored = recordStores.media[id];
			if (stored) Object.assign(stored, media);
			else recordStores.media[id] = media;
			this.mediaChanges.emit(recordStores.media[id]);
		} catch (error) {
			console.error(`Could not refresh media ${id}`, error);
		} finally {
			this.#reading.delete(id);
			if (this.#readAgain.delete(id)) void this.#refreshMedia(id);
		}
	}

	#onStorageUsed = (payload: { storageUsedMb?: unknown }) => {
		const account = recordStores.session.account;
		if (!account || typeof payload?.storageUsedMb !== 'number') return;
		account.storageUsedMb = payload.storageUsedMb;
	};
}

export const realtimeSubscriptions = new RealtimeSubscriptions({
	getClient: getRealtimeClient,
	onClientCreated: onRealtimeClientCreated,
	readMedia: (id) => remoteDataLayer.media.docOrFail(id),
	showError: (message) => toasts.error(message)
});

export const mediaChanges = realtimeSubscriptions.mediaChanges;
export const subscribeUploadUpdates = () => realtimeSubscriptions.subscribeUploadUpdates();
export const subscribeMediaChanges = () => realtimeSubscriptions.subscribeMediaChanges();
export const subscribeStorageUsed = () => realtimeSubscriptions.subscribeStorageUsed();
