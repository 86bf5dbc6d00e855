/**
 * The document schema of a text slot: paragraphs of text with hard breaks, bold, italic,
 * highlight and links. The slot editor adds its behaviour (menus, counting, placeholder)
 * on top; tools that need the bare schema (a benchmark, tests) build it from here.
 */
import { getSchema, type AnyExtension } from '@tiptap/core';
import Bold from '@tiptap/extension-bold';
import Document from '@tiptap/extension-document';
import HardBreak from '@tiptap/extension-hard-break';
import Italic from '@tiptap/extension-italic';
import Paragraph from '@tiptap/extension-paragraph';
import Text from '@tiptap/extension-text';
import type { Schema } from '@tiptap/pm/model';
import { highlight, policyLink } from './extensions';

/** What an empty text slot invites the user to write; shown, never stored. */
export const textSlotPlaceholder = 'Your short story here...';

export function textSlotContentExtensions(): AnyExtension[] {
	return [Document, Paragraph.configure({ HTMLAttributes: { class: 'text' } }), Text, HardBreak, Bold, Italic, highlight, policyLink];
}

export function textSlotSchema(): Schema {
	return getSchema(textSlotContentExtensions());
}
