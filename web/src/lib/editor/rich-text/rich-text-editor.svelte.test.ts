import { describe, expect, it, vi, beforeEach } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import type { Editor } from '@tiptap/core';
import Document from '@tiptap/extension-document';
import Paragraph from '@tiptap/extension-paragraph';
import Text from '@tiptap/extension-text';
import Bold from '@tiptap/extension-bold';
import { CharacterCount } from '@tiptap/extensions';

const pushed = vi.hoisted(() => [] as Array<{ name: string; payload?: Record<string, unknown> }>);
vi.mock('$lib/content/action-engine', async (importOriginal) => ({
	...(await importOriginal<typeof import('$lib/content/action-engine')>()),
	pushAction: (record: { name: string; payload?: Record<string, unknown> }) => pushed.push(record)
}));
const lookups = vi.hoisted(() => ({ calls: [] as string[] }));
vi.mock('../editor-client', () => ({
	lookupEmbed: async (url: string) => {
		lookups.calls.push(url);
		return { title: 'A video' };
	}
}));

import RichTextEditor from './RichTextEditor.svelte';
import TextSlotEditor from './TextSlotEditor.svelte';
import EditorBubbleMenu from './EditorBubbleMenu.svelte';
import { applyLinkAnswer, currentLink } from './link-prompt';
import { linkLayer } from './link-layer.svelte';
import { policyLink } from './extensions';
import { saveTypedTextInPlace, unsavedTypedText } from '$lib/ui/typed-text';

beforeEach(() => {
	pushed.length = 0;
	lookups.calls.length = 0;
});

function focus(editor: Editor) {
	editor.view.dom.dispatchEvent(new FocusEvent('focus'));
}
function blur(editor: Editor) {
	editor.view.dom.dispatchEvent(new FocusEvent('blur'));
}

async function mountHost(props: Record<string, unknown>) {
	let editor: Editor | undefined;
	const view = render(RichTextEditor, {
		props: {
			content: '',
			updateAction: { name: 'slot.setText', uid: 'u1', payload: { slotId: 's1', text: '' } },
			extensions: [Document, Paragraph, Text, Bold, CharacterCount],
			oninit: (created: Editor) => (editor = created),
			...props
		}
	});
	await waitFor(() => expect(editor).toBeDefined());
	return { editor: editor!, ...view };
}

describe('saving on blur', () => {
	type Case = [string, Record<string, unknown>, (editor: Editor) => void, string | null];
	const cases: Case[] = [
		['no change saves nothing', { content: '<p>hello</p>' }, () => {}, null],
		[
			'a change made and undone in plain-text mode saves nothing',
			{ content: '<p>hello</p>' },
			(editor) => {
				editor.commands.insertContentAt(editor.state.doc.content.size - 1, 'X');
				editor.commands.deleteRange({ from: editor.state.doc.content.size - 2, to: editor.state.doc.content.size - 1 });
			},
			null
		],
		[
			'a plain-text change saves the text',
			{ content: '<p>hello</p>' },
			(editor) => editor.commands.insertContentAt(6, '!'),
			'hello!'
		],
		[
			'formatting alone saves the HTML',
			{ content: '<p>hello</p>', useHtml: true },
			(editor) => editor.chain().setTextSelection({ from: 1, to: 6 }).toggleBold().run(),
			'<p><strong>hello</strong></p>'
		],
		['over the limit nothing is saved', { content: '<p>abc</p>', maxLength: 4 }, (editor) => editor.commands.insertContentAt(4, 'de'), null],
		['without an update action nothing is saved', { content: '<p>a</p>', updateAction: null }, (editor) => editor.commands.insertContentAt(2, 'b'), null]
	];

	it.each(cases)('%s', async (_name, props, edit, saved) => {
		const { editor } = await mountHost(props);
		focus(editor);
		edit(editor);
		blur(editor);
		if (saved === null) expect(pushed).toEqual([]);
		else expect(pushed).toEqual([{ name: 'slot.setText', uid: 'u1', payload: { slotId: 's1', text: saved }, id: expect.any(String) }]);
	});

	it('saves what is being typed when the app quits or reloads, and keeps the caret in the field', async () => {
		const { editor } = await mountHost({ content: '<p>hello</p>' });
		editor.view.dom.focus();
		expect(document.activeElement).toBe(editor.view.dom);
		editor.commands.insertContentAt(6, ' there');
		saveTypedTextInPlace();
		expect(pushed).toEqual([{ name: 'slot.setText', uid: 'u1', payload: { slotId: 's1', text: 'hello there' }, id: expect.any(String) }]);
		expect(document.activeElement).toBe(editor.view.dom);
		// Nothing new since: asking again saves nothing more.
		saveTypedTextInPlace();
		expect(pushed).toHaveLength(1);
	});

	it('names typed text over the limit, which no save takes, until it is back within the limit and saved', async () => {
		const { editor, unmount } = await mountHost({ content: '<p>Tide</p>', maxLength: 8, unsavedName: 'The title' });
		// Nothing typed yet: nothing to name.
		expect(unsavedTypedText()).toEqual([]);
		editor.view.dom.focus();
		editor.commands.insertContentAt(5, ' at dawn');
		saveTypedTextInPlace();
		expect([pushed, unsavedTypedText()]).toEqual([[], ['The title is over its limit and not saved']]);
		editor.commands.deleteRange({ from: 8, to: 13 });
		saveTypedTextInPlace();
		expect(pushed).toHaveLength(1);
		expect(unsavedTypedText()).toEqual([]);
		editor.commands.insertContentAt(8, ' and dusk');
		expect(unsavedTypedText()).toEqual(['The title is over its limit and not saved']);
		unmount();
		expect(unsavedTypedText()).toEqual([]);
	});
});

describe('content from elsewhere', () => {
	it('replaces an unfocused document without an undo step or an update event', async () => {
		const onupdate = vi.fn();
		const { editor, rerender } = await mountHost({ content: '<p>one</p>', onupdate });
		await rerender({ content: '<p>two</p>' });
		flushSync();
		expect(editor.getHTML()).toBe('<p>two</p>');
		expect(onupdate).not.toHaveBeenCalled();
		expect(editor.can().undo()).toBe(false);
	});

	// Keys typed into the field, which is then left (as late keys leave it after each), and its
	// own saves coming back as content.
	type Step = { typed: string } | { back: string };
	const ownSaves: Array<[string, Step[], string[]]> = [
		['the first of two comes back last', [{ typed: ' at' }, { typed: ' dawn' }, { back: '<p>Tide at</p>' }, { back: '<p>Tide at dawn</p>' }], ['Tide at', 'Tide at dawn']],
		[
			// A block's last blank is not kept: the first save reads as the field holding "Tide at ".
			'one reads as the document, and the next comes back only after another key',
			[{ typed: ' at' }, { typed: ' ' }, { back: '<p>Tide at</p>' }, { typed: 'd' }, { back: '<p>Tide at </p>' }, { back: '<p>Tide at d</p>' }],
			['Tide at', 'Tide at ', 'Tide at d']
		]
	];
	it.each(ownSaves)('keeps an unfocused document that its own saves, coming back, are behind (%s), and takes content from elsewhere once caught up', async (_, steps, saved) => {
		const { editor, rerender } = await mountHost({ content: '<p>Tide</p>' });
		for (const step of steps) {
			if ('typed' in step) {
				focus(editor);
				editor.commands.insertContentAt(editor.state.doc.content.size - 1, step.typed);
				blur(editor);
				continue;
			}
			const shown = editor.getText();
			await rerender({ content: step.back });
			flushSync();
			expect(editor.getText()).toBe(shown);
		}
		expect(pushed.map((action) => action.payload?.text)).toEqual(saved);
		await rerender({ content: '<p>Low tide</p>' });
		flushSync();
		expect(editor.getHTML()).toBe('<p>Low tide</p>');
	});

	it('leaves a focused document and its caret alone', async () => {
		const { editor, rerender } = await mountHost({ content: '<p>mine</p>' });
		focus(editor);
		editor.commands.setTextSelection(3);
		await rerender({ content: '<p>theirs</p>' });
		flushSync();
		expect(editor.getHTML()).toBe('<p>mine</p>');
		expect(editor.state.selection.from).toBe(3);
	});
});

describe('stored HTML', () => {
	it('never runs hostile markup and shows it as text before the editor exists', async () => {
		const ran = vi.fn();
		vi.stubGlobal('hostile', ran);
		const hostile = '<p>hi<img src=x onerror="hostile()"><script>hostile()</script></p>';
		const { editor, container } = await mountHost({ content: hostile, useHtml: true });
		expect(container.querySelector('img[onerror], script')).toBeNull();
		expect(editor.getHTML()).not.toMatch(/onerror|script/);
		expect(ran).not.toHaveBeenCalled();
	});
});

describe('text slot', () => {
	const slot = (text: string) => ({ id: 'slot-1', type: 'text', text });

	it('shows the counter at 181 of 200 characters, not at 180', async () => {
		const { rerender } = render(TextSlotEditor, { props: { slot: slot('a'.repeat(180)) } });
		await waitFor(() => expect(document.querySelector('.ProseMirror')).not.toBeNull());
		expect(screen.queryByText(/characters$/)).toBeNull();
		await rerender({ slot: slot('a'.repeat(181)) });
		await waitFor(() => expect(screen.getByText('181 / 200 characters')).toBeInTheDocument());
	});

	it('marks the 201st character, saves nothing, and Cancel puts the stored text back', async () => {
		render(TextSlotEditor, { props: { slot: slot('<p>' + 'a'.repeat(200) + '</p>') } });
		await waitFor(() => expect(document.querySelector('.ProseMirror')).not.toBeNull());
		const editor = (document.querySelector('.ProseMirror') as HTMLElement & { editor: Editor }).editor;
		focus(editor);
		editor.commands.insertContentAt(201, 'b');
		blur(editor);
		await waitFor(() => expect(screen.getByText('(not saved)')).toBeInTheDocument());
		expect(document.querySelector('.over-limit')?.textContent).toBe('b');
		expect(pushed).toEqual([]);
		screen.getByRole('button', { name: 'Cancel' }).click();
		await waitFor(() => expect(screen.queryByText('(not saved)')).toBeNull());
		expect(editor.getText()).toBe('a'.repeat(200));
	});

	it('offers the embed conversion for one provider link only, and pushes it with the look-up', async () => {
		const url = 'https://www.youtube.com/watch?v=dQw4w9WgXcQ';
		const { rerender } = render(TextSlotEditor, { props: { slot: slot(`<p>${url}</p>`) } });
		const button = await screen.findByRole('button', { name: 'Convert to YouTube Player' });
		button.click();
		await waitFor(() => expect(pushed.map((record) => record.name)).toContain('slot.convert-to-embed'));
		expect(pushed.at(-1)?.payload).toMatchObject({ slotId: 'slot-1', url, lookup: { title: 'A video' } });
		await rerender({ slot: slot(`<p>${url} watch this</p>`) });
		await waitFor(() => expect(screen.queryByRole('button', { name: /Convert to/ })).toBeNull());
	});
});

describe('the link tool', () => {
	async function linkEditor(content: string) {
		return (await mountHost({ content, extensions: [Document, Paragraph, Text, policyLink] })).editor;
	}

	it.each([
		['an address becomes a web link', 'example.com', null, '<p><a target="_blank" rel="noopener noreferrer nofollow" href="https://example.com">word</a></p>'],
		['a site path stays a path', ' /about ', null, '<p><a target="_blank" rel="noopener noreferrer nofollow" href="/about">word</a></p>'],
		['"javascript:" is refused in the layer', 'javascript:alert(1)', 'This address cannot be a link.', '<p>word</p>'],
		['an address with spaces is refused', 'not a link', 'This address cannot be a link.', '<p>word</p>']
	])('%s', async (_name, answer, refusal, html) => {
		const editor = await linkEditor('<p>word</p>');
		editor.commands.setTextSelection({ from: 1, to: 5 });
		vi.spyOn(editor, 'isFocused', 'get').mockReturnValue(true);
		expect(applyLinkAnswer(editor, answer)).toBe(refusal);
		expect(editor.getHTML()).toBe(html);
	});

	it('removes a link when the answer is empty, once the field has its focus back', async () => {
		const editor = await linkEditor('<p><a href="https://example.com">word</a></p>');
		editor.commands.setTextSelection(2);
		expect(currentLink(editor)).toBe('https://example.com');
		expect(applyLinkAnswer(editor, '')).toBeNull();
		// The field is not focused (the layer had the focus): nothing changes before it is.
		expect(editor.getHTML()).toContain('<a');
		focus(editor);
		await Promise.resolve();
		expect(editor.getHTML()).toBe('<p>word</p>');
	});

	const linked = '<p class="text">Sail at <a href="https://harbour.example">dawn</a> today</p>';
	it.each([
		[
			'the text slot menu',
			async () => {
				render(TextSlotEditor, { props: { slot: { id: 'slot-1', type: 'text', text: linked } } });
				await waitFor(() => expect(document.querySelector('.ProseMirror')).not.toBeNull());
				return (document.querySelector('.ProseMirror') as HTMLElement & { editor: Editor }).editor;
			}
		],
		[
			'the bubble menu',
			async () => {
				const editor = await linkEditor(linked);
				render(EditorBubbleMenu, { props: { editor } });
				return editor;
			}
		]
	])('the Link button of %s takes an active link away at once and asks for an address elsewhere', async (_menu, mount) => {
		const editor = await mount();
		vi.spyOn(editor, 'isFocused', 'get').mockReturnValue(true);
		// The menu shows over a selection in the focused field.
		vi.spyOn(editor.view, 'hasFocus').mockReturnValue(true);
		// jsdom lays nothing out; the menu places itself at the selection's corner.
		vi.spyOn(editor.view, 'coordsAtPos').mockReturnValue({ left: 0, right: 0, top: 0, bottom: 0 });
		editor.commands.setTextSelection({ from: 9, to: 13 });
		const button = await screen.findByRole('button', { name: 'Link' });
		await waitFor(() => expect(button.getAttribute('aria-pressed')).toBe('true'));
		button.click();
		expect(linkLayer.request).toBeNull();
		expect(editor.getHTML()).not.toContain('<a');
		expect(editor.getText()).toBe('Sail at dawn today');

		editor.commands.setTextSelection({ from: 1, to: 5 });
		button.click();
		expect(linkLayer.request?.editor).toBe(editor);
		linkLayer.close();
	});

	it('drops a stored "javascript:" link when parsing', async () => {
		const editor = await linkEditor('<p><a href="javascript:alert(1)">word</a></p>');
		expect(editor.getHTML()).toBe('<p>word</p>');
	});
});

describe('content that arrives while focused', () => {
	it('is applied once the field is left unchanged', async () => {
		const { editor, rerender } = await mountHost({ content: '<p>mine</p>' });
		focus(editor);
		await rerender({ content: '<p>theirs</p>' });
		flushSync();
		expect(editor.getHTML()).toBe('<p>mine</p>');
		blur(editor);
		flushSync();
		expect(editor.getHTML()).toBe('<p>theirs</p>');
		expect(pushed).toEqual([]);
	});
});

describe('a field opened again while its save is on its way', () => {
	it('says it is not saved yet until the service takes the save, and only for its own field', async () => {
		const { actionProcessor, retryDelaysMs } = await vi.importActual<typeof import('$lib/content/action-engine')>('$lib/content/action-engine');
		const { FakeService, FakeStackClient, ManualTimers, flush, registerTestActions } = await import('$lib/content/engine-fakes.test-support');
		registerTestActions();
		const service = new FakeService();
		await service.init();
		const client = new FakeStackClient(service);
		await client.init();
		const timers = new ManualTimers();
		actionProcessor.configure({ db: client.db, transport: service, reportError: () => {}, events: window, timers });
		actionProcessor.registerClientActionSubject('stack', client);
		service.down = Object.assign(new Error('down'), { status: 500 });
		const template = { name: 'test.addBlock', uid: 'u1', payload: { stackId: 'st1', blockId: 'b1', text: '' } };
		const fieldOf = (blockId: string) => ({ ...template, payload: { ...template.payload, blockId } });
		// Saves made before the editor was left: one still failing, one waiting behind it.
		void actionProcessor.pushAction({ ...template, payload: { ...template.payload, text: 'typed' } });
		await flush();
		void actionProcessor.pushAction({ ...fieldOf('b2'), payload: { ...fieldOf('b2').payload, text: 'more' } });

		const note = 'Not saved yet — trying again…';
		const untouched = await mountHost({ content: '<p>typed</p>', updateAction: fieldOf('another') });
		expect(within(untouched.container).queryByText(note)).toBeNull();
		const first = await mountHost({ content: '<p>typed</p>', updateAction: template });
		expect(within(first.container).getByText(note)).toBeInTheDocument();
		const waiting = await mountHost({ content: '<p>more</p>', updateAction: fieldOf('b2') });
		expect(within(waiting.container).getByText(note)).toBeInTheDocument();

		service.down = null;
		timers.advance(retryDelaysMs[0]);
		await waitFor(() => expect(screen.queryByText(note)).toBeNull());
		actionProcessor.resetActionSessions();
	});
});
