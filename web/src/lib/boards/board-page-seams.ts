/**
 * Where the board page reports to features that come later: the story facts the
 * editors' hints read (how many media the board holds, whether a dialog, the picker
 * or the creating overlay should keep hints quiet) and the creation-time tracker
 * of the user's own unarchived planning boards. Both do nothing yet; the features
 * replace them here. Page thread only.
 */

export interface BoardStoryFacts {
	mediaCount: number;
	hintsSuppressed: boolean;
}

/** Hands the board's facts to the story facts provider. */
export function reportBoardStoryFacts(_facts: BoardStoryFacts): void {}

/** Starts timing work on a board; the returned function stops it. */
export function trackBoardCreationTime(_boardId: string): () => void {
	return () => undefined;
}
