// Keeps the user on the editor while edits are still being sent: the field being typed
// in is saved first (fields save when they lose the focus, and a navigation the user did
// not start with a click, such as an assistant opening another page, takes none away),
// a navigation is held, the edits are given time to settle, and then the navigation goes
// on, as a full page load when it would have unloaded the document. Targets outside the
// app's origin are left to the window shell (which opens them in the system browser).

export interface GuardedNavigation {
	to: { url: URL } | null;
	willUnload: boolean;
	cancel(): void;
}

export interface NavigationGuardDependencies {
	/** Saves what is being typed (the focused field leaves), so it is pending from now on. */
	saveTypedText(): void;
	hasPendingActions(): boolean;
	waitForActionsToSettle(): Promise<boolean>;
	goto(url: string): Promise<void>;
	fullLoad(url: string): void;
	appOrigin(): string;
}

/** The before-navigate hook; resolves once a held navigation was re-issued or dropped. */
export async function guardNavigation(navigation: GuardedNavigation, deps: NavigationGuardDependencies): Promise<void> {
	const url = navigation.to?.url;
	if (!url || url.origin !== deps.appOrigin()) return;
	deps.saveTypedText();
	if (!deps.hasPendingActions()) return;
	navigation.cancel();
	if (!(await deps.waitForActionsToSettle())) return;
	if (navigation.willUnload) deps.fullLoad(url.href);
	else await deps.goto(`${url.pathname}${url.search}${url.hash}`);
}
