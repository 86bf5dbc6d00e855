/**
 * The kinetic gallery's content as the view and the settings see it: its images (the
 * gallery's photos, or the slot itself when it holds one photo), the headline cut to
 * its limit, the signature that tells the engine to refresh, the order after a move or
 * a drag, the upload intent and the debounced saves of the headline and captions. Pure
 * apart from the timers the debouncer is given.
 */
import { codePointLength, kineticGalleryMaxImages, kineticHeadlineMaxChars, kineticUploadEventName } from '$lib/content/galleries';
import type { UploadIntent } from '$lib/uploads/upload-selected-files';

export const kineticCaptionMaxChars = 200;
export const kineticSaveDelayMs = 350;
export const reorderChangedMessage = 'The gallery changed while reordering. Please try again.';
export const galleryFullMessage = `Kinetic Galleries support up to ${kineticGalleryMaxImages} images`;

export const kineticLayoutChoices = [
	{ value: 'scatter', label: 'Scattered', description: 'Images drift across the section' },
	{ value: 'strip-top', label: 'Strip, top', description: 'Draggable filmstrip along the top edge' },
	{ value: 'strip-bottom', label: 'Strip, bottom', description: 'Draggable filmstrip along the bottom edge' }
] as const;

export interface GallerySlotLike {
	id: string;
	type?: unknown;
	text?: unknown;
	caption?: unknown;
	primaryMediaId?: unknown;
	slots?: readonly GallerySlotLike[] | unknown;
}

export interface MediaLike {
	id?: unknown;
	type?: unknown;
	width?: unknown;
	height?: unknown;
	meta?: { width?: unknown; height?: unknown } | null;
	updatedAt?: unknown;
	formats?: unknown;
}

export interface KineticImage {
	/** The slot that holds the photo: the key of its source. */
	slotId: string;
	mediaId: string;
	caption: string;
	/** Whether it is a nested slot of the gallery (else the gallery slot itself). */
	nested: boolean;
}

function text(value: unknown): string {
	return typeof value === 'string' ? value : '';
}

/** The photos of the gallery slot in order: its nested slots with a media, or itself when it holds one. */
export function kineticImagesOf(root: GallerySlotLike | null | undefined): KineticImage[] {
	if (!root) return [];
	if (root.type === 'gallery') {
		const children = Array.isArray(root.slots) ? (root.slots as GallerySlotLike[]) : [];
		return children
			.filter((child) => text(child.primaryMediaId) !== '')
			.map((child) => ({ slotId: child.id, mediaId: text(child.primaryMediaId), caption: text(child.caption), nested: true }));
	}
	const mediaId = text(root.primaryMediaId);
	return mediaId ? [{ slotId: root.id, mediaId, caption: text(root.caption), nested: false }] : [];
}

/** One source of the view: a photo with its key (the slot id), size and caption. */
export interface KineticSource {
	key: string;
	src: string;
	srcset: string;
	width: number;
	height: number;
	caption: string;
}

/** Only pictures drift; a video in the gallery is left out of the view. */
export function isKineticPicture(media: MediaLike | undefined): boolean {
	return !!media && (media.type === undefined || media.type === 'image');
}

export function mediaSize(media: MediaLike | undefined): { width: number; height: number } {
	const width = Number(media?.meta?.width ?? media?.width);
	const height = Number(media?.meta?.height ?? media?.height);
	return { width: Number.isFinite(width) && width > 0 ? width : 0, height: Number.isFinite(height) && height > 0 ? height : 0 };
}

/** What makes the engine take the sources again: slot, media, its update time and formats, caption. */
export function sourcesSignature(images: readonly KineticImage[], media: (id: string) => MediaLike | undefined): string {
	return JSON.stringify(
		images.map((image) => {
			const record = media(image.mediaId);
			return [image.slotId, image.mediaId, record?.updatedAt ?? null, record?.formats ?? null, image.caption];
		})
	);
}

/** The first `limit` characters as a reader counts them (an emoji is one). */
export function firstCharacters(value: string, limit = kineticHeadlineMaxChars): string[] {
	return [...value].slice(0, limit);
}

/** What the headline field keeps of typed text: its first 25 characters. */
export function clampHeadline(value: string): string {
	return firstCharacters(value).join('');
}

export function headlineOverCount(value: string): number {
	return Math.max(0, codePointLength(value) - kineticHeadlineMaxChars);
}

export function imagesOverCount(count: number): number {
	return Math.max(0, count - kineticGalleryMaxImages);
}

/** The order with `id` moved one place (−1 backward, 1 forward); null at either end. */
export function moveInOrder(order: readonly string[], id: string, direction: 1 | -1): string[] | null {
	const index = order.indexOf(id);
	const other = index + direction;
	if (index < 0 || other < 0 || other >= order.length) return null;
	const next = [...order];
	[next[index], next[other]] = [next[other], next[index]];
	return next;
}

/** The order with `id` put at `index` of the others. */
export function placeInOrder(order: readonly string[], id: string, index: number): string[] {
	const others = order.filter((each) => each !== id);
	const at = Math.max(0, Math.min(index, others.length));
	return [...others.slice(0, at), id, ...others.slice(at)];
}

/**
 * The order of every nested slot of a gallery for a new order of its images: the images
 * take the places images held, and a nested slot without a photo yet (an upload on its
 * way) keeps its own, so the order names every child as the reorder requires.
 */
export function galleryChildOrder(root: GallerySlotLike | null | undefined, imageOrder: readonly string[]): string[] {
	const children = root?.type === 'gallery' && Array.isArray(root.slots) ? (root.slots as GallerySlotLike[]).map((child) => child.id) : [];
	if (children.length === 0) return [...imageOrder];
	const moved = new Set(imageOrder);
	const queue = [...imageOrder];
	return children.map((id) => (moved.has(id) ? (queue.shift() ?? id) : id));
}

export type ReorderOutcome = { kind: 'changed-elsewhere' } | { kind: 'unchanged' } | { kind: 'reorder'; order: string[] };

/**
 * What a finished drag does: the gallery read when it started must still be the
 * gallery now, else the drag is cancelled; an order equal to the current one sends
 * nothing.
 */
export function finishReorder(atStart: readonly string[], now: readonly string[], order: readonly string[]): ReorderOutcome {
	const same = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, index) => id === b[index]);
	if (!same(atStart, now)) return { kind: 'changed-elsewhere' };
	if (same(order, now)) return { kind: 'unchanged' };
	return { kind: 'reorder', order: [...order] };
}

/** The completion that adds uploaded files to the gallery after its current images. */
export function kineticUploadIntent(gallerySlotId: string, currentCount: number, slotIds: readonly string[]): UploadIntent {
	return {
		event: kineticUploadEventName,
		sharedData: { gallerySlotId },
		itemData: slotIds.map((childSlotId, position) => ({ childSlotId, index: currentCount + position }))
	};
}

export interface DebounceTimers {
	setTimeout(run: () => void, ms: number): unknown;
	clearTimeout(id: unknown): void;
}

const defaultTimers: DebounceTimers = {
	setTimeout: (run, ms) => setTimeout(run, ms),
	clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>)
};

/**
 * A text saved 350 ms after its last change, or at once when flushed (blur, closing
 * the panel). A value equal to the one saved last is not saved again.
 */
export class DebouncedText {
	#saved: string;
	#pending: string | null = null;
	#timer: unknown = null;
	readonly #save: (value: string, previous: string) => void;
	readonly #timers: DebounceTimers;

	constructor(saved: string, save: (value: string, previous: string) => void, timers: DebounceTimers = defaultTimers) {
		this.#saved = saved;
		this.#save = save;
		this.#timers = timers;
	}

	get saved(): string {
		return this.#saved;
	}

	get pending(): boolean {
		return this.#pending !== null;
	}

	/** The stored value changed elsewhere: it becomes the one compared against (a pending edit stays). */
	rebase(saved: string): void {
		this.#saved = saved;
	}

	change(value: string): void {
		this.#pending = value;
		if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
		this.#timer = this.#timers.setTimeout(() => this.flush(), kineticSaveDelayMs);
	}

	flush(): void {
		if (this.#timer !== null) this.#timers.clearTimeout(this.#timer);
		this.#timer = null;
		const value = this.#pending;
		this.#pending = null;
		if (value === null || value === this.#saved) return;
		const previous = this.#saved;
		this.#saved = value;
		this.#save(value, previous);
	}
}
