// Whether a stack record from the service can be opened in an editor at all: within
// the content limits and of the shape the editors rely on. A record that is not is
// refused at once with a message, instead of leaving the page half-drawn, busy for
// minutes or stuck on "Opening…". Pure.

import { contentLimits } from '$lib/content/content-limits';
import { ReadableStackShape } from '$lib/content/content-schemas';

function kindOf(stack: unknown): string {
	const type = (stack as { type?: unknown } | null)?.type;
	return type === 'space' || type === 'page' ? type : 'story';
}

/** Why the record cannot be opened, for the user, or null when it can. */
export function unreadableStackMessage(stack: unknown): string | null {
	const kind = kindOf(stack);
	const blocks = (stack as { contentDraft?: { blocks?: unknown } } | null)?.contentDraft?.blocks;
	// Counted before the shape is read, so a huge record is refused without walking it.
	if (Array.isArray(blocks) && blocks.length > contentLimits.maxBlocks) {
		return `This ${kind} could not be read: it holds ${blocks.length} blocks, more than the ${contentLimits.maxBlocks} a ${kind} can hold.`;
	}
	const parsed = ReadableStackShape.safeParse(stack);
	if (parsed.success) return null;
	const issue = parsed.error.issues[0];
	const where = issue.path.length > 0 ? `${issue.path.join('.')}: ` : '';
	return `This ${kind} could not be read: ${where}${issue.message}`;
}
