/**
 * The seam to the board document that a stack keeps in its property
 * "canvas-layout-v1": removing a media from it. The board module registers
 * the real document; until then a stack's layout is left as it is and only
 * the media's own position property is dropped. Pure; callable anywhere.
 */

export interface CanvasLayoutRemoval {
	/** The layout without the media. */
	layout: unknown;
	/** Ids whose "canvas-<id>-position" properties go too: the media's nodes and a removed group's children. */
	removedIds: string[];
}

export interface CanvasLayoutDocument {
	/** The layout without any node of the media, or null when the media is not on it. */
	removeMedia(layout: unknown, mediaId: string): CanvasLayoutRemoval | null;
}

let registered: CanvasLayoutDocument | null = null;

export function registerCanvasLayoutDocument(document: CanvasLayoutDocument | null): void {
	registered = document;
}

export function canvasLayoutDocument(): CanvasLayoutDocument | null {
	return registered;
}
