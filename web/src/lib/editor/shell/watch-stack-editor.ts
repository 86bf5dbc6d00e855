/**
 * The editor loader every mode editor runs when it mounts: puts the boot data in the
 * record stores, reads what the boot data lacks (the stack, its media, its parent and
 * the parent's media, and any media its draft shows that the media list lacks), caches the stack, runs on it the own edits still on their way
 * (the editor was left, or the window reloaded, while they could not be saved), loads its action records without waiting,
 * follows its actions on the realtime socket, and has the stack read again when a
 * publish or unpublish of it is announced (the settings dialog unpublishes outside the
 * action stream). Returns one disposer. Page thread only.
 */
import type { ActionRecord, ServiceRecord, StackRecord } from '$lib/api/records';
import { collectStackMediaIds } from '$lib/content/media-references';
import type { EditorBootData } from '../editor-context';

export interface StackEditorLoaderDeps {
	storeStack: (stack: StackRecord) => void;
	/** The content version of the stack the stores hold, if they hold one with a version. */
	storedVersion: (id: string) => number | undefined;
	putMedia: (media: ServiceRecord) => void;
	putActions: (actions: ActionRecord[]) => void;
	/** Fails when the stack is missing. */
	readStack: (id: string) => Promise<StackRecord>;
	mediaOfStack: (id: string) => Promise<ServiceRecord[]>;
	/** The media records of these ids that exist (no error for missing ones). */
	mediaByIds: (ids: string[]) => Promise<ServiceRecord[]>;
	actionsOfStack: (id: string) => Promise<ActionRecord[]>;
	/** Follows the subject's actions; returns the function that stops it. */
	watch: (objectType: string, objectId: string, onAction: (action: ActionRecord) => void) => () => void;
	cache: (key: string, value: string) => void;
	/** Calls back with the id of every stack whose publish or unpublish is announced; returns the function that stops it. */
	announcements: (listener: (stackId: string) => void) => () => void;
	/** Asks the stack's action watcher to read the stack again from the service (it waits for pending actions). */
	requestReload: (stackId: string) => void;
	/** Runs the own edits of the stack that are still on their way on the copy just stored. */
	reapplyPendingEdits: (stackId: string) => Promise<void>;
	log?: (message: string, error: unknown) => void;
}

/** Puts the boot stacks and media in the stores, parent first so the story sees its space. */
export function storeBootData(boot: EditorBootData, deps: Pick<StackEditorLoaderDeps, 'storeStack' | 'putMedia'>): void {
	if (boot.parentStack) deps.storeStack(boot.parentStack);
	if (boot.stack) deps.storeStack(boot.stack);
	for (const child of boot.childStacks) deps.storeStack(child);
	for (const media of boot.media) deps.putMedia(media);
}

/**
 * Stores a stack the loader read or was handed before it waited, unless the stores hold
 * it at that version or a newer one by now: an edit or another client's action applied
 * meanwhile must not be replaced by the older record.
 */
function storeUnlessHeldNewer(stack: StackRecord, deps: Pick<StackEditorLoaderDeps, 'storeStack' | 'storedVersion'>): void {
	const held = deps.storedVersion(stack.id);
	if (held !== undefined && (typeof stack.versionDraft !== 'number' || stack.versionDraft <= held)) return;
	deps.storeStack(stack);
}

async function stackWithMedia(
	id: string,
	boot: StackRecord | null,
	bootMedia: ServiceRecord[] | null,
	deps: StackEditorLoaderDeps
): Promise<StackRecord> {
	const stack = boot && boot.id === id ? boot : await deps.readStack(id);
	// Hosts that hand over only the stack give an empty list: its media must still be read.
	const media = boot && boot.id === id && bootMedia && bootMedia.length > 0 ? bootMedia : await deps.mediaOfStack(id);
	for (const record of media) deps.putMedia(record);
	// A slot may show a photo the stack's media list lacks (one placed from a board or the
	// library): without its record the slot would wait for a thumbnail for ever.
	const listed = new Set(media.map((record) => record.id));
	const missing = collectStackMediaIds(stack as unknown as Parameters<typeof collectStackMediaIds>[0]).filter((mediaId) => !listed.has(mediaId));
	if (missing.length > 0) {
		try {
			for (const record of await deps.mediaByIds(missing)) deps.putMedia(record);
		} catch (error) {
			(deps.log ?? console.error)('watchStackEditor: media of the draft could not be read', error);
		}
	}
	return stack;
}

/**
 * Loads the stack `stackId` for an editor. Fails (rejects) when the stack cannot be
 * read; the returned disposer stops following its actions and announcements.
 */
export async function watchStackEditor(stackId: string, boot: EditorBootData, deps: StackEditorLoaderDeps): Promise<() => void> {
	storeBootData(boot, deps);
	const stack = await stackWithMedia(stackId, boot.stack, boot.media, deps);
	const parentId = typeof stack.stackId === 'string' && stack.stackId ? stack.stackId : null;
	if (parentId) {
		const parent = await stackWithMedia(parentId, boot.parentStack, null, deps);
		storeUnlessHeldNewer(parent, deps);
	}
	storeUnlessHeldNewer(stack, deps);
	try {
		deps.cache(`stack:${stack.id}`, JSON.stringify(stack));
	} catch {
		// A full or blocked storage only loses the cache.
	}
	await deps.reapplyPendingEdits(stack.id);
	deps
		.actionsOfStack(stack.id)
		.then((actions) => deps.putActions(actions))
		.catch((error) => (deps.log ?? console.error)('watchStackEditor: initial action load failed', error));
	const stopWatching = deps.watch('stack', stack.id, (action) => deps.putActions([action]));
	const stopListening = deps.announcements((announced) => {
		if (announced === stack.id) deps.requestReload(stack.id);
	});
	return () => {
		stopListening();
		stopWatching();
	};
}
