// The clipboard text of copied media: JSON of `format` "velmora/media" and up to 200
// media ids, each 6 to 128 letters, digits, ".", "_" or "-". Pure; any thread.

export const mediaClipboardFormat = 'velmora/media';
export const maxClipboardMediaIds = 200;
const mediaIdPattern = /^[A-Za-z0-9._-]{6,128}$/;

const distinct = (ids: readonly string[]) => [...new Set(ids)];

/** The text for the ids: distinct, at most the first 200. */
export function mediaClipboardText(ids: readonly string[]): string {
	return JSON.stringify({ format: mediaClipboardFormat, mediaIds: distinct(ids).slice(0, maxClipboardMediaIds) });
}

/** The distinct ids of a media clipboard text, or null when the text is anything else. */
export function parseMediaClipboardText(text: string | null | undefined): string[] | null {
	if (!text || !text.includes(mediaClipboardFormat)) return null;
	let parsed: unknown;
	try {
		parsed = JSON.parse(text);
	} catch {
		return null;
	}
	if (!parsed || typeof parsed !== 'object') return null;
	const { format, mediaIds } = parsed as { format?: unknown; mediaIds?: unknown };
	if (format !== mediaClipboardFormat || !Array.isArray(mediaIds)) return null;
	if (mediaIds.length > maxClipboardMediaIds) return null;
	if (!mediaIds.every((id) => typeof id === 'string' && mediaIdPattern.test(id))) return null;
	return distinct(mediaIds as string[]);
}

/** Whether an element takes typed text, so copy and paste there stay the element's own. */
export function isEditableTarget(element: Element | null | undefined): boolean {
	if (!element || typeof element !== 'object' || !('tagName' in element)) return false;
	const tag = element.tagName.toLowerCase();
	if (tag === 'input' || tag === 'textarea' || tag === 'select') return true;
	if ((element as HTMLElement).isContentEditable) return true;
	if (element.getAttribute?.('role') === 'textbox') return true;
	return Boolean(element.closest?.('[contenteditable=""], [contenteditable="true"], [role="textbox"]'));
}
