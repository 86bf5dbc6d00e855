// The action engine's wiring to this page: the local data layer as the repository set
// that edits run on first, the transport to the service (POST /action and
// POST /action/{id}/revert through the remote action repository), failures as error
// toasts, the top bar's saving flag, the stack subject on both sides, the subject
// watcher on the page's realtime client, and where own edits are kept until the service
// takes them: this window's session storage, per account, so a reload while saves fail
// loses nothing (the window asks before it unloads with edits not taken, and Quit names
// them). Action
// sessions outlive pages: an editor that hands the page scope to another keeps its undo
// history, and a send still running goes on; only the sign-in store ends them, when the
// account changes or the user signs out. The service's attachment of a photo this page uploaded into a
// slot stays in the user's undo history. Importing this module wires the engine once;
// `wireActionProcessor` may be called again and does nothing then.
//
// Boards bring their own subject and repository (boards/page-boards.ts, wired here);
// the board page follows its board with `watchActionSubject('board', id)`.
// Page thread only.

import { registerCatalogueActions } from '$lib/content/actions/catalogue';
import { wirePageBoards } from '$lib/boards/page-boards';
import { actionRegistry, executeOperations, registerActionSubject, stackActionSubject } from '$lib/content/action';
import {
	configureActionProcessor,
	registerClientActionSubject,
	unsavedEditCount,
	waitForActionsToSettle,
	type ActionTransport,
	type ClientActionSubject
} from '$lib/content/action-engine';
import { storedKeptActions, type TextStorage } from '$lib/content/kept-actions';
import { registerUnsavedWork } from '$lib/desktop/unsaved-work';
import { ActionSubjectWatcher, type ActionSocket } from '$lib/content/action-subject-watcher';
import type { ActionRecord, Operation } from '$lib/content/content-types';
import { topBarRegistry } from '$lib/frame/top-bar-registry.svelte';
import { saveTypedTextInPlace, unsavedTypedText } from '$lib/ui/typed-text';
import { toasts } from '$lib/toasts/toasts.svelte';
import { attachesOwnUpload, uploadDrafts } from '$lib/uploads/upload-drafts.svelte';
import { getRealtimeClient, type RealtimeHandler } from './realtime';
import { recordStores, resetGeneration, storeStack } from './record-stores.svelte';
import type { ActionRecord as StoredActionRecord, ServiceRecord } from './records';
import { localActionDb } from './repositories/local-data-layer';
import { remoteDataLayer } from './repositories/remote-data-layer';

let bumpEditorGeneration: () => void = () => {};

/**
 * Sets what tells the open editor that its stack changed underneath it (operations of
 * another client, a reload, a save finishing). The root layout fills this in.
 */
export function setEditorGenerationBump(bump: () => void): void {
	bumpEditorGeneration = bump;
}

/** The service side of the engine; failures keep their HTTP `status`. */
export const actionTransport: ActionTransport = {
	async process(action) {
		const record = await remoteDataLayer.action.process(action as unknown as StoredActionRecord);
		return record as unknown as ActionRecord;
	},
	async revert(actionId, request) {
		return (await remoteDataLayer.action.revert(actionId, request)) as unknown as ActionRecord;
	}
};

export function reportActionError(message: string, error: unknown): void {
	console.error('ActionProcessor: error', error);
	toasts.error(message);
}

/** Subjects with a request in flight; the top bar says "saving" while there is one. */
const savingSubjects = new Set<string>();

function savingChanged(objectType: string, objectId: string, saving: boolean): void {
	const key = `${objectType}:${objectId}`;
	if (saving) savingSubjects.add(key);
	else savingSubjects.delete(key);
	topBarRegistry.isSaving = savingSubjects.size > 0;
	bumpEditorGeneration();
}

/** Media that incoming operations touch but this page has not loaded, read in one request. */
async function preloadMedia(operations: readonly Operation[]): Promise<void> {
	const missing = [
		...new Set(
			operations
				.filter((operation) => operation.targetType === 'media' && operation.targetId)
				.map((operation) => operation.targetId)
				.filter((id) => !recordStores.media[id])
		)
	];
	if (missing.length === 0) return;
	const generation = resetGeneration();
	try {
		const media = await remoteDataLayer.media.multipleDocs(missing);
		if (resetGeneration() !== generation) return;
		for (const record of media as ServiceRecord[]) if (!recordStores.media[record.id]) recordStores.media[record.id] = record;
	} catch (error) {
		console.error('Could not preload media for incoming stack action', error);
	}
}

/** The interface's side of the stack subject: versions, replays and reloads of stored stacks. */
export const stackClientSubject: ClientActionSubject = {
	currentVersion(id) {
		return recordStores.stack[id]?.versionDraft;
	},
	holds(id) {
		return recordStores.stack[id] !== undefined;
	},
	setVersion(id, version) {
		const stored = recordStores.stack[id];
		if (stored) stored.versionDraft = version;
	},
	async applyOperations(operations) {
		const generation = resetGeneration();
		await preloadMedia(operations);
		if (resetGeneration() !== generation) return;
		await executeOperations(localActionDb, operations);
		bumpEditorGeneration();
	},
	applySnapshot() {},
	async reload(id, stillValid) {
		const generation = resetGeneration();
		const fresh = await remoteDataLayer.stack.docOrFail(id);
		if (!stillValid() || resetGeneration() !== generation) return;
		const stored = recordStores.stack[id];
		if (stored) {
			stored.contentDraft = fresh.contentDraft;
			stored.spaceBlock = fresh.spaceBlock;
			stored.properties = fresh.properties;
			stored.versionDraft = fresh.versionDraft;
			stored.version = fresh.version;
		}
		storeStack(stored ?? fresh);
		bumpEditorGeneration();
	}
};

/** Where this window keeps the signed-in account's edits that the service has not taken. */
export const keptEditsKeyPrefix = 'vl.unsaved-edits.';

/**
 * The window's session storage: it lasts through reloads and navigation, and ends with
 * the window, so an edit kept here is never sent long after it was made. Reads of a
 * blocked storage give nothing; writes throw, and the engine logs them.
 */
const windowStorage: TextStorage = {
	getItem(key) {
		try {
			return globalThis.sessionStorage?.getItem(key) ?? null;
		} catch {
			return null;
		}
	},
	setItem: (key, value) => globalThis.sessionStorage.setItem(key, value),
	removeItem: (key) => globalThis.sessionStorage.removeItem(key)
};

export const keptEdits = storedKeptActions(
	windowStorage,
	() => {
		const accountId = recordStores.session.account?.id;
		return accountId ? `${keptEditsKeyPrefix}${accountId}` : null;
	},
	(name) => actionRegistry.has(name)
);

/** What the app says about edits the service has not taken, or null when there are none. */
export function describeUnsavedEdits(count: number): string | null {
	if (count === 0) return null;
	return count === 1 ? '1 edit is not saved yet: the service has not taken it' : `${count} edits are not saved yet: the service has not taken them`;
}

/**
 * Warns before edits the service has not taken are lost or left: the window asks before
 * it unloads (a reload, a page outside the app) and Quit names them. Before the window
 * asks, what is being typed saves, as leaving its field would, so its text counts and, kept
 * with the other edits, survives the reload; typed text that cannot be saved so (over its
 * limit, in a dialog not saved, waiting its turn) makes the window ask too. Quit saves it
 * as well, and first gives the edits on their way a moment to be taken. Returns the
 * function that stops both.
 */
export function warnOfUnsavedEdits(
	target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window,
	count: () => number = unsavedEditCount,
	saveTyped: () => void = saveTypedTextInPlace,
	unsavedTyped: () => readonly string[] = unsavedTypedText
): () => void {
	const beforeUnload = (event: BeforeUnloadEvent) => {
		saveTyped();
		if (count() === 0 && unsavedTyped().length === 0) return;
		event.preventDefault();
		// Some engines ask only when a text is set.
		event.returnValue = '';
	};
	target.addEventListener('beforeunload', beforeUnload);
	const unregister = registerUnsavedWork(
		() => describeUnsavedEdits(count()),
		(withinMs) => waitForActionsToSettle(withinMs)
	);
	return () => {
		target.removeEventListener('beforeunload', beforeUnload);
		unregister();
	};
}

let wired = false;

/** Configures the page's engine with this page's seams; once. */
export function wireActionProcessor(): void {
	if (wired) return;
	wired = true;
	configureActionProcessor({
		db: localActionDb,
		transport: actionTransport,
		reportError: reportActionError,
		onSavingChanged: savingChanged,
		continuesOwnEdit: (action) => attachesOwnUpload(action, uploadDrafts.values()),
		keptActions: keptEdits
	});
	registerActionSubject('stack', stackActionSubject);
	registerCatalogueActions();
	registerClientActionSubject('stack', stackClientSubject);
	wirePageBoards();
}

export interface WatchOptions {
	/** Told about every valid socket action of the subject, before it is applied. */
	onAction?(action: ActionRecord): void;
}

/**
 * Follows an open stack or board on the page's realtime client: other clients'
 * actions are applied in version order, gaps and other changes reload it. Returns the
 * function that stops following.
 */
export function watchActionSubject(objectType: string, objectId: string, options: WatchOptions = {}): () => void {
	wireActionProcessor();
	const client = getRealtimeClient();
	const socket: ActionSocket = {
		on: (event, handler) => client.on(event, handler as RealtimeHandler),
		off: (event, handler) => client.off(event, handler as RealtimeHandler)
	};
	const watcher = new ActionSubjectWatcher({ objectType, objectId, socket, onAction: options.onAction });
	watcher.watch();
	return () => watcher.dispose();
}

wireActionProcessor();
