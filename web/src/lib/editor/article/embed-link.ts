/**
 * The URL field of the embed layer: parses each input as a provider link, and looks the
 * link up 400 ms after the last change, keeping the answer only while the field still
 * holds the text it was asked for. Failed look-ups leave nothing behind. Pure apart
 * from the timers and the look-up it is given.
 */
import { embedPropertiesFor, parseEmbedUrl, type EmbedItem, type EmbedLookup } from '$lib/content/embeds';
import type { SaveTimers } from './article-save';

export const embedLookupDelayMs = 400;
export const invalidEmbedText = 'Enter a valid YouTube, Vimeo, Instagram or X URL';

export interface EmbedLinkState {
	text: string;
	item: EmbedItem | null;
	lookup: EmbedLookup | null;
}

export class EmbedLinkField {
	readonly #lookup: (url: string) => Promise<EmbedLookup | null>;
	readonly #timers: SaveTimers;
	readonly #changed: (state: EmbedLinkState) => void;
	#state: EmbedLinkState = { text: '', item: null, lookup: null };
	#handle: unknown = null;

	constructor(lookup: (url: string) => Promise<EmbedLookup | null>, changed: (state: EmbedLinkState) => void, timers?: SaveTimers) {
		this.#lookup = lookup;
		this.#changed = changed;
		this.#timers = timers ?? { setTimeout: (run, ms) => setTimeout(run, ms), clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>) };
	}

	get state(): EmbedLinkState {
		return this.#state;
	}

	/** The text under the field when it does not parse, else null. */
	get error(): string | null {
		return this.#state.text.trim() && !this.#state.item ? invalidEmbedText : null;
	}

	/** The embed attributes "Insert" writes, or null without a parsed link. */
	get properties(): Record<string, unknown> | null {
		return this.#state.item ? embedPropertiesFor(this.#state.item, this.#state.lookup) : null;
	}

	input(text: string): void {
		const item = parseEmbedUrl(text);
		this.#set({ text, item, lookup: null });
		if (this.#handle !== null) this.#timers.clearTimeout(this.#handle);
		this.#handle = null;
		if (!item) return;
		this.#handle = this.#timers.setTimeout(() => {
			this.#handle = null;
			this.#lookup(text).then(
				(answer) => {
					if (answer && this.#state.text === text) this.#set({ ...this.#state, lookup: answer });
				},
				() => {}
			);
		}, embedLookupDelayMs);
	}

	dispose(): void {
		if (this.#handle !== null) this.#timers.clearTimeout(this.#handle);
		this.#handle = null;
	}

	#set(state: EmbedLinkState): void {
		this.#state = state;
		this.#changed(state);
	}
}
