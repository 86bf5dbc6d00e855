// Small text helpers for showing service-provided text in controls.

/**
 * Removes every "<" with what follows up to and including the next ">". An unclosed
 * "<" near the end takes the rest of the text with it.
 */
export function stripTags(text: string): string {
	return text.replace(/<[^>]*(>|$)/g, '');
}
