/**
 * `currentBoard`: which board the routes show, read by the top bar (path bar
 * and title) and the assistant bridge. The routes set it while shown and clear
 * it when left. Page thread only.
 */

class CurrentBoard {
	#boardId = $state<string | null>(null);
	#isMain = $state(false);

	get boardId(): string | null {
		return this.#boardId;
	}

	get isMain(): boolean {
		return this.#isMain;
	}

	set(boardId: string, isMain = false): void {
		this.#boardId = boardId;
		this.#isMain = isMain;
	}

	clear(): void {
		this.#boardId = null;
		this.#isMain = false;
	}

	/** Clears only when the given board is still the current one, so a route left after the next one mounted keeps it. */
	clearIf(boardId: string): void {
		if (this.#boardId === boardId) this.clear();
	}
}

export const currentBoard = new CurrentBoard();
