/**
 * The text editors' own extensions: the over-limit marks, Enter swallowed in headings and
 * one-paragraph fields, pasted line breaks turned into spaces in one-paragraph fields, the
 * caret kept in the middle of the scrolling area, the hover-image and highlight marks, and
 * the link extension bound to our link policy. Page thread only.
 */
import { Extension, Mark, mergeAttributes } from '@tiptap/core';
import Link from '@tiptap/extension-link';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { Fragment, Slice, type Node as ProseMirrorNode, type Schema } from '@tiptap/pm/model';
import { isAllowedUri, shouldAutoLink } from './link-policy';
import { utf16OffsetOf, walkCountedText } from './text-count';

/** Decorations for the text beyond `limit` characters, under the one counting rule. */
export function overLimitDecorations(doc: ProseMirrorNode, limit: number): DecorationSet {
	if (!(limit > 0)) return DecorationSet.empty;
	const decorations: Decoration[] = [];
	walkCountedText(doc, ({ pos, text, before }) => {
		const allowed = limit - before;
		const from = allowed <= 0 ? 0 : utf16OffsetOf(text, allowed);
		if (from < text.length) decorations.push(Decoration.inline(pos + from, pos + text.length, { class: 'over-limit' }));
	});
	return DecorationSet.create(doc, decorations);
}

const overLimitKey = new PluginKey<DecorationSet>('overLimit');

/** `limit` may be a getter, so a field whose limit changes marks against the current one. */
export const overLimit = Extension.create<{ limit: number | (() => number) }>({
	name: 'overLimit',
	addOptions: () => ({ limit: 0 }),
	addProseMirrorPlugins() {
		const limit = () => (typeof this.options.limit === 'function' ? this.options.limit() : this.options.limit);
		return [
			new Plugin<DecorationSet>({
				key: overLimitKey,
				state: {
					init: (_, state) => overLimitDecorations(state.doc, limit()),
					apply: (tr, old, _oldState, state) => (tr.docChanged ? overLimitDecorations(state.doc, limit()) : old)
				},
				props: { decorations: (state) => overLimitKey.getState(state) }
			})
		];
	}
});

/**
 * Enter does nothing. Swallowed rather than left to the editor: with a selection the
 * default would delete the selected text, and the blur after it would save the field empty.
 */
export const disableEnter = Extension.create({
	name: 'disableEnter',
	addKeyboardShortcuts: () => ({ Enter: () => true })
});

const blank = (text: string) => text === '' || /\s$/u.test(text);

/**
 * A pasted slice of several paragraphs (a page's paragraphs) as the inline content of one,
 * a space between the parts where neither side has one; the sentences would otherwise run
 * together ("rain.In the afternoon"). Other slices as they are.
 */
export function pastedAsOneParagraph(slice: Slice, schema: Schema): Slice {
	const parts: Fragment[] = [];
	slice.content.descendants((node) => {
		if (!node.isTextblock) return true;
		if (node.content.size > 0) parts.push(node.content);
		return false;
	});
	if (parts.length < 2) return slice;
	const inline: ProseMirrorNode[] = [];
	let textSoFar = '';
	for (const part of parts) {
		const text = part.textBetween(0, part.size, '', '\n');
		if (inline.length > 0 && !blank(textSoFar) && !/^\s/u.test(text)) inline.push(schema.text(' '));
		part.forEach((node) => void inline.push(node));
		textSoFar = text;
	}
	return new Slice(Fragment.from(schema.nodes.paragraph.create(null, inline)), 1, 1);
}

/**
 * Pasted plain text on one line: every run of line breaks becomes one space, none where the
 * text already has white space there or the break opens or ends the field.
 */
export function pastedTextOnOneLine(text: string, before: string, after: string): string {
	return text.replace(/[^\S\r\n]*(?:\r\n?|\n)\s*/gu, (_run, offset: number, whole: string) => {
		const left = offset === 0 ? before : whole.slice(0, offset);
		const right = offset + _run.length === whole.length ? after : whole.slice(offset + _run.length);
		return blank(left) || right === '' || /^\s/u.test(right) ? '' : ' ';
	});
}

/**
 * One-paragraph fields: pasted line breaks never start a second paragraph, but what they
 * separate keeps a space between, so pasted sentences do not run together.
 */
export const breaksAsSpaces = Extension.create({
	name: 'breaksAsSpaces',
	addProseMirrorPlugins() {
		return [
			new Plugin({
				key: new PluginKey('breaksAsSpaces'),
				props: {
					clipboardTextParser: (text, $context, _plain, view) => {
						const { $from, $to } = view.state.selection;
						const line = pastedTextOnOneLine(
							text,
							$from.parent.textBetween(0, $from.parentOffset, '', '\n'),
							$to.parent.textBetween($to.parentOffset, $to.parent.content.size, '', '\n')
						);
						const schema = view.state.schema;
						return new Slice(Fragment.from(schema.nodes.paragraph.create(null, line ? schema.text(line) : null)), 1, 1);
					},
					transformPasted: (slice, view) => pastedAsOneParagraph(slice, view.state.schema)
				}
			})
		];
	}
});

/** The nearest ancestor that scrolls vertically, or null for the window. */
function scrollingAncestor(element: HTMLElement): HTMLElement | null {
	for (let node = element.parentElement; node; node = node.parentElement) {
		const overflow = getComputedStyle(node).overflowY;
		if (overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') return node;
	}
	return null;
}

const centerCursorIntervalMs = 500;

export const centerCursorExtension = Extension.create({
	name: 'centerCursor',
	addProseMirrorPlugins() {
		let last = -Infinity;
		return [
			new Plugin({
				view: () => ({
					update(view, previous) {
						const { selection, doc } = view.state;
						if (!selection.empty || previous.selection.eq(selection) || previous.doc.eq(doc)) return;
						const now = Date.now();
						if (now - last < centerCursorIntervalMs) return;
						last = now;
						requestAnimationFrame(() => {
							if (!view.dom.isConnected) return;
							const caret = view.coordsAtPos(view.state.selection.head);
							const container = scrollingAncestor(view.dom);
							const middle = container
								? container.getBoundingClientRect().top + container.clientHeight / 2
								: window.innerHeight / 2;
							const distance = caret.top - middle;
							if (Math.abs(distance) < 4) return;
							(container ?? window).scrollBy({ top: distance, behavior: 'smooth' });
						});
					}
				})
			})
		];
	}
});

declare module '@tiptap/core' {
	interface Commands<ReturnType> {
		hoverImage: {
			setHoverImage: (mediaId: string) => ReturnType;
			unsetHoverImage: () => ReturnType;
		};
		highlight: {
			toggleHighlight: () => ReturnType;
		};
	}
}

export const hoverImage = Mark.create({
	name: 'hoverImage',
	addAttributes: () => ({
		mediaId: {
			default: null,
			parseHTML: (element: HTMLElement) => element.getAttribute('data-media-id'),
			renderHTML: (attributes: { mediaId?: string | null }) =>
				attributes.mediaId ? { 'data-media-id': attributes.mediaId } : {}
		}
	}),
	parseHTML: () => [{ tag: 'span[data-media-id]' }],
	renderHTML: ({ HTMLAttributes }) => ['span', mergeAttributes(HTMLAttributes), 0],
	addCommands: () => ({
		setHoverImage:
			(mediaId: string) =>
			({ commands }) =>
				commands.setMark('hoverImage', { mediaId }),
		unsetHoverImage:
			() =>
			({ commands }) =>
				commands.unsetMark('hoverImage')
	})
});

/** A plain `mark` element without attributes: colour comes from the theme. */
export const highlight = Mark.create({
	name: 'highlight',
	parseHTML: () => [{ tag: 'mark' }],
	renderHTML: () => ['mark', 0],
	addCommands: () => ({
		toggleHighlight:
			() =>
			({ commands }) =>
				commands.toggleMark('highlight')
	}),
	addKeyboardShortcuts() {
		return { 'Mod-Shift-h': () => this.editor.commands.toggleHighlight() };
	}
});

/** Links under our policy: https by default, only http and https, never opened on click. */
export const policyLink = Link.configure({
	autolink: true,
	openOnClick: false,
	defaultProtocol: 'https',
	protocols: ['http', 'https'],
	shouldAutoLink,
	isAllowedUri: (url, context) => isAllowedUri(url, context)
});
