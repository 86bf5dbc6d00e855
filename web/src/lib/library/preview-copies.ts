// Which small preview copies the library keeps. A copy is a few tens of kilobytes, but a
// folder can hold tens of thousands of photos, so at most `budget` are kept at once; past
// it the copy shown least recently goes first. Copies read ahead and never shown count as
// shown least recently of all, and among them the latest read goes first, so the start of
// a folder (where the user looks first) keeps its copies. A copy whose tile is on screen
// is never released. Pure: ids in, ids out; page thread.

export class PreviewCopies {
	/**
	 * id → its rank: the tick of its last showing (positive), or minus the tick of its
	 * read for a copy never shown; the smallest rank is released first.
	 */
	#rank = new Map<string, number>();
	#tick = 0;

	constructor(readonly budget: number) {}

	get size(): number {
		return this.#rank.size;
	}

	has(id: string): boolean {
		return this.#rank.has(id);
	}

	/** A copy was made; `onScreen` when its tile shows now. */
	add(id: string, onScreen: boolean): void {
		this.#tick += 1;
		this.#rank.set(id, onScreen ? this.#tick : -this.#tick);
	}

	/** These tiles show now: their copies become the most recently shown. */
	show(ids: Iterable<string>): void {
		this.#tick += 1;
		for (const id of ids) if (this.#rank.has(id)) this.#rank.set(id, this.#tick);
	}

	delete(id: string): void {
		this.#rank.delete(id);
	}

	clear(): void {
		this.#rank.clear();
	}

	/**
	 * Takes out and returns the copies to release so that at most `budget` remain, never
	 * one of `onScreen` (so more may remain while more tiles than that show).
	 */
	takeOverBudget(onScreen: ReadonlySet<string>): string[] {
		const released: string[] = [];
		// Usually one copy over: a scan for the smallest rank beats sorting them all.
		while (this.#rank.size > this.budget) {
			let victim: string | undefined;
			let lowest = Infinity;
			for (const [id, rank] of this.#rank) {
				if (rank < lowest && !onScreen.has(id)) {
					lowest = rank;
					victim = id;
				}
			}
			if (victim === undefined) break;
			this.#rank.delete(victim);
			released.push(victim);
		}
		return released;
	}
}
