// Dialogs whose changes only their own Save sends (a settings dialog's fields, a newsletter
// intro). The dialog's shell holds those changes on the road every save of typed text takes
// (`./typed-text`), so a quit, a reload or leaving the page names them, and never lets them
// go with the dialog unasked: a click outside it, Escape and its close button ask "Discard
// the changes?" first, with "Keep Editing" as the default. A dialog without changes closes
// at once on those roads, as any other; its own buttons (Save, Cancel) do what they say.
// Page thread only.

import { confirmDialog } from '$lib/desktop/desktop-bridge';
import { holdTypedText, type HeldText } from './typed-text';

/** What a dialog holds that is not saved, as a warning names it ("Story settings have changes that are not saved"). */
export type DialogChanges = HeldText;

/** Holds a dialog's changes on the road every save of typed text takes; returns the function that lets them go. */
export function holdDialogChanges(changes: DialogChanges | undefined): () => void {
	return changes ? holdTypedText(changes) : () => {};
}

// One question at a time: a second Escape or click while it shows is not a second question.
let asking = false;

/** Asks whether to discard `unsaved`; true to discard. */
function confirmDiscarding(unsaved: string): Promise<boolean> {
	return confirmDialog(`${unsaved}.`, 'Discard the changes?', { ok: '_Discard', cancel: '_Keep Editing' });
}

/**
 * Closes a dialog by a road taken without a word about its changes (a click outside it,
 * Escape, its close button): at once when it holds none, else once the user chose to
 * discard them. Keeping them leaves the dialog open as it was.
 */
export async function closeDialog(changes: DialogChanges | undefined, close: () => void): Promise<void> {
	const unsaved = changes?.unsaved()?.trim();
	if (!unsaved) {
		close();
		return;
	}
	if (asking) return;
	asking = true;
	try {
		if (await confirmDiscarding(unsaved)) close();
	} finally {
		asking = false;
	}
}
