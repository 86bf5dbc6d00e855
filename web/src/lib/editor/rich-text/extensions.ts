/**
 * The text editors' own extensions: the over-limit marks, Enter swallowed in one-line
 * fields, the caret kept in the middle of the scrolling area, the hover-image and
 * highlight marks, and the link extension bound to our link policy. Page thread only.
 */
import { Extension, Mark, mergeAttributes } from '@tiptap/core';
import Link from '@tiptap/extension-link';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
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

export const disableEnter = Extension.create({
	name: 'disableEnter',
	addKeyboardShortcuts: () => ({ Enter: () => true })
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
