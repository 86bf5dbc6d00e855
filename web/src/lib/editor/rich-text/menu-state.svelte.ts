/**
 * Which formatting is active at the selection of one editor, refreshed on every
 * selection change and transaction, for the menus' marked buttons. Page thread only.
 */
import type { Editor } from '@tiptap/core';

export type MenuStateKey = 'h2' | 'h3' | 'paragraph' | 'bold' | 'link' | 'bulletList' | 'highlight' | 'hoverImage';

function read(editor: Editor): Record<MenuStateKey, boolean> {
	return {
		h2: editor.isActive('heading', { level: 2 }),
		h3: editor.isActive('heading', { level: 3 }),
		paragraph: editor.isActive('paragraph'),
		bold: editor.isActive('bold'),
		link: editor.isActive('link'),
		bulletList: editor.isActive('bulletList'),
		highlight: editor.isActive('highlight'),
		hoverImage: editor.isActive('hoverImage')
	};
}

export class MenuState {
	#active = $state<Record<MenuStateKey, boolean>>(read0());
	#selectedText = $state('');
	#dispose: () => void;

	constructor(editor: Editor) {
		const refresh = () => {
			this.#active = read(editor);
			const { from, to } = editor.state.selection;
			this.#selectedText = editor.state.doc.textBetween(from, to, ' ');
		};
		refresh();
		editor.on('selectionUpdate', refresh);
		editor.on('transaction', refresh);
		this.#dispose = () => {
			editor.off('selectionUpdate', refresh);
			editor.off('transaction', refresh);
		};
	}

	is(key: MenuStateKey): boolean {
		return this.#active[key];
	}

	get selectedText(): string {
		return this.#selectedText;
	}

	dispose(): void {
		this.#dispose();
	}
}

function read0(): Record<MenuStateKey, boolean> {
	return { h2: false, h3: false, paragraph: false, bold: false, link: false, bulletList: false, highlight: false, hoverImage: false };
}
