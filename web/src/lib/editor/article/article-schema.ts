/**
 * The document schema of an article body: paragraphs, headings 2 and 3, lists,
 * blockquotes, bold, strike and links, plus `figure` and `embed` in an article story
 * (the slot editor attaches photos to words instead). The editors add their behaviour
 * (placeholder, counting, caret, menus) on top; tests build the bare schema from here.
 */
import type { AnyExtension } from '@tiptap/core';
import Blockquote from '@tiptap/extension-blockquote';
import Bold from '@tiptap/extension-bold';
import Document from '@tiptap/extension-document';
import HardBreak from '@tiptap/extension-hard-break';
import Heading from '@tiptap/extension-heading';
import { BulletList, ListItem, OrderedList } from '@tiptap/extension-list';
import Paragraph from '@tiptap/extension-paragraph';
import Strike from '@tiptap/extension-strike';
import Text from '@tiptap/extension-text';
import { hoverImage, policyLink } from '../rich-text/extensions';
import { Embed, Figure, type FigureOptions } from './article-nodes';

export type ArticleBodyKind = 'story' | 'slot';

export function articleBodyContentExtensions(kind: ArticleBodyKind, resolveMedia?: FigureOptions['resolveMedia']): AnyExtension[] {
	const common: AnyExtension[] = [
		Document,
		Paragraph,
		Text,
		HardBreak,
		Heading.configure({ levels: [2, 3] }),
		BulletList,
		OrderedList,
		ListItem,
		Bold,
		policyLink
	];
	if (kind === 'slot') return [...common, hoverImage];
	return [...common, Blockquote, Strike, Figure.configure(resolveMedia ? { resolveMedia } : {}), Embed];
}
