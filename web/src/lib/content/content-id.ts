/**
 * Ids of new content objects (blocks, slots, items): 21 characters of the
 * 64-character URL-safe alphabet, each from one random byte masked to 6 bits,
 * which is exactly what nanoid's default generator does. Callable anywhere.
 */
import { nanoid } from 'nanoid';

export const contentIdLength = 21;

export function newContentId(): string {
	return nanoid(contentIdLength);
}
