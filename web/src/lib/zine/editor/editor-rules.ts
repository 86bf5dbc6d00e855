/**
 * The zine editor's small decisions, apart from the page: where the layout picker opens,
 * which crop slider a photo needs, which frame a remembered selection points at now, when
 * the document-wide keys act, the redo list after undo and redo, and the texts the
 * panels read. Pure.
 */
import { isApplePlatform } from '$lib/ui/shortcut-keys';
import { itemCountText } from '$lib/ui/text';
import { isPrintFont, mergedSpreadOf, pageLayout, readingSpreads } from '../page-layouts';
import type { ZineDocument, ZinePhoto, ZineText } from '../zine-document';

// ---- layout picker --------------------------------------------------------------

export const pickerWidth = 280;
export const pickerHeight = 340;

/** The picker's top-left corner: under its button, right-aligned, kept 8 px inside the window. */
export function pickerPosition(button: { right: number; bottom: number }, view: { width: number; height: number }): { x: number; y: number } {
	return {
		x: Math.max(8, Math.min(button.right - pickerWidth, view.width - pickerWidth - 8)),
		y: Math.max(8, Math.min(button.bottom + 8, view.height - pickerHeight))
	};
}

// ---- crop -----------------------------------------------------------------------

/**
 * The direction in which the photo overflows its frame and can be moved: sideways when a
 * filled frame shows a wider photo (or a fitted one a narrower photo), else up and down;
 * none when the aspects match within 0.1 %.
 */
export function cropAxis(photoAspect: number, frameAspect: number, fit: ZinePhoto['fit']): 'horizontal' | 'vertical' | null {
	const ratio = photoAspect / frameAspect;
	if (!Number.isFinite(ratio) || ratio <= 0) return null;
	const wider = ratio > 1.001;
	const narrower = ratio < 0.999;
	if (fit === 'cover') return wider ? 'horizontal' : narrower ? 'vertical' : null;
	return narrower ? 'horizontal' : wider ? 'vertical' : null;
}

// ---- selection ------------------------------------------------------------------

/** A chosen frame remembered by page id and layout position, so it survives other edits. */
export interface FrameSelection {
	pageId: string;
	position: number;
	merged: boolean;
}

/** The slot a selection points at in this document, or null when its page or merge changed. */
export function resolveSelection(document: ZineDocument, selection: FrameSelection | null): { page: number; slot: number } | null {
	if (!selection) return null;
	const page = document.pages.findIndex((candidate) => candidate.id === selection.pageId);
	if (page < 0) return null;
	const merged = mergedSpreadOf(document, page);
	if (selection.merged) return merged && merged.leftIndex === page && selection.position === 0 ? { page, slot: 0 } : null;
	if (merged) return null;
	const entry = document.pages[page];
	const frames = pageLayout(entry.layout).photos;
	if (selection.position < 0 || selection.position >= frames) return null;
	const slot = entry.slotPositions ? entry.slotPositions.indexOf(selection.position) : selection.position;
	return slot >= 0 && slot < entry.slots.length ? { page, slot } : null;
}

/** The photo a resolved selection shows, or null. */
export function selectedPhoto(document: ZineDocument, target: { page: number; slot: number } | null): ZinePhoto | null {
	if (!target) return null;
	const merged = mergedSpreadOf(document, target.page);
	if (merged) return (merged.slot as ZinePhoto | null) ?? null;
	return document.pages[target.page]?.slots[target.slot] ?? null;
}

// ---- keys -----------------------------------------------------------------------

export interface EditorModes {
	dialogOpen: boolean;
	textEditing: boolean;
	saving: boolean;
	exporting: boolean;
	textSaving: boolean;
}

export interface KeyPress {
	key: string;
	metaKey: boolean;
	ctrlKey: boolean;
	altKey: boolean;
	shiftKey: boolean;
	repeat: boolean;
	isComposing: boolean;
	/** The target is a field or editable content. */
	inField: boolean;
	/** The target is inside the editor's stage. */
	inStage: boolean;
}

/** Cmd/Ctrl+Z (undo), Shift+Cmd/Ctrl+Z and Ctrl+Y (redo) outside fields while nothing else runs. */
export function historyKey(press: KeyPress, modes: EditorModes): 'undo' | 'redo' | null {
	const key = press.key.toLowerCase();
	const redoY = key === 'y' && press.ctrlKey && !press.metaKey && !press.shiftKey;
	if ((key !== 'z' && !redoY) || !(press.metaKey || press.ctrlKey) || press.altKey || press.inField) return null;
	if (modes.dialogOpen || modes.textEditing || modes.saving || modes.exporting) return null;
	return press.shiftKey || redoY ? 'redo' : 'undo';
}

/** The frame guides' help, naming the key that turns snapping off on this platform (Cmd on Apple's, Ctrl elsewhere). */
export function frameGuideHelp(platform: string): string {
	const key = isApplePlatform(platform) ? 'Cmd' : 'Ctrl';
	return `Drag to move. ${key} disables snapping. Arrow keys nudge. Backspace removes this slot.`;
}

/** Backspace or Delete that removes a frame or a text box: plain, once, on the stage, not in a field. */
export function isRemoveKey(press: KeyPress, modes: EditorModes): boolean {
	if (press.key !== 'Backspace' && press.key !== 'Delete') return false;
	if (press.metaKey || press.ctrlKey || press.altKey || press.shiftKey || press.repeat || press.isComposing) return false;
	if (modes.dialogOpen || modes.saving || modes.exporting || modes.textSaving) return false;
	return press.inStage && !press.inField;
}

// ---- redo -----------------------------------------------------------------------

/** Documents undone, newest last, valid only for the draft version they were recorded at. */
export interface RedoList {
	version: number | null;
	documents: ZineDocument[];
}

export const emptyRedo: RedoList = { version: null, documents: [] };

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The list after an undo that turned `before` into `after` at draft version `version`: a
 * list of another version starts over, an undo that changed nothing empties it, else the
 * document before the undo is added.
 */
export function redoAfterUndo(list: RedoList, before: ZineDocument, beforeVersion: number, after: ZineDocument, version: number): RedoList {
	const kept = list.version === beforeVersion ? list.documents : [];
	if (sameJson(before, after)) return { version, documents: [] };
	return { version, documents: [...kept, structuredClone(before)] };
}

export function canRedo(list: RedoList, version: number | null | undefined): boolean {
	return list.documents.length > 0 && version !== null && version !== undefined && list.version === version;
}

export const redoStaleMessage = 'The zine changed. Redo is no longer available.';

/** The document to save for a redo at `version`, and the list once that save lands. */
export function takeRedo(list: RedoList, version: number): { document: ZineDocument; rest: ZineDocument[] } {
	if (!canRedo(list, version)) throw new Error(redoStaleMessage);
	return { document: structuredClone(list.documents[list.documents.length - 1]), rest: list.documents.slice(0, -1) };
}

// ---- texts ----------------------------------------------------------------------

export function pageLabel(index: number, pageCount: number): string {
	if (index === 0) return 'Front cover';
	if (index === pageCount - 1) return 'Back cover';
	return `Page ${index + 1}`;
}

/** "Front cover", "<a>–<b>" (pages counted from 1) or "Back cover". */
export function spreadLabel(spread: readonly [number | null, number | null], pageCount: number): string {
	const [left, right] = spread;
	if (left === null) return 'Front cover';
	if (right === null) return 'Back cover';
	void pageCount;
	return `${left + 1}–${right + 1}`;
}

/** The page badge of a placed photo: "p. <n>", or "<a>–<b>" for a photo across a spread. */
export function placementBadges(document: ZineDocument): Map<string, string> {
	const badges = new Map<string, string>();
	document.pages.forEach((page, index) => {
		const merged = mergedSpreadOf(document, index);
		if (merged) {
			const photo = merged.slot as ZinePhoto | null;
			if (merged.side === 0 && photo) badges.set(photo.mediaId, `${index + 1}–${index + 2}`);
			return;
		}
		for (const photo of page.slots) if (photo) badges.set(photo.mediaId, `p. ${index + 1}`);
	});
	return badges;
}

/** The warning shown before saving fewer pages, or null. */
export function pageCountWarning(newCount: number, currentCount: number): string | null {
	if (newCount >= currentCount) return null;
	return `Saving will remove pages ${newCount}–${currentCount - 1}. Both covers stay. Photos return to your library, and Undo restores the removed pages.`;
}

export function libraryFooter(total: number, placed: number, temporary: number): string {
	const base = `${itemCountText(total, 'photograph', 'photographs')} · ${placed} placed`;
	if (temporary === 0) return base;
	return `${base} · ${itemCountText(temporary, 'temporary file', 'temporary files')} · saved for 30 days`;
}

/** The stage's status line: "<n> photographs placed · Spread <i> of <n>". */
export function stageStatus(placed: number, spreadIndex: number, spreadCount: number): string {
	return `${itemCountText(placed, 'photograph', 'photographs')} placed · Spread ${spreadIndex + 1} of ${spreadCount}`;
}

export function unavailableBanner(count: number): string {
	return `${count} original ${count === 1 ? 'photo is' : 'photos are'} unavailable. Remove their placements and temporary replacements to continue saving.`;
}

/** The spread index that still exists after the page count changed. */
export function clampSpread(index: number, pageCount: number): number {
	return Math.max(0, Math.min(index, readingSpreads(pageCount).length - 1));
}

/** The document with every slot emptied, every text blanked and no merges. */
export function clearedPages(document: ZineDocument): void {
	document.merges = {};
	for (const page of document.pages) {
		page.slots = page.slots.map(() => null);
		if (page.texts) page.texts = page.texts.map((entry) => ({ ...entry, text: '' }));
	}
}

/** Margin options in millimetres, with the current value when it is not one of them. */
export function marginOptions(current: number): number[] {
	const options = [0, 5, 10, 15, 20, 25, 30, 32];
	return options.includes(current) ? options : [...options, current].sort((a, b) => a - b);
}

// ---- uploads --------------------------------------------------------------------

export interface UploadDraftView {
	id: string;
	uploadDraft?: { status?: unknown; mediaId?: unknown } | null;
}

/**
 * The uploads this editor started whose conversion has finished with a media id and
 * that were not taken care of yet: their photos still have to join the library. The
 * upload itself ends when its bytes are stored; the media id only arrives with the
 * conversion's "complete" report, so this is read from the upload drafts.
 */
export function finishedUploads(items: readonly UploadDraftView[], started: ReadonlySet<string>, handled: ReadonlySet<string>): { uploadId: string; mediaId: string }[] {
	const finished: { uploadId: string; mediaId: string }[] = [];
	for (const item of items) {
		const mediaId = item.uploadDraft?.mediaId;
		if (!started.has(item.id) || handled.has(item.id) || item.uploadDraft?.status !== 'complete') continue;
		if (typeof mediaId === 'string' && mediaId) finished.push({ uploadId: item.id, mediaId });
	}
	return finished;
}

/**
 * Why a text cannot be saved as it is ("Done"), or null: its size, its line height, or a
 * font that is no print font (an interface face would be refused by the save later).
 */
export function textProblem(draft: Pick<ZineText, 'size' | 'lineHeight' | 'font'>): string | null {
	if (!(draft.size >= 8 && draft.size <= 72)) return 'Choose a font size between 8 and 72 pt.';
	const lineHeight = draft.lineHeight ?? 1.35;
	if (!(lineHeight >= 1 && lineHeight <= 3)) return 'Choose a line height between 1 and 3.';
	if (!isPrintFont(draft.font)) return 'Choose a Google Font for print.';
	return null;
}
