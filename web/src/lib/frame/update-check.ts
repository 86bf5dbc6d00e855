// Looks for a newer build of the interface when the window gains focus or becomes
// visible, on top of the router's own hourly poll of "_app/version.json". Once a newer
// build is known the router loads the next failing route as a full page; nothing more
// is checked. Page thread only.

export interface UpdateSource {
	/** Whether a newer build is already known. */
	readonly current: boolean;
	/** Reads the version file; a failed read counts as no update. */
	check(): Promise<boolean>;
}

/** Starts checking on focus and visibility; returns the function that stops it. */
export function checkForNewerBuildOnFocus(source: UpdateSource, target: Window = window): () => void {
	const checkNow = () => {
		if (source.current || target.document.visibilityState === 'hidden') return;
		source.check().catch(() => false);
	};
	target.addEventListener('focus', checkNow);
	target.document.addEventListener('visibilitychange', checkNow);
	return () => {
		target.removeEventListener('focus', checkNow);
		target.document.removeEventListener('visibilitychange', checkNow);
	};
}
