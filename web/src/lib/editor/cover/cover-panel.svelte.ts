/**
 * The state of the cover panel: which of its views shows, the story images, the chosen
 * source and candidate, the progress of a generation and the last error. It starts
 * generations and polls them, resumes one whose id session storage still holds, runs
 * cover uploads, and confirms or removes the cover. Everything outside (the client,
 * storage, timers, the stored draft, toasts, closing) comes in as dependencies, so the
 * whole machine runs under fake timers. Page thread only.
 */
import type { CoverClient, CoverGeneration, ThumbnailSize } from './cover-client';

export type CoverState = 'idle' | 'image' | 'cover' | 'pick' | 'source' | 'generating' | 'uploading' | 'confirming' | 'candidate';
export type CoverKind = 'cover' | 'thumbnail';

export interface CoverImage {
	id: string;
	url: string;
}

export interface CoverCandidate {
	mediaId: string;
	url: string;
	kind: CoverKind;
}

export interface CoverDraftView {
	cover: Record<string, unknown> | null;
	thumbnailMediaId: string | null;
}

export interface CoverDraftPatch {
	cover: Record<string, unknown> | null;
	thumbnailMediaId: string | null;
	thumbnailUrl: string | null;
	thumbnailSize: ThumbnailSize | null;
}

export interface CoverTimers {
	setTimeout(run: () => void, ms: number): unknown;
	clearTimeout(handle: unknown): void;
	setInterval(run: () => void, ms: number): unknown;
	clearInterval(handle: unknown): void;
}

export interface CoverPanelDeps {
	stackId: string;
	client: Pick<CoverClient, 'createGeneration' | 'readGeneration' | 'confirm' | 'remove' | 'uploadUrl' | 'putBytes' | 'process' | 'readUpload' | 'readMedia'>;
	storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
	timers?: CoverTimers;
	now?: () => number;
	newKey: () => string;
	loadImages: () => Promise<CoverImage[]>;
	draft: () => CoverDraftView;
	heroImageId: () => string | null;
	applyDraft: (patch: CoverDraftPatch) => void;
	pushCover: (cover: Record<string, unknown> | null) => void;
	toast: (message: string) => void;
	close: () => void;
	setCloseBlocked: (blocked: boolean) => void;
	/** The JPEG address of a media record, or "". */
	jpegUrlOf: (media: Record<string, unknown>) => string;
}

export const coverTexts = {
	imagesFailed: 'Could not load the story images',
	designing: 'Designing your cover…',
	painting: 'Painting your cover…',
	generationFailed: 'Image generation failed. Try again.',
	timedOut: 'Image generation timed out — reopen this panel to reconnect.',
	unavailable: 'The generated cover image is unavailable. Try again.',
	generateFailed: 'Could not generate the cover image',
	uploadFailed: 'Uploading the image failed',
	processingFailed: 'Processing the cover image failed',
	processingTimedOut: 'Processing the cover image timed out',
	uploadFallback: 'Could not upload the cover image',
	confirmFailed: 'Could not set the cover',
	removeFailed: 'Could not remove the cover'
} as const;

export const progressCeiling = 92;
export const progressTickMs = 300;
export const generationPollMs = 1500;
export const generationTimeoutMs = 5 * 60 * 1000;
export const uploadPollMs = 800;
export const uploadTimeoutMs = 90 * 1000;

/** The session-storage key that holds a story's generation in progress. */
export function generationKey(stackId: string): string {
	return `cover-generation:${stackId}`;
}

/** One step of the bar: towards 92 by 4 % of what is left, at least 0.2. */
export function nextProgress(value: number): number {
	return Math.min(progressCeiling, value + Math.max(0.2, (progressCeiling - value) * 0.04));
}

function errorText(error: unknown, fallback: string): string {
	return error instanceof Error && error.message ? error.message : fallback;
}

const defaultTimers: CoverTimers = {
	setTimeout: (run, ms) => setTimeout(run, ms),
	clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
	setInterval: (run, ms) => setInterval(run, ms),
	clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>)
};

export class CoverPanel {
	state: CoverState = $state('idle');
	images: CoverImage[] = $state([]);
	imagesLoaded = $state(false);
	selected: CoverImage | null = $state(null);
	pickPurpose: 'source' | 'cover' = $state('cover');
	generationId: string | null = $state(null);
	candidate: CoverCandidate | null = $state(null);
	uploadKind: CoverKind = $state('cover');
	progress = $state(0);
	message = $state('');
	error = $state('');

	readonly #deps: CoverPanelDeps;
	readonly #timers: CoverTimers;
	readonly #now: () => number;
	#ticker: unknown = null;
	#disposed = false;
	/** Bumped by every new run, so a poll of an older one stops quietly. */
	#run = 0;

	constructor(deps: CoverPanelDeps) {
		this.#deps = deps;
		this.#timers = deps.timers ?? defaultTimers;
		this.#now = deps.now ?? (() => Date.now());
	}

	get #key(): string {
		return generationKey(this.#deps.stackId);
	}

	get running(): boolean {
		return this.state === 'generating';
	}

	get hasCover(): boolean {
		const cover = this.#deps.draft().cover;
		return Boolean(cover && (cover.mediaId || cover.imageUrl));
	}

	get heroId(): string | null {
		return this.#deps.heroImageId();
	}

	/** The image a generation or "Keep hero image" starts from, when there is one. */
	get defaultSource(): CoverImage | null {
		if (this.selected) return this.selected;
		const byId = (id: string | null) => (id ? (this.images.find((image) => image.id === id) ?? null) : null);
		return byId(this.#deps.draft().thumbnailMediaId) ?? byId(this.heroId) ?? this.images[0] ?? null;
	}

	/** Loads the images and resumes a generation the session still holds. */
	async start(): Promise<void> {
		await Promise.all([this.loadImages(), this.resume()]);
	}

	async loadImages(): Promise<void> {
		try {
			this.images = await this.#deps.loadImages();
		} catch {
			this.error = coverTexts.imagesFailed;
		} finally {
			this.imagesLoaded = true;
		}
	}

	async resume(): Promise<void> {
		const id = this.#deps.storage.getItem(this.#key);
		if (!id) return;
		let generation: CoverGeneration;
		try {
			generation = await this.#deps.client.readGeneration(id);
		} catch {
			this.#deps.storage.removeItem(this.#key);
			return;
		}
		if (this.#disposed) return;
		this.generationId = id;
		if (generation.status === 'failed') {
			this.#deps.storage.removeItem(this.#key);
			this.generationId = null;
			return;
		}
		if (generation.status === 'ready') {
			this.#ready(generation);
			return;
		}
		this.state = 'generating';
		this.message = coverTexts.painting;
		this.#startProgress(40);
		await this.#poll(id, ++this.#run);
	}

	/** Starts a generation from the default source, or asks for one when there is none. */
	async generate(): Promise<void> {
		const source = this.defaultSource;
		if (!source) {
			this.openPicker('source');
			return;
		}
		const run = ++this.#run;
		this.error = '';
		this.candidate = null;
		this.state = 'generating';
		this.message = coverTexts.designing;
		this.#startProgress(4);
		try {
			const generation = await this.#deps.client.createGeneration({ stackId: this.#deps.stackId, sourceMediaId: source.id, idempotencyKey: this.#deps.newKey() });
			if (this.#disposed || run !== this.#run) return;
			this.generationId = generation.id;
			this.#deps.storage.setItem(this.#key, generation.id);
			if (generation.status === 'ready') this.#ready(generation);
			else if (generation.status === 'failed') this.#failed();
			else await this.#poll(generation.id, run);
		} catch (error) {
			if (run === this.#run) this.#toSource(errorText(error, coverTexts.generateFailed));
		}
	}

	async #poll(id: string, run: number): Promise<void> {
		const deadline = this.#now() + generationTimeoutMs;
		try {
			for (;;) {
				await this.#sleep(generationPollMs);
				if (this.#disposed || run !== this.#run) return;
				if (this.#now() >= deadline) {
					// The key stays: reopening the panel reconnects to the generation.
					this.#toSource(coverTexts.timedOut);
					return;
				}
				const generation = await this.#deps.client.readGeneration(id);
				if (this.#disposed || run !== this.#run) return;
				if (generation.status === 'ready') return this.#ready(generation);
				if (generation.status === 'failed') return this.#failed();
			}
		} catch (error) {
			if (!this.#disposed && run === this.#run) this.#toSource(errorText(error, coverTexts.generateFailed));
		}
	}

	#ready(generation: CoverGeneration): void {
		if (!generation.resultMediaId) {
			this.#toSource(coverTexts.unavailable);
			return;
		}
		this.#deps.storage.removeItem(this.#key);
		this.#stopProgress();
		this.candidate = { mediaId: generation.resultMediaId, url: generation.resultThumbnailUrl ?? '', kind: 'cover' };
		this.state = 'candidate';
	}

	#failed(): void {
		this.#deps.storage.removeItem(this.#key);
		this.generationId = null;
		this.#toSource(coverTexts.generationFailed);
	}

	#toSource(error: string): void {
		this.#stopProgress();
		this.error = error;
		this.state = 'source';
	}

	/** "Start again": forgets the generation and starts a new one. */
	async startAgain(): Promise<void> {
		this.generationId = null;
		this.#deps.storage.removeItem(this.#key);
		await this.generate();
	}

	async upload(file: File, kind: CoverKind): Promise<void> {
		this.uploadKind = kind;
		this.state = 'uploading';
		this.error = '';
		const { client } = this.#deps;
		try {
			const target = await client.uploadUrl({ stackId: this.#deps.stackId, filename: file.name, mimeType: file.type, size: file.size, purpose: 'cover' });
			try {
				await client.putBytes(target.url, file);
			} catch {
				throw new Error(coverTexts.uploadFailed);
			}
			await client.process(target.uploadId);
			const mediaId = await this.#waitForUpload(target.uploadId);
			const media = await client.readMedia(mediaId);
			if (this.#disposed) return;
			this.generationId = null;
			this.candidate = { mediaId, url: this.#deps.jpegUrlOf(media), kind };
			this.state = 'candidate';
		} catch (error) {
			this.error = errorText(error, coverTexts.uploadFallback);
			this.state = kind === 'thumbnail' ? 'image' : 'cover';
		}
	}

	async #waitForUpload(uploadId: string): Promise<string> {
		const deadline = this.#now() + uploadTimeoutMs;
		for (;;) {
			const upload = await this.#deps.client.readUpload(uploadId);
			if (upload.status === 'error' || upload.status === 'canceled') throw new Error(coverTexts.processingFailed);
			if (upload.status === 'complete' && upload.mediaId) return upload.mediaId;
			if (this.#now() >= deadline) throw new Error(coverTexts.processingTimedOut);
			await this.#sleep(uploadPollMs);
			if (this.#disposed) throw new Error(coverTexts.uploadFallback);
		}
	}

	/** A view the user moves to by a button: the last error belongs to the view left behind. */
	go(state: 'idle' | 'image' | 'cover' | 'source'): void {
		this.error = '';
		this.state = state;
	}

	/** Picking for the cover makes the image the candidate; picking a source returns to "source". */
	pick(image: CoverImage): void {
		this.selected = image;
		if (this.pickPurpose === 'cover') {
			this.generationId = null;
			this.candidate = { mediaId: image.id, url: image.url, kind: 'thumbnail' };
			this.state = 'candidate';
		} else {
			this.state = 'source';
		}
	}

	openPicker(purpose: 'source' | 'cover'): void {
		this.pickPurpose = purpose;
		this.state = 'pick';
	}

	pickBack(): void {
		if (this.pickPurpose === 'cover') this.state = 'image';
		else this.state = this.selected ? 'source' : 'cover';
	}

	/** The generate button: to "source" with a default image, else to the picker. */
	chooseSource(): void {
		const source = this.defaultSource;
		if (source) {
			this.selected = source;
			this.state = 'source';
		} else {
			this.openPicker('source');
		}
	}

	discard(): void {
		const kind = this.candidate?.kind ?? 'cover';
		this.candidate = null;
		this.state = kind === 'thumbnail' ? 'image' : 'cover';
	}

	/** "Keep hero image" / "Use selected image": the source as a thumbnail, confirmed at once. */
	async useSelected(): Promise<void> {
		const source = this.defaultSource;
		if (!source) return;
		this.generationId = null;
		this.candidate = { mediaId: source.id, url: source.url, kind: 'thumbnail' };
		await this.confirm();
	}

	async confirm(): Promise<void> {
		const candidate = this.candidate;
		if (!candidate) return;
		this.state = 'confirming';
		this.error = '';
		try {
			const reply = await this.#deps.client.confirm({
				stackId: this.#deps.stackId,
				mediaId: candidate.mediaId,
				kind: candidate.kind,
				...(this.generationId ? { generationId: this.generationId } : {})
			});
			const cover = { ...(this.#deps.draft().cover ?? {}), ...(reply.cover ?? {}) };
			this.#deps.applyDraft({ cover, thumbnailMediaId: reply.thumbnailMediaId, thumbnailUrl: reply.thumbnailUrl, thumbnailSize: reply.thumbnailSize });
			this.#deps.pushCover(cover);
			this.#deps.toast(candidate.kind === 'cover' ? 'Cover updated' : 'Cover image updated');
			this.#deps.close();
		} catch (error) {
			this.state = 'candidate';
			this.error = errorText(error, coverTexts.confirmFailed);
		}
	}

	async remove(): Promise<void> {
		this.error = '';
		try {
			const reply = await this.#deps.client.remove({ stackId: this.#deps.stackId });
			const current = this.#deps.draft().cover;
			// No cover stays no cover; a cover keeps its look but loses its image.
			const cover = current ? { ...current, imageUrl: null, mediaId: null, focalPoint: null, generationId: null } : null;
			this.#deps.applyDraft({ cover, thumbnailMediaId: null, thumbnailUrl: reply.thumbnailUrl, thumbnailSize: reply.thumbnailSize });
			this.#deps.pushCover(cover);
			this.#deps.toast('Cover removed');
			this.#deps.close();
		} catch (error) {
			this.error = errorText(error, coverTexts.removeFailed);
		}
	}

	/** Escape closes the panel unless a generation runs. */
	escape(): void {
		if (!this.running) this.#deps.close();
	}

	/** Leaving the panel stops the bar and the polls; the generation goes on on the service. */
	dispose(): void {
		this.#disposed = true;
		this.#run += 1;
		this.#stopProgress();
	}

	#startProgress(floor: number): void {
		this.progress = Math.max(this.progress, floor);
		this.#deps.setCloseBlocked(true);
		if (this.#ticker !== null) return;
		this.#ticker = this.#timers.setInterval(() => {
			this.progress = nextProgress(this.progress);
		}, progressTickMs);
	}

	#stopProgress(): void {
		if (this.#ticker !== null) this.#timers.clearInterval(this.#ticker);
		this.#ticker = null;
		this.progress = 0;
		this.#deps.setCloseBlocked(false);
	}

	#sleep(ms: number): Promise<void> {
		return new Promise((resolve) => this.#timers.setTimeout(resolve, ms));
	}
}
