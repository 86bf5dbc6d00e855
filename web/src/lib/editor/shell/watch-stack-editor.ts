/**
 * The editor loader every mode editor runs when it mounts: puts the boot data in the
 * record stores, reads what the boot data lacks (the stack, its media, its parent and
 * the parent's media), caches the stack, loads its action records without waiting and
 * follows its actions on the realtime socket. Returns one disposer. Page thread only.
 */
import type { ActionRecord, ServiceRecord, StackRecord } from '$lib/api/records';
import type { EditorBootData } from '../editor-context';

export interface StackEditorLoaderDeps {
	storeStack: (stack: StackRecord) => void;
	putMedia: (media: ServiceRecord) => void;
	putActions: (actions: ActionRecord[]) => void;
	/** Fails when the stack is missing. */
	readStack: (id: string) => Promise<StackRecord>;
	mediaOfStack: (id: string) => Promise<ServiceRecord[]>;
	actionsOfStack: (id: string) => Promise<ActionRecord[]>;
	/** Follows the subject's actions; returns the function that stops it. */
	watch: (objectType: string, objectId: string, onAction: (action: ActionRecord) => void) => () => void;
	cache: (key: string, value: string) => void;
	log?: (message: string, error: unknown) => void;
}

/** Puts the boot stacks and media in the stores, parent first so the story sees its space. */
export function storeBootData(boot: EditorBootData, deps: Pick<StackEditorLoaderDeps, 'storeStack' | 'putMedia'>): void {
	if (boot.parentStack) deps.storeStack(boot.parentStack);
	if (boot.stack) deps.storeStack(boot.stack);
	for (const child of boot.childStacks) deps.storeStack(child);
	for (const media of boot.media) deps.putMedia(media);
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
	return stack;
}

/**
 * Loads the stack `stackId` for an editor. Fails (rejects) when the stack cannot be
 * read; the returned disposer stops following its actions.
 */
export async function watchStackEditor(stackId: string, boot: EditorBootData, deps: StackEditorLoaderDeps): Promise<() => void> {
	storeBootData(boot, deps);
	const stack = await stackWithMedia(stackId, boot.stack, boot.media, deps);
	const parentId = typeof stack.stackId === 'string' && stack.stackId ? stack.stackId : null;
	if (parentId) {
		const parent = await stackWithMedia(parentId, boot.parentStack, null, deps);
		deps.storeStack(parent);
	}
	deps.storeStack(stack);
	try {
		deps.cache(`stack:${stack.id}`, JSON.stringify(stack));
	} catch {
		// A full or blocked storage only loses the cache.
	}
	deps
		.actionsOfStack(stack.id)
		.then((actions) => deps.putActions(actions))
		.catch((error) => (deps.log ?? console.error)('watchStackEditor: initial action load failed', error));
	return deps.watch('stack', stack.id, (action) => deps.putActions([action]));
}
