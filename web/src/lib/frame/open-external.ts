// Opens a page outside the interface (the web application, a notification's target).
// A new window with no handle back to this one: the desktop shell hands such windows
// to the system browser, so window "main" never navigates away from the interface.
// Page thread only.

export function openExternal(url: string): void {
	window.open(url, '_blank', 'noopener,noreferrer');
}

/** Whether a click is a plain primary click, the one the interface handles itself. */
export function isPlainPrimaryClick(event: MouseEvent): boolean {
	return event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;
}
