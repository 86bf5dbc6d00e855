// The editor route's look-up of its stack: the path's slug under the signed-in account.
// Only the newest look-up may change the state, and only while the same account is
// signed in and the route still shows the same path. Page thread only.

import type { StackRecord } from '$lib/api/records';
import { editorModeOf, slugOfPath, type EditorMode } from './editor-mode';
import { unreadableStackMessage } from './readable-stack';

export type EditorRouteStatus = 'loading' | 'not-found' | 'ready' | 'error';

export interface EditorRouteDependencies {
	bySlug(uid: string, slug: string): Promise<StackRecord | null>;
	accountId(): string | null | undefined;
	/** The path the route shows now. */
	currentPath(): string;
}

export const couldNotOpen = 'Could not open this stack.';

export class EditorRouteState {
	status: EditorRouteStatus = $state('loading');
	resolved: { mode: EditorMode; stack: StackRecord } | null = $state(null);
	message = $state('');
	#requests = 0;
	#deps: EditorRouteDependencies;

	constructor(deps: EditorRouteDependencies) {
		this.#deps = deps;
	}

	async resolve(path: string): Promise<void> {
		const request = ++this.#requests;
		this.status = 'loading';
		this.resolved = null;
		this.message = '';
		const slug = slugOfPath(path);
		const accountId = this.#deps.accountId();
		if (!slug || !accountId) {
			this.status = 'not-found';
			return;
		}
		const stale = () => request !== this.#requests || this.#deps.accountId() !== accountId || this.#deps.currentPath() !== path;
		try {
			const stack = await this.#deps.bySlug(accountId, slug);
			if (stale()) return;
			if (!stack) {
				this.status = 'not-found';
				return;
			}
			const unreadable = unreadableStackMessage(stack);
			if (unreadable) {
				this.message = unreadable;
				this.status = 'error';
				return;
			}
			this.resolved = { mode: editorModeOf(stack), stack };
			this.status = 'ready';
		} catch (error) {
			if (stale()) return;
			this.message = (error instanceof Error && error.message) || couldNotOpen;
			this.status = 'error';
		}
	}
}
