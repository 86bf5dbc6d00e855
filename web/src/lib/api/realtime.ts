// The realtime socket: one Socket.IO connection per page on which the service pushes
// changes. The interface only listens. `getRealtimeClient` owns the page's one client;
// `disposeRealtimeClient` (on an account change) removes every handler and closes it,
// so subscribers that outlive the account re-register on the next client. The token is
// asked for on every connection attempt, so a reconnect after a token change uses the
// new one. Page thread only.

import { io, type Socket } from 'socket.io-client';
import { appConfig } from './app-config.svelte';

export interface RealtimeClientOptions {
	/** The socket origin. */
	url: string;
	/** The current session token, or "". */
	getToken: () => string;
	/** Called on every connect. */
	onResync?: () => void;
}

/** Payload of "content:changed". */
export interface ContentChange {
	entityType: 'stack' | 'board' | 'media' | 'upload';
	id: string;
	category: 'edited' | 'created' | 'updated' | 'published' | 'moved' | 'archived';
}

/** The events the service sends, by name. */
export const realtimeEvents = {
	contentChanged: 'content:changed',
	uploadUpdate: 'upload:update',
	media: 'media',
	storageUsed: 'account:storage-used',
	productImportUpdate: 'shop:product-import:update',
	/** The actions event of one edited object, e.g. "stack:abc:actions". */
	actionsOf: (objectType: string, objectId: string) => `${objectType}:${objectId}:actions`
} as const;

// Handlers take whatever payload the event carries; each subscriber checks its own.
export type RealtimeHandler = (...args: any[]) => void;

export class RealtimeClient {
	readonly #socket: Socket;

	constructor(options: RealtimeClientOptions) {
		this.#socket = io(options.url, {
			transports: ['websocket'],
			reconnection: true,
			autoConnect: false,
			// Each client owns its connection, so a disposed client's manager is never reused.
			forceNew: true,
			auth: (answer) => answer({ token: options.getToken() })
		});
		const socket = this.#socket;
		socket.on('connect', () => {
			console.info('[realtime client] connected:', socket.id);
			options.onResync?.();
		});
		socket.on('disconnect', (reason) => console.info('[realtime client] disconnected:', reason));
		socket.on('connect_error', (error) => console.warn('[realtime client] connect_error:', error));
		socket.on('error', (error: unknown) => console.warn('[realtime client] error:', error));
		if (!socket.active) socket.connect();
	}

	/** Subscribes; registering the same handler twice leaves one registration. */
	on(event: string, handler: RealtimeHandler): void {
		this.#socket.off(event, handler);
		this.#socket.on(event, handler);
	}

	off(event: string, handler: RealtimeHandler): void {
		this.#socket.off(event, handler);
	}

	/** Sends only while connected; otherwise the payload is dropped, never queued. */
	emit(event: string, payload?: unknown): void {
		if (!this.#socket.connected) return;
		this.#socket.emit(event, payload);
	}

	isConnected(): boolean {
		return this.#socket.connected;
	}

	reconnect(): void {
		this.#socket.disconnect();
		this.#socket.connect();
	}

	/** Removes every handler (subscribers' included) and disconnects for good. */
	dispose(): void {
		this.#socket.removeAllListeners();
		this.#socket.disconnect();
	}
}

let client: RealtimeClient | null = null;
const createdListeners = new Set<(client: RealtimeClient) => void>();

/** The page's one client, created on first use from `appConfig`. */
export function getRealtimeClient(): RealtimeClient {
	if (client) return client;
	const created = new RealtimeClient({
		url: appConfig.socketUrl,
		getToken: () => appConfig.websocketToken || ''
	});
	client = created;
	for (const listener of createdListeners) listener(created);
	return created;
}

/**
 * Tells the listener about every client made after a disposal, so that long-lived
 * subscribers can register again on the new one. Returns the remover.
 */
export function onRealtimeClientCreated(listener: (client: RealtimeClient) => void): () => void {
	createdListeners.add(listener);
	return () => createdListeners.delete(listener);
}

/** Disposes and forgets the client; the next `getRealtimeClient` makes a fresh one. */
export function disposeRealtimeClient(): void {
	client?.dispose();
	client = null;
}
