// `mediaClipboard`: copy and paste of media ids between boards and editors through the
// plain-text flavour of the system clipboard. Views register a provider (what is
// selected, what to do with pasted ids); the most recent one answers. The window
// listeners exist only while a provider is registered. Copy and paste in fields, in
// editable content, or with text selected stay the browser's own. Page thread only.

import { pushAction, type PushActionRecord } from '$lib/content/action-engine';
import { toasts } from '$lib/toasts/toasts.svelte';
import { isEditableTarget, mediaClipboardText, parseMediaClipboardText } from './media-clipboard-text';

export interface MediaClipboardProvider {
	/** The ids of the selected media. */
	copy(): string[];
	paste(ids: string[]): Promise<unknown>;
}

export interface MediaClipboardDeps {
	target: () => Pick<Window, 'addEventListener' | 'removeEventListener' | 'getSelection'> & { document: Document };
	showSuccess: (message: string) => void;
	showError: (message: string) => void;
}

function hasTextSelection(target: ReturnType<MediaClipboardDeps['target']>): boolean {
	const selection = target.getSelection?.();
	return Boolean(selection && !selection.isCollapsed && selection.toString() !== '');
}

export class MediaClipboard {
	readonly #deps: MediaClipboardDeps;
	#providers: MediaClipboardProvider[] = [];
	#listening: ReturnType<MediaClipboardDeps['target']> | null = null;

	constructor(deps: MediaClipboardDeps) {
		this.#deps = deps;
	}

	/** Makes the provider the one that answers; returns the function that removes it. */
	register(provider: MediaClipboardProvider): () => void {
		this.#providers.push(provider);
		if (!this.#listening) {
			const target = this.#deps.target();
			target.addEventListener('copy', this.#onCopy);
			target.addEventListener('paste', this.#onPaste, true);
			this.#listening = target;
		}
		let registered = true;
		return () => {
			if (!registered) return;
			registered = false;
			const index = this.#providers.lastIndexOf(provider);
			if (index >= 0) this.#providers.splice(index, 1);
			if (this.#providers.length === 0 && this.#listening) {
				this.#listening.removeEventListener('copy', this.#onCopy);
				this.#listening.removeEventListener('paste', this.#onPaste, true);
				this.#listening = null;
			}
		};
	}

	get #provider(): MediaClipboardProvider | undefined {
		return this.#providers[this.#providers.length - 1];
	}

	#inTextContext(event: Event): boolean {
		const target = this.#listening;
		if (!target) return true;
		return isEditableTarget(target.document.activeElement) || isEditableTarget(event.target as Element | null);
	}

	#onCopy = (event: ClipboardEvent) => {
		const target = this.#listening;
		if (!target || event.defaultPrevented || this.#inTextContext(event) || hasTextSelection(target)) return;
		const ids = this.#provider?.copy() ?? [];
		if (ids.length === 0 || !event.clipboardData) return;
		const text = mediaClipboardText(ids);
		event.clipboardData.setData('text/plain', text);
		event.preventDefault();
		const count = (JSON.parse(text) as { mediaIds: string[] }).mediaIds.length;
		this.#deps.showSuccess(`Copied ${count} ${count === 1 ? 'item' : 'items'}.`);
	};

	#onPaste = (event: ClipboardEvent) => {
		const provider = this.#provider;
		if (!provider || this.#inTextContext(event)) return;
		const ids = parseMediaClipboardText(event.clipboardData?.getData('text/plain'));
		if (!ids) return;
		event.preventDefault();
		event.stopPropagation();
		provider.paste(ids).catch((error: unknown) => {
			this.#deps.showError(error instanceof Error && error.message ? error.message : 'Could not paste the media.');
		});
	};
}

export const mediaClipboard = new MediaClipboard({
	target: () => window,
	showSuccess: (message) => toasts.success(message),
	showError: (message) => toasts.error(message)
});

export function registerMediaClipboardProvider(provider: MediaClipboardProvider): () => void {
	return mediaClipboard.register(provider);
}

/**
 * Sends the actions together: none → an info toast with `emptyText`; all succeeded →
 * a success toast with `successText`. Failures are the engine's to report.
 */
export async function pushActionsThenToast(
	actions: PushActionRecord[],
	successText: string,
	emptyText: string,
	push: (record: PushActionRecord) => Promise<unknown> = pushAction
): Promise<void> {
	if (actions.length === 0) {
		toasts.push({ message: emptyText, type: 'info' });
		return;
	}
	const results = await Promise.allSettled(actions.map((action) => push(action)));
	if (results.every((result) => result.status === 'fulfilled' && result.value !== null)) toasts.success(successText);
}
