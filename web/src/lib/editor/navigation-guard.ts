// Holds a navigation to another page of the app while edits are still being sent or typed
// text would be lost: what is being typed is saved first (fields save when they lose the
// focus, and a navigation the user did not start with a click, such as an assistant
// opening another page, takes none away; editors that hold typed text hand it to its
// save), the navigation is held, the edits and those saves are given time to go on their
// way, what was typed meanwhile is saved as well, and then the navigation goes on, as a
// full page load when it would have unloaded the document. Typed text that still cannot
// be saved (over its limit, in a dialog not saved) is named in a question first, and the
// page stays when the user says so, the caret back where it was. Edits that do not settle in time (the service is
// down) are not lost by going on: the engine keeps them and sends them from any page, the
// editor shows them again when the stack is reopened, and the window asks before a full
// load while they are not taken. Targets outside the app's origin are left to the window
// shell (which opens them in the system browser).

export interface GuardedNavigation {
	to: { url: URL } | null;
	willUnload: boolean;
	cancel(): void;
}

export interface NavigationGuardDependencies {
	/**
	 * Saves what is being typed (the focused field leaves, held drafts go to their save);
	 * returns what gives that field its focus and caret back, null when none held them.
	 */
	saveTypedText(): (() => void) | null;
	/** Whether edits are being sent that this page holds a navigation for (an editor's). */
	hasPendingActions(): boolean;
	waitForActionsToSettle(): Promise<boolean>;
	/** Typed text that is not saved, as the question names it. */
	unsavedTypedText(): readonly string[];
	/** Resolves once the saves of typed text that wait their turn are on their way (or a while passed). */
	settleTypedText(): Promise<unknown>;
	/** Asks whether to leave all the same, naming what would be lost; true to leave. */
	confirmLeaving(unsaved: readonly string[]): Promise<boolean>;
	goto(url: string): Promise<void>;
	fullLoad(url: string): void;
	appOrigin(): string;
}

/**
 * The page's before-navigate hook; each call resolves once its navigation passed, was
 * re-issued, or stayed because the user chose to. The re-issued navigation itself passes:
 * its edits had their time.
 */
export function navigationGuard(deps: NavigationGuardDependencies): (navigation: GuardedNavigation) => Promise<void> {
	let reissued: string | null = null;
	return async (navigation) => {
		const url = navigation.to?.url;
		if (!url || url.origin !== deps.appOrigin()) return;
		if (reissued === url.href) {
			reissued = null;
			return;
		}
		const caretBefore = deps.saveTypedText();
		if (!deps.hasPendingActions() && deps.unsavedTypedText().length === 0) return;
		navigation.cancel();
		await deps.settleTypedText();
		if (deps.hasPendingActions()) await deps.waitForActionsToSettle();
		// Typed on while the navigation was held: saved too, before the page goes.
		const caretLater = deps.saveTypedText();
		await deps.settleTypedText();
		const unsaved = deps.unsavedTypedText();
		if (unsaved.length > 0 && !(await deps.confirmLeaving(unsaved))) {
			// Staying: typing goes on where it was, not on whatever holds the focus after the save.
			(caretLater ?? caretBefore)?.();
			return;
		}
		if (navigation.willUnload) return deps.fullLoad(url.href);
		reissued = url.href;
		await deps.goto(`${url.pathname}${url.search}${url.hash}`);
	};
}
