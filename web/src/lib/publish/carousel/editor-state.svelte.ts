// One open carousel editor: the document with its selection, undo history and the quiet
// autosave to the service (800 ms after the last edit, one save at a time, a conflict
// stopping all saving until the user keeps one version). Every edit goes through `mutate`,
// which records history on an immutable snapshot and swaps in a changed copy. Page thread.

import type { CarouselService } from './client';
import { CarouselConflictError } from './client';
import {
	allElements,
	applySlideBackground,
	cloneDocument,
	isTextElement,
	maxCarouselSlides,
	newCarouselId,
	normalizeCarousel,
	renumberZOrder,
	slideHeight,
	slideWidth,
	storedColor,
	textColorFor,
	type CarouselDocument,
	type CarouselElement,
	type CarouselFontFamilies,
	type CarouselSlide,
	type FontKey,
	type ImageElement,
	type MediaMap,
	type TextElement,
	type TextStyle
} from './document';
import { CarouselHistory } from './history';
import type { TextMeasureContext } from './measure';
import { refitCarouselText } from './repair';

export type SaveStatus = 'saved' | 'pending' | 'saving' | 'error' | 'conflict';

export const autosaveDelayMs = 800;
export const nudgeStepPx = 10;
const minimumVisible = 0.05;

/** An export refused because the carousel could not be saved first; its message says why. */
export class CarouselNotSavedError extends Error {
	override name = 'CarouselNotSavedError';
}

export interface CarouselEditorOptions {
	stackId: string;
	document: CarouselDocument;
	/** The stored version; 0 for a carousel not saved yet. */
	version: number;
	service: CarouselService;
	/** For re-fitting texts after a font change (the page's canvas; fixed metrics in tests). */
	measure?: { context: TextMeasureContext; families: (document: CarouselDocument) => CarouselFontFamilies; mediaMap?: () => MediaMap };
}

export interface MutateOptions {
	coalesce?: string;
	/** Saves at once instead of after the autosave delay (slides added, removed, moved). */
	structural?: boolean;
}

/** Keeps at least 5 % of the slide (or the whole element when smaller) of a box on its slide. */
export function keepVisible(box: { x: number; y: number; width: number; height: number }): { x: number; y: number } {
	const visibleX = Math.min(minimumVisible, box.width);
	const visibleY = Math.min(minimumVisible, box.height);
	return {
		x: Math.min(Math.max(box.x, visibleX - box.width), 1 - visibleX),
		y: Math.min(Math.max(box.y, visibleY - box.height), 1 - visibleY)
	};
}

export class CarouselEditorState {
	readonly stackId: string;
	readonly history = new CarouselHistory();
	#document = $state.raw<CarouselDocument>() as CarouselDocument;
	#currentSlideId = $state<string | null>(null);
	#selectedElementId = $state<string | null>(null);
	#saveStatus = $state<SaveStatus>('saved');
	#saveError = $state<string | null>(null);
	#canUndo = $state(false);
	#canRedo = $state(false);
	draggingElementId = $state<string | null>(null);
	editingElementId = $state<string | null>(null);
	#version: number;
	#service: CarouselService;
	#measure: CarouselEditorOptions['measure'];
	#localRevision = 0;
	#acknowledgedRevision = 0;
	#dirty = false;
	#timer: ReturnType<typeof setTimeout> | undefined;
	#running: Promise<boolean> | null = null;

	constructor(options: CarouselEditorOptions) {
		this.stackId = options.stackId;
		this.#service = options.service;
		this.#version = options.version;
		this.#measure = options.measure;
		const document = cloneDocument(options.document);
		renumberZOrder(document);
		this.#document = document;
		this.#currentSlideId = document.slides[0]?.id ?? null;
	}

	get document(): CarouselDocument {
		return this.#document;
	}
	get currentSlideId(): string | null {
		return this.#currentSlideId;
	}
	get selectedElementId(): string | null {
		return this.#selectedElementId;
	}
	get saveStatus(): SaveStatus {
		return this.#saveStatus;
	}
	get saveError(): string | null {
		return this.#saveError;
	}
	get version(): number {
		return this.#version;
	}
	get canUndo(): boolean {
		return this.#canUndo;
	}
	get canRedo(): boolean {
		return this.#canRedo;
	}

	#syncHistory(): void {
		this.#canUndo = this.history.canUndo;
		this.#canRedo = this.history.canRedo;
	}

	// ---- look-ups ----

	findElement(id: string): { element: CarouselElement; slide: CarouselSlide; slideIndex: number } | undefined {
		for (const [slideIndex, slide] of this.#document.slides.entries()) {
			const element = slide.elements.find((candidate) => candidate.id === id);
			if (element) return { element, slide, slideIndex };
		}
		return undefined;
	}

	slideOf(elementId: string): CarouselSlide | undefined {
		return this.findElement(elementId)?.slide;
	}

	nextElementZIndex(document: CarouselDocument = this.#document): number {
		return allElements(document).length;
	}

	isDirty(): boolean {
		return this.#dirty;
	}

	selectSlide(id: string): void {
		if (this.#document.slides.some((slide) => slide.id === id)) this.#currentSlideId = id;
	}

	selectElement(id: string | null): void {
		this.#selectedElementId = id !== null && this.findElement(id) ? id : null;
		const slide = id ? this.slideOf(id) : undefined;
		if (slide) this.#currentSlideId = slide.id;
	}

	// ---- the one way to change the document ----

	/**
	 * Applies a change to a copy of the document. The change returns false to refuse (nothing
	 * is recorded then). Returns whether the change was applied.
	 */
	mutate(change: (document: CarouselDocument) => boolean | void, options: MutateOptions = {}): boolean {
		const before = this.#document;
		const next = cloneDocument(before);
		if (change(next) === false) return false;
		this.history.record(before, options.coalesce);
		this.#document = next;
		this.#syncHistory();
		this.#keepSelectionValid();
		this.scheduleAutosave();
		if (options.structural) void this.saveNow();
		return true;
	}

	#keepSelectionValid(): void {
		const slides = this.#document.slides;
		if (!slides.some((slide) => slide.id === this.#currentSlideId)) this.#currentSlideId = slides[0]?.id ?? null;
		if (this.#selectedElementId && !this.findElement(this.#selectedElementId)) this.#selectedElementId = null;
	}

	snapshot(): CarouselDocument {
		return cloneDocument(this.#document);
	}

	/** Puts a document in place (undo, redo, a reload): z-order renumbered, selection kept where it still exists. */
	restore(document: CarouselDocument, options: { autosave?: boolean } = {}): void {
		const next = cloneDocument(document);
		renumberZOrder(next);
		this.#document = next;
		this.#keepSelectionValid();
		if (options.autosave !== false) this.scheduleAutosave();
	}

	/**
	 * A new document (a generated carousel), one undo step away from the present one. It
	 * replaces the old one whole: what the new one lacks (an AI outline, hidden end
	 * branding, a composition report) must not stay behind from the old.
	 */
	replaceDocument(document: CarouselDocument): void {
		this.mutate(
			(draft) => {
				for (const key of Object.keys(draft)) delete (draft as unknown as Record<string, unknown>)[key];
				Object.assign(draft, cloneDocument(document));
				renumberZOrder(draft);
			},
			{ structural: true }
		);
	}

	undo(): void {
		const previous = this.history.undo(this.#document);
		if (previous) this.restore(previous);
		this.#syncHistory();
	}

	redo(): void {
		const next = this.history.redo(this.#document);
		if (next) this.restore(next);
		this.#syncHistory();
	}

	endGesture(): void {
		this.history.endCoalescing();
	}

	// ---- slides ----

	#indexOfSlide(document: CarouselDocument, id: string): number {
		return document.slides.findIndex((slide) => slide.id === id);
	}

	addSlide(): boolean {
		let added: string | undefined;
		const done = this.mutate(
			(document) => {
				if (document.slides.length >= maxCarouselSlides) return false;
				const at = this.#currentSlideId ? this.#indexOfSlide(document, this.#currentSlideId) + 1 : document.slides.length;
				const slide: CarouselSlide = { id: newCarouselId(), role: 'detail', background: { type: 'solid', color: document.design.backgroundPalette[0] ?? 'paper' }, elements: [] };
				document.slides.splice(at, 0, slide);
				added = slide.id;
			},
			{ structural: true }
		);
		if (added) this.#currentSlideId = added;
		return done;
	}

	removeSlide(id: string): boolean {
		const index = this.#indexOfSlide(this.#document, id);
		const neighbour = this.#document.slides[index + 1] ?? this.#document.slides[index - 1];
		// Read before the change: the change itself moves the current slide off a removed one.
		const wasCurrent = this.#currentSlideId === id;
		const done = this.mutate(
			(document) => {
				if (document.slides.length <= 1 || index < 0) return false;
				document.slides.splice(index, 1);
				renumberZOrder(document);
			},
			{ structural: true }
		);
		if (done && wasCurrent && neighbour) this.#currentSlideId = neighbour.id;
		return done;
	}

	reorderSlide(id: string, offset: number): boolean {
		return this.mutate(
			(document) => {
				const index = this.#indexOfSlide(document, id);
				const target = index + offset;
				if (index < 0 || offset === 0 || target < 0 || target >= document.slides.length) return false;
				const [slide] = document.slides.splice(index, 1);
				document.slides.splice(target, 0, slide);
			},
			{ structural: true }
		);
	}

	duplicateSlide(id: string): boolean {
		let copyId: string | undefined;
		const done = this.mutate(
			(document) => {
				const index = this.#indexOfSlide(document, id);
				if (index < 0 || document.slides.length >= maxCarouselSlides) return false;
				const copy = cloneDocument(document.slides[index]);
				copy.id = newCarouselId();
				let z = this.nextElementZIndex(document);
				for (const element of [...copy.elements].sort((a, b) => a.zIndex - b.zIndex)) {
					element.id = newCarouselId();
					element.zIndex = z++;
				}
				document.slides.splice(index + 1, 0, copy);
				copyId = copy.id;
			},
			{ structural: true }
		);
		if (copyId) this.#currentSlideId = copyId;
		return done;
	}

	setSlideBackground(id: string, color: string): boolean {
		const stored = storedColor(color);
		if (!stored) return false;
		return this.mutate((document) => {
			const slide = document.slides.find((candidate) => candidate.id === id);
			if (!slide) return false;
			applySlideBackground(slide, stored);
		});
	}

	// ---- elements ----

	#targetSlide(document: CarouselDocument, slideId?: string): CarouselSlide | undefined {
		const id = slideId ?? this.#currentSlideId;
		return document.slides.find((slide) => slide.id === id);
	}

	addImageElement(mediaId: string, slideId?: string): string | undefined {
		const id = newCarouselId();
		const done = this.mutate((document) => {
			const slide = this.#targetSlide(document, slideId);
			if (!slide) return false;
			const image: ImageElement = { id, type: 'image', mediaId, x: 0.15, y: 0.175, width: 0.7, height: 0.56, rotation: 0, zIndex: this.nextElementZIndex(document), fit: 'cover', crop: { x: 0, y: 0, scale: 1 }, opacity: 1 };
			slide.elements.push(image);
		});
		if (!done) return undefined;
		this.selectElement(id);
		return id;
	}

	addTextElement(slideId?: string): string | undefined {
		const id = newCarouselId();
		const done = this.mutate((document) => {
			const slide = this.#targetSlide(document, slideId);
			if (!slide) return false;
			const text: TextElement = {
				id,
				type: 'text',
				text: 'Untitled',
				x: 0.2,
				y: 0.45,
				width: 0.6,
				height: 0.1,
				rotation: 0,
				zIndex: this.nextElementZIndex(document),
				style: {
					fontFamily: document.design.fontFamily,
					fontWeight: 400,
					fontStyle: 'normal',
					fontSize: 48,
					lineHeight: 1.25,
					textAlign: document.design.defaultTextAlign,
					color: textColorFor(slide.background.color),
					padding: 16
				}
			};
			slide.elements.push(text);
		});
		if (!done) return undefined;
		this.selectElement(id);
		return id;
	}

	#editable(document: CarouselDocument, id: string): CarouselElement | undefined {
		const element = document.slides.flatMap((slide) => slide.elements).find((candidate) => candidate.id === id);
		return element && !element.locked ? element : undefined;
	}

	/** Changes an element; a locked one only accepts exactly being unlocked. */
	updateElement(id: string, patch: Partial<CarouselElement>, options: MutateOptions = {}): boolean {
		return this.mutate((document) => {
			const element = document.slides.flatMap((slide) => slide.elements).find((candidate) => candidate.id === id);
			if (!element) return false;
			const unlocking = Object.keys(patch).length === 1 && patch.locked === false;
			if (element.locked && !unlocking) return false;
			Object.assign(element, patch);
		}, options);
	}

	updateTextStyle(id: string, patch: Partial<TextStyle>, options: MutateOptions = {}): boolean {
		const current = this.findElement(id)?.element;
		if (!current || !isTextElement(current) || current.locked) return false;
		const changes = Object.entries(patch).filter(([key, value]) => current.style[key as keyof TextStyle] !== value);
		if (changes.length === 0) return false;
		return this.mutate((document) => {
			const element = this.#editable(document, id);
			if (!element || !isTextElement(element)) return false;
			Object.assign(element.style, Object.fromEntries(changes));
		}, options);
	}

	removeElement(id: string): boolean {
		return this.mutate((document) => {
			const slide = document.slides.find((candidate) => candidate.elements.some((element) => element.id === id));
			const element = slide?.elements.find((candidate) => candidate.id === id);
			if (!slide || !element || element.locked) return false;
			slide.elements = slide.elements.filter((candidate) => candidate.id !== id);
			renumberZOrder(document);
		});
	}

	/** Moves an element by 10 px steps (times the multiplier); a run of nudges is one undo step. */
	nudgeElement(id: string, stepsX: number, stepsY: number, multiplier = 1): boolean {
		return this.mutate(
			(document) => {
				const element = this.#editable(document, id);
				if (!element) return false;
				const moved = keepVisible({
					...element,
					x: element.x + (stepsX * nudgeStepPx * multiplier) / slideWidth,
					y: element.y + (stepsY * nudgeStepPx * multiplier) / slideHeight
				});
				element.x = moved.x;
				element.y = moved.y;
			},
			{ coalesce: `nudge:${id}` }
		);
	}

	/** One place forward or backward in the strip-wide drawing order. */
	setElementZOrder(id: string, direction: 'forward' | 'backward'): boolean {
		return this.mutate((document) => {
			renumberZOrder(document);
			const element = this.#editable(document, id);
			if (!element) return false;
			const target = element.zIndex + (direction === 'forward' ? 1 : -1);
			const other = allElements(document).find((entry) => entry.element.zIndex === target)?.element;
			if (!other) return false;
			other.zIndex = element.zIndex;
			element.zIndex = target;
		});
	}

	moveElementToSlide(id: string, slideId: string, position: { x: number; y: number }, options: { keepVisible?: boolean } = {}): boolean {
		const done = this.mutate((document) => {
			const from = document.slides.find((slide) => slide.elements.some((element) => element.id === id));
			const to = document.slides.find((slide) => slide.id === slideId);
			const element = this.#editable(document, id);
			if (!from || !to || !element) return false;
			from.elements = from.elements.filter((candidate) => candidate.id !== id);
			const placed = options.keepVisible === false ? position : keepVisible({ ...element, ...position });
			element.x = placed.x;
			element.y = placed.y;
			to.elements.push(element);
		});
		if (done) this.#currentSlideId = slideId;
		return done;
	}

	centerElement(id: string, axis: 'horizontal' | 'vertical' | 'both'): boolean {
		return this.mutate((document) => {
			const element = this.#editable(document, id);
			if (!element) return false;
			if (axis !== 'vertical') element.x = (1 - element.width) / 2;
			if (axis !== 'horizontal') element.y = (1 - element.height) / 2;
		});
	}

	/** Chooses the headline and body fonts and re-fits the texts to them. */
	setDesignFonts(fonts: { headline: FontKey; body: FontKey }): boolean {
		return this.mutate(
			(document) => {
				document.design.fonts = { ...fonts };
				if (this.#measure) refitCarouselText(document, this.#measure.families(document), { context: this.#measure.context, mediaMap: this.#measure.mediaMap?.() });
			},
			{ structural: true }
		);
	}

	// ---- saving ----

	scheduleAutosave(): void {
		this.#localRevision += 1;
		this.#dirty = true;
		if (this.#saveStatus !== 'saving' && this.#saveStatus !== 'conflict') this.#saveStatus = 'pending';
		clearTimeout(this.#timer);
		this.#timer = setTimeout(() => void this.saveNow(), autosaveDelayMs);
	}

	/** Saves until the service holds the latest edit. False on a conflict or failure. */
	saveNow(): Promise<boolean> {
		clearTimeout(this.#timer);
		this.#timer = undefined;
		if (this.#running) return this.#running;
		if (this.#saveStatus === 'conflict') return Promise.resolve(false);
		if (!this.#dirty) return Promise.resolve(this.#saveStatus !== 'error');
		this.#running = this.#saveLoop().finally(() => {
			this.#running = null;
		});
		return this.#running;
	}

	async #saveLoop(): Promise<boolean> {
		do {
			const revision = this.#localRevision;
			this.#saveStatus = 'saving';
			try {
				const saved = await this.#service.save(this.stackId, this.#version, this.#document);
				this.#version = saved.version;
				this.#acknowledgedRevision = revision;
			} catch (error) {
				this.#saveStatus = error instanceof CarouselConflictError ? 'conflict' : 'error';
				this.#saveError = (error instanceof Error && error.message) || 'Saving failed';
				return false;
			}
		} while (this.#acknowledgedRevision < this.#localRevision);
		this.#dirty = false;
		this.#saveStatus = 'saved';
		this.#saveError = null;
		return true;
	}

	/**
	 * Saves before an export, which must show what is saved: a conflict or a failed save
	 * rejects with a `CarouselNotSavedError` instead of letting the export go ahead.
	 */
	async saveForExport(): Promise<void> {
		if (await this.saveNow()) return;
		if (this.#saveStatus === 'conflict')
			throw new CarouselNotSavedError('This carousel was changed elsewhere. Choose which version to keep before exporting.');
		throw new CarouselNotSavedError(`The carousel could not be saved, so it was not exported: ${this.#saveError ?? 'Saving failed'}`);
	}

	/** Keeps the other version: the stored carousel replaces the local one (which stays one undo away). */
	async reloadRemote(): Promise<void> {
		if (this.#running) await this.#running;
		const stored = await this.#service.load(this.stackId);
		if (!stored) return;
		clearTimeout(this.#timer);
		this.history.record(this.#document);
		this.#syncHistory();
		this.restore(normalizeCarousel(stored.document), { autosave: false });
		this.#version = stored.version;
		this.#dirty = false;
		this.#acknowledgedRevision = this.#localRevision;
		this.#saveStatus = 'saved';
		this.#saveError = null;
	}

	/** Keeps this version: saves the local document over the stored one. */
	async overwriteRemote(): Promise<boolean> {
		if (this.#running) await this.#running;
		const stored = await this.#service.load(this.stackId);
		this.#version = stored?.version ?? 0;
		this.#saveStatus = 'pending';
		this.#saveError = null;
		this.#dirty = true;
		return this.saveNow();
	}

	/** Stops the autosave timer (the editor closes; call `saveNow` first to keep edits). */
	dispose(): void {
		clearTimeout(this.#timer);
		this.#timer = undefined;
	}
}
