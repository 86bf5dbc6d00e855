/**
 * The editing operations of a zine document. Each changes the document it is
 * given in place (the editor applies them to a fresh copy inside one save)
 * and reports what happened; refusals are thrown with the text the editor
 * shows. Pure functions over plain data; callable anywhere.
 */
import { maxBookletPages, mergedSpreadOf, pageLayout, type LayoutId } from './page-layouts';
import type { ZineDocument, ZinePage, ZinePhoto, ZineText } from './zine-document';

export { mergedSpreadOf, usedMediaIds } from './page-layouts';

export interface SlotTarget {
	page: number;
	slot: number;
}

const withoutFrame = (photo: ZinePhoto): ZinePhoto => {
	const { frame: _frame, ...rest } = photo;
	return rest;
};

function emptySlots(layout: string): null[] {
	return Array.from({ length: pageLayout(layout).photos }, () => null);
}

function clearPositions(page: ZinePage): void {
	delete page.slotPositions;
	delete page.textPositions;
}

/** The media's current placement, in a merged spread or on a page, or null. */
function findPlacement(document: ZineDocument, mediaId: string): ZinePhoto | null {
	for (const photo of Object.values(document.merges)) if (photo?.mediaId === mediaId) return photo;
	for (const page of document.pages) for (const photo of page.slots) if (photo?.mediaId === mediaId) return photo;
	return null;
}

/** Every slot and merged photo that shows the media becomes empty. */
export function removePhotoEverywhere(document: ZineDocument, mediaId: string): void {
	for (const key of Object.keys(document.merges)) if (document.merges[key]?.mediaId === mediaId) document.merges[key] = null;
	for (const page of document.pages) page.slots = page.slots.map((photo) => (photo?.mediaId === mediaId ? null : photo));
}

/**
 * Places the media into the target: the page's merged spread when it has one,
 * else the slot. The placement keeps the media's existing crop (or starts
 * centred and filling) and the target's own frame; the media leaves every
 * other place first. False when nothing changed.
 */
export function placePhoto(document: ZineDocument, target: SlotTarget, mediaId: string): boolean {
	const page = document.pages[target.page];
	if (!page) throw new Error('This page no longer exists.');
	const merged = mergedSpreadOf(document, target.page);
	const current = merged ? (merged.slot as ZinePhoto | null) : page.slots[target.slot];
	if (!merged && (target.slot < 0 || target.slot >= page.slots.length)) throw new Error('This frame no longer exists.');
	if (current?.mediaId === mediaId) return false;
	const existing = findPlacement(document, mediaId);
	const placement: ZinePhoto = existing ? withoutFrame(structuredClone(existing)) : { mediaId, fit: 'cover', x: 0.5, y: 0.5 };
	if (current?.frame) placement.frame = structuredClone(current.frame);
	removePhotoEverywhere(document, mediaId);
	if (merged) document.merges[String(merged.leftIndex)] = placement;
	else page.slots[target.slot] = placement;
	return true;
}

/** The default text of a layout's text frame at that index. */
function defaultText(layout: string, index: number): ZineText {
	const minimal = layout === 'minimal';
	return {
		text: '',
		font: 'Inter',
		lineHeight: 1.35,
		size: layout === 'cover' ? ([28, 12, 10][index] ?? 11) : 11,
		align: minimal ? 'center' : 'left',
		verticalAlign: minimal ? 'center' : 'top'
	};
}

/**
 * Gives the page a new layout and returns how many photos left the zine. A
 * merged spread on the page is separated first; photos and texts are kept in
 * order up to the new frame counts, without their own frames.
 */
export function changePageLayout(document: ZineDocument, pageIndex: number, layoutId: LayoutId): number {
	const page = document.pages[pageIndex];
	if (!page) throw new Error('This page no longer exists.');
	const layout = pageLayout(layoutId);
	const merged = mergedSpreadOf(document, pageIndex);
	if (merged) separateSpread(document, merged.leftIndex);
	const placed = page.slots.filter((photo): photo is ZinePhoto => photo !== null);
	const kept = placed.slice(0, layout.photos).map(withoutFrame);
	const slots: (ZinePhoto | null)[] = [...kept, ...Array.from({ length: layout.photos - kept.length }, () => null)];
	const texts = (page.texts ?? []).slice(0, layout.texts).map((text) => {
		const { frame: _frame, ...rest } = text;
		return rest;
	});
	for (let index = texts.length; index < layout.texts; index++) texts.push(defaultText(layoutId, index));
	page.layout = layoutId;
	page.slots = slots;
	if (layout.texts > 0) page.texts = texts;
	else delete page.texts;
	clearPositions(page);
	return placed.length - kept.length;
}

/**
 * Removes a photo frame or a text box from the page. On a merged spread only
 * its photo (index 0) can go, which ends the merge. False when nothing changed.
 */
export function removeFromPage(document: ZineDocument, pageIndex: number, kind: 'photo' | 'text', index: number): boolean {
	const page = document.pages[pageIndex];
	if (!page) return false;
	const merged = mergedSpreadOf(document, pageIndex);
	if (merged) {
		if (kind !== 'photo' || index !== 0) return false;
		delete document.merges[String(merged.leftIndex)];
		for (const each of [document.pages[merged.leftIndex], document.pages[merged.leftIndex + 1]]) {
			each.slots = [];
			each.slotPositions = [];
			each.textPositions = [];
			delete each.texts;
		}
		return true;
	}
	if (kind === 'photo') {
		if (index < 0 || index >= page.slots.length) return false;
		const positions = page.slotPositions ?? page.slots.map((_, each) => each);
		page.slots.splice(index, 1);
		positions.splice(index, 1);
		page.slotPositions = positions;
		return true;
	}
	const texts = page.texts ?? [];
	if (index < 0 || index >= texts.length) return false;
	const positions = page.textPositions ?? texts.map((_, each) => each);
	texts.splice(index, 1);
	positions.splice(index, 1);
	page.textPositions = positions;
	if (texts.length === 0) delete page.texts;
	else page.texts = texts;
	return true;
}

const isInteriorLeft = (document: ZineDocument, leftIndex: number) =>
	Number.isInteger(leftIndex) && leftIndex >= 1 && leftIndex % 2 === 1 && leftIndex + 1 < document.pages.length - 1;

/**
 * Merges an interior spread into one photo across both pages and returns how
 * many photos left the zine. The first photo of the two pages becomes the
 * merged one; texts on either page refuse the merge.
 */
export function mergeSpread(document: ZineDocument, leftIndex: number): number {
	if (!isInteriorLeft(document, leftIndex) || Object.hasOwn(document.merges, String(leftIndex))) return 0;
	const pages = [document.pages[leftIndex], document.pages[leftIndex + 1]];
	if (pages.some((page) => (page.texts?.length ?? 0) > 0)) throw new Error('Choose photo layouts before merging these pages.');
	const photos = pages.flatMap((page) => page.slots).filter((photo): photo is ZinePhoto => photo !== null);
	document.merges[String(leftIndex)] = photos[0] ? withoutFrame(photos[0]) : null;
	for (const page of pages) {
		page.slots = emptySlots(page.layout);
		clearPositions(page);
	}
	return Math.max(0, photos.length - 1);
}

/** Ends a merge: the photo moves to the left page's first frame (a blank left page becomes "single"). */
export function separateSpread(document: ZineDocument, leftIndex: number): void {
	const key = String(leftIndex);
	if (!Object.hasOwn(document.merges, key)) return;
	const photo = document.merges[key];
	delete document.merges[key];
	const left = document.pages[leftIndex];
	const right = document.pages[leftIndex + 1];
	if (!left) return;
	if (left.layout === 'blank' && photo) left.layout = 'single';
	for (const page of [left, right]) {
		if (!page) continue;
		page.slots = emptySlots(page.layout);
		clearPositions(page);
	}
	if (photo && left.slots.length > 0) left.slots[0] = withoutFrame(photo);
}

/** Adds four pages per sheet before the back cover; false beyond 80 pages. */
export function addPages(document: ZineDocument, sheets = 1, newId: () => string = () => crypto.randomUUID()): boolean {
	if (!Number.isInteger(sheets) || sheets < 1 || document.pages.length + 4 * sheets > maxBookletPages) return false;
	const added: ZinePage[] = Array.from({ length: 4 * sheets }, () => ({ id: newId(), layout: 'single', slots: [null] }));
	document.pages.splice(document.pages.length - 1, 0, ...added);
	return true;
}

/**
 * The first sheet of a zine that has no pages yet: a front cover carrying the title, two
 * photo pages and a blank back cover. False, changing nothing, when the zine has pages.
 */
export function addFirstSheet(document: ZineDocument, title: string, newId: () => string = () => crypto.randomUUID()): boolean {
	if (document.pages.length > 0) return false;
	document.pages = Array.from({ length: 4 }, () => ({ id: newId(), layout: 'single' as const, slots: [null] }));
	document.merges = {};
	changePageLayout(document, 0, 'cover');
	document.pages[0].texts![0].text = title.slice(0, 4000);
	changePageLayout(document, 3, 'blank');
	return true;
}

/**
 * Puts the interior spreads into the given order of their left page ids;
 * merges follow their spreads. The list must name exactly the current
 * spreads. False when the order is unchanged.
 */
export function moveSpreads(document: ZineDocument, orderedLeftPageIds: readonly string[]): boolean {
	const spreads: { leftIndex: number; pages: ZinePage[] }[] = [];
	for (let left = 1; left + 1 < document.pages.length - 1; left += 2)
		spreads.push({ leftIndex: left, pages: [document.pages[left], document.pages[left + 1]] });
	const byId = new Map(spreads.map((spread) => [spread.pages[0].id, spread]));
	if (orderedLeftPageIds.length !== spreads.length || new Set(orderedLeftPageIds).size !== spreads.length || !orderedLeftPageIds.every((id) => byId.has(id)))
		throw new Error('The pages changed. Try moving the spread again.');
	if (orderedLeftPageIds.every((id, index) => spreads[index].pages[0].id === id)) return false;
	const ordered = orderedLeftPageIds.map((id) => byId.get(id)!);
	const merges: Record<string, ZinePhoto | null> = {};
	ordered.forEach((spread, index) => {
		const key = String(spread.leftIndex);
		if (Object.hasOwn(document.merges, key)) merges[String(1 + 2 * index)] = document.merges[key];
	});
	document.pages = [document.pages[0], ...ordered.flatMap((spread) => spread.pages), document.pages[document.pages.length - 1]];
	document.merges = merges;
	return true;
}

/** Removes the four pages before the back cover; merges at or after the first removed index go. False at four pages. */
export function removeLastPages(document: ZineDocument): boolean {
	const count = document.pages.length;
	if (count <= 4) return false;
	const firstRemoved = count - 5;
	document.pages.splice(firstRemoved, 4);
	for (const key of Object.keys(document.merges)) if (Number(key) >= firstRemoved) delete document.merges[key];
	return true;
}
