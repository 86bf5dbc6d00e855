// The account's custom background colours as the carousel editor's palette shows them:
// at most five, changed at once on screen and saved through the host; a failed save puts
// the previous list back. One per open editor; page thread.

import { isHexColor } from './document';

export const maxCustomColors = 5;
export const brandColorTexts = {
	limit: 'You can save at most 5 custom colors.',
	limitReached: 'Maximum 5 custom colors reached',
	saving: 'Saving custom colors',
	failed: 'Could not save brand colors'
} as const;

export class BrandColors {
	#colors = $state<string[]>([]);
	#saving = $state(false);
	#error = $state<string | null>(null);
	#save: (colors: string[]) => Promise<unknown>;
	#change = 0;

	constructor(initial: readonly string[], save: (colors: string[]) => Promise<unknown>) {
		this.#colors = initial.filter(isHexColor).map((color) => color.toLowerCase()).slice(0, maxCustomColors);
		this.#save = save;
	}

	get colors(): readonly string[] {
		return this.#colors;
	}
	get saving(): boolean {
		return this.#saving;
	}
	get error(): string | null {
		return this.#error;
	}
	get full(): boolean {
		return this.#colors.length >= maxCustomColors;
	}

	/** Adds a colour (a duplicate is kept once). Resolves false when refused or not saved. */
	add(color: string): Promise<boolean> {
		if (!isHexColor(color)) return Promise.resolve(false);
		const lower = color.toLowerCase();
		if (this.#colors.includes(lower)) return Promise.resolve(true);
		if (this.full) {
			this.#error = brandColorTexts.limit;
			return Promise.resolve(false);
		}
		return this.#apply([...this.#colors, lower]);
	}

	remove(color: string): Promise<boolean> {
		if (!this.#colors.includes(color)) return Promise.resolve(false);
		return this.#apply(this.#colors.filter((entry) => entry !== color));
	}

	async #apply(next: string[]): Promise<boolean> {
		const previous = [...this.#colors];
		const change = ++this.#change;
		this.#colors = next;
		this.#saving = true;
		this.#error = null;
		try {
			await this.#save([...next]);
			return true;
		} catch {
			// Only roll back when no later change replaced this one meanwhile.
			if (change === this.#change) this.#colors = previous;
			this.#error = brandColorTexts.failed;
			return false;
		} finally {
			this.#saving = false;
		}
	}
}
