/**
 * The link button of every text menu: removes an active link, otherwise asks for the
 * address; an empty answer removes the link, cancelling changes nothing. The address
 * still passes the link extension's policy when it is set. Page thread only.
 */
import type { Editor } from '@tiptap/core';

export type LinkPrompt = (message: string, value: string) => string | null;

export function toggleLinkWithPrompt(editor: Editor, prompt: LinkPrompt = (m, v) => window.prompt(m, v)): void {
	if (editor.isActive('link')) {
		editor.chain().focus().extendMarkRange('link').unsetLink().run();
		return;
	}
	const current = (editor.getAttributes('link').href as string | undefined) ?? '';
	const answer = prompt('Enter the URL', current);
	if (answer === null) return;
	const href = answer.trim();
	if (href === '') {
		editor.chain().focus().extendMarkRange('link').unsetLink().run();
		return;
	}
	editor.chain().focus().extendMarkRange('link').setLink({ href }).run();
}
