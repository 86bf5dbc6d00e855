// The words and photos a story holds, in reading order, for what the stand-in writes from a
// story (the carousel planner's lines, the newsletter preview, the public page): the
// headlines, lead-ins, photos, texts and captions of its blocks' slots and their nested
// slots, the words as plain text.
// Where a story holds no words, callers say that their text is a placeholder rather than
// inventing any. Pure; malformed drafts give no words.

import { plainTextOfRich } from '../src/lib/content/documents/document-text';
import type { ServiceRecord } from './state';

const recordOf = (value: unknown): Record<string, unknown> | null =>
	value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

/** A plain or rich text field as paragraphs of plain text. */
function paragraphsOf(value: unknown): string[] {
	if (typeof value !== 'string') return [];
	return plainTextOfRich(value)
		.split(/\n+/)
		.map((line) => line.replace(/\s+/g, ' ').trim())
		.filter((line) => line !== '');
}

/** What a story shows, in reading order: a paragraph of text, or the photo of a media id. */
export type StoryItem = { kind: 'text'; text: string } | { kind: 'photo'; mediaId: string };

function slotItems(slot: unknown): StoryItem[] {
	const fields = recordOf(slot);
	if (!fields) return [];
	const properties = recordOf(fields.properties);
	const texts = (value: unknown) => paragraphsOf(value).map((text) => ({ kind: 'text' as const, text }));
	const photo: StoryItem[] = typeof fields.primaryMediaId === 'string' && fields.primaryMediaId !== '' ? [{ kind: 'photo', mediaId: fields.primaryMediaId }] : [];
	return [
		...texts(properties?.headline),
		...texts(properties?.leadIn),
		...photo,
		...texts(fields.text),
		...texts(fields.caption),
		...listOf(fields.slots).flatMap(slotItems)
	];
}

/** The texts and photos of the story's draft, in the order its blocks show them. */
export function storyItems(stack: ServiceRecord): StoryItem[] {
	const draft = recordOf(stack.contentDraft);
	return listOf(draft?.blocks).flatMap((block) => listOf(recordOf(block)?.slots).flatMap(slotItems));
}

/** The paragraphs of the story's draft, in the order its blocks show them. */
export function storyParagraphs(stack: ServiceRecord): string[] {
	return storyItems(stack).flatMap((item) => (item.kind === 'text' ? [item.text] : []));
}

/** The story's sentences, each with its closing mark, in reading order. */
export function storySentences(stack: ServiceRecord): string[] {
	return storyParagraphs(stack).flatMap((paragraph) =>
		(paragraph.match(/[^.!?…]+(?:[.!?…]+["'’”)]*|$)/g) ?? []).map((sentence) => sentence.trim()).filter((sentence) => sentence !== '')
	);
}
