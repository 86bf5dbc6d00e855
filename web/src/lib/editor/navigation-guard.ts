// Keeps the user on the editor while edits are still being sent: a navigation is held,
// the edits are given time to settle, and then the navigation goes on, as a full page
// load when it would have unloaded the document. Targets outside the app's origin are
// left to the window shell (which opens them in the system browser).

export interface GuardedNavigation {
	to: { url: URL } | null;
	willUnload: boolean;
	cancel(): void;
}

export interface NavigationGuardDependencies {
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
	if (!deps.hasPendingActions()) return;
	navigation.cancel();
	if (!(await deps.waitForActionsToSettle())) return;
	if (navigation.willUnload) deps.fullLoad(url.href);
	else await deps.goto(`${url.pathname}${url.search}${url.hash}`);
}
