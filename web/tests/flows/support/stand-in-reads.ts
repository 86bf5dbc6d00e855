// Reading what reached the stand-in, for the flows' assertions.

import type { Flow } from './flow-runner';

/** Reads until `done` holds, every 50 ms for at most 5 s; throws naming `what`. */
export async function until<T>(read: () => Promise<T>, done: (value: T) => boolean, what: string): Promise<T> {
	for (let attempt = 0; attempt < 100; attempt += 1) {
		const value = await read();
		if (done(value)) return value;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	throw new Error(`timed out waiting for ${what}`);
}

/** The bodies of the actions named `name` that the page posted, in order. */
export async function actionsPosted(flow: Flow, name: string): Promise<Array<Record<string, unknown>>> {
	const requests = await flow.control.requests('api');
	return requests
		.filter((request) => request.method === 'POST' && request.path === '/api/action')
		.map((request) => request.body as Record<string, unknown>)
		.filter((body) => body.name === name);
}
