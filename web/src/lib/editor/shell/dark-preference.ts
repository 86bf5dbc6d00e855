/**
 * One shared listener of the system's dark colour preference, counted by its users: the
 * first user starts it, the last one stops it. Page thread only.
 */

type Listener = (dark: boolean) => void;

const listeners = new Set<Listener>();
let query: MediaQueryList | null = null;
const onChange = (event: MediaQueryListEvent) => {
	for (const listener of listeners) listener(event.matches);
};

/** Calls `listener` with the current preference and on every change; returns the stop function. */
export function followDarkPreference(listener: Listener): () => void {
	if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') {
		listener(false);
		return () => {};
	}
	if (!query) {
		query = window.matchMedia('(prefers-color-scheme: dark)');
		query.addEventListener('change', onChange);
	}
	listeners.add(listener);
	listener(query.matches);
	return () => {
		listeners.delete(listener);
		if (listeners.size === 0 && query) {
			query.removeEventListener('change', onChange);
			query = null;
		}
	};
}
