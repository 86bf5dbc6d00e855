import { describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/svelte';
import type { Editor } from '@tiptap/core';

const pushed = vi.hoisted(() => [] as Array<{ name: string; payload?: Record<string, unknown> }>);
vi.mock('$lib/content/action-engine', () => ({ pushAction: (record: { name: string }) => pushed.push(record) }));

import HeadingTextField from './HeadingTextField.svelte';
import TextFieldEditor from './TextFieldEditor.svelte';

async function editorIn(container: HTMLElement): Promise<Editor> {
	await waitFor(() => expect(container.querySelector('.ProseMirror')).not.toBeNull());
	return (container.querySelector('.ProseMirror') as HTMLElement & { editor: Editor }).editor;
}

describe('one-line field', () => {
	it('keeps markup-looking text as text, swallows Enter and saves plain text with its line breaks', async () => {
		pushed.length = 0;
		const { container } = render(TextFieldEditor, {
			props: { content: 'a <b>bold</b> & c\nline two', ariaLabel: 'Caption', updateAction: { name: 'slot.setCaption', payload: { slotId: 's' } } }
		});
		const editor = await editorIn(container);
		expect(screen.getByRole('textbox', { name: 'Caption' })).toHaveTextContent('a <b>bold</b> & cline two');
		editor.view.dom.dispatchEvent(new FocusEvent('focus'));
		const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
		editor.view.dom.dispatchEvent(enter);
		expect(editor.state.doc.childCount).toBe(1);
		editor.commands.insertContentAt(editor.state.doc.content.size - 1, '!');
		editor.view.dom.dispatchEvent(new FocusEvent('blur'));
		expect(pushed).toEqual([{ name: 'slot.setCaption', payload: { slotId: 's', text: 'a <b>bold</b> & c\nline two!' }, id: expect.any(String) }]);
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
