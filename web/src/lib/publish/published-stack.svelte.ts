// Announces a publish or unpublish to the open editors: whoever published sets the
// updated stack; the story and moment editors watch `current`, and the editor loader
// listens so that the open stack is read again from the service. Holds nothing until
// the first announcement. Page thread only.

import type { PublishStack } from './publication';

type Listener = (stack: PublishStack) => void;

class PublishedStackStore {
	#current = $state<PublishStack | undefined>(undefined);
	#listeners = new Set<Listener>();

	/** The stack most recently published or unpublished, if any. */
	get current(): PublishStack | undefined {
		return this.#current;
	}

	set(stack: PublishStack): void {
		this.#current = stack;
		for (const listener of [...this.#listeners]) {
			// The announcement has already happened; a listener's failure must not turn it into the announcer's failure.
			try {
				listener(stack);
			} catch (error) {
				console.error('A listener of published stacks failed', error);
			}
		}
	}

	/**
	 * Calls `listener` with every announcement from now on (never with an earlier one,
	 * so an editor opened later does not reload for an old publish). Returns the
	 * function that stops listening.
	 */
	listen(listener: Listener): () => void {
		this.#listeners.add(listener);
		return () => this.#listeners.delete(listener);
	}

	reset(): void {
		this.#current = undefined;
	}
}

export const publishedStackStore = new PublishedStackStore();
