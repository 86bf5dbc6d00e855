// What the service's lists say about a stack or a board, worked out from the records each
// time a list is read: a stack's current title (its draft's, which every rename writes),
// its publication state at that moment, and its picture (the cover, else the thumbnail,
// else the story's hero photo); a board's stories with their current titles, states and
// paths, and the pictures of the board's first photos. The records keep what the edits
// wrote; a listing is a copy and never changes them, so nothing here can go stale.
// Malformed records (tests seed some on purpose) pass through as they are.
// Pure over the state; the routes call it on the request's thread.

import { boardMediaIds, parseBoardContent } from '../src/lib/boards/board-document';
import type { Stack } from '../src/lib/content/content-types';
import { plainTextOfRich } from '../src/lib/content/documents/document-text';
import { collectStackMediaIds } from '../src/lib/content/media-references';
import { instantOf, publicationStateOf, type PublicationState } from '../src/lib/publish/visibility';
import type { ServiceRecord, ServiceState } from './state';

/** How many photos a board tile shows. */
const boardThumbnailCount = 4;
/** The rendition width a list card asks for: sharp at twice a card's width, small to load. */
const cardRenditionWidths = ['640', '960', '1280'];

const filledText = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : null);
const recordOf = (value: unknown): Record<string, unknown> | null =>
	value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;

/**
 * The title a stack is known by now, as plain text: its draft's (renames write it there;
 * the story document writers store it entity-encoded), else the stored one.
 */
export function listedTitle(stack: ServiceRecord): string {
	const draftTitle = recordOf(stack.contentDraft)?.title;
	return filledText(plainTextOfRich(draftTitle)) ?? (typeof stack.title === 'string' ? stack.title : '');
}

/** Draft, scheduled or published at `now`, from the publication time; a stack without one keeps the state it was given. */
export function listedState(stack: ServiceRecord, now: number): PublicationState {
	if (instantOf(stack.publishedAt) !== undefined) return publicationStateOf({ publishedAt: stack.publishedAt }, now);
	return stack.publicationState === 'scheduled' || stack.publicationState === 'published' ? stack.publicationState : 'draft';
}

/**
 * A JPEG rendition of a ready image the account holds, the first of `widths` it has (else
 * any), sized for a card by default; null for anything else.
 */
export function jpegRendition(state: ServiceState, uid: unknown, mediaId: string, widths: readonly string[] = cardRenditionWidths): string | null {
	const media = state.collection('media').get(mediaId);
	if (!media || media.uid !== uid || media.type !== 'image' || media.isReady === false) return null;
	if (media.expiresAt !== null && media.expiresAt !== undefined) return null;
	const urls = recordOf(recordOf(recordOf(media.formats)?.jpeg)?.urls);
	if (!urls) return null;
	for (const width of widths) if (filledText(urls[width])) return urls[width] as string;
	return Object.values(urls).map(filledText).find((url) => url !== null) ?? null;
}

/** The story's hero photo: the first photo its space block, its media list or its blocks show. */
function heroPicture(state: ServiceState, stack: ServiceRecord): string | null {
	let ids: string[];
	try {
		ids = collectStackMediaIds(stack as unknown as Stack);
	} catch {
		return null;
	}
	for (const id of ids) {
		const picture = jpegRendition(state, stack.uid, id);
		if (picture) return picture;
	}
	return null;
}

/** The pictures a list shows for a stack: the cover's image, and the thumbnail (the cover's, else the hero photo). */
export function listedPictures(state: ServiceState, stack: ServiceRecord): { coverImageUrl: string | null; thumbnailUrl: string | null } {
	const draft = recordOf(stack.contentDraft);
	const cover = filledText(recordOf(draft?.cover)?.imageUrl);
	return {
		coverImageUrl: cover ?? filledText(stack.coverImageUrl),
		thumbnailUrl: filledText(draft?.thumbnailUrl) ?? cover ?? heroPicture(state, stack) ?? filledText(stack.thumbnailUrl)
	};
}

/** A stack as lists and reads answer it: the record with its current title, state and pictures. */
export function listedStack(state: ServiceState, stack: ServiceRecord, now: number): ServiceRecord {
	return { ...stack, title: listedTitle(stack), publicationState: listedState(stack, now), ...listedPictures(state, stack) };
}

/**
 * A board as the board calls answer it: each story made from it with its current title,
 * state and path (stories since removed or in the trash left out), and, while the record
 * names no pictures of its own, those of its first photos.
 */
export function listedBoard(state: ServiceState, board: ServiceRecord, now: number): ServiceRecord {
	const stacks = state.collection('stack');
	const stories = Array.isArray(board.stories)
		? board.stories.flatMap((entry: unknown) => {
				const known = recordOf(entry);
				if (!known || typeof known.id !== 'string') return [entry];
				const stack = stacks.get(known.id);
				if (!stack || stack.uid !== board.uid || (stack.expiresAt !== null && stack.expiresAt !== undefined)) return [];
				return [{ ...known, title: listedTitle(stack), publicationState: listedState(stack, now), path: stack.path ?? known.path }];
			})
		: board.stories;
	let thumbnailUrls = board.thumbnailUrls;
	if (Array.isArray(thumbnailUrls) && thumbnailUrls.length === 0) {
		thumbnailUrls = boardMediaIds(parseBoardContent(board.content))
			.map((id) => jpegRendition(state, board.uid, id))
			.filter((url): url is string => url !== null)
			.slice(0, boardThumbnailCount);
	}
	return { ...board, stories, thumbnailUrls };
}
