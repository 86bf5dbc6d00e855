// Holds a navigation away from the editor while edits are still being sent: the field
// being typed in is saved first (fields save when they lose the focus, and a navigation
// the user did not start with a click, such as an assistant opening another page, takes
// none away), the navigation is held, the edits are given time to settle, and then the
// navigation goes on, as a full page load when it would have unloaded the document.
// Edits that do not settle in time (the service is down) are not lost by going on: the
// engine keeps them and sends them from any page, the editor shows them again when the
// stack is reopened, and the window asks before a full load while they are not taken.
// Targets outside the app's origin are left to the window shell (which opens them in the
// system browser).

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

/**
 * The before-navigate hook of one editor; each call resolves once its navigation passed
 * or was re-issued. The re-issued navigation itself passes: its edits had their time.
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
		deps.saveTypedText();
		if (!deps.hasPendingActions()) return;
		navigation.cancel();
		await deps.waitForActionsToSettle();
		if (navigation.willUnload) return deps.fullLoad(url.href);
		reissued = url.href;
		await deps.goto(`${url.pathname}${url.search}${url.hash}`);
	};
}
