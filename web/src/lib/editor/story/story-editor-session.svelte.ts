// What the story and moment editors share from their set-up to their end: every block and slot
// action permitted, the story with its space, draft and blocks read from the record stores, the
// top-bar items every story editor shows, and the stack loaded into the stores while the editor
// lives. Made while an editor component is set up (it reads the editor's context).

import { recordStores } from '$lib/api/record-stores.svelte';
import type { BlockRecord, StackRecord } from '$lib/api/records';
import { topBarRegistry } from '$lib/frame/top-bar-registry.svelte';
import { editorBootData, editorContext, setAllowedActions } from '../editor-context';
import { loadStackEditor } from '../stack-editor-loader';
import { StoryTopBarItems } from './story-top-bar.svelte';

export class StoryEditorSession {
	/** Why the stack could not be loaded; empty while it loads or once it has. */
	failed = $state('');
	readonly stack: StackRecord | undefined;
	readonly space: StackRecord | undefined;
	readonly draft: Record<string, unknown>;
	readonly blocks: BlockRecord[];
	/** The account that owns the story: the editor's context, else the story's own. */
	readonly uid: string;
	readonly topBar: StoryTopBarItems;

	#stackId: () => string;
	#boot = editorBootData();
	#stop: (() => void) | null = null;
	#ended = false;

	constructor(stackId: () => string) {
		this.#stackId = stackId;
		const context = editorContext();
		// Every block and slot action is permitted here (both spellings the views ask with).
		setAllowedActions([
			...['add', 'move', 'remove', 'select'].flatMap((name) => [`blocks.${name}`, `block.${name}`]),
			...['captions', 'update', 'remove', 'setText', 'select'].flatMap((name) => [`slots.${name}`, `slot.${name}`])
		]);
		this.stack = $derived(recordStores.stack[this.#stackId()] as StackRecord | undefined);
		this.space = $derived(this.stack?.stackId ? (recordStores.stack[this.stack.stackId] as StackRecord | undefined) : undefined);
		this.draft = $derived((this.stack?.contentDraft ?? {}) as Record<string, unknown>);
		this.blocks = $derived((Array.isArray(this.draft.blocks) ? this.draft.blocks : []) as BlockRecord[]);
		this.uid = $derived(context.uid || String(this.stack?.uid ?? ''));
		this.topBar = new StoryTopBarItems(this.#stackId, () => ({ stack: this.stack, space: this.space }));
	}

	/**
	 * Loads the stack into the record stores (from the boot data when the page brought it);
	 * `loaded` runs once it is there, unless the editor ended first. A failure shows its message,
	 * or `failure` without one.
	 */
	load(failure: string, loaded: () => void): void {
		loadStackEditor(this.#stackId(), this.#boot ?? { stack: null, parentStack: null, media: [], childStacks: [] }).then(
			(dispose) => {
				if (this.#ended) return dispose();
				this.#stop = dispose;
				void this.topBar.refreshNewsletterCount();
				loaded();
			},
			(error) => (this.failed = error instanceof Error ? error.message : failure)
		);
	}

	/** Ends the load and takes the editor's top-bar items and breadcrumb away. */
	end(): void {
		this.#ended = true;
		this.#stop?.();
		topBarRegistry.clearTopBarItems();
		topBarRegistry.breadcrumb = [];
	}
}
