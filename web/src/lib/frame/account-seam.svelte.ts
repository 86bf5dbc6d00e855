// The frame's seam to the sign-in side: who is signed in, how to sign out, and how to
// clear the local library before that. The root layout registers the sign-in store's
// functions here, so the top bar never imports the desktop modules and tests can
// register fakes. Until an account source is registered, the account is the one the
// record stores' session holds (the layout writes the signed-in account there).
// Page thread only.

import { recordStores } from '$lib/api/record-stores.svelte';

/** The account fields the frame shows. */
export interface FrameAccount {
	id: string;
	name?: string | null;
	pictureUrl?: string | null;
	/** The account's public site. */
	url?: string | null;
	/** "community" accounts get the events page. */
	kind?: string | null;
	[key: string]: unknown;
}

type Task = () => void | Promise<void>;

class AccountSeam {
	#accountSource = $state<(() => FrameAccount | null | undefined) | null>(null);
	#signOut: Task | null = null;
	#clearLocalLibrary: Task | null = null;
	#signingOut = $state(false);

	/** The signed-in account, or null. Reactive. */
	get account(): FrameAccount | null {
		const source = this.#accountSource;
		return (source ? source() : recordStores.session.account) ?? null;
	}

	get signingOut(): boolean {
		return this.#signingOut;
	}

	registerAccountSource(source: () => FrameAccount | null | undefined): () => void {
		this.#accountSource = source;
		return () => {
			if (this.#accountSource === source) this.#accountSource = null;
		};
	}

	registerSignOut(signOut: Task): () => void {
		this.#signOut = signOut;
		return () => {
			if (this.#signOut === signOut) this.#signOut = null;
		};
	}

	registerClearLocalLibrary(clear: Task): () => void {
		this.#clearLocalLibrary = clear;
		return () => {
			if (this.#clearLocalLibrary === clear) this.#clearLocalLibrary = null;
		};
	}

	/**
	 * Clears the local library, then signs out. A failed clear is logged and the
	 * sign-out still happens: the user asked to leave, and the clear's own store keeps
	 * the error. Ignored while a sign-out runs; never throws.
	 */
	async signOut(): Promise<void> {
		if (this.#signingOut) return;
		this.#signingOut = true;
		try {
			try {
				await this.#clearLocalLibrary?.();
			} catch (error) {
				console.error('Sign-out: could not clear the local library', error);
			}
			if (!this.#signOut) {
				console.error('Sign-out: no sign-out handler is registered');
				return;
			}
			await this.#signOut();
		} catch (error) {
			console.error('Sign-out failed', error);
		} finally {
			this.#signingOut = false;
		}
	}

	/** Drops every registration (tests). */
	reset(): void {
		this.#accountSource = null;
		this.#signOut = null;
		this.#clearLocalLibrary = null;
		this.#signingOut = false;
	}
}

export const accountSeam = new AccountSeam();

export const registerAccountSource = accountSeam.registerAccountSource.bind(accountSeam);
export const registerSignOut = accountSeam.registerSignOut.bind(accountSeam);
export const registerClearLocalLibrary = accountSeam.registerClearLocalLibrary.bind(accountSeam);
