import { shownName } from '$lib/ui/text';
import { decodeEntitiesInText } from './entities';

/**
 * The title a person knows a stack by: its draft title, else its published title, as
 * plain text (markup and bidirectional controls removed, character references decoded,
 * spaces trimmed); empty when neither has text. A space made elsewhere may carry only its
 * published title; a title written by the story document writers is entity-encoded. Pure.
 */
export function stackTitle(stack: object | null | undefined): string {
	const record = (stack ?? {}) as { contentDraft?: { title?: unknown } | null; title?: unknown };
	return plainTitle(record.contentDraft?.title) || plainTitle(record.title);
}

function plainTitle(value: unknown): string {
	return typeof value === 'string' ? shownName(decodeEntitiesInText(value.replace(/<[^>]*>/g, ''))).trim() : '';
}
