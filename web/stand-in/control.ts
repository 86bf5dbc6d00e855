// The test-only control API under "/__standin" on the API origin (never called by the
// app): reset and seed the state, mint sign-in codes and tokens, revoke tokens, inject
// failures and latency, read the request log, emit realtime events, drop sockets.
// It answers no CORS, and every call that changes something must be sent as JSON, so
// a page in a browser cannot drive it.

import { bodyRecord, fail, noContent, ok, type Route } from './http-kit';
import type { RealtimeHub } from './realtime';
import type { CollectionName, ServiceRecord, ServiceState } from './state';
import type { TokenIssuer } from './tokens';
import { boardControlRoutes } from './board-controls';
import { carouselControlRoutes } from './routes/carousel';
import { paywallControlRoutes } from './routes/paywall';
import { editorSideOf, holdActionReplies, releaseActionReplies, resetEditorSide } from './editor-side';
import { uploadControlRoutes } from './routes/uploads';
import { zineReplacementControlRoutes } from './routes/zine-replacements';
import { coverControlRoutes } from './routes/cover';
import { proofreadControlRoutes } from './routes/proofread';

export type OriginName = 'api' | 'auth' | 'storage';

export interface FailureRule {
	origin?: OriginName;
	method?: string;
	/** A regular expression matched against the path, e.g. "^/api/stack/". */
	pathPattern: string;
	/** Reply status; 0 closes the connection without a reply; absent: only delay. */
	status?: number;
	/** Reply body: sent as JSON, or as plain text when it is a string. */
	body?: unknown;
	delayMs?: number;
	/** How many requests it applies to; 0 means every one. Default 1. */
	times?: number;
	/** How many matching requests pass untouched before it applies (the second of two calls). Default 0. */
	after?: number;
}

export interface LoggedRequest {
	seq: number;
	origin: OriginName;
	method: string;
	path: string;
	query: Record<string, string>;
	body: unknown;
	authorization: boolean;
	cookie: boolean;
	requestOrigin: string | null;
}

export class ControlState {
	readonly rules: Array<FailureRule & { pattern: RegExp; remaining: number }> = [];
	readonly log: LoggedRequest[] = [];
	/** Counts resets: a request held by a rule across one belongs to the world before it. */
	generation = 0;
	#seq = 0;

	record(entry: Omit<LoggedRequest, 'seq'>): void {
		this.#seq += 1;
		this.log.push({ seq: this.#seq, ...entry });
		// A long demo run must not grow without bound.
		if (this.log.length > 5000) this.log.splice(0, this.log.length - 5000);
	}

	/** The first rule that applies to the request (and uses one of its turns). */
	take(origin: OriginName, method: string, path: string): FailureRule | undefined {
		const index = this.rules.findIndex(
			(rule) =>
				(rule.origin ?? 'api') === origin &&
				(!rule.method || rule.method.toUpperCase() === method) &&
				rule.pattern.test(path)
		);
		if (index < 0) return undefined;
		const rule = this.rules[index];
		if ((rule.after ?? 0) > 0) {
			rule.after = (rule.after ?? 0) - 1;
			return undefined;
		}
		if (rule.remaining > 0) {
			rule.remaining -= 1;
			if (rule.remaining === 0) this.rules.splice(index, 1);
		}
		return rule;
	}

	reset(): void {
		this.rules.length = 0;
		this.log.length = 0;
		this.generation += 1;
	}
}

interface ControlDeps {
	state: ServiceState;
	tokens: TokenIssuer;
	realtime: RealtimeHub;
	control: ControlState;
}

export function controlRoutes({ state, tokens, realtime, control }: ControlDeps): Route[] {
	const accountIdOf = (body: unknown) => String(bodyRecord(body).accountId ?? '');
	return [
		...boardControlRoutes({ state, realtime }),
		...carouselControlRoutes(state),
		...paywallControlRoutes(state),
		...zineReplacementControlRoutes(state),
		{
			method: 'POST',
			path: '/__standin/editor/payouts',
			auth: 'none',
			handler: ({ body }) => {
				editorSideOf(state).chargesEnabled = bodyRecord(body).chargesEnabled === true;
				return noContent();
			}
		},
		{
			method: 'POST',
			path: '/__standin/editor/actions/hold',
			auth: 'none',
			handler: () => {
				holdActionReplies(state);
				return noContent();
			}
		},
		{
			method: 'POST',
			path: '/__standin/editor/actions/release',
			auth: 'none',
			handler: () => {
				releaseActionReplies(state);
				return noContent();
			}
		},
		{
			method: 'POST',
			path: '/__standin/reset',
			auth: 'none',
			handler: async ({ body }) => {
				if (bodyRecord(body).empty === true) state.clear();
				else state.reset();
				resetEditorSide(state);
				tokens.reset();
				control.reset();
				realtime.handshakes.length = 0;
				realtime.received.length = 0;
				await realtime.dropSockets(undefined, true);
				return noContent();
			}
		},
		{
			method: 'POST',
			path: '/__standin/seed',
			auth: 'none',
			handler: ({ body }) => {
				try {
					state.seed(bodyRecord(body).records as Partial<Record<CollectionName, ServiceRecord[]>>);
				} catch (error) {
					return fail(400, (error as Error).message);
				}
				return noContent();
			}
		},
		{
			method: 'POST',
			path: '/__standin/auth/codes',
			auth: 'none',
			handler: ({ body }) => {
				const { code, validForMs } = bodyRecord(body);
				const accountId = accountIdOf(body);
				if (!state.collection('account').has(accountId)) return fail(404, 'Account not found');
				return ok({
					code: state.createSignInCode(
						accountId,
						typeof code === 'string' ? code : undefined,
						typeof validForMs === 'number' ? validForMs : undefined
					)
				});
			}
		},
		{
			method: 'POST',
			path: '/__standin/auth/tokens',
			auth: 'none',
			handler: ({ body }) => {
				const accountId = accountIdOf(body);
				const validFor = bodyRecord(body).validForSeconds;
				if (!state.collection('account').has(accountId)) return fail(404, 'Account not found');
				return ok({ token: tokens.issue(accountId, typeof validFor === 'number' ? validFor : undefined) });
			}
		},
		{
			method: 'POST',
			path: '/__standin/auth/tokens/revoke',
			auth: 'none',
			handler: ({ body }) => {
				tokens.revoke(String(bodyRecord(body).token ?? ''));
				return noContent();
			}
		},
		{
			method: 'POST',
			path: '/__standin/fail',
			auth: 'none',
			handler: ({ body }) => {
				const rule = bodyRecord(body) as unknown as FailureRule;
				let pattern: RegExp;
				try {
					pattern = new RegExp(String(rule.pathPattern ?? ''));
				} catch {
					return fail(400, 'pathPattern is not a regular expression');
				}
				control.rules.push({ ...rule, pattern, remaining: rule.times ?? 1 });
				return noContent();
			}
		},
		{ method: 'DELETE', path: '/__standin/fail', auth: 'none', handler: () => ((control.rules.length = 0), noContent()) },
		{
			method: 'GET',
			path: '/__standin/requests',
			auth: 'none',
			handler: ({ query }) => {
				const origin = query.get('origin');
				return ok(origin ? control.log.filter((entry) => entry.origin === origin) : control.log);
			}
		},
		{ method: 'DELETE', path: '/__standin/requests', auth: 'none', handler: () => ((control.log.length = 0), noContent()) },
		{
			method: 'POST',
			path: '/__standin/emit',
			auth: 'none',
			handler: async ({ body }) => {
				const { event, payload, accountId } = bodyRecord(body);
				if (typeof event !== 'string' || event === '') return fail(400, 'event is required');
				const delivered = await realtime.emit(event, payload, typeof accountId === 'string' ? accountId : undefined);
				return ok({ delivered });
			}
		},
		{
			method: 'POST',
			path: '/__standin/sockets/drop',
			auth: 'none',
			handler: async ({ body }) => {
				const { accountId, kick } = bodyRecord(body);
				const dropped = await realtime.dropSockets(typeof accountId === 'string' ? accountId : undefined, kick === true);
				return ok({ dropped });
			}
		},
		{
			method: 'GET',
			path: '/__standin/sockets',
			auth: 'none',
			handler: async () =>
				ok({ connected: await realtime.connected(), handshakes: realtime.handshakes, received: realtime.received })
		},
		...uploadControlRoutes(state),
		...coverControlRoutes(state),
		...proofreadControlRoutes(state)
	];
}
