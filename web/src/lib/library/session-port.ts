// The library's view of the sign-in session: the bearer headers, one refresh, and the
// sign-out after a second rejection. The root layout connects the sign-in store; tests
// and flows connect a fake. `sessionFetch` is the shared request loop of the board and
// annotation clients. Page thread only.

export interface LibrarySessionPort {
	/** Headers that sign a call to the service's API (empty when signed out). */
	authHeaders(): Record<string, string>;
	/** Refreshes the session; resolves true when a new token is in place. */
	refreshSession(): Promise<boolean>;
	/** The session was rejected twice: sign the user out. */
	handleUnauthorized(): void | Promise<void>;
	/**
	 * Numbers the sessions: it changes when the user signs out or in. Work notes it when it
	 * starts. A port without it is taken as one session that never changes.
	 */
	sessionGeneration?(): number;
}

/** The session that a piece of work started under has ended; nothing to tell the user. */
export class SessionEndedError extends Error {
	constructor() {
		super('The session ended before the work was done.');
		this.name = 'SessionEndedError';
	}
}

export interface SessionGuard {
	/** Whether the session the work started under is still the current one. */
	isCurrent(): boolean;
	/** Throws `SessionEndedError` once that session has ended. */
	check(): void;
}

/** Notes the current session, for work that must not outlive it (polls, chains of calls). */
export function sessionGuard(): SessionGuard {
	const session = connected;
	const started = session.sessionGeneration?.();
	const isCurrent = () => connected === session && session.sessionGeneration?.() === started;
	return {
		isCurrent,
		check() {
			if (!isCurrent()) throw new SessionEndedError();
		}
	};
}

const signedOut: LibrarySessionPort = {
	authHeaders: () => ({}),
	refreshSession: async () => false,
	handleUnauthorized: () => undefined
};

let connected: LibrarySessionPort = signedOut;

/** Points the library's clients at the sign-in session; null goes back to signed out. */
export function connectLibrarySession(port: LibrarySessionPort | null): void {
	connected = port ?? signedOut;
}

export function librarySession(): LibrarySessionPort {
	return connected;
}

const isRejected = (status: number) => status === 401 || status === 403;

/**
 * Sends a request signed with the session's headers. A 401 or 403 refreshes the
 * session once and repeats the call; a second rejection signs the user out. A
 * rejection that arrives after the session changed belongs to the old one and is
 * handed back untouched (no refresh, no repeat with the new token, no sign-out). The
 * last response is returned either way (the caller reads its status).
 */
export async function sessionFetch(url: string, init: RequestInit = {}, fetcher: typeof fetch = fetch): Promise<Response> {
	const session = connected;
	const guard = sessionGuard();
	const send = () => {
		const headers = new Headers(init.headers);
		for (const [name, value] of Object.entries(session.authHeaders())) headers.set(name, value);
		return fetcher(url, { ...init, headers });
	};
	let response = await send();
	if (!isRejected(response.status) || !guard.isCurrent()) return response;
	if ((await session.refreshSession().catch(() => false)) && guard.isCurrent()) {
		response = await send();
		if (!isRejected(response.status) || !guard.isCurrent()) return response;
	}
	if (guard.isCurrent()) await session.handleUnauthorized();
	return response;
}
