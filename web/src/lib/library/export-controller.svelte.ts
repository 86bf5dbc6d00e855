// `ExportController`: the export view's state (filter, size, destination, per-image
// progress) and its two runs — into a folder on a drive through the native export, or to a
// planning board of the service, reusing media the service already holds. One object for
// the page, so the destination, filter and size survive leaving the view. Native calls go
// through the desktop bridge (a fake in tests). Page thread only.

import { boardsApi, type BoardsApi } from '$lib/boards/boards-api';
import { desktopBridge } from '$lib/desktop/desktop-bridge';
import { registerUnsavedWork } from '$lib/desktop/unsaved-work';
import { uploadScaledToBoard } from './add-to-board';
import { mergeExportRecords } from './import-merge';
import {
	exportCandidates,
	exportFilterById,
	exportFolderPath,
	type ExportDestination,
	type ExportFilter,
	type ExportResolution
} from './export-presets';
import { localImportStore, type LocalImportStore } from './local-import-store.svelte';
import { SessionEndedError, sessionGuard } from './session-port';
import type { ExportRecord, ExportStateDto, LocalImportItem, ScaledUpload } from './types';

export type ExportItemStatus = 'pending' | 'working' | 'done' | 'skipped' | 'failed';

export interface ExportProgress {
	status: ExportItemStatus;
	error?: string;
	detail?: string;
}

export interface ExportSummary {
	done: number;
	skipped: number;
	failed: number;
}

export const platformPollMs = 1000;
export const platformTimeoutMs = 180_000;
export const alreadyExported = 'Already exported';

export type ExportDesktop = Pick<
	typeof desktopBridge,
	'checkPathOnline' | 'pickExportDestination' | 'getExportState' | 'exportImages' | 'scaleForUpload' | 'recordPlatformExport' | 'onExportProgress'
>;

export interface ExportControllerDeps {
	desktop?: ExportDesktop;
	api?: Pick<BoardsApi, 'prepareUpload' | 'boardAction' | 'uploadBytes' | 'processUpload' | 'getUpload'>;
	store?: Pick<LocalImportStore, 'restoreExportHistory' | 'updateItems'>;
	now?: () => number;
	sleep?: (ms: number) => Promise<void>;
}

const finished = (progress: ExportProgress): progress is ExportProgress & { status: keyof ExportSummary } =>
	progress.status === 'done' || progress.status === 'skipped' || progress.status === 'failed';

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : typeof error === 'string' ? error : '');
const statuses = new Set<ExportItemStatus>(['pending', 'working', 'done', 'skipped', 'failed']);

/**
 * A progress event or result entry: `{ imageId, status, error?, note? }` in one of the native
 * spellings. A `note` says that a done file, or the earlier file a skipped photo has in the
 * folder, has another name than the photo's own.
 */
function readEntry(value: unknown): { id: string; status: ExportItemStatus | 'started'; error?: string; note?: string } | null {
	if (!value || typeof value !== 'object') return null;
	const record = value as Record<string, unknown>;
	const id = record.imageId ?? record.id;
	const status = record.status;
	if (typeof id !== 'string' || typeof status !== 'string') return null;
	if (status !== 'started' && !statuses.has(status as ExportItemStatus)) return null;
	return {
		id,
		status: status as ExportItemStatus | 'started',
		error: typeof record.error === 'string' ? record.error : undefined,
		note: typeof record.note === 'string' ? record.note : undefined
	};
}

// The one text of an export whose files were written but whose history could not be saved.
function historyErrorOf(reply: unknown): string | null {
	if (!reply || typeof reply !== 'object') return null;
	const text = (reply as Record<string, unknown>).historyError;
	return typeof text === 'string' && text ? text : null;
}

function resultEntries(reply: unknown): unknown[] {
	if (Array.isArray(reply)) return reply;
	if (reply && typeof reply === 'object') {
		const record = reply as Record<string, unknown>;
		for (const key of ['results', 'items', 'entries']) if (Array.isArray(record[key])) return record[key] as unknown[];
	}
	return [];
}

export class ExportController {
	resolution = $state<ExportResolution>(2532);
	filterId = $state<string>('selected');
	destinationRoot = $state<string | null>(null);
	isDestinationOnline = $state(false);
	/** The last check found no folder at the destination, on a volume that is there. */
	isDestinationMissing = $state(false);
	isCheckingDestination = $state(false);
	isPickingDestination = $state(false);
	isExporting = $state(false);
	progressById = $state.raw<Record<string, ExportProgress>>({});
	summary = $state<ExportSummary | null>(null);
	error = $state<string | null>(null);
	hasLoadedState = $state(false);

	readonly filter: ExportFilter = $derived(exportFilterById(this.filterId));
	readonly destination: ExportDestination = $derived(this.filter.destination);

	#deps: ExportControllerDeps;
	#checkSequence = 0;
	/** The folder (source id; null: all images) the progress and summary belong to. */
	#runFolder: string | null = null;
	/** Raised by `reset`: work started before (the last account's) writes nothing after. */
	#generation = 0;

	constructor(deps: ExportControllerDeps = {}) {
		this.#deps = deps;
	}

	get #desktop(): ExportDesktop {
		return this.#deps.desktop ?? desktopBridge;
	}
	get #api() {
		return this.#deps.api ?? boardsApi;
	}
	get #store() {
		return this.#deps.store ?? localImportStore;
	}
	#now(): number {
		return (this.#deps.now ?? Date.now)();
	}

	selectFilter(id: string): void {
		if (this.isExporting) return;
		this.filterId = exportFilterById(id).id;
		this.#clearRun();
	}

	selectResolution(value: ExportResolution): void {
		if (this.isExporting) return;
		this.resolution = value;
		this.#clearRun();
	}

	/**
	 * The view shows the folder `folderId` (null: all images): a result of another folder's
	 * run goes, so the view of a folder never opens on another's outcome. A running export
	 * keeps its progress.
	 */
	showFolder(folderId: string | null): void {
		if (this.isExporting || folderId === this.#runFolder) return;
		this.#runFolder = folderId;
		this.#clearRun();
	}

	get maxEdge(): number | null {
		return this.resolution === 'max' ? null : this.resolution;
	}

	candidates(items: readonly LocalImportItem[], brandName: string, filterId: string = this.filterId): LocalImportItem[] {
		return exportCandidates(items, filterId, brandName);
	}

	countFor(items: readonly LocalImportItem[], filterId: string, brandName: string): number {
		return exportCandidates(items, filterId, brandName).length;
	}

	/** Reads the native export history of the items; a failure is only logged. */
	async loadState(items: readonly LocalImportItem[]): Promise<void> {
		const generation = this.#generation;
		try {
			const state: ExportStateDto = await this.#desktop.getExportState(items.map((item) => item.localId));
			if (generation !== this.#generation) return;
			this.#store.restoreExportHistory(items, state);
			if (!this.hasLoadedState && !this.destinationRoot && state.lastDestinationRoot) this.destinationRoot = state.lastDestinationRoot;
			this.hasLoadedState = true;
		} catch (error) {
			console.warn('Could not load export state', error);
		}
		await this.checkDestination();
	}

	async pickDestination(): Promise<void> {
		if (this.isPickingDestination) return;
		this.isPickingDestination = true;
		const generation = this.#generation;
		try {
			const picked = await this.#desktop.pickExportDestination();
			if (generation !== this.#generation) return;
			if (picked) {
				this.destinationRoot = picked;
				this.error = null;
				await this.checkDestination();
			}
		} catch (error) {
			if (generation === this.#generation) this.error = messageOf(error) || 'Could not select a destination folder.';
		} finally {
			if (generation === this.#generation) this.isPickingDestination = false;
		}
	}

	async checkDestination(): Promise<boolean> {
		const root = this.destinationRoot;
		const sequence = ++this.#checkSequence;
		if (!root) {
			this.isDestinationOnline = false;
			this.isDestinationMissing = false;
			return false;
		}
		this.isCheckingDestination = true;
		let online = false;
		let missing = false;
		try {
			const reply = await this.#desktop.checkPathOnline(root);
			online = reply?.online === true;
			missing = !online && reply?.reason === 'missing';
		} catch {
			online = false;
		}
		// A later check (another folder picked meanwhile) decides, not this one.
		if (sequence === this.#checkSequence) {
			this.isDestinationOnline = online && this.destinationRoot === root;
			this.isDestinationMissing = missing && this.destinationRoot === root;
			this.isCheckingDestination = false;
		}
		return online;
	}

	exportFolder(items: readonly LocalImportItem[], sourceName: string): string {
		return exportFolderPath(this.destinationRoot ?? '', items, sourceName || 'library', this.filter.id, this.resolution, () => new Date(this.#now()));
	}

	async runLocalExport(items: readonly LocalImportItem[], sourceName: string, brandName: string): Promise<void> {
		const candidates = this.candidates(items, brandName);
		if (this.isExporting || candidates.length === 0 || !this.destinationRoot || !this.isDestinationOnline) return;
		const generation = this.#begin(candidates);
		const live = () => generation === this.#generation;
		let stop: (() => void) | null = null;
		try {
			const folder = this.exportFolder(candidates, sourceName);
			const record: ExportRecord = { target: 'local', filter: this.filter.id, resolution: this.resolution, path: folder, exportedAt: this.#now() };
			const known = new Set(candidates.map((item) => item.localId));
			const apply = (entry: ReturnType<typeof readEntry>) => {
				if (!entry || !known.has(entry.id) || !live()) return;
				if (entry.status === 'started') this.#setProgress(entry.id, { status: 'working' });
				else this.#setProgress(entry.id, { status: entry.status, error: entry.error, detail: entry.status === 'skipped' ? (entry.note ?? alreadyExported) : entry.note });
			};
			stop = await this.#desktop.onExportProgress((payload) => apply(readEntry(payload)));
			// The volume may have gone since the last check; writing then would land on the
			// system disk under the mount point's empty folder.
			if (!(await this.checkDestination())) {
				if (live()) for (const item of candidates) this.#setProgress(item.localId, { status: 'pending' });
				return;
			}
			const reply = await this.#desktop.exportImages({
				imageIds: candidates.map((item) => item.localId),
				maxEdge: this.maxEdge,
				destinationDir: folder,
				filterSlug: this.filter.id,
				overwrite: false
			});
			const done: string[] = [];
			for (const value of resultEntries(reply)) {
				const entry = readEntry(value);
				apply(entry);
				if (entry?.status === 'done' && known.has(entry.id)) done.push(entry.id);
			}
			if (live()) this.#store.updateItems(done, (item) => ({ ...item, exports: mergeExportRecords(item.exports, [record]) }));
			const historyError = historyErrorOf(reply);
			if (historyError && live()) this.error = historyError;
		} catch (error) {
			if (live()) this.error = messageOf(error) || 'Export failed.';
		} finally {
			stop?.();
			if (live()) this.#finish();
		}
	}

	async runPlatformExport(items: readonly LocalImportItem[], brandName: string, boardId: string): Promise<void> {
		const candidates = this.candidates(items, brandName);
		if (this.isExporting || candidates.length === 0 || !boardId) return;
		const session = sessionGuard();
		const generation = this.#begin(candidates);
		// Quitting stops the upload after the photo on its way (a later run skips what the board
		// holds), so the quit warning names it, as far as it has gone when the user quits.
		const unregister = registerUnsavedWork(() => {
			if (generation !== this.#generation) return null;
			const done = Object.values(this.progressById).filter(finished).length;
			return `An upload to the board is running: ${done} of ${candidates.length} photos done`;
		});
		try {
			for (const item of candidates) {
				// Signed out or another account: the rest stays "pending", nothing more is sent.
				if (!session.isCurrent() || generation !== this.#generation) break;
				this.#setProgress(item.localId, { status: 'working' });
				try {
					await this.#exportOneToBoard(item, boardId, session.check);
				} catch (error) {
					if (error instanceof SessionEndedError) {
						this.#setProgress(item.localId, { status: 'pending' });
						break;
					}
					this.#setProgress(item.localId, { status: 'failed', error: messageOf(error) || 'Upload failed.' });
				}
			}
		} finally {
			unregister();
			if (generation === this.#generation) this.#finish();
		}
	}

	async #exportOneToBoard(item: LocalImportItem, boardId: string, check: () => void): Promise<void> {
		const scaled: ScaledUpload = await this.#desktop.scaleForUpload(item.localId, this.maxEdge);
		check();
		const record: ExportRecord = { target: 'platform', filter: this.filter.id, resolution: this.resolution, exportedAt: this.#now() };
		const { mediaId, reused } = await uploadScaledToBoard(this.#api, boardId, scaled, {
			exportRecord: record,
			pollMs: platformPollMs,
			timeoutMs: platformTimeoutMs,
			now: this.#deps.now,
			sleep: this.#deps.sleep,
			check
		});
		check();
		const withMedia: ExportRecord = { ...record, mediaId };
		let detail: string | undefined;
		try {
			const reply = (await this.#desktop.recordPlatformExport(item.localId, withMedia)) as { ok?: unknown } | null;
			if (reply?.ok !== true) detail = 'Uploaded, but export history is unavailable outside the desktop app.';
		} catch (error) {
			detail = `Uploaded, but export history could not be saved: ${messageOf(error) || 'Unknown error'}`;
		}
		this.#store.updateItems([item.localId], (current) => ({
			...current,
			id: mediaId,
			isLocal: false,
			exports: mergeExportRecords(current.exports, [withMedia])
		}));
		this.#setProgress(item.localId, {
			status: reused ? 'skipped' : 'done',
			detail: detail ?? (reused ? 'Already exported at this or higher resolution' : undefined)
		});
	}

	/** Starts a run; returns the generation it belongs to. */
	#begin(candidates: readonly LocalImportItem[]): number {
		this.isExporting = true;
		this.error = null;
		this.summary = null;
		this.progressById = Object.fromEntries(candidates.map((item) => [item.localId, { status: 'pending' as const }]));
		return this.#generation;
	}

	#finish(): void {
		const summary: ExportSummary = { done: 0, skipped: 0, failed: 0 };
		for (const progress of Object.values(this.progressById)) {
			if (finished(progress)) summary[progress.status] += 1;
		}
		this.summary = summary;
		this.isExporting = false;
	}

	#setProgress(id: string, progress: ExportProgress): void {
		if (!Object.hasOwn(this.progressById, id)) return;
		this.progressById = { ...this.progressById, [id]: progress };
	}

	#clearRun(): void {
		this.summary = null;
		this.progressById = {};
	}

	/**
	 * Back to the first state (tests, sign-out): the last account's destination, filter,
	 * resolution and progress go, and work it started writes nothing more.
	 */
	reset(): void {
		this.#generation += 1;
		this.#checkSequence += 1;
		this.resolution = 2532;
		this.filterId = 'selected';
		this.destinationRoot = null;
		this.isDestinationOnline = false;
		this.isDestinationMissing = false;
		this.isCheckingDestination = false;
		this.isPickingDestination = false;
		this.isExporting = false;
		this.error = null;
		this.hasLoadedState = false;
		this.#runFolder = null;
		this.#clearRun();
	}
}

export const exportController = new ExportController();
