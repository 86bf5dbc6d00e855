// Opens a page outside the interface (the web application, a notification's target)
// and decides which addresses may be opened at all.
// A new window with no handle back to this one: the desktop shell hands such windows
// to the system browser, so window "main" never navigates away from the interface.
// Page thread only.

/**
 * The http(s) address `url` stands for, resolved against `base` when relative, or
 * undefined: any other scheme (javascript:, data:, file:, the app's own) is never
 * offered as a link.
 */
export function httpAddress(url: unknown, base = ''): string | undefined {
	if (typeof url !== 'string' || url.trim() === '') return undefined;
	try {
		const resolved = base ? new URL(url.trim(), base) : new URL(url.trim());
		return resolved.protocol === 'http:' || resolved.protocol === 'https:' ? resolved.toString() : undefined;
	} catch {
		return undefined;
	}
}

export function openExternal(url: string): void {
	window.open(url, '_blank', 'noopener,noreferrer');
}

/** Whether a click is a plain primary click, the one the interface handles itself. */
export function isPlainPrimaryClick(event: MouseEvent): boolean {
	return event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;
}
