/**
 * The board page's decisions that need no page: the create button's label and
 * state, the wording of trash toasts, how items expand when they move to
 * another board, which media a print zine takes, the feed space's photo limit,
 * the picker's cycle exclusion, the upload percentage and the title's commit
 * rule. Data in, data out. Pure.
 */
import { trashCountdownText } from './board-lists';
import { topLevelIdsByRows, type BoardContent, type BoardNodeInput, type PlacedNode, type UnsortedNode } from './board-document';
import { isolatedName, shownName, shownNameOr } from '$lib/ui/text';

// ---- create button ----

export interface CreateInputs {
	creating: boolean;
	uploadsInProgress: number;
	hasSelection: boolean;
	/** Media among the selected items (groups expanded). */
	selectedMediaCount: number;
	boardMediaCount: number;
}

export interface CreateButtonState {
	label: string;
	enabled: boolean;
	reason: string | null;
}

export function createLabel(hasSelection: boolean, selectedMediaCount: number): string {
	if (!hasSelection) return 'Create';
	return selectedMediaCount > 0 ? `Create From Selection (${selectedMediaCount})` : 'Create From Selection';
}

export function createButtonState(inputs: CreateInputs): CreateButtonState {
	const label = createLabel(inputs.hasSelection, inputs.selectedMediaCount);
	if (inputs.creating) return { label: 'Creating…', enabled: false, reason: null };
	if (inputs.uploadsInProgress > 0) return { label, enabled: false, reason: 'Finishing uploads…' };
	if (inputs.hasSelection) {
		return inputs.selectedMediaCount > 0
			? { label, enabled: true, reason: null }
			: { label, enabled: false, reason: 'Select at least one photo to create a story.' };
	}
	return inputs.boardMediaCount > 0
		? { label, enabled: true, reason: null }
		: { label, enabled: false, reason: 'Add photos to this board to create a story.' };
}

// ---- selection and media ----

/** Media ids of the given items with groups expanded, distinct, in the given order. */
export function mediaIdsOfItems(document: BoardContent, ids: readonly string[]): string[] {
	const out: string[] = [];
	const add = (id: string) => {
		if (!out.includes(id)) out.push(id);
	};
	for (const id of ids) {
		const node = document.items[id];
		if (node?.kind === 'media') add(node.id);
		else if (node?.kind === 'group') {
			add(node.id);
			for (const child of node.children) add(child.id);
		}
	}
	return out;
}

export interface MediaFacts {
	type?: unknown;
	isReady?: unknown;
	expiresAt?: unknown;
	mimeType?: unknown;
}

export function isReadyImage(media: MediaFacts | undefined, now: number): boolean {
	if (!media || media.isReady !== true) return false;
	const type = String(media.type ?? '');
	const image = type === 'image' || (type === '' && String(media.mimeType ?? '').startsWith('image/'));
	const expiresAt = typeof media.expiresAt === 'number' ? media.expiresAt : media.expiresAt ? Date.parse(String(media.expiresAt)) : null;
	return image && (expiresAt === null || Number.isNaN(expiresAt) || expiresAt > now);
}

/** A print zine's media: distinct ready, unexpired images of the (selected) items in row order, groups expanded. */
export function printZineMediaIds(
	document: BoardContent,
	selection: readonly string[] | null,
	media: Readonly<Record<string, MediaFacts | undefined>>,
	now: number
): string[] {
	const chosen = selection && selection.length > 0 ? new Set(selection) : null;
	const ordered = topLevelIdsByRows(document).filter((id) => !chosen || chosen.has(id));
	return mediaIdsOfItems(document, ordered).filter((id) => isReadyImage(media[id], now));
}

export const feedPhotoLimit = 5;

/** The refusal of a feed space for this many photos, or null when it fits (or the space is no feed). */
export function feedRefusal(layout: string | null | undefined, photoCount: number, fromSelection: boolean): string | null {
	if (layout !== 'feed' || photoCount <= feedPhotoLimit) return null;
	return `Feed stories take up to ${feedPhotoLimit} photos — ${fromSelection ? 'the selection' : 'this board'} has ${photoCount}.`;
}

// ---- trash toast ----

/** The removed boards as the toast names them: one by its name in quotes, several by count. */
export function trashLabel(names: readonly (string | null | undefined)[]): string {
	if (names.length > 1) return `${names.length} boards`;
	const name = shownName(names[0] ?? '').trim();
	return name ? `"${isolatedName(name)}"` : 'the board';
}

/** A board's name set into a sentence (see `isolatedName`), `unnamed` when it has none. */
export function boardNameInSentence(name: string | null | undefined, unnamed = 'the board'): string {
	const shown = shownName(name ?? '').trim();
	return shown ? isolatedName(shown) : unnamed;
}

export const trashDelayMs = 5 * 24 * 3_600_000;

export function trashToastText(label: string, now: number): string {
	return `Moved ${label} to Trash. ${trashCountdownText(now + trashDelayMs, now)}.`;
}

// ---- transfers ----

export interface TransferPlan {
	/** What the target's Unsorted receives. */
	entries: BoardNodeInput[];
	/** What leaves the source. */
	detachIds: string[];
}

/**
 * Items moving to `targetBoardId`: a group gives its anchor and each child as
 * media; headlines and notes keep kind and text; board nodes keep their board,
 * except a node of the target itself, which stays where it is.
 */
export function transferPlan(document: BoardContent, ids: readonly string[], targetBoardId: string): TransferPlan {
	const entries: BoardNodeInput[] = [];
	const detachIds: string[] = [];
	const unsorted = new Map((document.unsorted ?? []).map((entry) => [entry.id, entry]));
	for (const id of ids) {
		const node: PlacedNode | UnsortedNode | undefined = document.items[id] ?? unsorted.get(id);
		if (!node) continue;
		if (node.kind === 'board') {
			if (node.boardId === targetBoardId) continue;
			entries.push({ id: node.id, kind: 'board', boardId: node.boardId });
		} else if (node.kind === 'headline' || node.kind === 'note') {
			entries.push({ id: node.id, kind: node.kind, text: node.text });
		} else if (node.kind === 'group') {
			entries.push({ id: node.id, kind: 'media' });
			for (const child of node.children) entries.push({ id: child.id, kind: 'media' });
		} else {
			entries.push({ id: node.id, kind: 'media' });
		}
		detachIds.push(id);
	}
	return { entries, detachIds };
}

export const transferHalfDoneText =
	'The destination was saved, but source removal was not confirmed. Check both boards before retrying.';

// ---- picker ----

/**
 * Planning boards the picker offers: not this board, not a moved board itself,
 * and none that a moved board already reaches (adding there would close a loop).
 */
export function pickerCandidates<T extends { id: string; type?: string }>(
	boards: readonly T[],
	currentBoardId: string,
	movedBoardIds: readonly string[],
	reachableFromMoved: ReadonlySet<string>
): T[] {
	return boards.filter(
		(board) =>
			(board.type ?? 'planning') === 'planning' &&
			board.id !== currentBoardId &&
			!movedBoardIds.includes(board.id) &&
			!reachableFromMoved.has(board.id)
	);
}

/** What "Added … to …" names: one board or media by name, else a count. */
export function addedItemsLabel(items: readonly { kind: 'board' | 'media'; name?: string | null }[]): string {
	if (items.length !== 1) return `${items.length} items`;
	const [item] = items;
	const name = shownName(item.name ?? '').trim();
	return name ? isolatedName(name) : item.kind === 'board' ? 'board' : 'image';
}

// ---- small texts ----

/** round(upload × 50) + round(processing × 0.5): the transfer is the first half, processing (0–100) the second. */
export function uploadPercent(uploadProgress: number, processProgress: number): number {
	const upload = Number.isFinite(uploadProgress) ? Math.min(Math.max(uploadProgress, 0), 1) : 0;
	const processing = Number.isFinite(processProgress) ? Math.min(Math.max(processProgress, 0), 100) : 0;
	return Math.round(upload * 50) + Math.round(processing * 0.5);
}

export const boardNameLimit = 160;

/** The name to store from a title edit, or null when nothing should be sent. */
export function titleToCommit(draft: string, current: string): string | null {
	const name = draft.trim().slice(0, boardNameLimit).trim();
	return name === '' || name === current ? null : name;
}

export type PublishedMode = 'on' | 'half' | 'off';
export const publishedModePrefix = 'vl.board.published-mode.';

export function parsePublishedMode(value: string | null | undefined): PublishedMode {
	return value === 'half' || value === 'off' ? value : 'on';
}

/**
 * A story in the board's "Stories" menu: its title as shown (`shownName`), followed by its
 * state unless published, the title then set between isolate marks.
 */
export function storyMenuLabel(story: { title?: string | null; publicationState?: string | null }): string {
	const title = shownNameOr(story.title, 'Untitled');
	return story.publicationState === 'published' ? title : `${isolatedName(title)} (${story.publicationState ?? 'draft'})`;
}

/** A fresh node id: a random UUID where the page has one, else time and random text. */
export function newNodeId(random: () => number = Math.random, now: () => number = Date.now): string {
	if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
	return `node-${now()}-${random().toString(36).slice(2, 10)}`;
}

/** The file name of a pasted image without one. */
export function pastedImageName(type: string, index: number, now: number): string {
	const subtype = type.split('/')[1]?.split(/[+;]/)[0] || 'png';
	return `pasted-image-${now}-${index}.${subtype}`;
}
