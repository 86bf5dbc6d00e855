// The realtime client against the stand-in's Socket.IO server: authentication with the
// token read at each attempt, the events the service pushes, reconnects, and disposal.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { fixtureIds } from '../../../stand-in/state';
import { appConfig } from './app-config.svelte';
import { disposeRealtimeClient, getRealtimeClient, RealtimeClient, realtimeEvents } from './realtime';
import { remoteDataLayer } from './repositories/remote-data-layer';
import { useStandIn } from './stand-in.test-support';
import { registerTestActions } from '../content/engine-fakes.test-support';

registerTestActions();

const session = useStandIn();
const clients: RealtimeClient[] = [];

function client(getToken: () => string): RealtimeClient {
	const made = new RealtimeClient({ url: session.standIn.apiOrigin, getToken });
	clients.push(made);
	return made;
}

function next(subject: RealtimeClient, event: string, timeoutMs = 4000): Promise<unknown> {
	return new Promise((resolve, reject) => {
		const timer = setTimeout(() => reject(new Error(`no ${event} within ${timeoutMs} ms`)), timeoutMs);
		const handler = (payload: unknown) => {
			clearTimeout(timer);
			subject.off(event, handler);
			resolve(payload);
		};
		subject.on(event, handler);
	});
}

afterEach(() => {
	for (const made of clients.splice(0)) made.dispose();
	disposeRealtimeClient();
});

describe('realtime client', () => {
	it('asks for the token on every attempt, so a reconnect uses the current one', async () => {
		let token = session.token;
		const subject = client(() => token);
		await next(subject, 'connect');
		expect(subject.isConnected()).toBe(true);
		token = await session.control.token(fixtureIds.grace);
		const reconnected = next(subject, 'connect');
		subject.reconnect();
		await reconnected;
		const { handshakes, connected } = await session.control.sockets();
		expect(handshakes.map((handshake) => handshake.accountId)).toEqual([fixtureIds.ada, fixtureIds.grace]);
		expect(connected.map((socket) => socket.accountId)).toEqual([fixtureIds.grace]);
	});

	it('is refused with a bad token', async () => {
		const subject = client(() => 'not.a.token');
		const error = (await next(subject, 'connect_error')) as Error;
		expect(error.message).toBe('unauthorized');
		expect(subject.isConnected()).toBe(false);
	});

	it('receives the pushed subjects, one registration per handler', async () => {
		const subject = client(() => session.token);
		await next(subject, 'connect');
		const received: Array<[string, unknown]> = [];
		const events = [
			realtimeEvents.contentChanged,
			realtimeEvents.uploadUpdate,
			realtimeEvents.media,
			realtimeEvents.storageUsed,
			realtimeEvents.productImportUpdate
		];
		const handlers = events.map((event) => (payload: unknown) => received.push([event, payload]));
		events.forEach((event, index) => {
			subject.on(event, handlers[index]);
			subject.on(event, handlers[index]);
		});
		const payloads = [
			{ entityType: 'stack', id: fixtureIds.story, category: 'edited' },
			{ id: fixtureIds.upload, status: 'complete' },
			{ id: fixtureIds.media[0] },
			{ storageUsedMb: 12 },
			{ id: 'import-1', status: 'done' }
		];
		for (const [index, event] of events.entries()) {
			expect(await session.control.emit(event, payloads[index], fixtureIds.ada)).toBe(1);
		}
		// Other accounts' events never arrive.
		await session.control.emit(realtimeEvents.media, { id: 'theirs' }, fixtureIds.grace);

		const actions = next(subject, realtimeEvents.actionsOf('stack', fixtureIds.story));
		await remoteDataLayer.action.process({ id: 'act-live', name: 'test.addBlock', objectId: fixtureIds.story, senderId: 'me' });
		expect(await actions).toMatchObject({ id: 'act-live', objectId: fixtureIds.story, version: 2 });
		// The processed action is followed by its "content:changed".
		const edited = [realtimeEvents.contentChanged, { entityType: 'stack', id: fixtureIds.story, category: 'edited' }];
		await vi.waitFor(() => expect(received).toHaveLength(events.length + 1));
		expect(received).toEqual([...events.map((event, index) => [event, payloads[index]]), edited]);
	});

	it('comes back by itself after a network drop, with the token current then', async () => {
		let token = session.token;
		const subject = client(() => token);
		await next(subject, 'connect');
		token = await session.control.token(fixtureIds.grace);
		const back = next(subject, 'connect');
		expect(await session.control.dropSockets()).toBe(1);
		await back;
		const { connected } = await session.control.sockets();
		expect(connected.map((socket) => socket.accountId)).toEqual([fixtureIds.grace]);
	});

	it('drops what is emitted while disconnected instead of sending it later', async () => {
		const subject = client(() => session.token);
		subject.emit('typing', { early: true });
		await next(subject, 'connect');
		subject.emit('typing', { connected: true });
		await expect.poll(async () => (await session.control.sockets()).received).toEqual([{ accountId: fixtureIds.ada, event: 'typing' }]);
	});

	it('replaces the page client on disposal: old handlers are gone, the new one uses the current token', async () => {
		appConfig.socketUrl = session.standIn.apiOrigin;
		appConfig.websocketToken = session.token;
		const first = getRealtimeClient();
		expect(getRealtimeClient()).toBe(first);
		await next(first, 'connect');
		let oldCalls = 0;
		first.on(realtimeEvents.media, () => (oldCalls += 1));

		appConfig.websocketToken = await session.control.token(fixtureIds.grace);
		disposeRealtimeClient();
		const second = getRealtimeClient();
		expect(second).not.toBe(first);
		await next(second, 'connect');
		const arrived = next(second, realtimeEvents.media);
		await session.control.emit(realtimeEvents.media, { id: 'm1' });
		await arrived;
		expect(oldCalls).toBe(0);
		expect(first.isConnected()).toBe(false);
		expect((await session.control.sockets()).connected.map((socket) => socket.accountId)).toEqual([fixtureIds.grace]);
	});
});
