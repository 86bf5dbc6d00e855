/**
 * The decisions of the text-field host, apart from the component: the pre-mount text,
 * what a blur saves, the snapshot handed to callers, and whether outside content must
 * replace the document. Pure apart from reading the editor it is given.
 */
import { getHTMLFromFragment, getText, getTextSerializersFromSchema, type Editor, type JSONContent } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { sanitizeRichText, stripTags } from '$lib/content/rich-text';
import { countDocumentCharacters } from './text-count';

export type EditorContent = string | JSONContent | null | undefined;

export interface UpdateActionTemplate {
	name: string;
	uid?: string;
	payload: Record<string, unknown>;
	[key: string]: unknown;
}

export interface EditorSnapshotView {
	readonly characterCount: number;
	readonly json: JSONContent;
	readonly html: string;
	readonly text: string;
}

/** The visible text of content before the editor exists (text only, never markup). */
export function preMountText(content: EditorContent): string {
	if (!content) return '';
	if (typeof content === 'string') return stripTags(content);
	if (content.type === 'doc') return (content.content ?? []).map(textOfNode).join(' ');
	return textOfNode(content);
}

function textOfNode(node: JSONContent): string {
	if (typeof node.text === 'string') return node.text;
	return (node.content ?? []).map(textOfNode).join('');
}

/** The plain text the fields save: blocks joined by a blank line, hard breaks as line breaks. */
export function plainTextOfDoc(doc: ProseMirrorNode): string {
	return getText(doc, { blockSeparator: '\n\n', textSerializers: { ...getTextSerializersFromSchema(doc.type.schema), hardBreak: () => '\n' } });
}

/** The plain text the fields save of the editor's document (see `plainTextOfDoc`). */
export function plainTextOfEditor(editor: Editor): string {
	return plainTextOfDoc(editor.state.doc);
}

/** The HTML the fields save of a document, as its editor gives it. */
export function htmlOfDoc(doc: ProseMirrorNode): string {
	return getHTMLFromFragment(doc.content, doc.type.schema);
}

/** A snapshot whose JSON, HTML and text are computed on first access only. */
export function snapshotOf(editor: Editor): EditorSnapshotView {
	const characterCount = countDocumentCharacters(editor.state.doc);
	let json: JSONContent | undefined;
	let html: string | undefined;
	let text: string | undefined;
	return {
		characterCount,
		get json() {
			return (json ??= editor.getJSON());
		},
		get html() {
			return (html ??= editor.getHTML());
		},
		get text() {
			return (text ??= plainTextOfEditor(editor));
		}
	};
}

export interface FocusMemory {
	doc: ProseMirrorNode;
	text: string;
}

export interface BlurSaveInput {
	updateAction: UpdateActionTemplate | null | undefined;
	maxLength: number;
	useHtml: boolean;
	atFocus: FocusMemory | null;
	doc: ProseMirrorNode;
	html: () => string;
	text: () => string;
}

/** The action a blur pushes, or null when nothing must be saved. */
export function blurSaveAction(input: BlurSaveInput): UpdateActionTemplate | null {
	const { updateAction, maxLength, useHtml, atFocus, doc } = input;
	if (!updateAction) return null;
	if (maxLength > 0 && countDocumentCharacters(doc) > maxLength) return null;
	if (atFocus && atFocus.doc.eq(doc)) return null;
	let text: string;
	// The same cleaner that stored HTML passes on its way in: a pasted "//host" link
	// or a script address never reaches the service.
	if (useHtml) text = sanitizeRichText(input.html());
	else {
		text = input.text();
		if (atFocus && text === atFocus.text) return null;
	}
	return { name: updateAction.name, uid: updateAction.uid, payload: { ...updateAction.payload, text } };
}

/** The payload keys a save carries besides those that name its field. */
const savedValueKeys = new Set(['text', 'previousText']);

/**
 * Whether an edit on its way is a save of the field this template saves: the same action
 * and the same values for every key that names the field (stack, slot, block, property).
 */
export function savesSameField(template: UpdateActionTemplate, edit: { name: string; payload: Record<string, unknown> }): boolean {
	if (edit.name !== template.name) return false;
	return Object.entries(template.payload).every(([key, value]) => savedValueKeys.has(key) || edit.payload[key] === value);
}

/** Two content values are the same when they are the same string or the same JSON. */
export function sameContent(a: EditorContent, b: EditorContent): boolean {
	if (a === b) return true;
	if (typeof a === 'string' || typeof b === 'string' || !a || !b) return false;
	return JSON.stringify(a) === JSON.stringify(b);
}
