// The side panel that takes over the top bar's title and items: which panel is open,
// whether it may be closed, and who opened it (to hand the focus back). Data only.
// Page thread only.

export interface Subview {
	kind: string;
	title: string;
	payload?: unknown;
	actions?: unknown[];
	onClose?: () => void;
}

type Closed = () => void;

class SubviewManager {
	active: Subview | null = $state(null);
	closeBlocked = $state(false);
	#opener: HTMLElement | null = null;
	#closedListeners = new Set<Closed>();

	/** Opens a panel, closing the open one first; ignored while the open one blocks closing. */
	open(view: Subview, opener: HTMLElement | null = null): void {
		if (this.active && this.closeBlocked) return;
		if (this.active) this.close();
		this.active = view;
		this.closeBlocked = false;
		this.#opener = opener;
	}

	setCloseBlocked(blocked: boolean): void {
		if (this.active) this.closeBlocked = blocked;
	}

	/** Closes the open panel and runs its `onClose`; ignored while closing is blocked. */
	close(): void {
		const view = this.active;
		if (!view || this.closeBlocked) return;
		const opener = this.#opener;
		this.active = null;
		this.#opener = null;
		view.onClose?.();
		for (const listener of this.#closedListeners) listener();
		if (opener?.isConnected) opener.focus();
	}

	/**
	 * Runs after every `close` (not `dismiss`); the editor selection registers here to
	 * clear itself. Returns the function that removes the listener.
	 */
	onClosed(listener: Closed): () => void {
		this.#closedListeners.add(listener);
		return () => this.#closedListeners.delete(listener);
	}

	/** Removes the panel without any callback. */
	dismiss(): void {
		this.active = null;
		this.closeBlocked = false;
		this.#opener = null;
	}
}

export const subviewManager = new SubviewManager();
