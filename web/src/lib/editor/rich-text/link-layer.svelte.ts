/**
 * The one open request of the editors' link layer: which text editor asked and with what
 * address. The Link tool of the text menus opens it; the shell shows `EditorLinkLayer` for
 * it. Page thread only.
 */
import type { Editor } from '@tiptap/core';
import { applyLinkAnswer, currentLink } from './link-prompt';

export interface LinkRequest {
	editor: Editor;
	address: string;
}

class LinkLayerState {
	#request = $state<LinkRequest | null>(null);

	get request(): LinkRequest | null {
		return this.#request;
	}

	/** Asks for the address of the selection's link in this editor. */
	open(editor: Editor): void {
		this.#request = { editor, address: currentLink(editor) };
	}

	close(): void {
		this.#request = null;
	}
}

export const linkLayer = new LinkLayerState();

/**
 * The Link tool of the text menus: on a link it takes the link away at once (the tool
 * reads as pressed there, so pressing it again turns it off); elsewhere the layer asks
 * for the address.
 */
export function pressLinkTool(editor: Editor): void {
	if (editor.isActive('link')) applyLinkAnswer(editor, '');
	else linkLayer.open(editor);
}
