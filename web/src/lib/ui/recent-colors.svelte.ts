// The last four custom colours the user picked, shared by every colour picker of the
// page and kept in local storage under "creator:recent-custom-colors". Main thread only.

import { readRecentColors, saveRecentColors, withRecentColor } from './colors';

function browserStorage(): Storage | undefined {
	try {
		return typeof localStorage === 'undefined' ? undefined : localStorage;
	} catch {
		// Storage access can throw when the web view blocks it.
		return undefined;
	}
}

export class RecentColors {
	#colors = $state<string[] | null>(null);
	#storage: () => Storage | undefined;

	constructor(storage: () => Storage | undefined = browserStorage) {
		this.#storage = storage;
	}

	/** Newest first; read from storage on first use. */
	get colors(): string[] {
		if (this.#colors === null) this.#colors = readRecentColors(this.#storage());
		return this.#colors;
	}

	/** Puts a custom colour first and saves the list; non-#rrggbb values are ignored. */
	add(color: string): void {
		if (!/^#[0-9a-f]{6}$/i.test(color)) return;
		this.#colors = withRecentColor(this.colors, color);
		saveRecentColors(this.#storage(), this.#colors);
	}

	/** Forgets the in-memory copy so the next read goes to storage again. */
	reset(): void {
		this.#colors = null;
	}
}

export const recentColors = new RecentColors();
