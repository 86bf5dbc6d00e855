// Opens the create dialog from anywhere (the archive page, the space editor's "Add
// Story" and "Create print zine", a first space): one dialog at a time, shown by
// `CreateStackDialogHost`. Without an `oncreated` of the caller, the new stack opens
// in its editor. Page thread only.

import type { StackRecord } from '$lib/api/records';
import type { CreateStackType, SpaceChoice } from './create-stack';

export interface CreateStackOptions {
	type?: CreateStackType | null;
	space?: SpaceChoice | null;
	layout?: string | null;
	selectSpace?: boolean;
	oncreated?: (stack: StackRecord) => void;
	onclose?: () => void;
}

class CreateStackOpener {
	#open: CreateStackOptions | null = $state(null);
	#generation = $state(0);

	/** The options of the open dialog, or null. */
	get current(): CreateStackOptions | null {
		return this.#open;
	}

	/** Changes with every opening, so a dialog opened again starts afresh. */
	get generation(): number {
		return this.#generation;
	}

	open(options: CreateStackOptions): void {
		this.#open = options;
		this.#generation += 1;
	}

	close(): void {
		this.#open = null;
	}

	reset(): void {
		this.#open = null;
	}
}

export const createStackOpener = new CreateStackOpener();

/** Opens the create dialog; see `CreateStackOptions`. */
export function openCreateStackDialog(options: CreateStackOptions = {}): void {
	createStackOpener.open(options);
}
