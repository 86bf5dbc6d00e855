// The local stand-in of the Nimbra service: three loopback origins in one process.
//   API origin: REST under "/api" (bearer checked), the realtime socket, the
//     test-only control API under "/__standin", the web fonts under "/fonts/", the
//     accounts' public sites under "/site/" and, as the web application's origin, the
//     newsletter view at "{stack path}/newsletter".
//   Sign-in origin: code exchange, session check, sign-in page.
//   Storage origin: plays the foreign host of signed upload URLs (accepts PUT/POST).
// Every request (but preflights and control calls) lands in the request log with
// whether an Authorization header arrived, so tests can check where the token went.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { authRoutes } from './auth-service';
import { BlobStore } from './blob-store';
import { defaultOptions, type StandInOptions } from './config';
import { ControlState, controlRoutes, type OriginName } from './control';
import { BodyError, fail, maxBodyBytes, maxUploadBytes, readBody, Router, type Reply, type RequestContext } from './http-kit';
import { RealtimeHub } from './realtime';
import { apiRouteTables } from './routes/index';
import { storageRequest } from './routes/uploads';
import { zineStorageRequest } from './routes/zine-replacements';
import { StateStore } from './persistence';
import { newsletterViewRequest } from './newsletter';
import { siteRequest } from './public-site';
import { webFontRequest } from './web-fonts';
import { ServiceState } from './state';
import { bearerOf, TokenIssuer } from './tokens';

export interface StandIn {
	apiOrigin: string;
	authOrigin: string;
	storageOrigin: string;
	options: StandInOptions;
	state: ServiceState;
	tokens: TokenIssuer;
	realtime: RealtimeHub;
	control: ControlState;
	/** A valid session token for the account (a shortcut around the sign-in). */
	issueToken(accountId: string, validForSeconds?: number): string;
	close(): Promise<void>;
}

const allowedHeaders = 'Authorization, Content-Type, Accept, cache-control';
const allowedMethods = 'GET, POST, PUT, PATCH, DELETE';

function applyCors(request: IncomingMessage, response: ServerResponse, allowedOrigins: readonly string[]): void {
	const origin = request.headers.origin;
	if (!origin || !allowedOrigins.includes(origin)) return;
	response.setHeader('Access-Control-Allow-Origin', origin);
	response.setHeader('Access-Control-Allow-Credentials', 'true');
	response.setHeader('Vary', 'Origin');
}

function answerPreflight(request: IncomingMessage, response: ServerResponse): void {
	response.setHeader('Access-Control-Allow-Methods', allowedMethods);
	response.setHeader('Access-Control-Allow-Headers', allowedHeaders);
	response.setHeader('Access-Control-Max-Age', '600');
	if (request.headers['access-control-request-private-network'] === 'true') {
		response.setHeader('Access-Control-Allow-Private-Network', 'true');
	}
	response.writeHead(204).end();
}

function send(response: ServerResponse, reply: Reply): void {
	const headers: Record<string, string> = { ...reply.headers };
	if (reply.status === 204 || reply.status === 304) {
		response.writeHead(reply.status, headers).end();
		return;
	}
	if (reply.stream) {
		if (reply.contentType) headers['Content-Type'] = reply.contentType;
		response.writeHead(reply.status, headers);
		reply.stream(response);
		return;
	}
	if (reply.raw !== undefined) {
		if (reply.contentType) headers['Content-Type'] = reply.contentType;
		response.writeHead(reply.status, headers).end(reply.raw);
		return;
	}
	headers['Content-Type'] = 'application/json; charset=utf-8';
	response.writeHead(reply.status, headers).end(reply.body === undefined ? '' : JSON.stringify(reply.body));
}

/** The reply of a failure rule: its body as JSON, a text body as plain text, or an error envelope. */
function injectedReply(status: number, body: unknown): Reply {
	if (typeof body === 'string') return { status, raw: body, contentType: 'text/plain; charset=utf-8' };
	return body !== undefined ? { status, body } : fail(status, `Injected failure ${status}`);
}

/** Whether the request carries the bytes of an uploaded file (storage targets, or the API's own). */
function carriesUpload(origin: OriginName, method: string, path: string): boolean {
	return method === 'PUT' && (origin === 'storage' || /^\/api\/upload\/[^/]+\/bytes$/.test(path));
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function listen(server: Server, port: number, host: string): Promise<number> {
	return new Promise((resolve, reject) => {
		server.once('error', reject);
		server.listen(port, host, () => {
			server.off('error', reject);
			resolve((server.address() as AddressInfo).port);
		});
	});
}

function closeServer(server: Server): Promise<void> {
	return new Promise((resolve) => {
		server.close(() => resolve());
		server.closeAllConnections();
	});
}

/** Starts the stand-in; ports of 0 pick free ones. */
export async function startStandIn(overrides: Partial<StandInOptions> = {}): Promise<StandIn> {
	const options: StandInOptions = { ...defaultOptions, ...overrides };
	const blobs = new BlobStore(options.stateFolder ? join(options.stateFolder, 'media') : undefined);
	const state = new ServiceState(blobs);
	let store: StateStore | undefined;
	try {
		if (options.stateFolder) store = StateStore.open(options.stateFolder, state, blobs);
	} catch (error) {
		blobs.close();
		throw error;
	}
	const kept = store;
	if (kept) state.persist = () => kept.commit();
	const tokens = new TokenIssuer(options.sessionsFile);
	const control = new ControlState();
	// Idle connections are closed by the client, never here. With a server-side idle timeout a
	// client whose event loop stalled (a test calling a tool synchronously, a loaded machine)
	// could send its next request on a kept connection just as the server timed it out, and
	// see a reset instead of an answer. Every connection is closed when the stand-in stops.
	const [apiServer, authServer, storageServer] = [createServer(), createServer(), createServer()];
	for (const server of [apiServer, authServer, storageServer]) server.keepAliveTimeout = 0;
	// Attach the socket server before our request listener, so it answers "/socket.io/" first.
	const realtime = new RealtimeHub(apiServer, tokens, state, options.allowedOrigins);
	const apiRouter = new Router(apiRouteTables);
	const authRouter = new Router([authRoutes(tokens, options.callbackProtocols)]);
	const controlRouter = new Router([controlRoutes({ state, tokens, realtime, control })]);

	const signedInAccount = (token: string | null) => {
		const claims = tokens.verify(token);
		const account = claims ? state.collection('account').get(claims.sub) : undefined;
		return account && (account.expiresAt === null || account.expiresAt === undefined) ? account : null;
	};

	async function route(router: Router, path: string, request: IncomingMessage, body: unknown, url: URL): Promise<Reply> {
		const method = request.method ?? 'GET';
		const found = router.match(method, path);
		if (!('route' in found)) return found.allowed ? fail(405, 'Method not allowed') : fail(404, 'No such endpoint');
		const token = bearerOf(request.headers.authorization);
		const account = signedInAccount(token);
		if ((found.route.auth ?? 'bearer') === 'bearer' && !account) {
			return fail(401, token ? 'Your session expired or was revoked' : 'Sign in required', 'unauthorized');
		}
		const context: RequestContext = {
			method,
			path,
			params: found.params,
			query: url.searchParams,
			body,
			headers: request.headers,
			account,
			token,
			state,
			realtime
		};
		try {
			return await found.route.handler(context);
		} catch (error) {
			console.error('[stand-in] handler failed', method, path, error);
			return fail(500, 'Internal stand-in error');
		}
	}

	/**
	 * The reply once the change it reports is on disk (kept state only). Reads change
	 * nothing worth keeping, so only other methods commit.
	 */
	function durable(method: string, reply: Reply): Reply {
		if (method === 'GET' || method === 'OPTIONS') return reply;
		try {
			state.persist();
			return reply;
		} catch (error) {
			console.error('[stand-in] could not keep the change', error);
			return fail(500, 'The change could not be saved');
		}
	}

	function handler(origin: OriginName, serve: (path: string, request: IncomingMessage, body: unknown, url: URL) => Promise<Reply>) {
		return async (request: IncomingMessage, response: ServerResponse) => {
			const url = new URL(request.url ?? '/', 'http://stand-in.invalid');
			const method = request.method ?? 'GET';
			try {
				if (origin === 'api' && url.pathname.startsWith('/__standin/')) {
					if (method !== 'GET' && method !== 'DELETE' && !String(request.headers['content-type']).includes('application/json')) {
						send(response, fail(415, 'Control calls must be sent as JSON'));
						return;
					}
					const body = await readBody(request);
					send(response, durable(method, await route(controlRouter, url.pathname, request, body, url)));
					return;
				}
				applyCors(request, response, options.allowedOrigins);
				if (method === 'OPTIONS') {
					answerPreflight(request, response);
					return;
				}
				let body: unknown;
				let bodyError: BodyError | undefined;
				try {
					body = await readBody(request, carriesUpload(origin, method, url.pathname) ? maxUploadBytes : maxBodyBytes);
				} catch (error) {
					if (!(error instanceof BodyError)) throw error;
					bodyError = error;
				}
				control.record({
					origin,
					method,
					path: url.pathname,
					query: Object.fromEntries(url.searchParams),
					body,
					authorization: request.headers.authorization !== undefined,
					cookie: request.headers.cookie !== undefined,
					requestOrigin: request.headers.origin ?? null
				});
				if (bodyError) {
					send(response, fail(bodyError.status, bodyError.message));
					return;
				}
				const rule = control.take(origin, method, url.pathname);
				const generation = control.generation;
				if (rule?.delayMs) await sleep(rule.delayMs);
				// Held past a reset, the request would change the next test's fresh state (a
				// removal held for the last one landing on the same board seeded anew): it is
				// dropped as a connection that went away.
				if (control.generation !== generation) {
					request.socket.destroy();
					return;
				}
				if (rule?.status === 0) {
					request.socket.destroy();
					return;
				}
				if (rule?.status !== undefined) {
					send(response, injectedReply(rule.status, rule.body));
					return;
				}
				const reply = durable(method, await serve(url.pathname, request, body, url));
				if (options.verbose) console.log(`[stand-in] ${origin} ${method} ${url.pathname} → ${reply.status}`);
				send(response, reply);
			} catch (error) {
				if (error instanceof BodyError) send(response, fail(error.status, error.message));
				else {
					console.error('[stand-in] request failed', error);
					if (!response.headersSent) send(response, fail(500, 'Internal stand-in error'));
				}
			}
		};
	}

	apiServer.on(
		'request',
		handler('api', async (path, request, body, url) => {
			if (path === '/api' || path.startsWith('/api/')) return route(apiRouter, path.slice('/api'.length) || '/', request, body, url);
			if (path.startsWith('/fonts/')) return webFontRequest(request.method ?? 'GET', path, url.searchParams, `http://${request.headers.host ?? options.host}`);
			if (path.startsWith('/site/')) return siteRequest(state, request.method ?? 'GET', path, url.searchParams);
			if (path.endsWith('/newsletter')) return newsletterViewRequest(state, request.method ?? 'GET', path);
			return fail(404, 'No such endpoint');
		})
	);
	authServer.on('request', handler('auth', (path, request, body, url) => route(authRouter, path, request, body, url)));
	storageServer.on(
		'request',
		handler('storage', async (path, request, body, url) =>
			path.startsWith('/zine-objects/')
				? zineStorageRequest(state, request.method ?? 'GET', path, url.searchParams, request.headers, (body as { buffer?: Buffer } | undefined)?.buffer)
				: storageRequest(state, request.method ?? 'GET', path, body)
		)
	);

	const host = options.host;
	const servers = [apiServer, authServer, storageServer];
	try {
		const [apiPort, authPort, storagePort] = [
			await listen(apiServer, options.apiPort, host),
			await listen(authServer, options.authPort, host),
			await listen(storageServer, options.storagePort, host)
		];
		state.storageOrigin = `http://${host}:${storagePort}`;
		state.apiOrigin = `http://${host}:${apiPort}`;
		state.placeStartingPhotos();
		if (options.servesSites) {
			// The sites are this origin's own pages; a kept state from a start on other ports moves along.
			state.siteOrigin = `http://${host}:${apiPort}`;
			state.placeSites();
			state.persist();
		}
		return {
			apiOrigin: `http://${host}:${apiPort}`,
			authOrigin: `http://${host}:${authPort}`,
			storageOrigin: `http://${host}:${storagePort}`,
			options,
			state,
			tokens,
			realtime,
			control,
			issueToken: (accountId, validForSeconds) => tokens.issue(accountId, validForSeconds),
			async close() {
				// The realtime server's close waits for its HTTP server, whose connections only
				// closeServer cuts: a request in flight at that moment left a kept connection open
				// (idle ones are never timed out) and the close waiting for ever.
				await Promise.all([realtime.close(), ...servers.map(closeServer)]);
				store?.close();
				blobs.close();
			}
		};
	} catch (error) {
		await Promise.all([realtime.close(), ...servers.filter((server) => server.listening).map(closeServer)]);
		store?.close();
		blobs.close();
		throw error;
	}
}
