/**
 * `watchStackEditor` bound to this interface's record stores, repositories, local
 * storage and realtime socket: what every mode editor calls when it mounts.
 * Page thread only.
 */
import { watchActionSubject } from '$lib/api/local-actions';
import { actionEventNames, actionProcessor, reapplyPendingActions } from '$lib/content/action-engine';
import { publishedStackStore } from '$lib/publish/published-stack.svelte';
import { recordStores, storeStack } from '$lib/api/record-stores.svelte';
import type { ActionRecord, ServiceRecord, StackRecord } from '$lib/api/records';
import { remoteDataLayer } from '$lib/api/repositories/remote-data-layer';
import type { EditorBootData } from './editor-context';
import { watchStackEditor, type StackEditorLoaderDeps } from './shell/watch-stack-editor';
import { unreadableStackMessage } from './readable-stack';

export const stackEditorLoaderDeps: StackEditorLoaderDeps = {
	storeStack: (stack) => void storeStack(stack),
	storedVersion: (id) => {
		const version = recordStores.stack[id]?.versionDraft;
		return typeof version === 'number' ? version : undefined;
	},
	putMedia: (media) => {
		recordStores.media[media.id] = media;
	},
	putActions: (actions: ActionRecord[]) => {
		for (const action of actions) if (action.id) recordStores.action[action.id] = action;
	},
	readStack: async (id) => {
		const stack = await remoteDataLayer.stack.doc(id);
		if (!stack) throw new Error('Stack not found');
		const unreadable = unreadableStackMessage(stack);
		if (unreadable) throw new Error(unreadable);
		return stack as StackRecord;
	},
	mediaOfStack: (id) => remoteDataLayer.media.forStack(id),
	mediaByIds: async (ids) => {
		const found: ServiceRecord[] = [];
		// The service answers at most this many ids per read.
		for (let start = 0; start < ids.length; start += 50) found.push(...((await remoteDataLayer.media.multipleDocs(ids.slice(start, start + 50))) as ServiceRecord[]));
		return found;
	},
	actionsOfStack: (id) => remoteDataLayer.action.list({ stackId: id }),
	watch: (objectType, objectId, onAction) =>
		watchActionSubject(objectType, objectId, { onAction: (action) => onAction(action as unknown as ActionRecord) }),
	cache: (key, value) => localStorage.setItem(key, value),
	announcements: (listener) => publishedStackStore.listen((stack) => listener(stack.id)),
	reapplyPendingEdits: (stackId) => reapplyPendingActions('stack', stackId),
	requestReload: (stackId) =>
		actionProcessor.events.dispatchEvent(
			new CustomEvent(actionEventNames.reloadRequested, { detail: { objectType: 'stack', objectId: stackId, reason: 'publication-changed' } })
		)
};

export function loadStackEditor(stackId: string, boot: EditorBootData): Promise<() => void> {
	return watchStackEditor(stackId, boot, stackEditorLoaderDeps);
}
