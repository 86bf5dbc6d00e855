/**
 * The state and commands of one open print zine editor: the document read from the
 * stored stack, the spread shown and the frame selected, the photo chosen in the
 * library, the text being edited, the layout picker, the dialogs with their forms,
 * undo and redo, uploads and paste, and the PDF export. Every change of the zine is
 * one whole new document saved through the save chain; undo goes through the action
 * engine and redo keeps its own list while the draft version holds. The components
 * only render this object and forward input to it; what needs the page (window
 * listeners, the top bar, the clipboard) is wired by the editor component, which
 * calls the methods here. Page thread only.
 */
import { untrack } from 'svelte';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { ServiceRecord, StackRecord } from '$lib/api/records';
import { actionEventNames, actionProcessor, canUndoLastAction, onActionApplied, pushAction, undoLastAction, waitForActionsToSettle } from '$lib/content/action-engine';
import { stackTitle } from '$lib/content/stack-title';
import type { EditorBootData } from '$lib/editor/editor-context';
import { attachStackMedia } from '$lib/editor/layout-slot/attach-stack-media';
import { isReady, type SlotMedia } from '$lib/editor/layout-slot/slot-media';
import { loadStackEditor } from '$lib/editor/stack-editor-loader';
import { toasts } from '$lib/toasts/toasts.svelte';
import { isUploadInFlight, uploadDrafts } from '$lib/uploads/upload-drafts.svelte';
import { uploadSelectedFiles } from '$lib/uploads/upload-selected-files';
import type { PreparedPdf } from '../export-panel';
import { isPrintFont, mergedSpreadOf, pageLayout, paperFormat, paperFormats, photoFramesOf, readingSpreads, usedMediaIds, type LayoutId, type PaperId, type Rect } from '../page-layouts';
import { PrintFontStatus } from '../print-font-status.svelte';
import { lowResolutionMediaIds } from '../print-resolution';
import type { ReplacementSaveOutcome } from '../replace-photo-flow.svelte';
import { documentReplacementKey } from '../replacement-overrides';
import { layoutText } from '../text-layout';
import { zineFromDraft } from '../zine-blocks';
import { readZineSettings, type Replacement, type ZineDocument, type ZineFrame, type ZinePhoto, type ZineText } from '../zine-document';
import { addFirstSheet, addPages, changePageLayout, mergeSpread, moveSpreads, placePhoto, removeFromPage, removeLastPages, removePhotoEverywhere, separateSpread } from '../zine-operations';
import { preparedResultKey, zineFileName, type ExportDpi, type ExportMode, type ZineMediaMap } from '../zine-print';
import { ZineReplacementSession } from '../zine-replacement-session.svelte';
import {
	canRedo,
	clampSpread,
	clearedPages,
	cropAxis,
	emptyRedo,
	finishedUploads,
	historyKey,
	isRemoveKey,
	pickerPosition,
	placementBadges,
	redoAfterUndo,
	resolveSelection,
	selectedPhoto,
	takeRedo,
	textProblem,
	type FrameSelection,
	type KeyPress,
	type RedoList
} from './editor-rules';
import { pageText } from './page-text';
import { textIndexOf, type PhotoBox, type TextBox } from './page-view';
import { ZineSaveChain, type SaveOptions, type StoredZine } from './save-chain';

export const changedPageText = 'This page changed in another edit. Select the slot again.';
export const changedTextText = 'This text changed in another edit. Cancel and reopen it to use the latest version.';
export const tooManyPagesText = 'A zine can have at most 80 pages.';
export const nothingToPasteText = 'Nothing copied can be used in a print zine.';
export const loadFailedText = 'Could not load this print zine. Reload to try again.';
/** Named when the app quits or the page is left while the text being edited holds typing not saved. */
export const textNotSavedText = 'A text in the print zine is not saved yet';
/** The print target the warnings and the resolution dialog measure against. */
export const resolutionDpi = 300;

export type DialogName = 'settings' | 'crop' | 'resolution' | 'preview' | 'export';

const sameText = (a: ZineText, b: ZineText) => JSON.stringify(a) === JSON.stringify(b);

export interface TextEditing {
	pageId: string;
	position: number;
	layout: string;
	original: ZineText;
	draft: ZineText;
}

export interface LayoutPicker {
	pageId: string;
	x: number;
	y: number;
}

export interface UploadProgress {
	id: string;
	name: string;
	progress: number;
}

/** Where a key was pressed, as far as removing goes. */
export interface KeyPlace {
	/** On a frame's handles (a selected photo's or the edited text's). */
	onGuides: boolean;
	/** On the selected frame itself or the photo tools. */
	onSelectedPhoto: boolean;
}

export interface PrintZineEditorDeps {
	/** The owner's account id from the editor context: photos are attached with it, and a save uses it when the stored stack names none. */
	uid: string;
	/** Loads the stack with its media and follows it; resolves to what stops following. */
	load?: (stackId: string, boot: EditorBootData) => Promise<() => void>;
	/** Whose focus refreshes the replacements' addresses; the window by default. */
	focusTarget?: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

const emptyBoot: EditorBootData = { stack: null, parentStack: null, media: [], childStacks: [] };

/** A library record a page can show: a ready image that has not expired. */
function usable(media: ServiceRecord | undefined): boolean {
	return !!media && media.type === 'image' && isReady(media as unknown as SlotMedia) && (media.expiresAt === undefined || media.expiresAt === null);
}

function photoAt(document: ZineDocument, found: { page: number; slot: number }): ZinePhoto | null {
	const merged = mergedSpreadOf(document, found.page);
	if (merged) return document.merges[String(merged.leftIndex)] ?? null;
	return document.pages[found.page].slots[found.slot] ?? null;
}

function requireTarget(document: ZineDocument, wanted: FrameSelection | null): { page: number; slot: number } {
	const found = resolveSelection(document, wanted);
	if (!found) throw new Error(changedPageText);
	return found;
}

/** A change of the page with this id wherever it now stands. */
function withPage(pageId: string, change: (document: ZineDocument, index: number) => void) {
	return (document: ZineDocument) => {
		const index = document.pages.findIndex((page) => page.id === pageId);
		if (index < 0) throw new Error(changedPageText);
		change(document, index);
	};
}

export class PrintZineEditorModel {
	readonly stackId: string;
	readonly replacements: ZineReplacementSession;
	/** The print faces the pages draw their texts in. */
	readonly printFonts = new PrintFontStatus();
	readonly #uid: string;
	readonly #load: (stackId: string, boot: EditorBootData) => Promise<() => void>;
	readonly #focusTarget: Pick<Window, 'addEventListener' | 'removeEventListener'> | undefined;
	readonly #chain: ZineSaveChain;
	#stopFollowing: (() => void) | null = null;
	#closed = false;
	/** Uploads started here, and those whose photo was already taken into the library. */
	readonly #startedUploads = new Set<string>();
	readonly #attachedUploads = new Set<string>();

	#loaded = $state(false);
	#loadError = $state('');
	#saving = $state(false);
	#exporting = $state(false);
	/** Saves of the edited text queued or running; they run one after another. */
	#textSaves = $state(0);
	#textSaveChain: Promise<void> = Promise.resolve();
	/** The edited text as last handed to the edit engine, which names it until the service takes it. */
	#handedText: string | null = null;
	#snap = $state(true);
	#redo: RedoList = $state(emptyRedo);
	#historyTick = $state(0);
	#uploadTick = $state(0);

	#spreadIndex = $state(0);
	#selection: FrameSelection | null = $state(null);
	#chosen: string | null = $state(null);
	#filter: 'available' | 'all' = $state('available');
	#libraryOpen = $state(false);
	#picker: LayoutPicker | null = $state(null);
	#announcement = $state('');
	#editing: TextEditing | null = $state(null);

	#dialog: DialogName | null = $state(null);
	#settingsForm = $state({ margin: 10, pageCount: 8, pageNumbers: false });
	#cropForm = $state({ x: 0.5, y: 0.5 });
	#resolutionMediaId: string | null = $state(null);
	#exportForm: { mode: ExportMode; dpi: ExportDpi } = $state({ mode: 'booklet', dpi: 300 });
	#exportProgress: number | null = $state(null);
	#prepared: PreparedPdf | null = $state(null);

	constructor(stackId: string, deps: PrintZineEditorDeps) {
		this.stackId = stackId;
		this.#uid = deps.uid;
		this.#load = deps.load ?? loadStackEditor;
		this.#focusTarget = deps.focusTarget;
		this.#chain = new ZineSaveChain({
			stackId,
			settle: () => waitForActionsToSettle(),
			read: () => {
				try {
					return this.#readStored();
				} catch {
					return null;
				}
			},
			push: (record) => pushAction(record),
			showError: (message) => toasts.error(message),
			showWaiting: (message) => toasts.push({ type: 'info', message }),
			onSavingChange: (value) => (this.#saving = value),
			onPushed: () => {
				this.#redo = emptyRedo;
				void this.replacements.refresher.refresh();
			}
		});
		this.replacements = new ZineReplacementSession({
			stackId,
			document: () => this.zine,
			saveReplacement: (mediaId, record, expectedKey) => this.#saveReplacement(mediaId, record, expectedKey),
			settle: () => waitForActionsToSettle()
		});
	}

	// ---- the stored zine ---------------------------------------------------------

	readonly #stack = $derived.by(() => recordStores.stack[this.stackId] as StackRecord | undefined);
	readonly #parent = $derived(this.#stack?.stackId ? (recordStores.stack[this.#stack.stackId] as StackRecord | undefined) : undefined);
	readonly #parsed = $derived.by((): { zine: ZineDocument | null; error: string } => {
		const stack = this.#stack;
		if (!stack) return { zine: null, error: '' };
		try {
			return { zine: zineFromDraft($state.snapshot(stack.contentDraft) as never, $state.snapshot(stack.properties) as never), error: '' };
		} catch (error) {
			return { zine: null, error: error instanceof Error ? error.message : 'This print zine cannot be read.' };
		}
	});

	get stack(): StackRecord | undefined {
		return this.#stack;
	}

	/** The space the zine belongs to, when it is loaded. */
	get parent(): StackRecord | undefined {
		return this.#parent;
	}

	/** The zine as the pages show it, or null before it loaded, while it has no pages or when it cannot be read. */
	get zine(): ZineDocument | null {
		return this.#parsed.zine;
	}

	/** Why the stored zine cannot be read, or empty. */
	get readError(): string {
		return this.#parsed.error;
	}

	get title(): string {
		const title = this.#stack?.title;
		return (typeof title === 'string' && title.trim()) || 'Print zine';
	}

	/** The story's title as shown (the draft's, else the published one, see `stackTitle`), or empty. */
	get storyTitle(): string {
		return stackTitle(this.#stack);
	}

	/**
	 * The zine as stored now, read past the reactive views. A zine made without pages
	 * starts from its settings alone; only its first sheet can be saved into it.
	 */
	#readStored(): StoredZine | null {
		const current = recordStores.stack[this.stackId] as StackRecord | undefined;
		if (!current) return null;
		const snapshot = $state.snapshot(current) as StackRecord;
		const document =
			zineFromDraft(snapshot.contentDraft as never, snapshot.properties as never) ??
			({ ...readZineSettings((snapshot.properties as { printSettings?: unknown } | undefined)?.printSettings), pages: [], merges: {} } as ZineDocument);
		return { document, version: Number(snapshot.versionDraft) || 0, uid: typeof snapshot.uid === 'string' ? snapshot.uid : this.#uid };
	}

	// ---- the library and its media -----------------------------------------------

	/** The library records as stored; the replace dialog compares against these. */
	readonly #library = $derived(recordStores.media as unknown as ZineMediaMap);
	readonly #libraryIds = $derived.by(() => {
		const draft = this.#stack?.contentDraft as { mediaIds?: unknown; detachedMediaIds?: unknown } | undefined;
		const list = (value: unknown) => (Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : []);
		return [...new Set([...list(draft?.mediaIds), ...list(draft?.detachedMediaIds)])];
	});
	readonly #libraryPhotos = $derived(this.#libraryIds.map((id) => recordStores.media[id]).filter((media): media is ServiceRecord => usable(media)));
	/** What the pages, the filmstrip, the preview and the export draw: the library with replacements standing in. */
	readonly #mediaById = $derived.by(() => this.replacements.media(this.#library) as ZineMediaMap);
	// One rule for every warning: the page's and the library's buttons, the export notice and the dialog.
	readonly #lowResolution = $derived(this.zine ? lowResolutionMediaIds(this.zine, this.#mediaById, resolutionDpi) : new Set<string>());
	readonly #badges = $derived(this.zine ? placementBadges(this.zine) : new Map<string, string>());
	readonly #replaced = $derived(new Set(Object.keys(this.zine?.replacements ?? {})));

	get library(): ZineMediaMap {
		return this.#library;
	}

	/** Every photo of the zine's library: attached and detached, in their order. */
	get libraryIds(): string[] {
		return this.#libraryIds;
	}

	/** The library's photos a page can show. */
	get libraryPhotos(): ServiceRecord[] {
		return this.#libraryPhotos;
	}

	get mediaById(): ZineMediaMap {
		return this.#mediaById;
	}

	get lowResolution(): Set<string> {
		return this.#lowResolution;
	}

	/** Per placed photo the page it stands on, for the library's badges. */
	get badges(): Map<string, string> {
		return this.#badges;
	}

	/** Photos with a saved replacement. */
	get replaced(): Set<string> {
		return this.#replaced;
	}

	get originalsInUse(): boolean {
		return this.replacements.someUnavailable(this.#library);
	}

	readonly #unavailableCount = $derived.by(() => {
		const zine = this.zine;
		if (!zine || !this.#loaded) return 0;
		const ids = new Set([...usedMediaIds(zine), ...Object.keys(zine.replacements ?? {})]);
		return [...ids].filter((id) => !usable(recordStores.media[id])).length;
	});
	readonly #uploads: UploadProgress[] = $derived(
		uploadDrafts
			.values()
			.filter((item) => isUploadInFlight(item) && (item.uploadDraft as { stackId?: unknown; objectId?: unknown } | undefined)?.objectId === this.stackId)
			.map((item) => ({ id: item.id, name: String(item.uploadDraft?.filename ?? item.file?.name ?? 'Photo'), progress: Number(item.uploadProgress ?? 0) }))
	);

	/** Photos the zine uses (placed or replaced) that are no longer usable. */
	get unavailableCount(): number {
		return this.#unavailableCount;
	}

	/** This zine's uploads still on their way. */
	get uploads(): UploadProgress[] {
		return this.#uploads;
	}

	/** A text as it will print, in its print face. */
	printedText = (text: ZineText, frame: Rect) => pageText(text, frame, this.printFonts.state(text.font), layoutText);

	/**
	 * Keeps the print faces of every text (and of the one being edited) loaded in the
	 * document. The view calls it from an effect, so it runs again when the texts change.
	 */
	loadPrintFonts(): void {
		const zine = this.zine;
		const editing = this.#editing;
		const texts = [...(zine?.pages.flatMap((page) => page.texts ?? []) ?? []), ...(editing ? [editing.draft] : [])];
		const byFont = new Map<string, string>();
		for (const text of texts) if (isPrintFont(text.font)) byFont.set(text.font, (byFont.get(text.font) ?? '') + text.text);
		untrack(() => {
			for (const [font, sample] of byFont) this.printFonts.ensure(font, sample);
		});
	}

	// ---- modes -------------------------------------------------------------------

	get loaded(): boolean {
		return this.#loaded;
	}

	get loadError(): string {
		return this.#loadError;
	}

	get saving(): boolean {
		return this.#saving;
	}

	get exporting(): boolean {
		return this.#exporting;
	}

	get textSaving(): boolean {
		return this.#textSaves > 0;
	}

	/** Whether frames snap to the margins and to each other while they are dragged. */
	get snap(): boolean {
		return this.#snap;
	}

	set snap(value: boolean) {
		this.#snap = value;
	}

	/** While this holds, the editor takes no new change. */
	get busy(): boolean {
		return !this.#loaded || this.#editing !== null || this.#saving || this.#exporting;
	}

	/** Whether leaving the page now would lose work: a text open, an upload, an export, a save or a replacement on its way. */
	get hasUnsavedWork(): boolean {
		const flow = this.replacements.flow;
		return !!this.#editing || this.uploads.length > 0 || this.#exporting || this.#saving || flow.working || flow.hasUnsaved;
	}

	// ---- the view ----------------------------------------------------------------

	get pageCount(): number {
		return this.zine?.pages.length ?? 0;
	}

	readonly #spreads = $derived(readingSpreads(Math.max(4, this.zine?.pages.length ?? 0)));
	readonly #target = $derived(this.zine ? resolveSelection(this.zine, this.#selection) : null);
	readonly #targetPhoto = $derived(this.zine ? selectedPhoto(this.zine, this.#target) : null);

	/** The reading spreads: the cover alone, the inside pairs, the back alone. */
	get spreads(): (readonly [number | null, number | null])[] {
		return this.#spreads;
	}

	get spreadIndex(): number {
		return this.#spreadIndex;
	}

	get spread(): readonly [number | null, number | null] {
		const spreads = this.spreads;
		return spreads[Math.min(this.#spreadIndex, spreads.length - 1)];
	}

	get format() {
		return this.zine ? paperFormat(this.zine) : paperFormats[0];
	}

	get selection(): FrameSelection | null {
		return this.#selection;
	}

	/** The selected frame where it now stands, or null. */
	get target(): { page: number; slot: number } | null {
		return this.#target;
	}

	/** The photo in the selected frame, or null (no selection, or an empty frame). */
	get targetPhoto(): ZinePhoto | null {
		return this.#targetPhoto;
	}

	/** The library photo chosen to be placed by the next click on a frame. */
	get chosen(): string | null {
		return this.#chosen;
	}

	get filter(): 'available' | 'all' {
		return this.#filter;
	}

	set filter(value: 'available' | 'all') {
		this.#filter = value;
	}

	/** On a narrow window the library is a panel over the stage. */
	get libraryOpen(): boolean {
		return this.#libraryOpen;
	}

	get picker(): LayoutPicker | null {
		return this.#picker;
	}

	/** The last change read out to screen readers. */
	get announcement(): string {
		return this.#announcement;
	}

	get editing(): TextEditing | null {
		return this.#editing;
	}

	get placedCount(): number {
		return this.#badges.size;
	}

	get hint(): string {
		if (this.#editing) return 'Edit on the page. Click outside to save.';
		return this.#chosen ? 'Choose a frame for your photograph.' : 'Drag a photograph onto a page.';
	}

	pageIdAt(index: number | null): string | null {
		return index === null ? null : (this.zine?.pages[index]?.id ?? null);
	}

	layoutLabel(pageIndex: number): string {
		return pageLayout(this.zine!.pages[pageIndex].layout).label;
	}

	/** Keeps the spread shown inside the zine when its pages change; the view calls it from an effect. */
	keepSpreadInRange(): void {
		const zine = this.zine;
		if (zine) this.#spreadIndex = clampSpread(untrack(() => this.#spreadIndex), zine.pages.length);
	}

	showSpread(index: number): void {
		this.#spreadIndex = index;
		this.#selection = null;
	}

	previousSpread(): void {
		this.showSpread(this.#spreadIndex - 1);
	}

	nextSpread(): void {
		this.showSpread(this.#spreadIndex + 1);
	}

	toggleLibrary(): void {
		this.#libraryOpen = !this.#libraryOpen;
	}

	// ---- loading and closing -----------------------------------------------------

	/**
	 * Loads the stack and follows it until `close`. `onloaded` runs once the editor can
	 * be used; a failed load leaves "Could not load this print zine. Reload to try again.".
	 */
	async load(boot: EditorBootData | null, onloaded?: () => void): Promise<void> {
		let stop: () => void;
		try {
			stop = await this.#load(this.stackId, boot ?? emptyBoot);
		} catch {
			this.#loadError = loadFailedText;
			return;
		}
		if (this.#closed) return stop();
		this.#stopFollowing = stop;
		this.#loaded = true;
		onloaded?.();
		this.replacements.start(this.#focusTarget);
	}

	/** Stops following the stack; an export still running keeps its local files until it ends. */
	close(): void {
		this.#closed = true;
		this.#stopFollowing?.();
		this.replacements.close(this.#exporting);
	}

	// ---- saving ------------------------------------------------------------------

	#save(change: (document: ZineDocument, stored: StoredZine) => void, options: SaveOptions = {}): Promise<boolean> {
		return this.#chain.save(change, { ...options, exporting: this.#exporting });
	}

	/** Sets or removes a photo's saved replacement, only while the document still holds the key the file was chosen against. */
	async #saveReplacement(mediaId: string, record: Replacement | null, expectedKey: string): Promise<ReplacementSaveOutcome> {
		let changed = false;
		const saved = await this.#save(
			(document) => {
				if (documentReplacementKey(document.replacements, mediaId) !== expectedKey) {
					changed = true;
					return;
				}
				const next = { ...document.replacements };
				if (record) next[mediaId] = record;
				else delete next[mediaId];
				if (Object.keys(next).length > 0) document.replacements = next;
				else delete document.replacements;
			},
			{ background: true }
		);
		return changed ? 'changed' : saved ? 'saved' : 'refused';
	}

	setPaper(paper: PaperId): void {
		void this.#save((document) => {
			document.paper = paper;
		});
	}

	// ---- undo and redo -----------------------------------------------------------

	get canUndo(): boolean {
		return (this.#historyTick >= 0 && this.#loaded && canUndoLastAction('stack', this.stackId)) || this.replacements.flow.hasUnsaved;
	}

	get canRedo(): boolean {
		return canRedo(this.#redo, this.#stack?.versionDraft);
	}

	/**
	 * Follows whether the engine can undo: it may change when an action is applied or
	 * stops pending. Returns what stops following.
	 */
	watchHistory(): () => void {
		const bump = () => (this.#historyTick += 1);
		const events = actionProcessor.events;
		const stopApplied = onActionApplied(bump);
		events.addEventListener(actionEventNames.pendingChanged, bump);
		return () => {
			stopApplied();
			events.removeEventListener(actionEventNames.pendingChanged, bump);
		};
	}

	async undo(): Promise<void> {
		if (this.#saving || this.#exporting || this.#editing) return;
		// A chosen file not saved yet is the latest change: undoing cancels it, not the zine's last save.
		if (this.replacements.flow.cancelUnsaved()) return;
		const before = this.#readStored();
		if (!before) return;
		const undone = await undoLastAction('stack', this.stackId);
		this.#historyTick += 1;
		if (!undone) return;
		const after = this.#readStored();
		if (!after) return;
		this.#redo = redoAfterUndo(this.#redo, before.document, before.version, after.document, after.version);
		this.#selection = null;
		this.#spreadIndex = clampSpread(this.#spreadIndex, after.document.pages.length);
		void this.replacements.refresher.refresh();
	}

	async redo(): Promise<void> {
		const version = this.#stack?.versionDraft;
		if (!canRedo(this.#redo, version) || typeof version !== 'number') return;
		const list = $state.snapshot(this.#redo) as RedoList;
		let rest: ZineDocument[] = [];
		const saved = await this.#save((document, stored) => {
			const taken = takeRedo(list, stored.version);
			rest = taken.rest;
			for (const key of Object.keys(document)) delete (document as unknown as Record<string, unknown>)[key];
			Object.assign(document, taken.document);
		});
		if (saved) {
			this.#redo = { version: Number(recordStores.stack[this.stackId]?.versionDraft) || 0, documents: rest };
			this.#selection = null;
			this.#spreadIndex = clampSpread(this.#spreadIndex, this.#readStored()?.document.pages.length ?? 4);
		}
	}

	// ---- photos ------------------------------------------------------------------

	#place(wanted: FrameSelection, mediaId: string): void {
		void this.#save((document) => void placePhoto(document, requireTarget(document, wanted), mediaId), { background: true });
	}

	#selectionOf(pageIndex: number, box: PhotoBox, merged: boolean): FrameSelection | null {
		const page = this.zine?.pages[pageIndex];
		return page ? { pageId: page.id, position: box.position, merged } : null;
	}

	/** A library photo clicked: placed in the selected empty frame, else chosen (or no longer chosen) for the next frame clicked. */
	chooseLibraryPhoto(mediaId: string): void {
		if (this.busy) return;
		if (this.target && !this.targetPhoto && this.#selection) {
			this.#place(this.#selection, mediaId);
			return;
		}
		this.#chosen = this.#chosen === mediaId ? null : mediaId;
		this.#selection = null;
	}

	/** A frame clicked: selected, and given the chosen photo if there is one. `merged` names the photo across a spread. */
	clickFrame(pageIndex: number, box: PhotoBox, merged = false): void {
		if (this.busy) return;
		const wanted = this.#selectionOf(pageIndex, box, merged);
		if (!wanted) return;
		this.#selection = wanted;
		if (this.#chosen) {
			this.#place(wanted, this.#chosen);
			this.#chosen = null;
		} else if (!box.photo && globalThis.matchMedia?.('(max-width: 900px)').matches) {
			this.#libraryOpen = true;
		}
	}

	/** A library photo dropped on a frame; anything else dropped is ignored. */
	dropOnFrame(pageIndex: number, box: PhotoBox, mediaId: string, merged = false): void {
		if (this.busy || !this.#libraryIds.includes(mediaId)) return;
		const wanted = this.#selectionOf(pageIndex, box, merged);
		if (!wanted) return;
		this.#selection = wanted;
		this.#place(wanted, mediaId);
	}

	/** A photo's frame moved or resized on the page. */
	commitFrame(pageIndex: number, box: PhotoBox, frame: ZineFrame, merged = false): void {
		const wanted = this.#selectionOf(pageIndex, box, merged);
		if (!wanted) return;
		void this.#save(
			(document) => {
				const photo = photoAt(document, requireTarget(document, wanted));
				if (photo) photo.frame = frame;
			},
			{ background: true }
		);
	}

	#changeSelectedPhoto(change: (photo: ZinePhoto) => void): void {
		const wanted = this.#selection;
		if (!wanted) return;
		void this.#save((document) => {
			const photo = photoAt(document, requireTarget(document, wanted));
			if (photo) change(photo);
		});
	}

	/** Switches the selected photo between filling its frame and fitting in it. */
	toggleFit(): void {
		this.#changeSelectedPhoto((photo) => (photo.fit = photo.fit === 'cover' ? 'contain' : 'cover'));
	}

	/** Gives the selected photo its layout's frame back. */
	resetFrame(): void {
		this.#changeSelectedPhoto((photo) => delete photo.frame);
	}

	/** Returns the selected photo to the library. */
	removeSelected(): void {
		const wanted = this.#selection;
		if (!wanted) return;
		void this.#save((document) => {
			const found = requireTarget(document, wanted);
			const merged = mergedSpreadOf(document, found.page);
			removeFromPage(document, merged ? merged.leftIndex : found.page, 'photo', found.slot);
		});
		this.#selection = null;
	}

	/** A placed photo dragged back onto the library: off every page. */
	dropBack(mediaId: string): void {
		void this.#save((document) => removePhotoEverywhere(document, mediaId), { background: true });
	}

	/** Photos pasted: taken into the library, the first one into the selected empty frame. */
	async pasteIds(ids: string[]): Promise<void> {
		const stack = this.#stack;
		if (this.#dialog || this.#editing || this.#saving || this.#exporting || !stack) return;
		const images = await attachStackMedia($state.snapshot(stack) as never, ids);
		if (images.length === 0) {
			toasts.error(nothingToPasteText);
			return;
		}
		const missing = images.filter((media) => !this.#libraryIds.includes(media.id));
		if (missing.length > 0) await this.#attach(missing.map((media) => media.id));
		if (this.#selection && this.target && !this.targetPhoto) this.#place(this.#selection, images[0].id);
		toasts.success(`Pasted ${images.length} photo(s).`);
	}

	#attach(mediaIds: string[]): Promise<unknown> {
		return pushAction({
			name: 'media.attach-media',
			uid: this.#uid,
			objectType: 'stack',
			objectId: this.stackId,
			payload: { stackId: this.stackId, items: mediaIds.map((mediaId) => ({ mediaId })) }
		});
	}

	async upload(files: File[]): Promise<void> {
		try {
			const { uploads: started } = await uploadSelectedFiles(files, { stackId: this.stackId, objectType: 'stack', objectId: this.stackId });
			for (const item of started) this.#startedUploads.add(item.id);
			this.#uploadTick += 1;
		} catch {
			toasts.error('Could not upload photos. Please try again.');
		}
	}

	/**
	 * Keeps the library in step with the upload drafts: a photo converted by the service
	 * (reported over the socket, well after its bytes were stored) joins the zine's
	 * library. The view calls it from an effect, so it runs again when the drafts change.
	 */
	attachFinishedUploads(): void {
		void this.#uploadTick;
		const finished = finishedUploads(uploadDrafts.values(), this.#startedUploads, this.#attachedUploads);
		untrack(() => {
			for (const { uploadId, mediaId } of finished) {
				this.#attachedUploads.add(uploadId);
				if (this.#libraryIds.includes(mediaId)) continue;
				void this.#attach([mediaId]);
			}
		});
	}

	// ---- pages and spreads -------------------------------------------------------

	/** Opens the layout picker of a page under its button (`button` in window pixels). */
	openPicker(pageId: string, button: { right: number; bottom: number }, view: { width: number; height: number }): void {
		this.#picker = { pageId, ...pickerPosition(button, view) };
	}

	closePicker(): void {
		this.#picker = null;
	}

	async chooseLayout(layout: LayoutId): Promise<void> {
		if (!this.#picker) return;
		const pageId = this.#picker.pageId;
		this.#picker = null;
		let returned = 0;
		const saved = await this.#save(withPage(pageId, (document, index) => (returned = changePageLayout(document, index, layout))));
		if (saved && returned > 0) toasts.push({ message: `${returned} ${returned === 1 ? 'photo' : 'photos'} returned to your library.`, type: 'info' });
		this.#selection = null;
	}

	merge(leftPageId: string): void {
		void this.#save(withPage(leftPageId, (document, index) => void mergeSpread(document, index)));
		this.#selection = null;
	}

	separate(leftPageId: string): void {
		void this.#save(withPage(leftPageId, (document, index) => separateSpread(document, index)));
		this.#selection = null;
	}

	/** The first sheet of a zine without pages: a cover with the title, two pages and a back cover. */
	startPages(): void {
		void this.#save((document) => {
			addFirstSheet(document, this.title);
		});
	}

	addSheet(): void {
		void this.#save((document) => {
			if (!addPages(document)) throw new Error(tooManyPagesText);
		});
	}

	/** Moves an inside spread (`from` and `to` count the inside spreads, from 0) and shows it. */
	async moveSpread(from: number, to: number): Promise<void> {
		const zine = this.zine;
		if (!zine) return;
		const order = this.spreads.slice(1, -1).map(([left]) => zine.pages[left!].id);
		const [moved] = order.splice(from, 1);
		order.splice(to, 0, moved);
		const saved = await this.#save((document) => void moveSpreads(document, order));
		if (saved) {
			this.#spreadIndex = to + 1;
			this.#announcement = `Spread moved to position ${to + 1}.`;
		}
	}

	// ---- texts -------------------------------------------------------------------

	/**
	 * Opens a text for editing. A text being edited elsewhere is saved first; once that
	 * save went through, this one opens from the document as it now stands.
	 */
	async openText(pageIndex: number, box: TextBox): Promise<void> {
		if (!this.zine || this.#saving || this.#exporting || this.textSaving) return;
		const pageId = this.zine.pages[pageIndex].id;
		const editing = this.#editing;
		if (editing && (editing.pageId !== pageId || editing.position !== box.position)) await this.commitText();
		const zine = this.zine;
		if (this.#editing || !zine || this.#saving || this.#exporting || this.textSaving) return;
		const found = textIndexOf(zine, pageId, box.position);
		if (!found) return;
		const page = zine.pages[found.page];
		const text = page.texts![found.index];
		this.#selection = null;
		this.#editing = { pageId, position: box.position, layout: page.layout, original: structuredClone(text), draft: structuredClone(text) };
	}

	/** The edited text as typed so far. */
	setDraft(draft: ZineText): void {
		if (this.#editing) this.#editing.draft = draft;
	}

	cancelText(): void {
		this.#editing = null;
	}

	/**
	 * Where keys typed into the text being edited go when they reach the page only after a
	 * press elsewhere: into that text while it is open (saved again after the save the press
	 * started), never into a text opened since. Once it has closed (it saved as it stood) they
	 * are saved into it as a change of their own, refused like any text changed meanwhile.
	 */
	lateTextOfEditing(): (text: string) => void {
		const typedInto = this.#editing;
		return (text) => {
			if (typedInto) this.#typeLate(typedInto, text);
		};
	}

	#typeLate(editing: TextEditing, text: string): void {
		if (this.#editing === editing) {
			editing.draft = { ...editing.draft, text };
			if (this.textSaving) void this.commitText();
			return;
		}
		const before = $state.snapshot(editing.original) as ZineText;
		const after = { ...before, text };
		editing.original = after;
		editing.draft = after;
		void this.#save(
			(document) => {
				const found = textIndexOf(document, editing.pageId, editing.position);
				const page = found ? document.pages[found.page] : null;
				if (!found || !page || page.layout !== editing.layout || !sameText(page.texts![found.index], before)) throw new Error(changedTextText);
				page.texts![found.index] = after;
			},
			{ background: true }
		);
	}

	/**
	 * Saves the edited text and closes it. A text that cannot print stays open with the
	 * reason shown; a save refused because the text changed meanwhile keeps it open too, and
	 * so does text typed while the save was on its way.
	 */
	commitText(): Promise<void> {
		return this.#saveText(true);
	}

	/**
	 * Saves the edited text as it stands and keeps it open, for when what is typed is asked
	 * for (a quit, a reload, leaving the page): typing goes on, and Done saves what follows.
	 */
	saveEditedText(): Promise<void> {
		return this.#saveText(false);
	}

	/** Whether the edited text holds typing that is not saved. */
	readonly #textChanged = $derived(!!this.#editing && !sameText(this.#editing.draft, this.#editing.original));

	get textChanged(): boolean {
		return this.#textChanged;
	}

	/** What the warnings name while the edited text holds typing neither saved nor on its way; else null. */
	unsavedText(): string | null {
		const current = this.#editing;
		if (!current || !this.#textChanged || JSON.stringify($state.snapshot(current.draft)) === this.#handedText) return null;
		return textNotSavedText;
	}

	/** Resolves once the text saves asked for so far are done. */
	textSaved(): Promise<void> {
		return this.#textSaveChain;
	}

	#saveText(close: boolean): Promise<void> {
		const current = this.#editing;
		if (!current) return Promise.resolve();
		this.#textSaves += 1;
		const run = this.#textSaveChain.then(() => this.#saveDraft(current, close)).finally(() => (this.#textSaves -= 1));
		this.#textSaveChain = run.catch(() => undefined);
		return run;
	}

	async #saveDraft(current: TextEditing, close: boolean): Promise<void> {
		if (this.#editing !== current) return;
		const draft = $state.snapshot(current.draft) as ZineText;
		const problem = textProblem(draft);
		if (problem) {
			if (close) toasts.error(problem);
			return;
		}
		const original = $state.snapshot(current.original) as ZineText;
		if (sameText(draft, original)) {
			if (close) this.#editing = null;
			return;
		}
		const saved = await this.#save(
			(document) => {
				const found = textIndexOf(document, current.pageId, current.position);
				const page = found ? document.pages[found.page] : null;
				if (!found || !page || page.layout !== current.layout || !sameText(page.texts![found.index], original)) throw new Error(changedTextText);
				page.texts![found.index] = draft;
				// The push follows at once: from then on the engine names the text until it is taken.
				this.#handedText = JSON.stringify(draft);
			},
			{ background: true }
		);
		this.#handedText = null;
		if (!saved || this.#editing !== current) return;
		current.original = draft;
		if (close && sameText(current.draft, draft)) this.#editing = null;
	}

	/** A press outside the edited text and its tools saves it (not while a dialog is open). */
	pressOutside(): void {
		if (!this.#editing || this.#dialog) return;
		void this.commitText();
	}

	/** Removes the text being edited from its page. */
	removeEditedText(): void {
		const current = this.#editing;
		if (!current) return;
		this.#editing = null;
		void this.#save(
			withPage(current.pageId, (document, index) => {
				const found = textIndexOf(document, current.pageId, current.position);
				if (!found) throw new Error(changedPageText);
				removeFromPage(document, index, 'text', found.index);
			})
		);
	}

	// ---- keys --------------------------------------------------------------------

	/**
	 * A key pressed anywhere in the window. Returns what it did, so the view can keep it
	 * from the page: 'history' (undo or redo), 'remove' (a frame's content), or null.
	 */
	keyPressed(press: KeyPress, place: KeyPlace): 'history' | 'remove' | null {
		if (!this.#loaded) return null;
		const modes = { dialogOpen: this.#dialog !== null, textEditing: this.#editing !== null, saving: this.#saving, exporting: this.#exporting, textSaving: this.textSaving };
		const history = historyKey(press, modes);
		if (history) {
			if (history === 'redo') void this.redo();
			else void this.undo();
			return 'history';
		}
		if (!isRemoveKey(press, modes)) return null;
		if (this.#editing) {
			if (!place.onGuides) return null;
			this.removeEditedText();
			return 'remove';
		}
		if (this.#selection && (place.onGuides || place.onSelectedPhoto)) {
			this.removeSelected();
			return 'remove';
		}
		return null;
	}

	// ---- dialogs -----------------------------------------------------------------

	get dialog(): DialogName | null {
		return this.#dialog;
	}

	/** The page settings as chosen in the dialog, before they are saved. */
	get settingsForm(): { margin: number; pageCount: number; pageNumbers: boolean } {
		return this.#settingsForm;
	}

	/** The selected photo's position in its frame as chosen in the crop dialog (0 to 1 each). */
	get cropForm(): { x: number; y: number } {
		return this.#cropForm;
	}

	get exportForm(): { mode: ExportMode; dpi: ExportDpi } {
		return this.#exportForm;
	}

	/** The photo whose resolution warning is open. */
	get resolutionMediaId(): string | null {
		return this.#resolutionMediaId;
	}

	openDialog(name: DialogName): void {
		const zine = this.zine;
		if (!zine) return;
		this.#picker = null;
		if (name === 'settings') this.#settingsForm = { margin: zine.margin, pageCount: zine.pages.length, pageNumbers: zine.pageNumbers };
		const photo = this.targetPhoto;
		if (name === 'crop' && photo) this.#cropForm = { x: photo.x, y: photo.y };
		if (name === 'preview' || name === 'export') void this.replacements.refresher.refresh();
		this.#dialog = name;
	}

	closeDialog(): void {
		// A file being checked is cancelled with its dialog; uploads carry on.
		const mediaId = this.#resolutionMediaId;
		if (this.#dialog === 'resolution' && mediaId && this.replacements.flow.checking === mediaId) this.replacements.flow.discard(mediaId);
		this.#dialog = null;
		this.#resolutionMediaId = null;
	}

	openResolution(mediaId: string): void {
		this.#resolutionMediaId = mediaId;
		this.openDialog('resolution');
	}

	/** A replacement image failed on the page: the original shows instead and a PDF drawn with it is stale. */
	imageFailed(mediaId: string, url: string): void {
		if (this.replacements.imageFailed(mediaId, url, this.#library)) this.#prepared = null;
	}

	async saveSettings(): Promise<void> {
		const wanted = $state.snapshot(this.#settingsForm);
		const saved = await this.#save((document) => {
			document.margin = wanted.margin;
			document.pageNumbers = wanted.pageNumbers;
			while (document.pages.length < wanted.pageCount) if (!addPages(document)) break;
			while (document.pages.length > wanted.pageCount) if (!removeLastPages(document)) break;
		});
		if (saved) {
			this.#dialog = null;
			this.#spreadIndex = clampSpread(this.#spreadIndex, wanted.pageCount);
		}
	}

	/** Empties every page; the photographs stay in the library. */
	async clearAll(): Promise<void> {
		if (await this.#save((document) => clearedPages(document))) this.#dialog = null;
	}

	async removeUnavailable(): Promise<void> {
		await this.#save(() => undefined, { removeUnavailablePhotos: true });
		this.#dialog = null;
	}

	// ---- crop --------------------------------------------------------------------

	/** The selected photo's frame as the crop dialog shows it, or null when no photo is selected. */
	get cropFrame(): { aspect: number } | null {
		const zine = this.zine;
		const target = this.target;
		const photo = this.targetPhoto;
		if (!zine || !target || !photo) return null;
		const format = this.format;
		const merged = mergedSpreadOf(zine, target.page);
		const width = merged ? format.pageWidth * 2 : format.pageWidth;
		const page = zine.pages[target.page];
		const layoutFrame = merged ? { x: 0, y: 0, w: width, h: format.pageHeight } : photoFramesOf(page.layout, format.pageWidth, format.pageHeight, zine.margin)[page.slotPositions?.[target.slot] ?? target.slot];
		if (!layoutFrame) return null;
		const frame = photo.frame ? { w: photo.frame.w * width, h: photo.frame.h * format.pageHeight } : layoutFrame;
		return { aspect: frame.w / frame.h };
	}

	get cropMedia() {
		const photo = this.targetPhoto;
		return photo ? this.#mediaById[photo.mediaId] : undefined;
	}

	/** Which way the selected photo can move in its frame, or null when it fits exactly. */
	get cropDirection(): 'horizontal' | 'vertical' | null {
		const frame = this.cropFrame;
		const photo = this.targetPhoto;
		const media = this.cropMedia;
		if (!frame || !photo || !media) return null;
		const width = Number(media.width);
		const height = Number(media.height);
		return width > 0 && height > 0 ? cropAxis(width / height, frame.aspect, photo.fit) : null;
	}

	centerCrop(): void {
		this.#cropForm = { x: 0.5, y: 0.5 };
	}

	async keepCrop(): Promise<void> {
		const values = $state.snapshot(this.#cropForm);
		const wanted = this.#selection;
		if (!wanted) return;
		const saved = await this.#save((document) => {
			const photo = photoAt(document, requireTarget(document, wanted));
			if (photo) Object.assign(photo, values);
		});
		if (saved) this.#dialog = null;
	}

	// ---- export ------------------------------------------------------------------

	get exportProgress(): number | null {
		return this.#exportProgress;
	}

	/** The last PDF prepared; the dialog offers it while it still matches the zine and the choices. */
	get prepared(): PreparedPdf | null {
		return this.#prepared;
	}

	readonly #exportLowCount = $derived(this.zine ? lowResolutionMediaIds(this.zine, this.#mediaById, this.#exportForm.dpi).size : 0);
	readonly #exportKey = $derived(this.zine ? preparedResultKey(this.zine, this.title, this.#mediaById) : '');

	/** How many placed photos print softer than the chosen quality. */
	get exportLowCount(): number {
		return this.#exportLowCount;
	}

	/** What a prepared PDF must have been drawn from to be offered for download. */
	get exportKey(): string {
		return this.#exportKey;
	}

	/** Draws the PDF (and its folding guide) from the zine as saved; failures end in a toast. */
	async prepareExport(): Promise<void> {
		if (this.#exporting) return;
		this.#exporting = true;
		this.#exportProgress = 0;
		let warned = false;
		try {
			if (!(await waitForActionsToSettle())) {
				toasts.error('Save your changes before exporting');
				return;
			}
			await this.replacements.refresher.refresh();
			const stored = this.#readStored();
			if (!stored) throw new Error('Could not export PDF');
			const title = this.title;
			const originals = $state.snapshot(this.#library) as ZineMediaMap;
			const media = this.replacements.media(originals) as ZineMediaMap;
			const key = preparedResultKey(stored.document, title, media);
			const { mode, dpi } = this.#exportForm;
			const { exportZine } = await import('../zine-renderer');
			let fellBack = false;
			const result = await exportZine(stored.document, title, media, mode, dpi, (fraction) => (this.#exportProgress = fraction), (mediaId) => {
				// The renderer has drawn the original in its place and names the original's URL;
				// what failed is the replacement's own file, so later views use the original too.
				fellBack = true;
				const used = media[mediaId];
				this.replacements.imageFailed(mediaId, String(used?.thumbnail ?? ''), originals);
				const replacement = used?.temporaryReplacement;
				if (replacement && replacement.expiresAt > Date.now() && !warned) {
					warned = true;
					toasts.error('A temporary replacement was unavailable. The PDF uses the original photograph.');
				}
			});
			// The key names the media map the PDF was drawn with; after a fallback it is the one with the originals.
			const drawnWith = fellBack ? preparedResultKey(stored.document, title, this.replacements.media(originals) as ZineMediaMap) : key;
			this.#prepared = { key: drawnWith, mode, dpi, pdf: result.pdf, guide: result.guide };
		} catch (error) {
			this.#prepared = null;
			toasts.error(error instanceof Error && error.message ? error.message : 'Could not export PDF');
		} finally {
			this.#exporting = false;
			this.#exportProgress = null;
			// The editor closed while this export still read the local files.
			if (this.#closed) this.replacements.flow.releaseObjectUrls();
		}
	}

	async download(which: 'pdf' | 'guide'): Promise<void> {
		const prepared = this.#prepared;
		if (!prepared) return;
		const { downloadPdf } = await import('../zine-renderer');
		downloadPdf(which === 'pdf' ? prepared.pdf : prepared.guide, zineFileName(this.title, prepared.mode, prepared.dpi, which === 'guide'));
	}
}
