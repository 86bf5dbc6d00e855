// Reading what reached the stand-in, for the flows' assertions.

import type { Flow } from './flow-runner';

/**
 * Reads every 50 ms until `done` holds; throws naming `what` and the last value read after
 * `timeoutMs` (Playwright's own default wait), a time that a loaded machine still makes.
 */
export async function until<T>(read: () => Promise<T> | T, done: (value: T) => boolean, what: string, timeoutMs = 30_000): Promise<T> {
	const deadline = Date.now() + timeoutMs;
	for (;;) {
		const value = await read();
		if (done(value)) return value;
		if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(value)}`);
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
}

/** The bodies of the actions named `name` that the page posted, in order. */
export async function actionsPosted(flow: Flow, name: string): Promise<Array<Record<string, unknown>>> {
	const requests = await flow.control.requests('api');
	return requests
		.filter((request) => request.method === 'POST' && request.path === '/api/action')
		.map((request) => request.body as Record<string, unknown>)
		.filter((body) => body.name === name);
}
