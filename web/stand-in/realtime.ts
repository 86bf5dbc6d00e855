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

	/** Closes the sockets of one account, or all; the clients reconnect by themselves. */
	async dropSockets(accountId?: string): Promise<number> {
		const sockets = accountId ? await this.#io.in(roomOf(accountId)).fetchSockets() : await this.#io.fetchSockets();
		for (const socket of sockets) socket.disconnect(true);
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
