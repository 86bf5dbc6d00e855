// What the space editor computes apart from the page: the space's short texts, each
// story tile's place on the 12-column grid (its space block composition, the slot cells
// inside it and the lines between them), the entries and texts of the story-order panel,
// and which story a new order moved. Pure: no Svelte, no DOM, no service.

import { format } from 'date-fns';
import type { Composition, CompositionEntry } from '$lib/content/content-types';
import { distributeCompositionSlots } from '$lib/content/grid';
import type { SpaceViewStory } from '$lib/spaces/space-view';
import { scheduledStateText } from '$lib/spaces/story-carousel';
import { imageAddress } from '$lib/links/links';
import { isolatedName, shownName } from '$lib/ui/text';

export type SpaceTextProperty = 'subheadline' | 'intro';

export const spaceTextLimits: Readonly<Record<SpaceTextProperty, number>> = { subheadline: 40, intro: 350 };

/** A stored space text: text within its limit, else empty (a longer or non-text value shows nothing). */
export function spaceTextOf(value: unknown, property: SpaceTextProperty): string {
	return typeof value === 'string' && [...value].length <= spaceTextLimits[property] ? value : '';
}

// ---- tiles on the grid ----

export interface ColumnSpan {
	gridColumnStart: number;
	gridColumnEnd: number;
}

/** Where a story without a composition sits: the middle half of the grid. */
export const defaultTileSpan: ColumnSpan = { gridColumnStart: 3, gridColumnEnd: 9 };

interface SpaceBlockLike {
	composition?: Partial<Composition> | null;
	compositionM?: Partial<Composition> | null;
	slots?: readonly unknown[] | null;
}

const gridLine = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? Math.min(13, Math.max(1, Math.round(value))) : fallback);

/**
 * The tile's composition in the shown view (mobile or desktop): the stored one, its
 * range defaulting to columns 3 to 9, its slot entries kept only while the block has
 * slots. A range that is empty or reversed falls back to the default.
 */
export function tileComposition(block: SpaceBlockLike | null | undefined, mobile: boolean): Composition {
	const stored = (mobile ? block?.compositionM : block?.composition) ?? {};
	let start = gridLine(stored.gridColumnStart, defaultTileSpan.gridColumnStart);
	let end = gridLine(stored.gridColumnEnd, defaultTileSpan.gridColumnEnd);
	if (end <= start) ({ gridColumnStart: start, gridColumnEnd: end } = defaultTileSpan);
	const slotCount = block?.slots?.length ?? 0;
	const entries = Array.isArray(stored.slots) ? (stored.slots as CompositionEntry[]) : [];
	return { ...stored, gridColumnStart: start, gridColumnEnd: end, slots: slotCount > 0 ? entries.slice(0, slotCount) : [] };
}

/** The CSS grid column of a tile: "3 / 9". */
export function gridColumnOf(span: ColumnSpan): string {
	return `${span.gridColumnStart} / ${span.gridColumnEnd}`;
}

export interface SlotCell {
	index: number;
	/** The cell's lines inside the tile, counted from the tile's first column (1-based). */
	start: number;
	end: number;
	/** The slot's stored entry, as the cell's data attribute carries it. */
	entry: CompositionEntry;
	/** Columns before the tile on the page grid. */
	offset: number;
}

/**
 * One cell per slot, its range relative to the tile. Entries missing or outside the tile
 * are spread evenly over it first, so every slot gets a non-empty cell.
 */
export function slotCells(composition: Composition, slotCount: number): SlotCell[] {
	const { gridColumnStart: start = 1, gridColumnEnd: end = 13 } = composition;
	const usable = composition.slots.length >= slotCount && composition.slots.slice(0, slotCount).every((entry) => inside(entry, start, end));
	const entries = usable ? composition.slots.slice(0, slotCount) : distributeCompositionSlots({ ...composition, gridColumnStart: start, gridColumnEnd: end }, slotCount).slots;
	return entries.map((entry, index) => ({
		index,
		start: (entry.gridColumnStart ?? start) - start + 1,
		end: (entry.gridColumnEnd ?? end) - start + 1,
		entry,
		offset: start - 1
	}));
}

function inside(entry: CompositionEntry | undefined, start: number, end: number): boolean {
	const from = entry?.gridColumnStart;
	const to = entry?.gridColumnEnd;
	return typeof from === 'number' && typeof to === 'number' && from >= start && to <= end && to > from;
}

/**
 * The composition after the tile's range changed: the new range, with the slots spread
 * evenly over it when the block has slots.
 */
export function resizedComposition(composition: Composition, span: ColumnSpan, slotCount: number): Composition {
	const next: Composition = { ...composition, gridColumnStart: span.gridColumnStart, gridColumnEnd: span.gridColumnEnd };
	return slotCount > 0 ? distributeCompositionSlots(next, slotCount) : { ...next, slots: [] };
}

export interface LineBounds {
	/** The line shared by slot `index` and the next one, on the page grid. */
	line: number;
	min: number;
	max: number;
}

/**
 * The range the line between slot `index` and `index + 1` may move in: one column past
 * the previous slot's start to one column before the next slot's end, and never to the
 * tile's own edges. Null when there is no next slot.
 */
export function lineBounds(composition: Composition, index: number, slotCount: number): LineBounds | null {
	if (index < 0 || index + 1 >= slotCount) return null;
	const start = composition.gridColumnStart ?? 1;
	const end = composition.gridColumnEnd ?? 13;
	const cells = slotCells(composition, slotCount);
	const previousStart = cells[index].start + start - 1;
	const nextEnd = cells[index + 1].end + start - 1;
	const min = Math.max(previousStart + 1, start + 1);
	const max = Math.min(nextEnd - 1, end - 1);
	return { line: cells[index].end + start - 1, min, max: Math.max(min, max) };
}

/** The composition with the line between slot `index` and the next moved (clamped to its bounds). */
export function movedLine(composition: Composition, index: number, line: number, slotCount: number): Composition {
	const bounds = lineBounds(composition, index, slotCount);
	if (!bounds) return composition;
	const at = Math.min(bounds.max, Math.max(bounds.min, Math.round(line)));
	const cells = slotCells(composition, slotCount);
	const offset = (composition.gridColumnStart ?? 1) - 1;
	const slots = cells.map((cell) => ({ ...cell.entry, gridColumnStart: cell.start + offset, gridColumnEnd: cell.end + offset }));
	slots[index] = { ...slots[index], gridColumnEnd: at };
	slots[index + 1] = { ...slots[index + 1], gridColumnStart: at };
	return { ...composition, slots };
}

// ---- the story-order panel ----

export interface StoryLike {
	id: string;
	title?: unknown;
	publishedAt?: unknown;
	visibility?: unknown;
	thumbnailUrl?: unknown;
	contentDraft?: { title?: unknown; thumbnailUrl?: unknown; cover?: unknown; [key: string]: unknown } | null;
	[key: string]: unknown;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

/** Milliseconds of a stored publication time (number or date text), or null. */
export function publishedAtOf(story: object): number | null {
	const value = (story as StoryLike).publishedAt;
	if (typeof value === 'number' && Number.isFinite(value)) return value;
	if (typeof value === 'string' && value) {
		const parsed = Date.parse(value);
		return Number.isNaN(parsed) ? null : parsed;
	}
	return null;
}

/** Published at a time that is not in the future. */
export function isPublishedStory(story: object, now: number): boolean {
	const at = publishedAtOf(story);
	return at !== null && at <= now;
}

/** When a story waits to go out (its publication time is in the future), else null. */
export function scheduledAtOf(story: object, now: number): number | null {
	const at = publishedAtOf(story);
	return at !== null && at > now ? at : null;
}

/** The draft title, else the published one, as shown (see `shownName`); empty when neither has text. */
export function storyTitle(story: object): string {
	const { contentDraft, title } = story as StoryLike;
	return shownName(text(contentDraft?.title) || text(title)).trim();
}

/** The panel's thumbnail: the draft's, else the cover image; null shows the pattern. */
export function storyThumbnail(given: object): string | null {
	const story = given as StoryLike;
	const cover = story.contentDraft?.cover as { imageUrl?: unknown } | null | undefined;
	return imageAddress(story.contentDraft?.thumbnailUrl) || imageAddress(story.thumbnailUrl) || imageAddress(cover?.imageUrl) || null;
}

/** "Published · 05. Jan 10:00", "Scheduled · 05. Jan 10:00 GMT+1", or "Draft" for a story never published. */
export function storyStateText(story: object, now: number): string {
	const at = publishedAtOf(story);
	if (at === null) return 'Draft';
	return at > now ? scheduledStateText(at) : `Published · ${format(at, 'dd. MMM HH:mm')}`;
}

/** The status after a saved move; the title is set between isolate marks (`isolatedName`). */
export function movedStatusText(title: string, position: number, count: number): string {
	return `${title ? isolatedName(title) : 'Story'} moved to position ${position} of ${count}.`;
}

/** The toast after a removal; the title is set between isolate marks (`isolatedName`). */
export function removedText(title: string): string {
	return `“${title ? isolatedName(title) : 'Untitled'}” removed.`;
}

export function sameOrder(a: readonly string[], b: readonly string[]): boolean {
	return a.length === b.length && a.every((id, index) => id === b[index]);
}

/** The order with the story at `index` swapped with its neighbour; unchanged at the ends. */
export function orderMovedBy(order: readonly string[], id: string, direction: -1 | 1): string[] {
	const index = order.indexOf(id);
	const target = index + direction;
	if (index < 0 || target < 0 || target >= order.length) return [...order];
	const next = [...order];
	[next[index], next[target]] = [next[target], next[index]];
	return next;
}

/**
 * The story a drag moved from `before` to `after`: the one whose removal from both
 * leaves the same order; when several qualify (a neighbour swap), the one that moved
 * furthest, else the first. Null when the orders are equal or hold different stories.
 */
export function movedStoryOf(before: readonly string[], after: readonly string[]): string | null {
	if (sameOrder(before, after) || before.length !== after.length) return null;
	let best: { id: string; distance: number } | null = null;
	for (const id of after) {
		if (!sameOrder(before.filter((each) => each !== id), after.filter((each) => each !== id))) continue;
		const distance = Math.abs(before.indexOf(id) - after.indexOf(id));
		if (!best || distance > best.distance) best = { id, distance };
	}
	return best?.id ?? null;
}

// ---- media the tiles show ----

interface SlotLike {
	primaryMediaId?: unknown;
	mediaIds?: unknown;
	slots?: readonly SlotLike[] | null;
}

/** Every media id the stories' space blocks refer to, once each, in order. */
export function spaceBlockMediaIds(stories: readonly { spaceBlock?: { slots?: readonly SlotLike[] | null } | null }[]): string[] {
	const found = new Set<string>();
	const visit = (slot: SlotLike) => {
		if (typeof slot.primaryMediaId === 'string' && slot.primaryMediaId) found.add(slot.primaryMediaId);
		if (Array.isArray(slot.mediaIds)) for (const id of slot.mediaIds) if (typeof id === 'string' && id) found.add(id);
		(slot.slots ?? []).forEach(visit);
	};
	for (const story of stories) (story.spaceBlock?.slots ?? []).forEach(visit);
	return [...found];
}

/** Stories in the service's order: by `sorting`, then id. */
export function inServiceOrder<T extends { id: string; sorting?: unknown }>(stories: readonly T[]): T[] {
	const sorting = (story: T) => (typeof story.sorting === 'number' ? story.sorting : 0);
	return [...stories].sort((a, b) => sorting(a) - sorting(b) || a.id.localeCompare(b.id));
}

// ---- a photo dropped on a tile without slots ----

export interface EmptyTileDropDeps {
	newId: () => string;
	/** Pushes "stack.create-space-block-slot"; resolves whether it was applied. */
	createSlot: (storyId: string, slotId: string) => Promise<boolean>;
	upload: (storyId: string, slotId: string, file: File) => Promise<unknown>;
}

/**
 * Fills a tile that has no slot yet: the space block's slot is created first and the
 * photo is uploaded into it only once that succeeded. Resolves the slot id, or null
 * when nothing was uploaded.
 */
export async function dropIntoEmptyTile(storyId: string, files: readonly File[], deps: EmptyTileDropDeps): Promise<string | null> {
	const file = files[0];
	if (!file) return null;
	const slotId = deps.newId();
	if (!(await deps.createSlot(storyId, slotId))) return null;
	await deps.upload(storyId, slotId, file);
	return slotId;
}

// ---- the space view's entries ----

export interface TileMedia {
	url: string;
	width?: number;
	height?: number;
}

interface ViewStoryLike extends StoryLike {
	path?: unknown;
	spaceBlock?: (SpaceBlockLike & { slots?: readonly SlotLike[] | null }) | null;
}

/** The first media a space block shows, for the tile picture of a story without a thumbnail. */
function firstTileMediaId(block: ViewStoryLike['spaceBlock']): string | null {
	for (const slot of block?.slots ?? []) if (typeof slot.primaryMediaId === 'string' && slot.primaryMediaId) return slot.primaryMediaId;
	return null;
}

/**
 * A story as the space view shows it: title, link, picture (the story's thumbnail, else
 * its tile's first photo), cover, two facts, publication and visibility, and for a story
 * with a space block its tile's columns in the shown view.
 */
export function spaceViewStoryOf(
	given: object,
	options: { mobile: boolean; now: number; media: (id: string) => TileMedia | null }
): SpaceViewStory {
	const story = given as ViewStoryLike;
	const draft = story.contentDraft ?? {};
	const tileMediaId = firstTileMediaId(story.spaceBlock);
	const tileMedia = tileMediaId ? options.media(tileMediaId) : null;
	const thumbnail = storyThumbnail(story);
	const coverRecord = draft.cover && typeof draft.cover === 'object' ? (draft.cover as Record<string, unknown>) : null;
	const facts = Array.isArray(draft.facts) ? draft.facts.filter((fact): fact is string => typeof fact === 'string') : [];
	return {
		id: story.id,
		title: storyTitle(story),
		href: typeof story.path === 'string' && story.path ? story.path : null,
		thumbnailUrl: thumbnail ?? tileMedia?.url ?? null,
		thumbnailSize: !thumbnail && tileMedia?.width && tileMedia.height ? { width: tileMedia.width, height: tileMedia.height } : null,
		cover: coverRecord
			? { imageUrl: text(coverRecord.imageUrl) || null, background: text(coverRecord.background) || null, darkContrast: coverRecord.darkContrast === true }
			: null,
		facts,
		isPublished: isPublishedStory(story, options.now),
		scheduledAt: scheduledAtOf(story, options.now),
		visibility: typeof story.visibility === 'string' ? story.visibility : null,
		gridColumn: story.spaceBlock ? gridColumnOf(tileComposition(story.spaceBlock, options.mobile) as ColumnSpan) : null
	};
}
