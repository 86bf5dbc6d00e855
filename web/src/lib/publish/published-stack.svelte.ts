// Announces a publish or unpublish to the open editors: whoever published sets the
// updated stack; the story and moment editors watch `current` and reload when it names
// their stack. Holds nothing until the first announcement. Page thread only.

import type { PublishStack } from './publication';

class PublishedStackStore {
	#current = $state<PublishStack | undefined>(undefined);

	/** The stack most recently published or unpublished, if any. */
	get current(): PublishStack | undefined {
		return this.#current;
	}

	set(stack: PublishStack): void {
		this.#current = stack;
	}

	reset(): void {
		this.#current = undefined;
	}
}

export const publishedStackStore = new PublishedStackStore();
