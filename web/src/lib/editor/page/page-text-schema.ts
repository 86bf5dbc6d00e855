/**
 * The schema of a page's rich text: paragraphs with a text size, headings 2 and 3,
 * lists, bold, italic, hard breaks and links. Links follow the editor's link policy,
 * and a page may also link its own site paths ("/about", never "//host"). The size is
 * stored as the class "small" or "large" on the paragraph, so the published page can
 * style it without the editor.
 */
import { Extension, type AnyExtension } from '@tiptap/core';
import Bold from '@tiptap/extension-bold';
import Document from '@tiptap/extension-document';
import HardBreak from '@tiptap/extension-hard-break';
import Heading from '@tiptap/extension-heading';
import Italic from '@tiptap/extension-italic';
import Link from '@tiptap/extension-link';
import { BulletList, ListItem, OrderedList } from '@tiptap/extension-list';
import Paragraph from '@tiptap/extension-paragraph';
import Text from '@tiptap/extension-text';
import { isAllowedUri, shouldAutoLink } from '../rich-text/link-policy';

export const textSizes = ['small', 'normal', 'large'] as const;
export type TextSize = (typeof textSizes)[number];

/** A site path: one leading slash, no scheme-relative "//" or "/\". */
export function isSitePath(url: string | undefined): boolean {
	return typeof url === 'string' && /^\/(?![/\\])/.test(url) && !/[\s\u0000-\u001f]/.test(url);
}

export const PageParagraph = Paragraph.extend({
	addAttributes() {
		return {
			textSize: {
				default: 'normal',
				parseHTML: (element: HTMLElement) =>
					element.classList.contains('small') ? 'small' : element.classList.contains('large') ? 'large' : 'normal',
				renderHTML: (attributes: { textSize?: string }) =>
					attributes.textSize === 'small' || attributes.textSize === 'large' ? { class: attributes.textSize } : {}
			}
		};
	}
}).configure({ HTMLAttributes: { class: 'page-rich-text-paragraph' } });

/** Sets the text size of the paragraphs in the selection. */
export const textSizeCommand = Extension.create({
	name: 'pageTextSize',
	addCommands() {
		return {
			setTextSize:
				(size: TextSize) =>
				({ commands }: { commands: { updateAttributes: (type: string, attrs: Record<string, unknown>) => boolean } }) =>
					commands.updateAttributes('paragraph', { textSize: size })
		} as never;
	}
});

export const pageLink = Link.configure({
	autolink: true,
	openOnClick: false,
	defaultProtocol: 'https',
	protocols: ['http', 'https'],
	shouldAutoLink,
	isAllowedUri: (url, context) => isSitePath(url) || isAllowedUri(url, context)
});

export function pageTextExtensions(): AnyExtension[] {
	return [
		Document,
		PageParagraph,
		Text,
		Bold,
		Italic,
		Heading.configure({ levels: [2, 3] }),
		BulletList,
		OrderedList,
		ListItem,
		HardBreak,
		pageLink,
		textSizeCommand
	];
}
