// A typed client of the control API, for tests and flows that drive a stand-in
// running in this process or in another one.

import type { FailureRule, LoggedRequest, OriginName } from './control';
import type { CollectionName, ServiceRecord } from './state';

export class StandInControl {
	readonly apiOrigin: string;

	constructor(apiOrigin: string) {
		this.apiOrigin = apiOrigin;
	}

	async #call<T>(method: string, path: string, body?: unknown): Promise<T> {
		const response = await fetch(`${this.apiOrigin}/__standin${path}`, {
			method,
			headers: { 'Content-Type': 'application/json' },
			body: body === undefined ? (method === 'GET' || method === 'DELETE' ? undefined : '{}') : JSON.stringify(body)
		});
		if (!response.ok) throw new Error(`Control call ${method} ${path} failed with ${response.status}: ${await response.text()}`);
		if (response.status === 204) return undefined as T;
		return ((await response.json()) as { data: T }).data;
	}

	/** Back to the fixtures (or to nothing with `empty`); clears rules, log and sockets. */
	reset(options: { empty?: boolean } = {}): Promise<void> {
		return this.#call('POST', '/reset', options);
	}

	seed(records: Partial<Record<CollectionName, ServiceRecord[]>>): Promise<void> {
		return this.#call('POST', '/seed', { records });
	}

	async signInCode(accountId: string, code?: string): Promise<string> {
		return (await this.#call<{ code: string }>('POST', '/auth/codes', { accountId, code })).code;
	}

	async token(accountId: string, validForSeconds?: number): Promise<string> {
		return (await this.#call<{ token: string }>('POST', '/auth/tokens', { accountId, validForSeconds })).token;
	}

	revokeToken(token: string): Promise<void> {
		return this.#call('POST', '/auth/tokens/revoke', { token });
	}

	/** Whether the account can take payments (GET /membership/payouts/status). */
	setPayouts(chargesEnabled: boolean): Promise<void> {
		return this.#call('POST', '/editor/payouts', { chargesEnabled });
	}

	/** Holds every edit (POST /action) unanswered until `releaseActions`. */
	holdActions(): Promise<void> {
		return this.#call('POST', '/editor/actions/hold');
	}

	releaseActions(): Promise<void> {
		return this.#call('POST', '/editor/actions/release');
	}

	failNext(rule: FailureRule): Promise<void> {
		return this.#call('POST', '/fail', rule);
	}

	clearFailures(): Promise<void> {
		return this.#call('DELETE', '/fail');
	}

	requests(origin?: OriginName): Promise<LoggedRequest[]> {
		return this.#call('GET', `/requests${origin ? `?origin=${origin}` : ''}`);
	}

	clearRequests(): Promise<void> {
		return this.#call('DELETE', '/requests');
	}

	async emit(event: string, payload: unknown, accountId?: string): Promise<number> {
		return (await this.#call<{ delivered: number }>('POST', '/emit', { event, payload, accountId })).delivered;
	}

	/** Plays a network drop (or, with `kick`, a server-side disconnect). */
	async dropSockets(accountId?: string, kick = false): Promise<number> {
		return (await this.#call<{ dropped: number }>('POST', '/sockets/drop', { accountId, kick })).dropped;
	}

	sockets(): Promise<{
		connected: Array<{ id: string; accountId: string }>;
		handshakes: Array<{ accountId: string | null; accepted: boolean }>;
		received: Array<{ accountId: string; event: string }>;
	}> {
		return this.#call('GET', '/sockets');
	}

	/** The status sequence of carousel plans created from now on (one step per read). */
	carouselPlanScript(script: { statuses: string[]; errorCode?: string; document?: unknown }): Promise<unknown> {
		return this.#call('POST', '/carousel/plan-script', script);
	}
}
