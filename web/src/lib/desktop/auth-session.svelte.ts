// The interface's one sign-in store. It restores the stored session at start-up,
// opens a sign-in in the system browser and polls the native callback queue every
// 750 ms while it is open, exchanges the code with the sign-in service, hands token and
// account to the native side (the keychain), re-checks the session with the service,
// signs out, and resets the interface's stores whenever the signed-in account changes.
// Every service client takes its bearer header from `authHeaders`. Page thread only.
//
// A generation counter guards everything asynchronous: every cancellation (sign-out, a
// completed exchange, destroy) raises it, and an answer that arrives for an older
// generation changes nothing. A second one, the session generation, numbers the sessions
// themselves for the service clients: a request notes it when it starts, and a refusal
// that comes back under a later session says nothing about that session.

import { recordStores, storeReset } from '$lib/api/record-stores.svelte';
import type { Account } from '$lib/api/records';
import { disposeRealtimeClient } from '$lib/api/realtime';
import { resetActionSessions } from '$lib/content/action-engine';
import { desktopBridge, type DesktopAuthConfig, type DesktopBridge } from './desktop-bridge';
import {
	authServiceUrl,
	callbackCode,
	exchangeFailureMessage,
	failureMessage,
	isAcceptableAccount,
	isAcceptableToken,
	signInMessages,
	splitSignInAddress,
	tokenFrom
} from './sign-in-rules';

export const callbackPollMs = 750;

const legacyStorageKeys = ['vl.desktop.auth.jwt', 'vl.desktop.auth.account'];

type SessionBridge = Pick<
	DesktopBridge,
	'getDesktopAuthConfig' | 'getAuthSession' | 'openAuthSignIn' | 'takeAuthCallbackUrls' | 'setAuthJwt' | 'clearAuthJwt'
>;

export interface AuthSessionDeps {
	bridge: SessionBridge;
	fetch: typeof fetch;
	now: () => number;
	/** Run in order when the signed-in account id changes. */
	accountResets: Array<() => void>;
}

/** A failure whose message is already the text to show. */
class SignInFailure extends Error {}

type SignOutCleanup = () => unknown;
const signOutCleanups = new Set<SignOutCleanup>();

/**
 * Registers work that must happen first whenever the user signs out (the local
 * library clears its import session). Returns the function that removes it.
 */
export function registerSignOutCleanup(cleanup: SignOutCleanup): () => void {
	signOutCleanups.add(cleanup);
	return () => signOutCleanups.delete(cleanup);
}

function runSignOutCleanups(): void {
	for (const cleanup of signOutCleanups) {
		try {
			void Promise.resolve(cleanup()).catch((error) => console.error('Sign-out cleanup failed', error));
		} catch (error) {
			console.error('Sign-out cleanup failed', error);
		}
	}
}

async function readJson(response: Response): Promise<unknown> {
	try {
		const text = await response.text();
		return text.trim() === '' ? undefined : JSON.parse(text);
	} catch {
		return undefined;
	}
}

function dataOf(body: unknown): Record<string, unknown> {
	const data = (body as { data?: unknown } | null | undefined)?.data;
	return typeof data === 'object' && data !== null ? (data as Record<string, unknown>) : {};
}

export class AuthSession {
	#token = $state<string | null>(null);
	#account = $state<Account | null>(null);
	#config = $state<DesktopAuthConfig | null>(null);
	#hasInitialized = $state(false);
	#isInitializing = $state(false);
	#isLoading = $state(false);
	#isSigningIn = $state(false);
	#error = $state<string | null>(null);
	#sessionNotSaved = $state<string | null>(null);

	#pollTimer: ReturnType<typeof setInterval> | null = null;
	#pollInFlight = false;
	#generation = 0;
	#sessionGeneration = 0;
	readonly #deps: AuthSessionDeps;

	constructor(deps: Partial<AuthSessionDeps> = {}) {
		this.#deps = {
			bridge: deps.bridge ?? desktopBridge,
			fetch: deps.fetch ?? ((input, init) => fetch(input, init)),
			now: deps.now ?? (() => Date.now()),
			accountResets: deps.accountResets ?? [resetActionSessions, disposeRealtimeClient, storeReset]
		};
	}

	get token() {
		return this.#token;
	}
	get account() {
		return this.#account;
	}
	get config() {
		return this.#config;
	}
	get hasInitialized() {
		return this.#hasInitialized;
	}
	get isInitializing() {
		return this.#isInitializing;
	}
	get isLoading() {
		return this.#isLoading;
	}
	get isSigningIn() {
		return this.#isSigningIn;
	}
	get error() {
		return this.#error;
	}
	get isAuthenticated() {
		return this.#token !== null && this.#account !== null;
	}
	get displayName() {
		const account = this.#account;
		return account?.name || account?.username || account?.email || '';
	}
	get brandName() {
		return this.#config?.brandName || 'Nimbra';
	}
	/** The current generation, for the code form's direct exchange. */
	get generation() {
		return this.#generation;
	}
	/** Raised when the held session ends (sign-out) and when a code exchange begins another. */
	get sessionGeneration() {
		return this.#sessionGeneration;
	}
	/**
	 * Set when a sign-in succeeded but the native side could not store it: this run is
	 * signed in, the next start will not be. The frame tells the user, then `takeSessionNotSaved`.
	 */
	get sessionNotSaved() {
		return this.#sessionNotSaved;
	}

	/** Returns the unsaved-session text once and forgets it. */
	takeSessionNotSaved(): string | null {
		const text = this.#sessionNotSaved;
		this.#sessionNotSaved = null;
		return text;
	}

	/**
	 * Restores the stored session once. Never throws: a failure shows its message. Only a
	 * service that refuses the session (401/403) signs the user out; while a session is
	 * held, callbacks queued before start-up are dropped rather than replacing it. A token
	 * without an acceptable account is no session: the sign-in screen shows, and a queued
	 * callback finishes that sign-in.
	 */
	async init(): Promise<void> {
		if (typeof window === 'undefined' || this.#isInitializing || this.#hasInitialized) return;
		this.#isInitializing = true;
		this.#error = null;
		removeLegacyKeys();
		try {
			const bridge = this.#deps.bridge;
			this.#config = await bridge.getDesktopAuthConfig();
			const session = await bridge.getAuthSession();
			this.#token = tokenFrom(session?.jwt ?? null, this.#deps.now());
			this.#account = isAcceptableAccount(session?.account) ? session.account : null;
			this.applyCreatorAccount();
			if (this.#token !== null) await this.refreshSession();
			if (this.isAuthenticated) await bridge.takeAuthCallbackUrls();
			else await this.consumePendingCallbacks();
		} catch (failure) {
			this.#error = failureMessage(failure) ?? signInMessages.initFailed;
		} finally {
			this.#hasInitialized = true;
			this.#isInitializing = false;
		}
	}

	destroy(): void {
		this.#cancelPolling();
	}

	/**
	 * Opens the sign-in page in the system browser and starts polling for its callback; also
	 * polls when only the browser failed to open. Never throws.
	 */
	async signIn(): Promise<void> {
		this.#error = null;
		this.#isSigningIn = true;
		try {
			this.#config = await this.#deps.bridge.openAuthSignIn();
			this.startCallbackPolling();
		} catch (failure) {
			this.#error = failureMessage(failure) ?? signInMessages.openFailed;
			// Without a browser the native side still waits for this sign-in (its text ends in
			// the address to open by hand), so the callback is still polled for.
			if (splitSignInAddress(this.#error).address !== null) this.startCallbackPolling();
			else this.#isSigningIn = false;
		}
	}

	signOut(): void {
		this.#sessionGeneration += 1;
		this.#sessionNotSaved = null;
		this.#cancelPolling();
		runSignOutCleanups();
		this.#token = null;
		this.#account = null;
		this.#error = null;
		this.#isSigningIn = false;
		this.#isLoading = false;
		Promise.resolve()
			.then(() => this.#deps.bridge.clearAuthJwt())
			.catch((failure) => {
				console.error('Could not remove the saved session', failure);
				this.#error = signInMessages.keychainNotCleared;
			});
		this.applyCreatorAccount();
	}

	handleUnauthorized(message: string = signInMessages.rejected): void {
		this.signOut();
		this.#error = message;
	}

	/** The bearer header of an acceptable token; an unacceptable one is dropped. */
	authHeaders(): Record<string, string> {
		const token = this.#token;
		if (token === null) return {};
		if (!isAcceptableToken(token, this.#deps.now())) {
			this.#token = null;
			return {};
		}
		return { Authorization: `Bearer ${token}` };
	}

	startCallbackPolling(): void {
		if (this.#pollTimer !== null) return;
		this.#generation += 1;
		const generation = this.#generation;
		this.#pollTimer = setInterval(() => {
			if (this.#pollInFlight) return;
			this.#pollInFlight = true;
			this.consumePendingCallbacks(generation)
				.then((consumed) => {
					if (consumed && generation === this.#generation) this.#stopTimer();
				})
				.catch(() => {
					// The exchange already shows its failure; the poll goes on.
				})
				.finally(() => {
					if (generation === this.#generation) this.#pollInFlight = false;
				});
		}, callbackPollMs);
	}

	/**
	 * Takes the queued callbacks and exchanges them in order until one signs in; the rest are
	 * dropped. One whose exchange fails (a junk code) neither ends the sign-in nor hides the
	 * callbacks after it. True once signed in; when every exchange failed, the last failure is
	 * thrown on (its text is already shown).
	 */
	async consumePendingCallbacks(generation: number = this.#generation): Promise<boolean> {
		const urls = await this.#deps.bridge.takeAuthCallbackUrls();
		let failure: unknown = null;
		for (const url of urls) {
			try {
				if (await this.consumeCallbackUrl(url, generation)) return true;
			} catch (error) {
				failure = error;
			}
		}
		if (failure !== null) throw failure;
		return false;
	}

	async consumeCallbackUrl(url: string, generation: number = this.#generation): Promise<boolean> {
		const config = this.#config ?? (this.#config = await this.#deps.bridge.getDesktopAuthConfig());
		if (generation !== this.#generation) return false;
		const code = callbackCode(url, config.protocol);
		if (code === null) return false;
		await this.exchangeAuthCode(code, generation);
		return true;
	}

	/**
	 * Exchanges a one-time code for a session. On failure `error` shows why and the
	 * failure is thrown on; a held session is left as it was, and an open sign-in stays
	 * open (its poll goes on).
	 */
	async exchangeAuthCode(code: string, generation: number = this.#generation): Promise<void> {
		this.#isLoading = true;
		this.#error = null;
		try {
			const config = this.#config ?? (this.#config = await this.#deps.bridge.getDesktopAuthConfig());
			let response: Response;
			try {
				response = await this.#deps.fetch(authServiceUrl(config.authUrl, '/api/auth/auth-code'), {
					method: 'POST',
					headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
					body: JSON.stringify({ code }),
					credentials: 'omit'
				});
			} catch {
				throw new SignInFailure(signInMessages.unreachable);
			}
			const body = await readJson(response);
			if (!response.ok) throw new SignInFailure(exchangeFailureMessage(response.status, body));
			const data = dataOf(body);
			const token = tokenFrom(data.jwt ?? null, this.#deps.now());
			if (token === null) throw new SignInFailure(signInMessages.invalidToken);
			if (generation !== this.#generation) throw new SignInFailure(signInMessages.cancelled);
			// Both are checked before either is kept, so a bad reply never leaves a new
			// token beside the previous account.
			if (!isAcceptableAccount(data.account)) throw new SignInFailure(signInMessages.invalidAccount);
			this.#sessionGeneration += 1;
			this.#token = token;
			this.#account = data.account;
			this.#isSigningIn = false;
			this.#cancelPolling();
			this.applyCreatorAccount();
			try {
				await this.#deps.bridge.setAuthJwt(token, data.account);
			} catch (failure) {
				// The sign-in itself worked: this run stays signed in, and the user learns that
				// the next start will ask again instead of finding out then.
				console.error('Could not save the session', failure);
				this.#sessionNotSaved = signInMessages.sessionNotSaved;
			}
		} catch (failure) {
			if (this.#pollTimer === null) this.#isSigningIn = false;
			this.#error =
				failure instanceof SignInFailure ? failure.message : (failureMessage(failure) ?? signInMessages.exchangeFailed);
			throw failure instanceof SignInFailure ? failure : new Error(this.#error);
		} finally {
			this.#isLoading = false;
		}
	}

	/**
	 * Re-checks the session with the service. True when it was confirmed. A 401 or 403
	 * (or a reply without an acceptable session) signs out; any other failure keeps the
	 * session and shows why. Never throws.
	 */
	async refreshSession(): Promise<boolean> {
		if (this.#token === null) return false;
		const generation = this.#generation;
		this.#isLoading = true;
		try {
			const config = this.#config ?? (this.#config = await this.#deps.bridge.getDesktopAuthConfig());
			const response = await this.#deps.fetch(authServiceUrl(config.authUrl, '/api/auth/session'), {
				headers: { Accept: 'application/json', ...this.authHeaders() },
				credentials: 'omit'
			});
			if (generation !== this.#generation) return false;
			if (response.status === 401 || response.status === 403) {
				this.handleUnauthorized();
				return false;
			}
			if (!response.ok) {
				this.#error = `Session refresh failed with ${response.status}`;
				return false;
			}
			const data = dataOf(await readJson(response));
			if (generation !== this.#generation) return false;
			const token = tokenFrom(data.jwt ?? null, this.#deps.now());
			if (data.authenticated === false || token === null || !isAcceptableAccount(data.account)) {
				this.handleUnauthorized();
				return false;
			}
			this.#token = token;
			this.#account = data.account;
			this.applyCreatorAccount();
			await this.#deps.bridge.setAuthJwt(token, data.account);
			return true;
		} catch (failure) {
			if (generation === this.#generation) this.#error = failureMessage(failure) ?? signInMessages.refreshFailed;
			return false;
		} finally {
			this.#isLoading = false;
		}
	}

	/**
	 * Takes a newer copy of the signed-in account after one of its settings was saved (the
	 * site footer, the branding), so every view reads the saved settings at once. A copy of
	 * another account, or none signed in, changes nothing.
	 */
	updateAccount(account: Account): void {
		if (!this.#account || account?.id !== this.#account.id) return;
		this.#account = account;
		recordStores.session.account = account;
	}

	/** Resets the dependent stores when the account id changed, then records the account. */
	applyCreatorAccount(): void {
		const previous = recordStores.session.account?.id ?? null;
		const current = this.#account?.id ?? null;
		if (previous !== current) {
			for (const reset of this.#deps.accountResets) {
				try {
					reset();
				} catch (error) {
					console.error('Account reset failed', error);
				}
			}
		}
		recordStores.session.account = this.#account;
	}

	#stopTimer(): void {
		if (this.#pollTimer !== null) clearInterval(this.#pollTimer);
		this.#pollTimer = null;
	}

	#cancelPolling(): void {
		this.#generation += 1;
		this.#pollInFlight = false;
		this.#stopTimer();
	}
}

function removeLegacyKeys(): void {
	try {
		for (const key of legacyStorageKeys) localStorage.removeItem(key);
	} catch {
		// Storage may be unavailable; the keys then cannot exist either.
	}
}

export const authSession = new AuthSession();
