// The annotation mode's work that crosses to the service or the native side: the tagging
// run over contact sheets, approval (metadata written into the files, then remembered),
// reopening and undo, the caption-style choice, the settings and tag counts on entry.
// Each takes its seams as arguments (real ones by default) so tests run with fakes.
// Page thread only.

import { toasts } from '$lib/toasts';
import { desktopBridge } from '$lib/desktop/desktop-bridge';
import { isolatedName } from '$lib/ui/text';
import { exifLanguage, exifWriteInput, finishText, gridItems, preparingText, shortenedFields, splitBatches, type Annotation, type GridItem, type SheetSettings } from './annotation-core';
import { annotateGrid, fetchTagCounts, loadAnnotationServiceSettings, saveCaptionStyle } from './annotation-requests';
import { drawContactSheet, type ContactSheet } from './annotation-sheet';
import { localImportStore, type LocalImportStore } from './local-import-store.svelte';
import type { LocalImportItem } from './types';

type Store = Pick<LocalImportStore, 'annotation' | 'itemByLocalId' | 'visibleAnnotatableItems' | 'generation' | 'setMessages' | 'hasPreview' | 'withPreviews'>;
type Toasts = Pick<typeof toasts, 'success' | 'error' | 'push'>;

export const defaultSheetSettings: SheetSettings = { columns: 4, rows: 4, cell: 980 };

export interface RunDeps {
	store?: Store;
	draw?: (items: readonly GridItem[], settings: SheetSettings) => Promise<ContactSheet>;
	annotate?: (pageIndex: number, context: string, items: readonly GridItem[], sheet: Blob) => Promise<Annotation[]>;
	sheet?: SheetSettings;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : typeof error === 'string' ? error : '');

/** The shown ready previews not yet approved, a preview released to stay within the budget included. */
function taggableItems(store: Pick<Store, 'visibleAnnotatableItems' | 'hasPreview'>): LocalImportItem[] {
	return store.visibleAnnotatableItems.filter(
		(item) => item.annotationStatus !== 'confirmed' && item.annotationStatus !== 'writing' && item.status === 'ready' && store.hasPreview(item)
	);
}

/** The shown photos not yet approved whose previews are still being read: a run cannot draw them yet. */
function preparingItems(store: Pick<Store, 'visibleAnnotatableItems'>): LocalImportItem[] {
	return store.visibleAnnotatableItems.filter(
		(item) => item.annotationStatus !== 'confirmed' && item.annotationStatus !== 'writing' && (item.status === 'selected' || item.status === 'previewing')
	);
}

/** Whether the next run retries: the last run had failed batches and failed items are still shown. */
export function retriesFailed(store: Pick<Store, 'annotation' | 'visibleAnnotatableItems' | 'hasPreview'> = localImportStore): boolean {
	return store.annotation.queue.failedBatchCount > 0 && taggableItems(store).some((item) => item.annotationStatus === 'failed');
}

/**
 * One tagging run over the shown ready previews not yet approved (only "failed" ones when
 * the last run had failed batches). A retry with nothing left to retry (the failed items
 * were edited, approved or are in another folder now) is a normal run instead, so the
 * button never stays stuck on retrying. Batches run one after another; the user keeps editing.
 */
export async function runDuduza(deps: RunDeps = {}): Promise<void> {
	const store = deps.store ?? localImportStore;
	const state = store.annotation;
	if (state.queue.isRunning) return;
	const open = taggableItems(store);
	const candidates = retriesFailed(store) ? open.filter((item) => item.annotationStatus === 'failed') : open;
	const preparing = preparingItems(store).length;
	if (candidates.length === 0) {
		const left = preparing > 0 ? ` ${preparingText(preparing)}` : '';
		store.setMessages({ error: `Duduza needs at least one ready, unconfirmed image preview.${left}` });
		return;
	}
	const sheet = deps.sheet ?? defaultSheetSettings;
	const draw = deps.draw ?? drawContactSheet;
	const annotate = deps.annotate ?? annotateGrid;
	const generation = store.generation;
	const batches = splitBatches(candidates, sheet.columns * sheet.rows);
	const context = state.contextText();
	store.setMessages(preparing > 0 ? { notice: preparingText(preparing) } : {});
	state.startDuduzaQueue({ totalBatchCount: batches.length, totalItemCount: candidates.length });
	for (const [position, batch] of batches.entries()) {
		if (generation !== store.generation) return;
		const index = position + 1;
		state.startDuduzaBatch(index, batch);
		try {
			// The sheet is drawn, sent and dropped per batch: one canvas alive at a time. A
			// preview released to keep the library's budget is read again for its cell.
			const { items, drawn } = await store.withPreviews(batch, async (current) => {
				const items = gridItems(current);
				return { items, drawn: await draw(items, sheet) };
			});
			const annotations = await annotate(index - 1, context, items, drawn.blob);
			if (generation !== store.generation) return;
			state.mergeBatchAnnotations(annotations);
			state.completeDuduzaBatch();
		} catch (error) {
			if (generation !== store.generation) return;
			state.failDuduzaBatch(batch, messageOf(error));
		}
	}
	state.finishDuduzaQueue();
	store.setMessages(finishText(candidates.length, state.queue.failedBatchCount, preparing));
}

export interface ApprovalDeps {
	store?: Store;
	desktop?: Pick<typeof desktopBridge, 'writeExif' | 'setAnnotationConfirmed'>;
	toasts?: Toasts;
}

const okOf = (reply: unknown) => Boolean(reply && typeof reply === 'object' && (reply as { ok?: unknown }).ok === true);
const errorOf = (reply: unknown) => {
	const error = reply && typeof reply === 'object' ? (reply as { error?: unknown }).error : undefined;
	return typeof error === 'string' && error !== '' ? error : '';
};

/** Writes the item's caption, tags and fields into its files, then remembers the approval. */
export async function approveItem(item: Pick<LocalImportItem, 'localId'>, deps: ApprovalDeps = {}): Promise<void> {
	const store = deps.store ?? localImportStore;
	const desktop = deps.desktop ?? desktopBridge;
	const toast = deps.toasts ?? toasts;
	const state = store.annotation;
	if (state.approvingId !== null) return;
	const started = state.beginApproval(item);
	if (!started) return;
	store.setMessages({});
	const generation = store.generation;
	const name = isolatedName(started.filename);
	const input = exifWriteInput(started, exifLanguage({ exifLanguage: state.exifLanguage }));
	try {
		let reply: unknown;
		try {
			reply = await desktop.writeExif(input);
		} catch (error) {
			if (generation !== store.generation) return;
			state.failApproval(started, messageOf(error) || 'Metadata write failed.');
			toast.error(`Could not write metadata for ${name}`);
			return;
		}
		if (generation !== store.generation) return;
		if (!okOf(reply)) {
			state.failApproval(started, errorOf(reply) || 'Metadata write failed.');
			toast.error(`Could not write metadata for ${name}`);
			return;
		}
		let remembered: unknown;
		let failure = '';
		try {
			remembered = await desktop.setAnnotationConfirmed(started.localId, true);
			if (!okOf(remembered)) failure = errorOf(remembered);
		} catch (error) {
			failure = messageOf(error);
		}
		if (generation !== store.generation) return;
		if (!okOf(remembered)) {
			state.failApproval(
				started,
				failure ? `Metadata was written, but the approval could not be remembered: ${failure}` : 'Metadata was written, but the approval could not be remembered.'
			);
			toast.error(`Could not remember approval for ${name}`);
			return;
		}
		state.completeApproval(started);
		const shortened = shortenedFields(reply);
		if (shortened) toast.push({ message: `Wrote metadata for ${name}, but shortened ${shortened} to fit the file's IPTC fields.`, type: 'warning' });
		else toast.success(`Wrote metadata for ${name}`);
	} finally {
		// A sign-out meanwhile reset the state already; make sure nothing waits on this write.
		if (state.approvingId === started.localId) state.failApproval(started, 'Could not write metadata.');
	}
}

/** Takes an approval back to review (the files keep what was written). */
export async function reopenItem(item: Pick<LocalImportItem, 'localId' | 'filename'>, deps: ApprovalDeps = {}): Promise<void> {
	const store = deps.store ?? localImportStore;
	const desktop = deps.desktop ?? desktopBridge;
	const toast = deps.toasts ?? toasts;
	const generation = store.generation;
	try {
		const reply = await desktop.setAnnotationConfirmed(item.localId, false);
		if (generation !== store.generation) return;
		if (!okOf(reply)) throw new Error(errorOf(reply));
		store.annotation.updateItemStatus(item, 'needsReview');
	} catch {
		if (generation === store.generation) toast.error(`Could not reopen ${isolatedName(item.filename)}`);
	}
}

/** Returns the last approved item to review; false when there was nothing to undo. */
export async function undoLastApproval(deps: ApprovalDeps = {}): Promise<boolean> {
	const store = deps.store ?? localImportStore;
	const desktop = deps.desktop ?? desktopBridge;
	const toast = deps.toasts ?? toasts;
	const restored = store.annotation.undoLastApproval();
	if (!restored) return false;
	const generation = store.generation;
	try {
		const reply = await desktop.setAnnotationConfirmed(restored.localId, false);
		if (generation !== store.generation) return true;
		if (!okOf(reply)) throw new Error(errorOf(reply));
		toast.push({ message: `Returned ${isolatedName(restored.filename)} to review. Local EXIF was not reverted.`, type: 'info' });
	} catch {
		if (generation !== store.generation) return true;
		store.annotation.updateItemStatus(restored, 'confirmed');
		toast.error(`Could not reopen ${isolatedName(restored.filename)}`);
	}
	return true;
}

/** Loads the caption styles and the account's tag counts; failures are only logged. */
export async function loadAnnotationContext(store: Store = localImportStore): Promise<void> {
	const state = store.annotation;
	await Promise.all([
		loadAnnotationServiceSettings()
			.then((settings) => {
				state.exifLanguage = exifLanguage(settings);
				state.styles = Array.isArray(settings?.styles) ? settings.styles : [];
				state.captionStyle = settings?.captionStyle || settings?.defaults?.captionStyle || 'simple';
			})
			.catch((error) => console.warn('Failed to load annotation settings', error)),
		fetchTagCounts(100)
			.then((counts) => (state.accountTagCounts = counts))
			.catch((error) => console.warn('Failed to load annotation tag counts', error))
	]);
}

/** Chooses a caption style at once; a failed save puts the previous one back. */
export async function chooseCaptionStyle(id: string, deps: { store?: Store; toasts?: Toasts; save?: (id: string) => Promise<void> } = {}): Promise<void> {
	const state = (deps.store ?? localImportStore).annotation;
	const previous = state.captionStyle;
	if (id === previous) return;
	state.captionStyle = id;
	try {
		await (deps.save ?? saveCaptionStyle)(id);
	} catch {
		if (state.captionStyle === id) state.captionStyle = previous;
		(deps.toasts ?? toasts).error('Could not save the caption style.');
	}
}
