/**
 * The one road by which the zine editor changes a zine: every change waits for the
 * engine's pending actions, starts from the latest stored document, and is pushed as one
 * whole new document. Saves run one after another, so two quick edits compose in order.
 * A change is never dropped in silence: while earlier actions are slow to settle it keeps
 * waiting (and says so once), and when they never settle it tells the user the change was
 * not saved. Page thread only; the record store and the engine come in as deps.
 */
import { ValidationException } from '$lib/api/errors';
import type { PushActionRecord } from '$lib/content/action-engine';
import { savePrintZineActionName } from '../save-print-zine-action';
import type { ZineDocument } from '../zine-document';

export interface StoredZine {
	document: ZineDocument;
	version: number;
	uid?: string;
}

export interface SaveChainDeps {
	stackId: string;
	/** True once the engine's pending actions settled (false after one wait timed out). */
	settle: () => Promise<boolean>;
	/** The latest stored stack's zine, or null when there is none. */
	read: () => StoredZine | null;
	push: (record: PushActionRecord) => Promise<unknown>;
	showError: (message: string) => void;
	/** Told once per save that it waits for earlier changes (the first wait timed out). */
	showWaiting?: (message: string) => void;
	onSavingChange?: (saving: boolean) => void;
	/** After a save was pushed (the editor clears its redo list and refreshes replacements). */
	onPushed?: () => void;
}

export interface SaveOptions {
	/** Queue behind a running save instead of refusing while one runs. */
	background?: boolean;
	removeUnavailablePhotos?: boolean;
	/** Refuse while exporting (the editor passes its flag). */
	exporting?: boolean;
}

/** A change to the working copy; it may throw a message for the user. */
export type ZineChange = (document: ZineDocument, stored: StoredZine) => void;

/** How many waits for earlier actions a save makes before it gives up (each up to the engine's timeout). */
export const settleRounds = 4;
export const waitingText = 'Saving your change as soon as earlier changes are saved…';
export const notSavedText = 'Your change was not saved: earlier changes are still being saved. Try it again in a moment.';

export function saveErrorText(error: unknown): string {
	if (error instanceof ValidationException && error.first()) return error.first()!;
	if (error instanceof Error && error.message) return error.message;
	return 'Could not save zine';
}

export class ZineSaveChain {
	readonly #deps: SaveChainDeps;
	#tail: Promise<unknown> = Promise.resolve();
	#running = 0;

	constructor(deps: SaveChainDeps) {
		this.#deps = deps;
	}

	get saving(): boolean {
		return this.#running > 0;
	}

	/** Runs the change inside a save; resolves true when it was saved or needed no save. */
	save(change: ZineChange, options: SaveOptions = {}): Promise<boolean> {
		if (!this.#deps.read()) return Promise.resolve(false);
		if (!options.background && (this.saving || options.exporting)) return Promise.resolve(false);
		this.#running += 1;
		if (this.#running === 1) this.#deps.onSavingChange?.(true);
		const run = this.#tail.then(() => this.#run(change, options));
		this.#tail = run.catch(() => undefined);
		return run.finally(() => {
			this.#running -= 1;
			if (this.#running === 0) this.#deps.onSavingChange?.(false);
		});
	}

	async #settled(): Promise<boolean> {
		for (let round = 0; round < settleRounds; round += 1) {
			if (await this.#deps.settle()) return true;
			if (round === 0) this.#deps.showWaiting?.(waitingText);
		}
		this.#deps.showError(notSavedText);
		return false;
	}

	async #run(change: ZineChange, options: SaveOptions): Promise<boolean> {
		if (!(await this.#settled())) return false;
		const stored = this.#deps.read();
		if (!stored) return false;
		const document = structuredClone(stored.document);
		try {
			change(document, stored);
		} catch (error) {
			this.#deps.showError(saveErrorText(error));
			return false;
		}
		if (!options.removeUnavailablePhotos && JSON.stringify(document) === JSON.stringify(stored.document)) return true;
		const pushed = this.#deps.push({
			name: savePrintZineActionName,
			uid: stored.uid,
			objectType: 'stack',
			objectId: this.#deps.stackId,
			payload: {
				stackId: this.#deps.stackId,
				expectedVersion: stored.version,
				document,
				...(options.removeUnavailablePhotos ? { removeUnavailablePhotos: true } : {})
			}
		});
		this.#deps.onPushed?.();
		return (await pushed) !== null;
	}
}
