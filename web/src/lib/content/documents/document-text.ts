/**
 * What the three assistant documents share: the id rule, plain text of rich
 * text and paragraph HTML of plain text, the test for embedded media, and the
 * refusal every document writer throws. Pure functions.
 */
import { z } from 'zod';
import { ActionValidationError } from '../action';
import { encodeHtmlEntities } from '../entities';
import { richTextRuns } from '../rich-text';

/** Ids the documents carry: 1 to 80 letters, digits, "_" or "-". */
export const documentId = z.string().regex(/^[A-Za-z0-9_-]{1,80}$/);

/** A document that cannot be applied; the message is shown to the assistant as it stands. */
export function refuse(message: string): never {
	throw new ActionValidationError(message);
}

/** The first problem of a failed parse, as "<path>: <message>". */
export function schemaProblem(error: z.ZodError): string {
	const issue = error.issues[0];
	const path = issue?.path.length ? `${issue.path.join('.')}: ` : '';
	return `${path}${issue?.message ?? 'Invalid document'}`;
}

/**
 * The plain text of rich text: block ends become line breaks, the text runs
 * are joined, runs of three or more line breaks shrink to two, trimmed.
 */
export function plainTextOfRich(html: unknown): string {
	if (typeof html !== 'string' || html === '') return '';
	const marked = html.replace(/<\/(p|h[1-6]|blockquote)\s*>/gi, '$&\n');
	return richTextRuns(marked)
		.map((run) => run.text)
		.join('')
		.replace(/\n{3,}/g, '\n\n')
		.trim();
}

/** Paragraph HTML of plain text: blank-line-separated paragraphs, single breaks as br, text encoded. */
export function paragraphHtml(text: string): string {
	return text
		.replace(/\r\n?/g, '\n')
		.split(/\n[ \t]*\n/)
		.map((paragraph) => paragraph.trim())
		.filter((paragraph) => paragraph !== '')
		.map((paragraph) => `<p>${paragraph.split('\n').map((line) => encodeHtmlEntities(line)).join('<br>')}</p>`)
		.join('');
}

/** Whether markup carries media of its own: a figure, image, frame, video or audio, or a media or embed attribute. */
export function hasEmbeddedMedia(html: unknown): boolean {
	if (typeof html !== 'string') return false;
	return /<(figure|img|iframe|video|audio)\b/i.test(html) || /\bdata-(media-id|embed)\b/i.test(html);
}

/** Serialised with sorted keys, so two equal documents compare equal whatever their key order. */
export function canonicalJson(value: unknown): string {
	return JSON.stringify(value, (_key, inner) =>
		inner && typeof inner === 'object' && !Array.isArray(inner)
			? Object.fromEntries(Object.keys(inner).sort().map((key) => [key, inner[key]]))
			: inner
	);
}
