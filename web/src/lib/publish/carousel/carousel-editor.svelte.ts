// The whole open carousel editor as one object: which screen shows (loading, the photo
// choice, generation, the strip, an error), the photo choice and generation (planner or
// direct layout), font changes, the dialogs and menus, the preview's loaded photos, the
// pointer gestures and keys on the strip, the background palette, closing and export.
// Document edits, undo and autosave belong to the `CarouselEditorState` it holds; the
// page's canvases, fonts and images come through a `CarouselEditorPlatform`, so the
// components only draw this and forward input. Page thread.

import { stackTitle } from '$lib/content/stack-title';
import { shownName } from '$lib/ui/text';
import { BrandColors } from './brand-colors.svelte';
import { createCarouselService, newIdempotencyKey, type CarouselService } from './client';
import {
	defaultFonts,
	fontFamiliesOf,
	isImageElement,
	isTextElement,
	normalizeCarousel,
	slideHeight,
	slideWidth,
	storedColor,
	type CarouselDocument,
	type CarouselElement,
	type CarouselFontFamilies,
	type CarouselMedia,
	type CarouselSlide,
	type FontKey,
	type SlideColor
} from './document';
import type { DrawableImage } from './draw';
import {
	clampSize,
	dragStarted,
	lockAxis,
	mediaUseCounts,
	photosInOrder,
	releasePlacement,
	snapMove,
	snapResize,
	snapTargets,
	stripScale,
	type ChoiceMode,
	type PhotoChoice
} from './editing';
import { CarouselEditorState, type SaveStatus } from './editor-state.svelte';
import { exportCarousel, sourceFor, type ExportPlatform, type ExportProgress } from './export';
import { fontsFailedText } from './fonts';
import { generateCarousel, PlanCache } from './generate';
import { carouselIssues, type CarouselIssue } from './issues';
import type { TextMeasureContext } from './measure';
import { carouselMediaOf, layoutFromImages, type MediaRecordLike, type StoryLike } from './sources';

export type Screen = 'loading' | 'selecting' | 'generating' | 'ready' | 'error';
export type GestureKind = 'move' | 'resize';
/** What the strip does with a pointer press on an element: leave it, stop it there, or also capture the pointer. */
export type GestureStart = 'pass' | 'stop' | 'capture';

export const saveStatusText: Record<SaveStatus, string> = {
	saved: 'Saved',
	pending: 'Unsaved changes',
	saving: 'Saving…',
	error: 'Save failed',
	conflict: 'Version conflict'
};
export const generationStages = ['Choosing photos and writing your story', 'Loading fonts and typesetting the pages', 'Saving your carousel'] as const;
export const slowGenerationMs = 30_000;
export const loadFailedText = 'Could not load the carousel';
/** Named when the app quits or the page is left while the carousel holds changes not saved. */
export const carouselNotSavedText = 'The carousel has changes that are not saved yet';
export const fontsChangeFailedText = 'Could not load the selected fonts';
// The toolbar, the slide labels, the strip controls and the palette take about 230 px.
const chromeHeightPx = 230;

/** The page's side of the editor: fonts, canvases for measuring, images and the download. */
export interface CarouselEditorPlatform {
	/** Loads the document's fonts; says which families loaded. */
	loadFonts(document: CarouselDocument): Promise<Record<string, boolean>>;
	learnMediaSizes(document: CarouselDocument, mediaMap: Map<string, CarouselMedia>, signal?: AbortSignal): Promise<void>;
	loadImage(url: string): Promise<DrawableImage>;
	/** A fresh context to measure text with, as the slides draw it. */
	measureContext(): TextMeasureContext;
	/** The page's font variables that the slide families fall back on. */
	cssFontVariables(): { accent?: string; body?: string };
	/** The width, as a share of a slide, the strip's photos are loaded at. */
	previewWidth(): number;
	exportPlatform(): ExportPlatform;
}

/** What the editor is opened with: the story, its photos and service are read once, the rest when used. */
export interface CarouselEditorInput {
	stack: StoryLike & { id: string; title?: unknown };
	media: readonly (MediaRecordLike & { name?: unknown; fileName?: unknown; originalName?: unknown })[];
	publication: string;
	creator: string;
	brandColors?: readonly string[];
	brandBackground?: SlideColor;
	apiBaseUrl?: string;
	authHeaders?: () => HeadersInit | undefined | null;
	onbrandcolorschange?: (colors: string[]) => Promise<unknown>;
	onclose: (result: { prepared: boolean }) => void;
}

export interface PointerInput {
	pointerId: number;
	button?: number;
	clientX: number;
	clientY: number;
	shiftKey?: boolean;
	metaKey?: boolean;
	ctrlKey?: boolean;
}

export interface KeyInput {
	key: string;
	shiftKey?: boolean;
	metaKey?: boolean;
	ctrlKey?: boolean;
	/** The key went to a text field, which keeps it. */
	inField?: boolean;
}

export interface EditorPhoto extends CarouselMedia {
	name: string;
}

interface Gesture {
	kind: GestureKind;
	id: string;
	pointerId: number;
	startX: number;
	startY: number;
	startScroll: number;
	/** The element's box at the start, in strip pixels. */
	rect: { x: number; y: number; width: number; height: number };
	type: CarouselElement['type'];
	started: boolean;
	last: PointerInput;
}

/** The story's title as the cover shows it: the one it is known by now (its draft's, as plain text). */
function storyTitleOf(stack: CarouselEditorInput['stack']): string {
	return stackTitle(stack) || 'Untitled story';
}

function fileNameOf(media: CarouselEditorInput['media'], id: string): string {
	const record = media.find((entry) => entry.id === id);
	const names = [record?.name, record?.fileName, record?.originalName].map((value) => (typeof value === 'string' ? shownName(value).trim() : ''));
	return names.find((name) => name !== '') ?? id;
}

export class CarouselEditorModel {
	readonly stackId: string;
	readonly storyTitle: string;
	/** The story's photos on offer, in reading order, with their file names. */
	readonly photos: readonly EditorPhoto[];
	readonly brand: BrandColors;
	readonly mediaMap: Map<string, CarouselMedia>;
	#input: CarouselEditorInput;
	#brandBackground: SlideColor;
	#platform: CarouselEditorPlatform;
	#service: CarouselService;
	#offered: readonly string[];
	#planCache = new PlanCache();
	#refitContext: TextMeasureContext | null = null;
	#controllers = new Set<AbortController>();
	#fontChange: AbortController | null = null;
	#slowTimer: ReturnType<typeof setTimeout> | undefined;
	#pendingImages = new Set<string>();
	#gesture: Gesture | null = null;

	#screen = $state<Screen>('loading');
	#errorText = $state('');
	#editor = $state.raw<CarouselEditorState | null>(null);
	#mode = $state<ChoiceMode>('images');
	#lastChoice = $state<PhotoChoice>({ mode: 'images', mediaIds: [], arrangement: 'continuous', padding: false });
	#choosing = $state(false);
	#stage = $state(0);
	#slowNote = $state(false);
	#alternative = $state.raw<CarouselDocument | null>(null);
	#alternativeError = $state<string | null>(null);
	#regenerating = $state(false);
	#fontsLoading = $state(false);
	#fontError = $state<string | null>(null);
	#fontsVersion = $state(0);
	#settingsOpen = $state(false);
	#showGuides = $state(false);
	#picker = $state<{ replace: string | null } | null>(null);
	#exportOpen = $state(false);
	#unsavedOpen = $state(false);
	#styleOpen = $state(false);
	#images = $state.raw<Map<string, DrawableImage>>(new Map());
	#failedImages = $state.raw<Set<string>>(new Set());
	#availableHeight = $state(600);
	#guides = $state<{ x: number | null; y: number | null }>({ x: null, y: null });

	readonly document = $derived(this.#editor?.document ?? null);
	readonly scale = $derived(stripScale(this.#availableHeight));
	readonly families: CarouselFontFamilies = $derived(this.document ? this.#familiesOf(this.document) : { serif: 'serif', sans: 'sans-serif' });
	/** The selected element with its slide, while it exists. */
	readonly selected = $derived(this.#editor?.selectedElementId ? (this.#editor.findElement(this.#editor.selectedElementId) ?? null) : null);
	readonly currentSlide: CarouselSlide | null = $derived(this.document?.slides.find((slide) => slide.id === this.#editor?.currentSlideId) ?? this.document?.slides[0] ?? null);
	/** How many times each photo is placed. */
	readonly useCounts = $derived(this.document ? mediaUseCounts(this.document) : new Map<string, number>());

	constructor(input: CarouselEditorInput, platform: CarouselEditorPlatform) {
		this.#input = input;
		this.#platform = platform;
		this.stackId = input.stack.id;
		this.#brandBackground = input.brandBackground ?? 'paper';
		this.#service = createCarouselService({ apiBaseUrl: input.apiBaseUrl ?? '/api', authHeaders: input.authHeaders });
		const sources = carouselMediaOf(input.stack, input.media);
		this.mediaMap = sources.mediaMap;
		this.#offered = sources.mediaIds;
		this.photos = sources.mediaIds.map((id) => ({ ...sources.mediaMap.get(id)!, name: fileNameOf(input.media, id) }));
		this.storyTitle = storyTitleOf(input.stack);
		this.brand = new BrandColors(input.brandColors ?? [], (colors) => input.onbrandcolorschange?.(colors) ?? Promise.resolve());
	}

	// ---- reading ----

	get screen(): Screen {
		return this.#screen;
	}
	get errorText(): string {
		return this.#errorText;
	}
	/** The open document's editing state, once there is a document. */
	get editor(): CarouselEditorState | null {
		return this.#editor;
	}
	get mode(): ChoiceMode {
		return this.#mode;
	}
	set mode(mode: ChoiceMode) {
		this.#mode = mode;
	}
	get lastChoice(): PhotoChoice {
		return this.#lastChoice;
	}
	get choosing(): boolean {
		return this.#choosing;
	}
	get stage(): number {
		return this.#stage;
	}
	get slowNote(): boolean {
		return this.#slowNote;
	}
	get alternative(): CarouselDocument | null {
		return this.#alternative;
	}
	get alternativeError(): string | null {
		return this.#alternativeError;
	}
	get regenerating(): boolean {
		return this.#regenerating;
	}
	get fontsLoading(): boolean {
		return this.#fontsLoading;
	}
	get fontError(): string | null {
		return this.#fontError;
	}
	/** Bumped when fonts finish loading, so the slides draw again in the real faces. */
	get fontsVersion(): number {
		return this.#fontsVersion;
	}
	get settingsOpen(): boolean {
		return this.#settingsOpen;
	}
	get showGuides(): boolean {
		return this.#showGuides;
	}
	set showGuides(show: boolean) {
		this.#showGuides = show;
	}
	get picker(): { replace: string | null } | null {
		return this.#picker;
	}
	get exportOpen(): boolean {
		return this.#exportOpen;
	}
	get unsavedOpen(): boolean {
		return this.#unsavedOpen;
	}
	get styleOpen(): boolean {
		return this.#styleOpen;
	}
	get images(): ReadonlyMap<string, DrawableImage> {
		return this.#images;
	}
	/** The snapping guides of the running drag, in strip pixels. */
	get guides(): { x: number | null; y: number | null } {
		return this.#guides;
	}
	get saveStatusText(): string {
		return this.#editor ? saveStatusText[this.#editor.saveStatus] : '';
	}
	/** Leaving the page now would lose work: a font change or an unsaved edit. */
	get blocksUnload(): boolean {
		return this.#fontsLoading || (this.#editor?.isDirty() ?? false);
	}

	/**
	 * Saves at once what the autosave would save a moment later, for when the page asks for
	 * what is typed (a quit, a reload, leaving the page); resolves whether all is saved.
	 */
	saveChanges(): Promise<boolean> {
		return this.#editor?.saveNow() ?? Promise.resolve(true);
	}

	/** What the warnings name while the carousel holds changes the service has not taken; else null. */
	unsavedText(): string | null {
		return this.#editor?.isDirty() ? carouselNotSavedText : null;
	}

	/** An image whose photo is gone or failed to load. */
	isMissing(element: CarouselElement): boolean {
		return isImageElement(element) && (!this.mediaMap.has(element.mediaId) || this.#failedImages.has(element.mediaId));
	}

	textOf(elementId: string | undefined): string {
		const element = elementId ? this.#editor?.findElement(elementId)?.element : undefined;
		return element && isTextElement(element) ? element.text : '';
	}

	slideNumberOf(slideId: string): number {
		return (this.#editor?.document.slides.findIndex((slide) => slide.id === slideId) ?? 0) + 1;
	}

	#familiesOf(document: CarouselDocument): CarouselFontFamilies {
		return fontFamiliesOf(document.design, this.#platform.cssFontVariables());
	}

	#controller(): AbortController {
		const next = new AbortController();
		this.#controllers.add(next);
		return next;
	}

	#newEditor(document: CarouselDocument, version: number): CarouselEditorState {
		this.#editor?.dispose();
		this.#refitContext ??= this.#platform.measureContext();
		return new CarouselEditorState({
			stackId: this.stackId,
			document,
			version,
			service: this.#service,
			measure: { context: this.#refitContext, families: (draft) => this.#familiesOf(draft), mediaMap: () => this.mediaMap }
		});
	}

	async #loadFonts(document: CarouselDocument): Promise<string[]> {
		const loaded = await this.#platform.loadFonts(document);
		this.#fontsVersion += 1;
		return Object.entries(loaded)
			.filter(([, ok]) => !ok)
			.map(([family]) => family);
	}

	/** The strip's height follows the window's. */
	setViewportHeight(height: number): void {
		this.#availableHeight = Math.max(0, height - chromeHeightPx);
	}

	/** Loads the photos the document places that the preview does not have yet. */
	loadImagesFor(document: CarouselDocument): void {
		const wanted = new Set(document.slides.flatMap((slide) => slide.elements.filter(isImageElement).map((image) => image.mediaId)));
		for (const id of wanted) {
			if (this.#images.has(id) || this.#failedImages.has(id) || this.#pendingImages.has(id)) continue;
			const record = this.mediaMap.get(id);
			const url = record ? (sourceFor(record, slideWidth * this.#platform.previewWidth()) ?? record.url) : undefined;
			if (!url) continue;
			this.#pendingImages.add(id);
			this.#platform.loadImage(url).then(
				(image) => {
					this.#pendingImages.delete(id);
					this.#images = new Map([...this.#images, [id, image]]);
					if (record && !(record.width > 0 && record.height > 0)) this.mediaMap.set(id, { ...record, width: image.width, height: image.height });
				},
				() => {
					this.#pendingImages.delete(id);
					this.#failedImages = new Set([...this.#failedImages, id]);
				}
			);
		}
	}

	// ---- opening and closing ----

	async open(): Promise<void> {
		this.#screen = 'loading';
		try {
			const stored = await this.#service.load(this.stackId);
			if (!stored) {
				this.#screen = 'selecting';
				this.#choosing = true;
				return;
			}
			const document = normalizeCarousel(stored.document);
			this.#mode = document.editorial ? 'storytelling' : 'images';
			this.#fontsLoading = true;
			await this.#loadFonts(document);
			this.#fontsLoading = false;
			this.#editor = this.#newEditor(document, stored.version);
			this.#lastChoice = { ...this.#lastChoice, mode: this.#mode, mediaIds: photosInOrder(document) };
			this.#screen = 'ready';
		} catch {
			this.#fontsLoading = false;
			this.#errorText = loadFailedText;
			this.#screen = 'error';
		}
	}

	/** Saves and leaves; a failed save keeps the editor open and asks, a conflict waits for its dialog. */
	async close(): Promise<void> {
		if (this.#fontsLoading) return;
		const editor = this.#editor;
		if (!editor) return this.#input.onclose({ prepared: false });
		if (await editor.saveNow()) return this.#input.onclose({ prepared: true });
		if (editor.saveStatus === 'conflict') return;
		this.#unsavedOpen = true;
	}

	async retrySave(): Promise<void> {
		this.#unsavedOpen = false;
		await this.close();
	}

	stayInEditor(): void {
		this.#unsavedOpen = false;
	}

	/** Leaves without saving what the service refused. */
	discard(): void {
		this.#unsavedOpen = false;
		this.#editor?.dispose();
		this.#input.onclose({ prepared: true });
	}

	/** Leaves from the error screen. */
	leave(): void {
		this.#input.onclose({ prepared: this.#editor !== null });
	}

	/** Stops timers and work in flight when the editor goes away. */
	dispose(): void {
		for (const entry of this.#controllers) entry.abort();
		this.#fontChange?.abort();
		clearTimeout(this.#slowTimer);
		this.#editor?.dispose();
	}

	// ---- photo choice and generation ----

	openChoice(): void {
		const offered = new Set(this.#offered);
		const document = this.document;
		const last = this.#lastChoice;
		const current = document ? (this.#mode === 'storytelling' && last.mode === 'storytelling' ? last.mediaIds : photosInOrder(document)) : last.mediaIds;
		this.#lastChoice = { ...last, mode: this.#mode, mediaIds: current.filter((id) => offered.has(id)) };
		this.#choosing = true;
	}

	cancelChoice(): void {
		this.#choosing = false;
		if (!this.#editor) void this.close();
	}

	/** The planner's photos for this story (at most 20), its plan kept for the generation that follows. */
	async suggestPhotos(): Promise<string[]> {
		const control = this.#controller();
		try {
			const plan = await this.#service.waitForPlan(this.stackId, newIdempotencyKey(), { signal: control.signal });
			const offered = new Set(this.#offered);
			const ids: string[] = [];
			for (const slide of plan.document?.slides ?? []) {
				for (const element of slide.elements) if (element.type === 'image' && offered.has(element.mediaId) && !ids.includes(element.mediaId)) ids.push(element.mediaId);
			}
			const chosen = ids.slice(0, 20);
			this.#planCache.set(chosen, plan);
			return chosen;
		} finally {
			this.#controllers.delete(control);
		}
	}

	#startProgress(): void {
		this.#stage = 0;
		this.#slowNote = false;
		clearTimeout(this.#slowTimer);
		this.#slowTimer = setTimeout(() => (this.#slowNote = true), slowGenerationMs);
		this.#screen = 'generating';
	}

	#endProgress(next: Screen): void {
		clearTimeout(this.#slowTimer);
		this.#screen = next;
	}

	async #useDocument(document: CarouselDocument): Promise<void> {
		this.#stage = 2;
		if (this.#editor) this.#editor.replaceDocument(document);
		else {
			this.#editor = this.#newEditor(document, 0);
			this.#editor.scheduleAutosave();
			await this.#editor.saveNow();
		}
	}

	/**
	 * Builds the carousel from the chosen photos: laid out directly, or written by the planner.
	 * A storytelling run over an open carousel becomes an alternative the user may take.
	 */
	async choose(choice: PhotoChoice): Promise<void> {
		this.#choosing = false;
		this.#lastChoice = choice;
		this.#mode = choice.mode;
		const hadEditor = this.#editor !== null;
		if (choice.mode === 'images') {
			this.#startProgress();
			try {
				const layout = layoutFromImages(
					choice.mediaIds.map((id) => this.mediaMap.get(id)!).filter(Boolean),
					choice.arrangement,
					{ padding: choice.padding }
				);
				await this.#useDocument(layout.document);
				this.#endProgress('ready');
			} catch (error) {
				this.#failGeneration(error, hadEditor);
			}
			return;
		}
		const control = this.#controller();
		if (hadEditor) this.#regenerating = true;
		else this.#startProgress();
		try {
			const generated = await generateCarousel({
				stackId: this.stackId,
				service: this.#service,
				idempotencyKey: newIdempotencyKey(),
				selectedMediaIds: choice.mediaIds.length > 0 ? choice.mediaIds : undefined,
				planCache: this.#planCache,
				story: { title: this.storyTitle, publicationName: this.#input.publication || this.storyTitle, creatorName: this.#input.creator },
				mediaMap: this.mediaMap,
				brandBackground: this.#brandBackground,
				fonts: this.document?.design.fonts ?? defaultFonts,
				customColors: this.brand.colors,
				signal: control.signal,
				prepare: async (draft) => {
					this.#stage = 1;
					await this.#platform.learnMediaSizes(draft, this.mediaMap, control.signal);
					const failed = await this.#loadFonts(draft);
					if (failed.length > 0) throw new Error(fontsFailedText(failed));
					return { families: this.#familiesOf(draft), context: this.#platform.measureContext() };
				}
			});
			if (hadEditor) this.#alternative = generated;
			else {
				await this.#useDocument(generated);
				this.#endProgress('ready');
			}
		} catch (error) {
			if (control.signal.aborted) return;
			this.#failGeneration(error, hadEditor);
		} finally {
			this.#regenerating = false;
			this.#controllers.delete(control);
		}
	}

	#failGeneration(error: unknown, hadEditor: boolean): void {
		const message = error instanceof Error && error.message ? error.message : 'Could not create the carousel';
		if (hadEditor) {
			this.#alternativeError = message;
			if (this.#screen === 'generating') this.#endProgress('ready');
			return;
		}
		this.#errorText = message;
		this.#endProgress('error');
	}

	/** Takes the generated alternative; the present carousel stays one undo away. */
	acceptAlternative(): void {
		if (this.#alternative && this.#editor) this.#editor.replaceDocument(this.#alternative);
		this.#alternative = null;
	}

	keepCurrent(): void {
		this.#alternative = null;
	}

	dismissAlternativeError(): void {
		this.#alternativeError = null;
	}

	/** From the error screen: back to the photo choice when there was one, else loading again. */
	tryAgain(): void {
		if (this.#lastChoice.mediaIds.length > 0 || this.#lastChoice.mode === 'storytelling') {
			this.#screen = this.#editor ? 'ready' : 'selecting';
			this.#choosing = true;
		} else void this.open();
	}

	// ---- fonts ----

	/** Loads the chosen fonts first and only then puts them in the document (re-fitting its texts). */
	async changeFonts(fonts: { headline: FontKey; body: FontKey }): Promise<void> {
		const editor = this.#editor;
		if (!editor) return;
		this.#fontChange?.abort();
		const change = new AbortController();
		this.#fontChange = change;
		this.#fontsLoading = true;
		this.#fontError = null;
		const trial = structuredClone(editor.document);
		trial.design.fonts = { ...fonts };
		try {
			const failed = await this.#loadFonts(trial);
			if (change.signal.aborted) return;
			if (failed.length > 0) throw new Error(fontsFailedText(failed));
			editor.setDesignFonts(fonts);
		} catch {
			if (!change.signal.aborted) this.#fontError = fontsChangeFailedText;
		} finally {
			if (this.#fontChange === change) {
				this.#fontsLoading = false;
				this.#fontChange = null;
			}
		}
	}

	cancelFontChange(): void {
		this.#fontChange?.abort();
		this.#fontChange = null;
		this.#fontsLoading = false;
	}

	// ---- menus and dialogs ----

	toggleSettings(): void {
		this.#settingsOpen = !this.#settingsOpen;
	}

	toggleStyle(): void {
		this.#styleOpen = !this.#styleOpen;
	}

	/** Opens the photo picker to add an image, or to replace the photo of `replace`. */
	openPicker(replace: string | null = null): void {
		this.#picker = { replace };
	}

	closePicker(): void {
		this.#picker = null;
	}

	pick(mediaId: string): void {
		const editor = this.#editor;
		if (!editor || !this.#picker) return;
		if (this.#picker.replace) editor.updateElement(this.#picker.replace, { mediaId } as Partial<CarouselElement>);
		else editor.addImageElement(mediaId);
		this.#picker = null;
	}

	openExport(): void {
		this.#exportOpen = true;
	}

	closeExport(): void {
		this.#exportOpen = false;
	}

	// ---- slides and backgrounds ----

	addSlideAtEnd(): void {
		const editor = this.#editor;
		if (!editor) return;
		const last = editor.document.slides.at(-1);
		if (last) editor.selectSlide(last.id);
		editor.addSlide();
	}

	removeLastSlide(): void {
		const last = this.#editor?.document.slides.at(-1);
		if (this.#editor && last) this.#editor.removeSlide(last.id);
	}

	addText(): void {
		this.#editor?.addTextElement(this.currentSlide?.id);
	}

	/** The current slide's background. */
	setBackground(color: string): void {
		if (this.#editor && this.currentSlide) this.#editor.setSlideBackground(this.currentSlide.id, color);
	}

	/** A colour from the colour field: the current slide's background and, when it is a hex colour, one of the account's. */
	async addCustomColor(color: string): Promise<void> {
		const stored = storedColor(color);
		if (!stored) return;
		this.setBackground(stored);
		if (stored.startsWith('#')) await this.brand.add(stored);
	}

	// ---- keys ----

	/**
	 * Escape closes the innermost of the editor's own menus, else drops the selection. The
	 * editor is the topmost Escape target (above the publish dialog behind it); its dialogs
	 * open above it and answer Escape themselves.
	 */
	escape(): void {
		if (this.#picker) this.#picker = null;
		else if (this.#styleOpen) this.#styleOpen = false;
		else if (this.#settingsOpen) this.#settingsOpen = false;
		else if (this.#editor && !this.#editor.editingElementId) this.#editor.selectElement(null);
	}

	/** The strip's keys: undo and redo, and Delete, Enter and the arrows on the selection. Returns whether the key was used. */
	keydown(key: KeyInput): boolean {
		const editor = this.#editor;
		if (!editor || this.#screen !== 'ready' || this.#choosing || this.#exportOpen || this.#unsavedOpen || this.#alternative || editor.saveStatus === 'conflict') return false;
		if (key.key === 'Escape' || key.inField || editor.editingElementId) return false;
		if ((key.metaKey || key.ctrlKey) && key.key.toLowerCase() === 'z') {
			if (key.shiftKey) editor.redo();
			else editor.undo();
			return true;
		}
		const id = editor.selectedElementId;
		if (!id) return false;
		if (key.key === 'Delete' || key.key === 'Backspace') {
			editor.removeElement(id);
			return true;
		}
		if (key.key === 'Enter' && this.selected && isTextElement(this.selected.element)) {
			this.startEditing(id);
			return true;
		}
		const steps: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
		const step = steps[key.key];
		if (!step) return false;
		editor.nudgeElement(id, step[0], step[1], key.shiftKey ? 10 : 1);
		return true;
	}

	// ---- text in place ----

	/** Opens an unlocked text for typing in place, selected. */
	startEditing(id: string): void {
		const editor = this.#editor;
		const found = editor?.findElement(id);
		if (!editor || !found || !isTextElement(found.element) || found.element.locked) return;
		editor.selectElement(id);
		editor.editingElementId = id;
	}

	/** What is typed in place; one typing run is one undo step. */
	editText(id: string, text: string): void {
		this.#editor?.updateElement(id, { text } as Partial<CarouselElement>, { coalesce: `text:${id}` });
	}

	stopEditing(): void {
		if (!this.#editor) return;
		this.#editor.editingElementId = null;
		this.#editor.endGesture();
	}

	// ---- pointer gestures ----

	/** A press on the strip outside the elements drops the selection, unless a text is being typed. */
	pressStrip(): void {
		if (this.#editor?.editingElementId === null) this.#editor.selectElement(null);
	}

	/** A press on an element (`move`) or on its resize handle (`resize`): selects it and starts a drag. */
	beginGesture(id: string, kind: GestureKind, pointer: PointerInput, scrollLeft: number): GestureStart {
		const editor = this.#editor;
		if (!editor || (pointer.button ?? 0) !== 0) return 'pass';
		const found = editor.findElement(id);
		if (!found) return 'pass';
		if (editor.editingElementId === id) return 'stop';
		editor.selectElement(id);
		if (found.element.locked) return 'stop';
		const { element, slideIndex } = found;
		this.#gesture = {
			kind,
			id,
			pointerId: pointer.pointerId,
			startX: pointer.clientX,
			startY: pointer.clientY,
			startScroll: scrollLeft,
			rect: { x: (slideIndex + element.x) * slideWidth, y: element.y * slideHeight, width: element.width * slideWidth, height: element.height * slideHeight },
			type: element.type,
			started: false,
			last: pointer
		};
		return 'capture';
	}

	/**
	 * The pointer moved (or the strip scrolled under it): moves or resizes the element with
	 * snapping (Control or Command turns it off, Shift keeps one axis). Returns whether an
	 * element is being moved, so the strip may scroll at its edges.
	 */
	moveGesture(pointer: PointerInput, scrollLeft: number): boolean {
		const gesture = this.#gesture;
		const editor = this.#editor;
		if (!gesture || !editor || pointer.pointerId !== gesture.pointerId) return false;
		gesture.last = pointer;
		const rawX = pointer.clientX - gesture.startX + (scrollLeft - gesture.startScroll);
		const rawY = pointer.clientY - gesture.startY;
		if (!gesture.started) {
			if (!dragStarted(rawX, rawY)) return false;
			gesture.started = true;
			editor.draggingElementId = gesture.id;
		}
		const scale = this.scale;
		const others = snapTargets(editor.document).filter((target) => target.id !== gesture.id);
		const snapOptions = { scale, slideCount: editor.document.slides.length, disabled: Boolean(pointer.metaKey || pointer.ctrlKey) };
		if (gesture.kind === 'move') {
			const { dx, dy } = lockAxis(rawX / scale, rawY / scale, Boolean(pointer.shiftKey));
			const moved = { ...gesture.rect, x: gesture.rect.x + dx, y: gesture.rect.y + dy };
			const snap = snapMove(moved, gesture.type, others, snapOptions);
			this.#guides = snap.guides;
			this.#dragTo(gesture.id, moved.x + snap.dx, moved.y + snap.dy);
			return true;
		}
		const resized = { ...gesture.rect, width: gesture.rect.width + rawX / scale, height: gesture.rect.height + rawY / scale };
		const snap = snapResize(resized, gesture.type, others, snapOptions);
		this.#guides = snap.guides;
		const size = clampSize(gesture.type, (resized.width + snap.dx) / slideWidth, (resized.height + snap.dy) / slideHeight);
		editor.updateElement(gesture.id, size, { coalesce: `resize:${gesture.id}` });
		return false;
	}

	/** Applies the last pointer position again after the strip scrolled by itself. */
	repeatGesture(scrollLeft: number): boolean {
		return this.#gesture ? this.moveGesture(this.#gesture.last, scrollLeft) : false;
	}

	/** Moves an element to a strip position during a drag, onto the slide under its centre. */
	#dragTo(id: string, stripPxX: number, stripPxY: number): void {
		const editor = this.#editor;
		const found = editor?.findElement(id);
		if (!editor || !found) return;
		const slideCount = editor.document.slides.length;
		const stripX = stripPxX / slideWidth;
		const centre = stripX + found.element.width / 2;
		const target = Math.min(slideCount - 1, Math.max(0, Math.floor(centre)));
		const y = stripPxY / slideHeight;
		if (target === found.slideIndex) {
			editor.updateElement(id, { x: stripX - target, y }, { coalesce: `drag:${id}` });
			return;
		}
		editor.mutate(
			(draft) => {
				const from = draft.slides[found.slideIndex];
				const to = draft.slides[target];
				const element = from.elements.find((entry) => entry.id === id);
				if (!element || element.locked) return false;
				from.elements = from.elements.filter((entry) => entry.id !== id);
				element.x = stripX - target;
				element.y = y;
				to.elements.push(element);
			},
			{ coalesce: `drag:${id}` }
		);
		editor.selectElement(id);
	}

	/**
	 * The pointer was let go (or lost): a moved element settles on one slide, and the change
	 * is saved at once. Returns whether this ended the drag.
	 */
	endGesture(pointerId: number): boolean {
		const finished = this.#gesture;
		const editor = this.#editor;
		if (!finished || !editor || pointerId !== finished.pointerId) return false;
		this.#gesture = null;
		this.#guides = { x: null, y: null };
		editor.draggingElementId = null;
		if (!finished.started) return true;
		if (finished.kind === 'move') this.#settle(editor, finished.id);
		editor.endGesture();
		void editor.saveNow();
		return true;
	}

	#settle(editor: CarouselEditorState, id: string): void {
		const found = editor.findElement(id);
		if (!found) return;
		const { element, slideIndex } = found;
		const placed = releasePlacement(element, slideIndex + element.x, element.y, editor.document.slides.length, slideIndex);
		if (placed.slideIndex === slideIndex && placed.x === element.x && placed.y === element.y) return;
		if (placed.slideIndex === slideIndex) {
			editor.updateElement(id, { x: placed.x, y: placed.y }, { coalesce: `drag:${id}` });
			return;
		}
		editor.history.endCoalescing();
		editor.moveElementToSlide(id, editor.document.slides[placed.slideIndex].id, { x: placed.x, y: placed.y }, { keepVisible: false });
	}

	// ---- export ----

	/** Saves, then lists what the export would get wrong; rejects when the carousel could not be saved. */
	async prepareExport(): Promise<CarouselIssue[]> {
		const editor = this.#editor;
		if (!editor) throw new Error('No carousel');
		await editor.saveForExport();
		const document = editor.document;
		await this.#platform.learnMediaSizes(document, this.mediaMap);
		const fonts = await this.#platform.loadFonts(document);
		return carouselIssues({ document, mediaMap: this.mediaMap, fonts, fontFamilies: this.#familiesOf(document), context: this.#platform.measureContext() });
	}

	async runExport(signal: AbortSignal, onprogress: (progress: ExportProgress) => void): Promise<void> {
		const editor = this.#editor;
		if (!editor) return;
		await exportCarousel({
			document: editor.document,
			mediaMap: this.mediaMap,
			storyId: this.stackId,
			storyTitle: this.storyTitle,
			fontFamilies: this.#familiesOf(editor.document),
			platform: this.#platform.exportPlatform(),
			signal,
			onprogress
		});
	}
}
