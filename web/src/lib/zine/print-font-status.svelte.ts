/**
 * Which print faces the zine editor's pages can draw with: each family is loaded once
 * (with the characters its texts use) and is then "ready", or "unavailable" when it
 * would not load, which the page says instead of drawing a fallback face. A family
 * whose texts gain characters it has not loaded is loaded again for them. One per open
 * editor; page thread only.
 */
import { loadPrintFont } from './print-fonts';

export type PrintFontState = 'loading' | 'ready' | 'unavailable';

export class PrintFontStatus {
	#states: Record<string, PrintFontState> = $state({});
	#loadedChars = new Map<string, Set<string>>();
	#running = new Map<string, Promise<void>>();
	readonly #load: (family: string, sample: string) => Promise<void>;

	constructor(load: (family: string, sample: string) => Promise<void> = loadPrintFont) {
		this.#load = load;
	}

	/** The family's state; undefined until it is first asked for. */
	state(family: string): PrintFontState | undefined {
		return this.#states[family];
	}

	/** Starts loading the family for `text` unless it is loaded (or loading) for those characters. */
	ensure(family: string, text = ''): void {
		const loaded = this.#loadedChars.get(family);
		const chars = [...new Set(text)].filter((char) => !/\s/.test(char));
		if (this.#running.has(family)) return;
		if (this.#states[family] === 'unavailable') return;
		if (loaded && chars.every((char) => loaded.has(char))) return;
		if (!loaded) this.#states[family] = 'loading';
		const run = this.#load(family, chars.join(''))
			.then(
				() => {
					const known = this.#loadedChars.get(family) ?? new Set<string>();
					for (const char of chars) known.add(char);
					this.#loadedChars.set(family, known);
					this.#states[family] = 'ready';
				},
				() => {
					this.#states[family] = 'unavailable';
				}
			)
			.finally(() => this.#running.delete(family));
		this.#running.set(family, run);
	}

	/** Tries an unavailable family again (the user picked it once more). */
	retry(family: string, text = ''): void {
		if (this.#states[family] !== 'unavailable') return;
		delete this.#states[family];
		this.ensure(family, text);
	}
}
