// `localImportStore`: the one reactive store of the local photo library of the running
// session — import sources, local images, the preview and metadata queues that fill
// them in, and the flags the library view shows. It reaches the native side only
// through the library's desktop port. Nothing is thrown out of it: failures land in
// `error`, a source's `error` or an item's `error`.
//
// Every asynchronous step captures the store's generation; `clear` (sign-out) bumps it,
// so a scan, preview or metadata read that ends after a sign-out is dropped instead of
// leaking one account's library into the next. Page thread only.

import { SvelteSet } from 'svelte/reactivity';
import { AnnotationState } from './annotation-state.svelte';
import { libraryDesktop } from './desktop-port';
import {
	countSourceItems,
	mergeExifIntoItem,
	mergeExportRecords,
	mergeItemLists,
	mergeSourceLists,
	progressFor,
	sourcesFromItems
} from './import-merge';
import { PreviewCopies } from './preview-copies';
import type { ExportStateDto, ImportScanResult, ImportSource, LocalImportItem } from './types';

/**
 * Small preview copies kept at once (each a few tens of kilobytes); past it the least
 * recently shown are released, and read again when their tile shows again.
 */
export const previewCopyBudget = 2000;
/** Ids per native metadata read. */
export const metadataBatchSize = 40;

const messageOf = (error: unknown, fallback: string): string => {
	const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
	return text !== '' ? text : fallback;
};

/** Gives the event loop a turn between queue steps, so input and painting keep up. */
const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Waits until the page is idle, so a read ahead of the tiles in view never slows scrolling. */
const idleTurn = () =>
	new Promise<void>((resolve) => {
		if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: 1000 });
		else setTimeout(resolve, 0);
	});

export class LocalImportStore {
	#items = $state.raw<LocalImportItem[]>([]);
	#sources = $state.raw<ImportSource[]>([]);
	#activeSourceId = $state<string | null>(null);
	#isLoadingSources = $state(false);
	#hasLoadedSources = $state(false);
	#isPickingFiles = $state(false);
	#isPickingFolders = $state(false);
	#isResyncingAll = $state(false);
	#error = $state<string | null>(null);
	#notice = $state<string | null>(null);
	/** Items waiting for their first preview read, in merge order, from `#previewQueueHead` on. */
	#previewQueue: string[] = [];
	#previewQueueHead = 0;
	/** The items whose tiles show now, in grid order: their previews are read first. */
	#tilesInView: string[] = [];
	#tilesInViewSet = new Set<string>();
	#copies: PreviewCopies;
	/**
	 * "ready" items whose small copy was released: read again when their tile shows. Reactive,
	 * for `hasPreview`.
	 */
	#releasedCopies = new SvelteSet<string>();
	/** Copies in use outside the grid (a contact sheet being drawn), never released meanwhile: id → users. */
	#pinnedCopies = new Map<string, number>();
	/** Preview reads running now, so a second asker waits for the same read. */
	#previewReads = new Map<string, Promise<void>>();
	#isPreviewing = $state(false);
	#metadataQueue: string[] = [];
	#queuedMetadataIds = new Set<string>();
	#isReadingMetadata = $state(false);
	showConfirmed = $state(false);
	/** Captions, tags, approvals and the tagging run (see `annotation-state.svelte.ts`). */
	readonly annotation: AnnotationState = new AnnotationState(this);

	#generation = 0;
	/** Folder rescans asked for while another scan ran; started, in order, when it ends. */
	#pendingRescans: string[] = [];
	#indexById: Map<string, number> | null = null;

	constructor(options: { previewCopyBudget?: number } = {}) {
		this.#copies = new PreviewCopies(options.previewCopyBudget ?? previewCopyBudget);
	}

	readonly visibleItems = $derived(
		this.#activeSourceId === null ? this.#items : this.#items.filter((item) => item.sourceId === this.#activeSourceId)
	);
	readonly activeSource = $derived(this.#sources.find((source) => source.id === this.#activeSourceId));
	readonly readyCount = $derived(this.#items.filter((item) => item.status === 'ready').length);
	readonly unsupportedCount = $derived(this.#items.filter((item) => item.status === 'unsupported').length);
	readonly annotatableItems = $derived(this.#items.filter((item) => item.status !== 'unsupported' && item.status !== 'failed'));
	/** The annotatable items of the active source, approved ones included even while they are hidden. */
	readonly sourceAnnotatableItems = $derived(
		this.annotatableItems.filter((item) => this.#activeSourceId === null || item.sourceId === this.#activeSourceId)
	);
	readonly visibleAnnotatableItems = $derived(
		this.sourceAnnotatableItems.filter((item) => this.showConfirmed || item.annotationStatus !== 'confirmed')
	);
	readonly confirmedCount = $derived(this.#items.filter((item) => item.annotationStatus === 'confirmed').length);
	readonly annotationProgress = $derived(progressFor(this.sourceAnnotatableItems));

	get items(): LocalImportItem[] {
		return this.#items;
	}
	get sources(): ImportSource[] {
		return this.#sources;
	}
	get activeSourceId(): string | null {
		return this.#activeSourceId;
	}
	get isLoadingSources(): boolean {
		return this.#isLoadingSources;
	}
	get hasLoadedSources(): boolean {
		return this.#hasLoadedSources;
	}
	get isPickingFiles(): boolean {
		return this.#isPickingFiles;
	}
	get isPickingFolders(): boolean {
		return this.#isPickingFolders;
	}
	get isPicking(): boolean {
		return this.#isPickingFiles || this.#isPickingFolders;
	}
	get isResyncingAll(): boolean {
		return this.#isResyncingAll;
	}
	/** A rescan of one source or of all runs. */
	/**
	 * Remembered folders that hold photos by their last scan but none in this session yet
	 * (as after a restart: sources load without a scan). The view shows their remembered
	 * count with a way to scan them, so the sidebar and the grid tell the same story.
	 */
	get unscannedSources(): ImportSource[] {
		const withItems = new Set(this.#items.map((item) => item.sourceId));
		return this.#sources.filter((source) => source.kind === 'folder' && !source.isSyncing && source.itemCount > 0 && !withItems.has(source.id));
	}
	get isScanning(): boolean {
		return this.#isResyncingAll || this.#sources.some((source) => source.isSyncing);
	}
	get error(): string | null {
		return this.#error;
	}
	/** Changes when the library is cleared (sign-out): work started before drops its result. */
	get generation(): number {
		return this.#generation;
	}
	/** Shows an error or a notice above the grid (the annotation run's outcome). */
	setMessages(messages: { error?: string | null; notice?: string | null }): void {
		this.#error = messages.error ?? null;
		this.#notice = messages.notice ?? null;
	}
	get notice(): string | null {
		return this.#notice;
	}
	/** The ids still queued for a first preview read (some may have been read since, in view). */
	get previewQueue(): string[] {
		return this.#previewQueue.slice(this.#previewQueueHead);
	}
	get isPreviewing(): boolean {
		return this.#isPreviewing;
	}
	get metadataQueue(): readonly string[] {
		return this.#metadataQueue;
	}
	get queuedMetadataIds(): ReadonlySet<string> {
		return this.#queuedMetadataIds;
	}
	get isReadingMetadata(): boolean {
		return this.#isReadingMetadata;
	}

	// ---- sources ---------------------------------------------------------------

	/** Reads the remembered sources once; true when this call read them. */
	async loadSources(): Promise<boolean> {
		if (this.#hasLoadedSources || this.#isLoadingSources) return false;
		const generation = this.#generation;
		this.#isLoadingSources = true;
		this.#error = null;
		try {
			const sources = await libraryDesktop().listImportSources();
			if (generation !== this.#generation) return false;
			this.mergeSources(sources);
			this.#hasLoadedSources = true;
			return true;
		} catch (error) {
			if (generation === this.#generation) this.#error = messageOf(error, 'Could not load remembered folders');
		} finally {
			if (generation === this.#generation) this.#isLoadingSources = false;
		}
		return false;
	}

	/**
	 * Scans the remembered folders that held photos at their last scan but have none in this
	 * session, as after a start: image ids live only as long as the app runs, so the folders
	 * must be scanned again to show their photos.
	 */
	async scanRememberedFolders(): Promise<void> {
		const remembered = this.unscannedSources;
		if (remembered.length === 1) await this.resyncSource(remembered[0].id);
		else if (remembered.length > 1) await this.resyncAllSources();
	}

	async pickFiles(): Promise<void> {
		const generation = this.#generation;
		this.#clearMessages();
		this.#isPickingFiles = true;
		try {
			const picked = await libraryDesktop().pickImportFiles();
			if (generation !== this.#generation) return;
			if (picked.length === 0) {
				this.#notice = 'File selection canceled.';
				return;
			}
			const restored = await this.restoreAnnotationState(picked);
			if (generation !== this.#generation) return;
			this.addItems(restored);
		} catch (error) {
			if (generation === this.#generation) this.#error = `File import failed: ${messageOf(error, 'Import failed')}`;
		} finally {
			if (generation === this.#generation) this.#isPickingFiles = false;
		}
	}

	async pickFolders(options: { recursive: boolean }): Promise<void> {
		const generation = this.#generation;
		this.#clearMessages();
		this.#isPickingFolders = true;
		let folderIds: string[] = [];
		try {
			const result = await libraryDesktop().pickImportFolders({ recursive: options.recursive });
			if (generation !== this.#generation) return;
			if (result.sources.length === 0 && result.items.length === 0) {
				this.#notice = 'Folder selection canceled.';
				return;
			}
			// A remembered folder picked again comes back without items: keep the ones we
			// hold (with unapproved edits) as carry-over until its rescan merges.
			const withItems = new Set(result.items.map((item) => item.sourceId));
			await this.mergeScanResult(result, {
				replaceSourceIds: result.sources.filter((source) => withItems.has(source.id)).map((source) => source.id),
				activate: true
			});
			folderIds = result.sources.filter((source) => source.kind === 'folder').map((source) => source.id);
		} catch (error) {
			if (generation === this.#generation) this.#error = `Folder import failed: ${messageOf(error, 'Import failed')}`;
		} finally {
			if (generation === this.#generation) this.#isPickingFolders = false;
		}
		for (const id of folderIds) {
			if (generation !== this.#generation) return;
			await this.#rescanOrQueue(id);
		}
	}

	/** Rescans now, or after the running scan when one runs. */
	async #rescanOrQueue(id: string): Promise<void> {
		if (this.isScanning) {
			if (!this.#pendingRescans.includes(id)) this.#pendingRescans.push(id);
			return;
		}
		await this.resyncSource(id);
	}

	async #runPendingRescans(generation: number): Promise<void> {
		while (generation === this.#generation && !this.isScanning && this.#pendingRescans.length > 0) {
			await this.resyncSource(this.#pendingRescans.shift()!);
		}
	}

	async resyncSource(id: string): Promise<void> {
		const source = this.#sources.find((entry) => entry.id === id);
		if (!source || source.kind !== 'folder' || this.isScanning) return;
		if (this.annotation.approvingId !== null) await this.annotation.approvalSettled();
		if (this.isScanning) return;
		const generation = this.#generation;
		this.#clearMessages();
		this.#setSourceFields(id, { isSyncing: true });
		try {
			const result = await libraryDesktop().resyncImportSource(id);
			if (generation !== this.#generation) return;
			await this.mergeScanResult(result, { replaceSourceIds: [id], activate: false });
			if (generation !== this.#generation) return;
			if (this.#sources.some((entry) => entry.id === id)) this.#activeSourceId = id;
		} catch (error) {
			if (generation !== this.#generation) return;
			this.#markFailed(id, messageOf(error, 'Resync failed'));
		} finally {
			if (generation === this.#generation) this.#setSourceFields(id, { isSyncing: false });
		}
		await this.#runPendingRescans(generation);
	}

	async resyncAllSources(): Promise<void> {
		if (this.isScanning) return;
		// A rescan replaces the items; let a running approval land on the item it started on.
		if (this.annotation.approvingId !== null) await this.annotation.approvalSettled();
		if (this.isScanning) return;
		const generation = this.#generation;
		this.#clearMessages();
		this.#isResyncingAll = true;
		const folderIds = this.#sources.filter((source) => source.kind === 'folder').map((source) => source.id);
		this.#sources = this.#sources.map((source) => (source.kind === 'folder' ? { ...source, isSyncing: true } : source));
		try {
			const result = await libraryDesktop().resyncAllImportSources();
			if (generation !== this.#generation) return;
			await this.mergeScanResult(result, { replaceSourceIds: folderIds, activate: false });
		} catch (error) {
			if (generation === this.#generation) this.#error = `Folder sync failed: ${messageOf(error, 'Sync failed')}`;
		} finally {
			if (generation === this.#generation) {
				this.#isResyncingAll = false;
				this.#sources = this.#sources.map((source) => (source.isSyncing ? { ...source, isSyncing: false } : source));
			}
		}
		await this.#runPendingRescans(generation);
	}

	async forgetSource(id: string): Promise<void> {
		if (this.isScanning) return;
		if (this.annotation.approvingId !== null) await this.annotation.approvalSettled();
		const generation = this.#generation;
		this.#clearMessages();
		try {
			const reply = await libraryDesktop().forgetImportSource(id);
			if (generation !== this.#generation) return;
			if (reply?.ok !== true) throw new Error('Folder could not be forgotten');
			this.removeSourceLocally(id);
		} catch (error) {
			if (generation === this.#generation) this.#markFailed(id, messageOf(error, 'Forget failed'));
		}
	}

	selectSource(id: string | null): void {
		// A message about the folder shown until now (a tagging run's outcome) does not go
		// with the user to another one.
		if (id !== this.#activeSourceId) this.#clearMessages();
		this.#activeSourceId = id;
		if (id === null) return;
		const own = this.#items.filter((item) => item.sourceId === id);
		if (own.length > 0) this.queueMetadata(own);
		else void this.resyncSource(id);
	}

	/**
	 * Empties the library for the next account. Never skipped: a running scan's, preview's
	 * or metadata read's result is dropped by the generation bump, then the native import
	 * session is cleared too.
	 */
	async clear(): Promise<void> {
		this.#generation += 1;
		const generation = this.#generation;
		try {
			libraryDesktop().revokeAllImageBlobUrls();
		} catch {
			// Nothing connected: there are no object URLs to release either.
		}
		this.#items = [];
		this.#indexById = null;
		this.#resetPreviews();
		this.#metadataQueue = [];
		this.#queuedMetadataIds = new Set();
		this.#pendingRescans = [];
		this.annotation.reset();
		this.#isPreviewing = false;
		this.#isReadingMetadata = false;
		this.#isPickingFiles = false;
		this.#isPickingFolders = false;
		this.#isResyncingAll = false;
		this.#isLoadingSources = false;
		this.#clearMessages();
		this.#sources = this.#sources
			.filter((source) => source.kind === 'folder')
			.map((source) => ({ ...source, itemCount: 0, lastScanStatus: 'cleared' as const, warning: null, error: null, isSyncing: false }));
		this.#activeSourceId = this.#sources[0]?.id ?? null;
		try {
			await libraryDesktop().clearImportSession();
		} catch (error) {
			if (generation === this.#generation) this.#error = `Clear failed: ${messageOf(error, 'Could not clear import session')}`;
		}
	}

	// ---- merging ---------------------------------------------------------------

	addItems(items: LocalImportItem[]): void {
		this.mergeSources(sourcesFromItems(items));
		this.mergeItems(items, []);
	}

	async mergeScanResult(result: ImportScanResult, options: { replaceSourceIds?: string[]; activate?: boolean } = {}): Promise<void> {
		const generation = this.#generation;
		this.mergeSources(result.sources);
		const items = await this.restoreAnnotationState(result.items);
		if (generation !== this.#generation) return;
		this.mergeItems(items, options.replaceSourceIds ?? []);
		this.updateSourceCounts();
		if (options.activate && result.sources.length > 0) this.#activeSourceId = result.sources[0].id;
	}

	/** Marks the items whose approval the native side remembers as confirmed. */
	async restoreAnnotationState(items: LocalImportItem[]): Promise<LocalImportItem[]> {
		if (items.length === 0) return items;
		try {
			const { confirmedIds } = await libraryDesktop().getAnnotationState(items.map((item) => item.localId));
			const confirmed = new Set(confirmedIds ?? []);
			if (confirmed.size === 0) return items;
			return items.map((item) =>
				confirmed.has(item.localId) ? { ...item, annotationStatus: 'confirmed' as const, isDirty: false } : item
			);
		} catch {
			console.warn('Could not restore annotation approvals');
			return items;
		}
	}

	mergeSources(sources: ImportSource[]): void {
		if (sources.length === 0) return;
		this.#sources = mergeSourceLists(this.#sources, sources);
	}

	mergeItems(items: LocalImportItem[], replacedSourceIds: readonly string[] = []): void {
		const merge = mergeItemLists(this.#items, items, new Set(replacedSourceIds));
		this.#revoke(merge.revokeIds);
		this.#setItems(merge.items);
		this.annotation.followItems(merge.items);
		if (replacedSourceIds.length > 0) {
			const live = new Set(merge.items.map((item) => item.localId));
			this.#forgetPreviews((id) => !live.has(id));
		}
		this.queuePreviews(merge.added);
		this.queueMetadata(merge.added);
	}

	updateSourceCounts(): void {
		this.#sources = countSourceItems(this.#sources, this.#items);
	}

	// ---- queues ----------------------------------------------------------------

	/**
	 * Queues the first preview read of every given image that has none. Queued reads run
	 * one at a time while the page is idle, after the reads of the tiles in view.
	 */
	queuePreviews(items: readonly LocalImportItem[]): void {
		const queued = new Set(this.previewQueue);
		let added = false;
		for (const item of items) {
			if (item.status !== 'selected' || !item.mimeType.startsWith('image/') || item.previewUrl || queued.has(item.localId)) continue;
			this.#previewQueue.push(item.localId);
			queued.add(item.localId);
			added = true;
		}
		if (added) void this.runPreviewQueue();
	}

	/**
	 * The items whose tiles show now, in grid order: their previews are read before any
	 * queued one (a released copy too), and their kept copies count as just shown.
	 */
	setTilesInView(ids: readonly string[]): void {
		this.#tilesInView = [...ids];
		this.#tilesInViewSet = new Set(ids);
		this.#copies.show(ids);
		if (this.#nextInView() !== undefined) void this.runPreviewQueue();
	}

	/** Reads previews one at a time: the tiles in view first, then the queue in order while idle. */
	async runPreviewQueue(): Promise<void> {
		if (this.#isPreviewing) return;
		const generation = this.#generation;
		this.#isPreviewing = true;
		try {
			while (generation === this.#generation) {
				let id = this.#nextInView();
				if (id === undefined) {
					if (this.#nextQueued() === undefined) break;
					await idleTurn();
					if (generation !== this.#generation) return;
					// A tile that came into view during the wait goes first.
					id = this.#nextInView() ?? this.#nextQueued();
					if (id === undefined) break;
				}
				await this.#readPreview(id, generation);
				if (generation !== this.#generation) return;
				await nextTurn();
			}
		} finally {
			if (generation === this.#generation) this.#isPreviewing = false;
		}
	}

	/**
	 * Whether the item has a preview to draw: its kept copy, or one released to stay within
	 * the budget that `withPreviews` reads again.
	 */
	hasPreview(item: Pick<LocalImportItem, 'localId' | 'previewUrl'>): boolean {
		return Boolean(item.previewUrl) || this.#releasedCopies.has(item.localId);
	}

	/**
	 * Runs `use` with the items as they are once each holds its preview copy: a released copy
	 * is read again first, and none of these copies is released before `use` ends (the budget
	 * may be passed by that many meanwhile). An item removed meanwhile is given as it was.
	 */
	async withPreviews<T>(items: readonly LocalImportItem[], use: (items: LocalImportItem[]) => Promise<T>): Promise<T> {
		const generation = this.#generation;
		const ids = items.map((item) => item.localId);
		for (const id of ids) this.#pinnedCopies.set(id, (this.#pinnedCopies.get(id) ?? 0) + 1);
		try {
			for (const id of ids) {
				const item = this.itemByLocalId(id);
				if (item && !item.previewUrl && this.#releasedCopies.has(id)) await this.#readPreview(id, generation);
				else if (this.#previewReads.has(id)) await this.#previewReads.get(id);
				if (generation !== this.#generation) break;
			}
			return await use(items.map((item) => this.itemByLocalId(item.localId) ?? item));
		} finally {
			for (const id of ids) {
				const users = (this.#pinnedCopies.get(id) ?? 1) - 1;
				if (users > 0) this.#pinnedCopies.set(id, users);
				else this.#pinnedCopies.delete(id);
			}
			if (generation === this.#generation) this.#releaseCopiesOverBudget();
		}
	}

	/** One read at a time per item: a second asker waits for the running one. */
	#readPreview(id: string, generation: number): Promise<void> {
		const running = this.#previewReads.get(id);
		if (running) return running;
		const read = this.#readPreviewOnce(id, generation).finally(() => this.#previewReads.delete(id));
		this.#previewReads.set(id, read);
		return read;
	}

	async #readPreviewOnce(id: string, generation: number): Promise<void> {
		const item = this.itemByLocalId(id);
		if (!item) return;
		// A released copy is read again with the item left "ready": its preview was read
		// once, so it stays annotatable and can be added to a board meanwhile. It counts as
		// released until the read ends, so its tile never looks as if it had no preview.
		const first = item.status === 'selected';
		if (first) this.updateItem({ ...item, status: 'previewing' });
		let result: LocalImportItem;
		try {
			result = await libraryDesktop().hydrateImportItemPreview(first ? { ...item, status: 'previewing' } : item);
		} catch (error) {
			result = { ...item, status: 'failed', error: messageOf(error, 'Preview failed') };
		}
		if (!first) this.#releasedCopies.delete(id);
		if (generation !== this.#generation) return;
		const current = this.itemByLocalId(id);
		if (!current) {
			// Removed while its preview was read: release the new URL at once.
			if (result.previewUrl) this.#revoke([id]);
			return;
		}
		if (first) {
			this.updateItem({ ...current, status: result.status, previewUrl: result.previewUrl, width: result.width ?? current.width, height: result.height ?? current.height, error: result.error ?? current.error });
		} else {
			this.updateItem(result.previewUrl ? { ...current, previewUrl: result.previewUrl } : { ...current, error: result.error ?? current.error });
		}
		if (result.previewUrl) {
			this.#copies.add(id, this.#tilesInViewSet.has(id));
			this.#releaseCopiesOverBudget();
		}
	}

	/** Whether the item waits for a preview read: a first one, or, while its tile shows, a released copy's. */
	#wantsPreview(item: LocalImportItem, tileShows: boolean): boolean {
		if (item.previewUrl || !item.mimeType.startsWith('image/')) return false;
		if (item.status === 'selected') return true;
		return tileShows && item.status === 'ready' && this.#releasedCopies.has(item.localId);
	}

	#nextInView(): string | undefined {
		return this.#tilesInView.find((id) => {
			const item = this.itemByLocalId(id);
			return item !== undefined && this.#wantsPreview(item, true);
		});
	}

	/** The first queued item still waiting, without taking it: a wait may come before its read. */
	#nextQueued(): string | undefined {
		while (this.#previewQueueHead < this.#previewQueue.length) {
			const item = this.itemByLocalId(this.#previewQueue[this.#previewQueueHead]);
			if (item && this.#wantsPreview(item, false)) return item.localId;
			this.#previewQueueHead += 1;
		}
		this.#previewQueue = [];
		this.#previewQueueHead = 0;
		return undefined;
	}

	/** Keeps at most the budget of small copies: the least recently shown go, never one in view or in use. */
	#releaseCopiesOverBudget(): void {
		const kept = this.#pinnedCopies.size === 0 ? this.#tilesInViewSet : new Set([...this.#tilesInViewSet, ...this.#pinnedCopies.keys()]);
		const released = this.#copies.takeOverBudget(kept);
		if (released.length === 0) return;
		const desktop = libraryDesktop();
		for (const id of released) {
			desktop.revokeImageBlobUrl(id);
			this.#releasedCopies.add(id);
		}
		this.updateItems(released, (item) => ({ ...item, previewUrl: undefined }));
	}

	queueMetadata(items: readonly LocalImportItem[]): void {
		let added = false;
		for (const item of items) {
			if (item.status === 'unsupported' || item.status === 'failed' || item.meta?.exifData || this.#queuedMetadataIds.has(item.localId)) continue;
			this.#queuedMetadataIds.add(item.localId);
			this.#metadataQueue.push(item.localId);
			added = true;
		}
		if (added) void this.runMetadataQueue();
	}

	async runMetadataQueue(): Promise<void> {
		if (this.#isReadingMetadata) return;
		const generation = this.#generation;
		this.#isReadingMetadata = true;
		try {
			while (generation === this.#generation && this.#metadataQueue.length > 0) {
				const batch = this.#metadataQueue.splice(0, metadataBatchSize);
				try {
					const byId = await libraryDesktop().readExifBatch(batch);
					if (generation !== this.#generation) return;
					this.updateItems(
						batch.filter((id) => byId?.[id] && typeof byId[id] === 'object'),
						(item) => mergeExifIntoItem(item, byId[item.localId])
					);
				} catch {
					if (generation !== this.#generation) return;
					console.warn('EXIF batch read failed');
				} finally {
					if (generation === this.#generation) for (const id of batch) this.#queuedMetadataIds.delete(id);
				}
				await nextTurn();
			}
		} finally {
			if (generation === this.#generation) this.#isReadingMetadata = false;
		}
	}

	// ---- items -----------------------------------------------------------------

	itemByLocalId(id: string): LocalImportItem | undefined {
		if (!this.#indexById) this.#indexById = new Map(this.#items.map((item, index) => [item.localId, index]));
		const index = this.#indexById.get(id);
		return index === undefined ? undefined : this.#items[index];
	}

	updateItem(item: LocalImportItem): void {
		this.updateItems([item.localId], () => item);
	}

	/** Replaces the named items with `change(item)`, in one update of the list. */
	updateItems(ids: readonly string[], change: (item: LocalImportItem) => LocalImportItem): void {
		if (ids.length === 0) return;
		this.itemByLocalId(ids[0]);
		const index = this.#indexById!;
		const next = this.#items.slice();
		let changed = false;
		for (const id of ids) {
			const position = index.get(id);
			if (position === undefined) continue;
			next[position] = change(next[position]);
			changed = true;
		}
		if (changed) this.#items = next;
	}

	removeItem(id: string): void {
		const item = this.itemByLocalId(id);
		if (!item) return;
		if (item.previewUrl) this.#revoke([id]);
		this.#forgetPreviews((queued) => queued === id);
		this.#setItems(this.#items.filter((entry) => entry.localId !== id));
		this.updateSourceCounts();
	}

	removeSourceLocally(id: string): void {
		const own = this.#items.filter((item) => item.sourceId === id);
		this.#revoke(own.filter((item) => item.previewUrl).map((item) => item.localId));
		const gone = new Set(own.map((item) => item.localId));
		this.#forgetPreviews((queued) => gone.has(queued));
		this.#setItems(this.#items.filter((item) => item.sourceId !== id));
		this.#sources = this.#sources.filter((source) => source.id !== id);
		this.#pendingRescans = this.#pendingRescans.filter((pending) => pending !== id);
		this.updateSourceCounts();
		if (this.#activeSourceId === id) this.#activeSourceId = this.#sources[0]?.id ?? null;
	}

	restoreExportHistory(items: readonly LocalImportItem[], state: ExportStateDto): void {
		this.updateItems(
			items.map((item) => item.localId),
			(item) => ({ ...item, exports: mergeExportRecords(item.exports, state.recordsById?.[item.localId]) })
		);
	}

	annotationMediaId(item: Pick<LocalImportItem, 'localId'>): string {
		return `local-${item.localId}`;
	}

	/** Back to an empty store without native calls (tests). */
	reset(): void {
		this.#generation += 1;
		this.#items = [];
		this.#indexById = null;
		this.#sources = [];
		this.#activeSourceId = null;
		this.#isLoadingSources = false;
		this.#hasLoadedSources = false;
		this.#isPickingFiles = false;
		this.#isPickingFolders = false;
		this.#isResyncingAll = false;
		this.#resetPreviews();
		this.#isPreviewing = false;
		this.#metadataQueue = [];
		this.#queuedMetadataIds = new Set();
		this.#isReadingMetadata = false;
		this.#pendingRescans = [];
		this.showConfirmed = false;
		this.annotation.reset();
		this.#clearMessages();
	}

	// ---- helpers ---------------------------------------------------------------

	#setItems(items: LocalImportItem[]): void {
		this.#items = items;
		this.#indexById = null;
	}

	#clearMessages(): void {
		this.#error = null;
		this.#notice = null;
	}

	#setSourceFields(id: string, fields: Partial<ImportSource>): void {
		this.#sources = this.#sources.map((source) => (source.id === id ? { ...source, ...fields } : source));
	}

	#markFailed(id: string, message: string): void {
		this.#setSourceFields(id, { error: message, warning: null, lastScanStatus: 'failed', isSyncing: false });
	}

	#revoke(ids: readonly string[]): void {
		if (ids.length === 0) return;
		const desktop = libraryDesktop();
		for (const id of ids) {
			desktop.revokeImageBlobUrl(id);
			this.#copies.delete(id);
		}
	}

	/** Drops the preview bookkeeping of the items that `gone` names (their URLs are revoked apart). */
	#forgetPreviews(gone: (id: string) => boolean): void {
		this.#previewQueue = this.#previewQueue.slice(this.#previewQueueHead).filter((id) => !gone(id));
		this.#previewQueueHead = 0;
		for (const id of [...this.#releasedCopies]) if (gone(id)) this.#releasedCopies.delete(id);
	}

	#resetPreviews(): void {
		this.#pinnedCopies.clear();
		this.#previewReads.clear();
		this.#previewQueue = [];
		this.#previewQueueHead = 0;
		this.#tilesInView = [];
		this.#tilesInViewSet = new Set();
		this.#copies.clear();
		this.#releasedCopies.clear();
	}
}

export const localImportStore = new LocalImportStore();
