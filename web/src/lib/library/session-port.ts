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
 * session once and repeats the call; a second rejection signs the user out. The
 * last response is returned either way (the caller reads its status).
 */
export async function sessionFetch(url: string, init: RequestInit = {}, fetcher: typeof fetch = fetch): Promise<Response> {
	const send = () => {
		const headers = new Headers(init.headers);
		for (const [name, value] of Object.entries(connected.authHeaders())) headers.set(name, value);
		return fetcher(url, { ...init, headers });
	};
	let response = await send();
	if (!isRejected(response.status)) return response;
	const session = connected;
	if (await session.refreshSession().catch(() => false)) {
		response = await send();
		if (!isRejected(response.status)) return response;
	}
	await session.handleUnauthorized();
	return response;
}
