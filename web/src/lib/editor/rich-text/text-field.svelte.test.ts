import { describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/svelte';
import type { Editor } from '@tiptap/core';

const pushed = vi.hoisted(() => [] as Array<{ name: string; payload?: Record<string, unknown> }>);
vi.mock('$lib/content/action-engine', async (importOriginal) => ({
	...(await importOriginal<typeof import('$lib/content/action-engine')>()),
	pushAction: (record: { name: string }) => pushed.push(record)
}));

import HeadingTextField from './HeadingTextField.svelte';
import TextFieldEditor from './TextFieldEditor.svelte';

async function editorIn(container: HTMLElement): Promise<Editor> {
	await waitFor(() => expect(container.querySelector('.ProseMirror')).not.toBeNull());
	return (container.querySelector('.ProseMirror') as HTMLElement & { editor: Editor }).editor;
}

describe('one-line field', () => {
	it('keeps markup-looking text as text and saves plain text with its line breaks', async () => {
		pushed.length = 0;
		const { container } = render(TextFieldEditor, {
			props: { content: 'a <b>bold</b> & c\nline two', ariaLabel: 'Caption', updateAction: { name: 'slot.setCaption', payload: { slotId: 's' } } }
		});
		const editor = await editorIn(container);
		expect(screen.getByRole('textbox', { name: 'Caption' })).toHaveTextContent('a <b>bold</b> & cline two');
		editor.view.dom.dispatchEvent(new FocusEvent('focus'));
		editor.commands.insertContentAt(editor.state.doc.content.size - 1, '!');
		editor.view.dom.dispatchEvent(new FocusEvent('blur'));
		expect(pushed).toEqual([{ name: 'slot.setCaption', payload: { slotId: 's', text: 'a <b>bold</b> & c\nline two!' }, id: expect.any(String) }]);
	});

	const enter = (editor: Editor) => editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
	const typed = (editor: Editor, text: string) => editor.commands.insertContent(text);
	// The test page has no ClipboardEvent; the view only needs an event to mark as handled.
	const pasteEvent = () => new Event('paste', { cancelable: true }) as ClipboardEvent;

	// Enter does nothing; pasted line breaks never make a second paragraph, and never run two sentences together.
	it.each([
		['Enter at the end of the text', 'Regen.', (editor: Editor) => enter(editor), 'Regen.'],
		['Enter with all the text selected', 'Regen. Am Nachmittag', (editor: Editor) => (editor.commands.selectAll(), enter(editor)), 'Regen. Am Nachmittag'],
		['Enter in an empty field', '', (editor: Editor) => (enter(editor), typed(editor, 'Am')), 'Am'],
		['a pasted newline', 'Regen.', (editor: Editor) => editor.view.pasteText('\nAm Nachmittag\n\nSonne.', pasteEvent()), 'Regen. Am Nachmittag Sonne.'],
		['pasted paragraphs of a page', '', (editor: Editor) => editor.view.pasteHTML('<p>Regen.</p><p> Am Nachmittag</p>', pasteEvent()), 'Regen. Am Nachmittag'],
		['one pasted line', 'Regen.', (editor: Editor) => editor.view.pasteText(' Am Nachmittag', pasteEvent()), 'Regen. Am Nachmittag']
	])('%s', async (_case, content, act, expected) => {
		const { container } = render(TextFieldEditor, { props: { content, ariaLabel: 'Lead-in' } });
		const editor = await editorIn(container);
		editor.commands.focus('end');
		act(editor);
		expect(editor.state.doc.childCount).toBe(1);
		expect(editor.getText()).toBe(expected);
	});
});

describe('heading field', () => {
	it('keeps text over its limit, marks it, and refuses to save it', async () => {
		pushed.length = 0;
		const { container } = render(HeadingTextField, {
			props: { content: '<h2>Harbour <strong>dawn</strong></h2>', characterLimit: 12, updateAction: { name: 'block.set-text-property', payload: {} } }
		});
		const editor = await editorIn(container);
		expect(editor.getHTML()).toBe('<h2>Harbour <strong>dawn</strong></h2>');
		editor.view.dom.dispatchEvent(new FocusEvent('focus'));
		editor.commands.insertContentAt(editor.state.doc.content.size - 1, ' rising');
		expect(editor.getText()).toBe('Harbour dawn rising');
		expect(container.querySelector('.over-limit')?.textContent).toBe(' rising');
		editor.view.dom.dispatchEvent(new FocusEvent('blur'));
		expect(pushed).toEqual([]);
	});
});
