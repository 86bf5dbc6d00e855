// DOM helpers for controls that must tell a click on the canvas from a click on a
// control, and for copying text. Main thread only.

const interactiveSelector =
	'button, a, input, textarea, select, summary, [contenteditable=""], [contenteditable="true"], [role="button"]';

/** Whether `target` is, or sits inside, something the user operates directly. */
export function isInteractiveElement(target: EventTarget | null): boolean {
	if (!(target instanceof Element)) return false;
	if (target instanceof HTMLElement && target.isContentEditable) return true;
	return target.closest(interactiveSelector) !== null;
}

/**
 * Copies `text` to the system clipboard. Returns false when the clipboard refuses;
 * without a clipboard interface falls back to a hidden text area and the copy command.
 */
export async function copyToClipboard(text: string): Promise<boolean> {
	if (typeof navigator !== 'undefined' && navigator.clipboard?.writeText) {
		try {
			await navigator.clipboard.writeText(text);
			return true;
		} catch {
			return false;
		}
	}
	const area = document.createElement('textarea');
	area.value = text;
	area.setAttribute('readonly', '');
	area.style.position = 'fixed';
	area.style.opacity = '0';
	area.style.pointerEvents = 'none';
	document.body.append(area);
	const focused = document.activeElement;
	area.select();
	try {
		return document.execCommand('copy');
	} catch {
		return false;
	} finally {
		area.remove();
		if (focused instanceof HTMLElement) focused.focus();
	}
}
