/**
 * Replacing a photograph of an open zine by a larger file for print: check
 * the file, prepare its screen copy and fingerprint, compare it with the
 * original, use it locally at once, then upload, complete and save it into
 * the document, resuming where a failure stopped. Holds the local files of
 * the open editor and releases their object URLs when it closes. One per
 * open editor; main thread only. The editor supplies the save and the
 * document's current replacement keys.
 */
import { SvelteMap } from 'svelte/reactivity';
import { ValidationException } from '$lib/api/errors';
import { downscaleImage } from '$lib/uploads/upload-images';
import { comparisonPasses, createPhotoComparer, photoFingerprint, type PhotoComparer, type PhotoComparison, type PhotoFingerprint } from './photo-fingerprint';
import type { LocalReplacement } from './replacement-overrides';
import { isAbortError, zineReplacements, type ZineReplacementsClient } from './zine-replacements-client';
import type { Replacement } from './zine-document';
import type { ZineMedia } from './zine-print';

export const acceptedTypes = ['image/jpeg', 'image/png', 'image/webp', 'image/avif'];
export const maxReplacementBytes = 52_428_800;
export const screenCopySide = 1600;

export const flowTexts = {
	fileRefused: 'Choose a JPEG, PNG, WebP or AVIF photograph under 50 MB.',
	changedWhileChecking: 'This photo changed while checking. Please choose the file again.',
	changedInAnotherEdit: 'This replacement changed in another edit. Choose the file again.',
	saveRefused: 'Could not save the replacement. Please retry.',
	failed: 'Could not finish this photograph. Please try again.',
	preparing: 'Preparing photo…',
	uploading: 'Uploading',
	checking: 'Checking…',
	saving: 'Saving…',
	saved: 'Saved',
	notSaved: 'Not saved. Available in this tab.',
	localNote: 'Available in this tab for preview and PDF. Reloading before it is saved discards the local file.',
	storageNote:
		'High-resolution files are stored privately for 30 days and used only in this zine. After expiration, preview and PDF export use the original photograph.'
} as const;

export type ReplaceStatus = 'preparing' | 'confirm' | 'uploading' | 'checking' | 'saving' | 'saved' | 'error';

/** The editor's answer to a save of the document's replacement entry. */
export type ReplacementSaveOutcome = 'saved' | 'changed' | 'refused';

export interface PreparedFile {
	previewFile: File;
	width: number;
	height: number;
	fingerprint: PhotoFingerprint | null;
}

export interface ReplacePhotoDeps {
	stackId: string;
	/** The document's replacement key for the media now ("objectKey:generation", "" when none). */
	documentKey(mediaId: string): string;
	/**
	 * Saves the document with the media's replacement set to the record (or
	 * removed for null), only while the document's key is still `expectedKey`.
	 */
	saveReplacement(mediaId: string, record: Replacement | null, expectedKey: string): Promise<ReplacementSaveOutcome>;
	/** Refreshes the fetched replacement list (forced). */
	refresh?(): Promise<void>;
	client?: Pick<ZineReplacementsClient, 'upload' | 'complete'>;
	comparer?: PhotoComparer;
	prepare?(file: File): Promise<PreparedFile>;
	createObjectUrl?(blob: Blob): string;
	revokeObjectUrl?(url: string): void;
}

export interface ReplaceState {
	status: ReplaceStatus;
	/** 0–1 while uploading. */
	progress: number;
	error?: string;
	comparison?: PhotoComparison;
	/** The chosen file waiting for the user's word after the comparison. */
	candidate?: LocalReplacement;
}

/** A screen copy at most 1600 px on its longer side, and the fingerprint of the decoded picture. */
export async function prepareReplacementFile(file: File): Promise<PreparedFile> {
	let fingerprint: PhotoFingerprint | null = null;
	const scaled = await downscaleImage(file, screenCopySide, (canvas) => (fingerprint = photoFingerprint(canvas)));
	const png = scaled.blob.type === 'image/png';
	return {
		previewFile: new File([scaled.blob], png ? 'preview.png' : 'preview.webp', { type: scaled.blob.type || 'image/webp' }),
		width: scaled.width,
		height: scaled.height,
		fingerprint
	};
}

export function fileProblem(file: Pick<File, 'type' | 'size'>): string | null {
	return acceptedTypes.includes(file.type) && file.size <= maxReplacementBytes ? null : flowTexts.fileRefused;
}

/** The status line the dialog and the photo's badge show. */
export function statusText(state: Pick<ReplaceState, 'status' | 'progress'> | undefined): string {
	switch (state?.status) {
		case 'preparing':
			return flowTexts.preparing;
		case 'uploading':
			return `${flowTexts.uploading} ${Math.floor(state.progress * 100)}%`;
		case 'checking':
			return flowTexts.checking;
		case 'saving':
			return flowTexts.saving;
		case 'saved':
			return flowTexts.saved;
		case 'error':
			return flowTexts.notSaved;
		default:
			return '';
	}
}

function messageOf(error: unknown): string {
	if (error instanceof ValidationException) return error.first() || flowTexts.failed;
	if (error instanceof Error && error.message) return error.message;
	const message = (error as { message?: unknown } | null)?.message;
	return typeof message === 'string' && message ? message : flowTexts.failed;
}

export class ReplacePhotoFlow {
	#states = new SvelteMap<string, ReplaceState>();
	#locals = new SvelteMap<string, LocalReplacement>();
	#records = new Map<string, Replacement>();
	#controllers = new Map<string, AbortController>();
	#fileCheck = $state<string | null>(null);
	#closed = false;
	readonly #comparer: PhotoComparer;

	constructor(private readonly deps: ReplacePhotoDeps) {
		this.#comparer = deps.comparer ?? createPhotoComparer();
	}

	/** The local files standing in for photos, for `replacementOverrides`. */
	get localReplacements(): LocalReplacement[] {
		return [...this.#locals.values()];
	}

	state(mediaId: string): ReplaceState | undefined {
		return this.#states.get(mediaId);
	}

	/** The media whose file is being checked; only one check runs at a time. */
	get checking(): string | null {
		return this.#fileCheck;
	}

	#set(mediaId: string, state: ReplaceState): void {
		if (!this.#closed) this.#states.set(mediaId, state);
	}

	#url(blob: Blob): string {
		return (this.deps.createObjectUrl ?? URL.createObjectURL)(blob);
	}

	#release(local: LocalReplacement | undefined): void {
		if (!local) return;
		const revoke = this.deps.revokeObjectUrl ?? URL.revokeObjectURL;
		revoke(local.url);
		revoke(local.screenUrl);
	}

	#controllerFor(mediaId: string): AbortController {
		this.#controllers.get(mediaId)?.abort();
		const controller = new AbortController();
		this.#controllers.set(mediaId, controller);
		return controller;
	}

	/**
	 * Checks, prepares and compares a chosen file. Continues by itself when
	 * the picture and the name match; otherwise leaves the state "confirm"
	 * with the comparison for the user. Never fails: problems become the
	 * state's error.
	 */
	async choose(mediaId: string, original: ZineMedia, file: File): Promise<void> {
		if (this.#closed || this.#fileCheck !== null) return;
		const problem = fileProblem(file);
		if (problem) return this.#set(mediaId, { status: 'error', progress: 0, error: problem });
		this.#fileCheck = mediaId;
		const previousKey = this.deps.documentKey(mediaId);
		const controller = this.#controllerFor(mediaId);
		this.#dropCandidate(mediaId);
		this.#set(mediaId, { status: 'preparing', progress: 0 });
		let candidate: LocalReplacement | undefined;
		try {
			const prepared = await (this.deps.prepare ?? prepareReplacementFile)(file);
			if (controller.signal.aborted) return;
			candidate = {
				mediaId,
				file,
				fingerprint: prepared.fingerprint,
				previewFile: prepared.previewFile,
				width: prepared.width,
				height: prepared.height,
				url: this.#url(file),
				screenUrl: this.#url(prepared.previewFile),
				previousKey
			};
			const comparison = await this.#comparer.compare(original, prepared.fingerprint, file.name, controller.signal);
			this.#set(mediaId, { status: 'confirm', progress: 0, comparison, candidate });
			if (comparisonPasses(comparison)) {
				this.#fileCheck = null;
				await this.accept(mediaId);
			}
		} catch (error) {
			this.#release(candidate);
			if (!isAbortError(error)) this.#set(mediaId, { status: 'error', progress: 0, error: messageOf(error) });
		} finally {
			if (this.#fileCheck === mediaId) this.#fileCheck = null;
		}
	}

	#dropCandidate(mediaId: string): void {
		const candidate = this.#states.get(mediaId)?.candidate;
		if (candidate && this.#locals.get(mediaId) !== candidate) this.#release(candidate);
	}

	/** "Choose another file": forgets the compared file. */
	discard(mediaId: string): void {
		this.#dropCandidate(mediaId);
		this.#controllers.get(mediaId)?.abort();
		this.#states.delete(mediaId);
	}

	/** Uses the compared file ("Use it anyway", "Use this file") and starts saving it. */
	async accept(mediaId: string): Promise<void> {
		const state = this.#states.get(mediaId);
		const candidate = state?.candidate;
		if (!candidate || this.#closed) return;
		if (this.deps.documentKey(mediaId) !== candidate.previousKey) {
			this.#release(candidate);
			return this.#set(mediaId, { status: 'error', progress: 0, error: flowTexts.changedWhileChecking });
		}
		const before = this.#locals.get(mediaId);
		if (before !== candidate) this.#release(before);
		// Re-inserted so the map's order stays the order files were chosen in (undo takes the last).
		this.#locals.delete(mediaId);
		this.#locals.set(mediaId, candidate);
		this.#records.delete(mediaId);
		this.#set(mediaId, { status: 'uploading', progress: 0 });
		await this.save(mediaId);
	}

	/** Saves the local file (again, as "Retry saving"), skipping the steps already done. */
	async save(mediaId: string): Promise<void> {
		const local = this.#locals.get(mediaId);
		if (!local || this.#closed || local.saved) return;
		const controller = this.#controllerFor(mediaId);
		const { signal } = controller;
		const client = this.deps.client ?? zineReplacements;
		const total = local.previewFile.size + local.file.size || 1;
		const uploading = (done: number) => this.#set(mediaId, { status: 'uploading', progress: Math.min(1, done / total) });
		try {
			uploading(local.previewUpload ? local.previewFile.size : 0);
			local.previewUpload ??= await client.upload(this.deps.stackId, mediaId, local.previewFile, (f) => uploading(f * local.previewFile.size), signal);
			local.originalUpload ??= await client.upload(
				this.deps.stackId,
				mediaId,
				local.file,
				(f) => uploading(local.previewFile.size + f * local.file.size),
				signal
			);
			this.#set(mediaId, { status: 'checking', progress: 1 });
			let record = this.#records.get(mediaId);
			if (!record) {
				record = await client.complete(
					{ stackId: this.deps.stackId, mediaId, objectKey: local.originalUpload.objectKey, previewObjectKey: local.previewUpload.objectKey },
					signal
				);
				this.#records.set(mediaId, record);
			}
			if (signal.aborted) return;
			this.#set(mediaId, { status: 'saving', progress: 1 });
			const outcome = await this.deps.saveReplacement(mediaId, record, local.previousKey);
			if (outcome === 'changed') throw new Error(flowTexts.changedInAnotherEdit);
			if (outcome === 'refused') throw new Error(flowTexts.saveRefused);
			local.saved = record;
			// A new object so readers of `localReplacements` see the change.
			this.#locals.set(mediaId, { ...local });
			this.#set(mediaId, { status: 'saved', progress: 1 });
			await this.deps.refresh?.();
		} catch (error) {
			if (isAbortError(error) || signal.aborted) return;
			this.#set(mediaId, { status: 'error', progress: this.#states.get(mediaId)?.progress ?? 0, error: messageOf(error) });
		}
	}

	/**
	 * "Use original photograph": cancels the upload, drops the local file and
	 * removes the document's replacement in a save.
	 */
	async useOriginal(mediaId: string): Promise<void> {
		if (this.#closed) return;
		this.#controllers.get(mediaId)?.abort();
		this.#dropCandidate(mediaId);
		this.#release(this.#locals.get(mediaId));
		this.#locals.delete(mediaId);
		this.#records.delete(mediaId);
		this.#states.delete(mediaId);
		const key = this.deps.documentKey(mediaId);
		if (!key) return;
		const outcome = await this.deps.saveReplacement(mediaId, null, key);
		if (outcome !== 'saved') this.#set(mediaId, { status: 'error', progress: 0, error: outcome === 'changed' ? flowTexts.changedInAnotherEdit : flowTexts.saveRefused });
		else await this.deps.refresh?.();
	}

	/** Whether a chosen file stands in for a photo but is not saved in the document yet. */
	get hasUnsaved(): boolean {
		return this.localReplacements.some((local) => !local.saved);
	}

	/** Whether a file is being checked or a replacement is on its way to the service. */
	get working(): boolean {
		if (this.#fileCheck !== null) return true;
		for (const state of this.#states.values()) if (state.status === 'preparing' || state.status === 'uploading' || state.status === 'checking' || state.status === 'saving') return true;
		return false;
	}

	/**
	 * Undo of a chosen file that is not saved yet: cancels its upload and
	 * forgets it, so the photo shows as before. The most recently chosen one
	 * goes first; returns whether there was one. A replacement already saved
	 * in the document is left to the zine's own undo.
	 */
	cancelUnsaved(): boolean {
		const unsaved = this.localReplacements.filter((local) => !local.saved);
		const last = unsaved[unsaved.length - 1];
		if (!last) return false;
		this.#controllers.get(last.mediaId)?.abort();
		this.#controllers.delete(last.mediaId);
		this.#locals.delete(last.mediaId);
		this.#records.delete(last.mediaId);
		this.#states.delete(last.mediaId);
		this.#release(last);
		return true;
	}

	/**
	 * The editor closed: cancels uploads and checks and releases the object
	 * URLs, unless an export still reads them (`keepObjectUrls`).
	 */
	close(keepObjectUrls = false): void {
		this.#closed = true;
		for (const controller of this.#controllers.values()) controller.abort();
		this.#controllers.clear();
		this.#comparer.clear();
		if (!keepObjectUrls) this.releaseObjectUrls();
	}

	/** Releases every object URL of local files (after an export that outlived the editor). */
	releaseObjectUrls(): void {
		for (const state of this.#states.values()) if (state.candidate && this.#locals.get(state.candidate.mediaId) !== state.candidate) this.#release(state.candidate);
		for (const local of this.#locals.values()) this.#release(local);
	}
}
