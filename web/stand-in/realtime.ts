// The realtime socket: Socket.IO on the API origin, WebSocket only. A handshake must
// carry a valid token in `auth.token`; each socket joins its account's room so events
// reach every socket of that account. Upgrades from a page origin outside the allowed
// list are refused (a WebSocket is not protected by CORS).

import type { Server as HttpServer } from 'node:http';
import { Server } from 'socket.io';
import type { ServiceState } from './state';
import type { TokenIssuer } from './tokens';

export interface Handshake {
	accountId: string | null;
	accepted: boolean;
	at: number;
}

const roomOf = (accountId: string) => `account:${accountId}`;

export class RealtimeHub {
	readonly #io: Server;
	readonly handshakes: Handshake[] = [];
	/** Events that clients sent (the interface is expected to send none). */
	readonly received: Array<{ accountId: string; event: string }> = [];

	constructor(http: HttpServer, tokens: TokenIssuer, state: ServiceState, allowedOrigins: readonly string[]) {
		this.#io = new Server(http, {
			path: '/socket.io/',
			transports: ['websocket'],
			cors: { origin: [...allowedOrigins], credentials: true },
			allowRequest: (request, answer) => {
				const origin = request.headers.origin;
				answer(null, origin === undefined || allowedOrigins.includes(origin));
			}
		});
		this.#io.use((socket, next) => {
			const token: unknown = socket.handshake.auth?.token;
			const claims = typeof token === 'string' ? tokens.verify(token) : null;
			const account = claims ? state.collection('account').get(claims.sub) : undefined;
			this.handshakes.push({ accountId: account?.id ?? null, accepted: Boolean(account), at: Date.now() });
			if (!account) return next(new Error('unauthorized'));
			socket.data.accountId = account.id;
			void socket.join(roomOf(account.id));
			next();
		});
		this.#io.on('connection', (socket) => {
			socket.onAny((event: string) => this.received.push({ accountId: String(socket.data.accountId), event }));
		});
	}

	/** Sends an event to every socket of the account (or of everyone); returns how many sockets. */
	async emit(event: string, payload: unknown, accountId?: string): Promise<number> {
		const target = accountId ? this.#io.to(roomOf(accountId)) : this.#io;
		const sockets = accountId ? await this.#io.in(roomOf(accountId)).fetchSockets() : await this.#io.fetchSockets();
		target.emit(event, payload);
		return sockets.length;
	}

	emitToAccount(accountId: string, event: string, payload: unknown): void {
		this.#io.to(roomOf(accountId)).emit(event, payload);
	}

	/**
	 * Cuts the connections of one account, or all. By default this plays a network
	 * drop (clients reconnect by themselves); `kick` is a server-side disconnect,
	 * after which a Socket.IO client stays away until told to connect again.
	 */
	async dropSockets(accountId?: string, kick = false): Promise<number> {
		const sockets = [...this.#io.of('/').sockets.values()].filter(
			(socket) => accountId === undefined || socket.data.accountId === accountId
		);
		for (const socket of sockets) {
			if (kick) socket.disconnect(true);
			else socket.conn.close();
		}
		return sockets.length;
	}

	async connected(): Promise<Array<{ id: string; accountId: string }>> {
		const sockets = await this.#io.fetchSockets();
		return sockets.map((socket) => ({ id: socket.id, accountId: String(socket.data.accountId) }));
	}

	close(): Promise<void> {
		return new Promise((resolve) => {
			this.#io.disconnectSockets(true);
			void this.#io.close(() => resolve());
		});
	}
}
