/**
 * Where the board page reports to a feature that comes later: the story facts the
 * editors' hints read (how many media the board holds, whether a dialog, the picker
 * or the creating overlay should keep hints quiet). It does nothing yet; the feature
 * replaces it here. Page thread only.
 */

export interface BoardStoryFacts {
	mediaCount: number;
	hintsSuppressed: boolean;
}

/** Hands the board's facts to the story facts provider. */
export function reportBoardStoryFacts(_facts: BoardStoryFacts): void {}
