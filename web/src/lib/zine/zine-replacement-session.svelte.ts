/**
 * Everything the zine editor needs of temporary replacements in one object:
 * the refresher of signed URLs, the replace flow with its local files, the
 * media the renderer should use (library records with overrides), the print
 * resolution per photo, and the fallback when a replacement image fails.
 * One per open editor; main thread only. The editor supplies its document
 * and its save; it owns when to refresh (see `ReplacementRefresher`).
 */
import type { ToastInput } from '$lib/toasts';
import { zineResolutions, type PlacedResolution } from './print-resolution';
import { ReplacePhotoFlow, type ReplacePhotoDeps } from './replace-photo-flow.svelte';
import { documentReplacementKey, failedReplacementMedia, replacementOverrides, someReplacementUnavailable } from './replacement-overrides';
import { ReplacementRefresher } from './replacement-refresh.svelte';
import type { ZineReplacementsClient } from './zine-replacements-client';
import type { ZineDocument } from './zine-document';
import type { ZineMedia, ZineMediaMap } from './zine-print';

export interface ZineReplacementSessionDeps {
	stackId: string;
	/** The open document (null before it loaded). */
	document(): ZineDocument | null;
	/** See `ReplacePhotoDeps.saveReplacement`. */
	saveReplacement: ReplacePhotoDeps['saveReplacement'];
	/** Resolves once pending saves have gone out. */
	settle?(): Promise<unknown>;
	notify?(toast: ToastInput): void;
	now?(): number;
	client?: ZineReplacementsClient;
	/** Test seams of the flow (comparer, preparation, object URLs). */
	flow?: Partial<Pick<ReplacePhotoDeps, 'comparer' | 'prepare' | 'createObjectUrl' | 'revokeObjectUrl'>>;
}

export class ZineReplacementSession {
	readonly refresher: ReplacementRefresher;
	readonly flow: ReplacePhotoFlow;
	#stop: (() => void) | null = null;

	constructor(private readonly deps: ZineReplacementSessionDeps) {
		const replacements = () => deps.document()?.replacements;
		this.refresher = new ReplacementRefresher({
			stackId: deps.stackId,
			replacements,
			settle: deps.settle,
			client: deps.client,
			notify: deps.notify,
			now: deps.now
		});
		this.flow = new ReplacePhotoFlow({
			...deps.flow,
			stackId: deps.stackId,
			documentKey: (mediaId) => documentReplacementKey(replacements(), mediaId),
			saveReplacement: deps.saveReplacement,
			refresh: () => this.refresher.refresh(true),
			client: deps.client
		});
	}

	#now(): number {
		return this.deps.now?.() ?? Date.now();
	}

	/** The library media with every replacement that applies now standing in. */
	media(library: ZineMediaMap): Record<string, ZineMedia | undefined> {
		const overrides = replacementOverrides(this.deps.document()?.replacements, this.refresher.entries, library, this.#now(), this.flow.localReplacements);
		return { ...library, ...overrides };
	}

	/** Whether some replacement that should still stand in is drawn as its original now. */
	someUnavailable(library: ZineMediaMap): boolean {
		const replacements = this.deps.document()?.replacements;
		const now = this.#now();
		return someReplacementUnavailable(replacements, replacementOverrides(replacements, this.refresher.entries, library, now, this.flow.localReplacements), now);
	}

	/** Per media id its softest placement under the current media; empty before the document loaded. */
	resolutions(library: ZineMediaMap, dpi: number): Record<string, PlacedResolution> {
		const document = this.deps.document();
		return document ? zineResolutions(document, this.media(library), dpi) : {};
	}

	/**
	 * An image failed to load. When it was a saved replacement's URL, its entry
	 * becomes unavailable so the original shows, and true is returned: the
	 * editor then drops any prepared PDF.
	 */
	imageFailed(mediaId: string, url: string, library: ZineMediaMap): boolean {
		const overrides = replacementOverrides(this.deps.document()?.replacements, this.refresher.entries, library, this.#now());
		const failed = failedReplacementMedia(overrides, mediaId, url, this.flow.localReplacements);
		if (!failed) return false;
		this.refresher.markUnavailable(failed);
		return true;
	}

	/** Starts the 30-second and focus refreshes and refreshes once (after loading). */
	start(target?: Pick<Window, 'addEventListener' | 'removeEventListener'>): void {
		this.#stop?.();
		this.#stop = this.refresher.start(target);
		void this.refresher.refresh(true);
	}

	/** The editor closed: stops refreshes, uploads and checks; object URLs stay while an export runs. */
	close(exportRunning = false): void {
		this.#stop?.();
		this.#stop = null;
		this.refresher.close();
		this.flow.close(exportRunning);
	}
}
