// The stories of the open space, in order: the shown order and the last saved one, the
// reorder in flight, the status line for screen readers, removal with its undo, and the
// busy flag of starting a story. The space editor fills it; the editor and its
// story-order panel both read it, so one instance serves the page. Everything outside
// (the reorder action, the service's story list, delete and restore, toasts) comes in
// through `SpaceStoriesDeps`. Page thread only.

import type { StackRecord } from '$lib/api/records';
import { inServiceOrder, isPublishedStory, movedStatusText, movedStoryOf, orderMovedBy, removedText, sameOrder, storyTitle } from './space-editor';

export const reorderFailedText = 'Could not save the Story order. The saved order was restored.';
export const removeFailedText = 'Could not remove the Story.';
export const restoreFailedText = 'Could not restore the Story.';
export const undoToastDelayMs = 5000;

export interface SpaceStoriesDeps {
	/** Pushes "stack.reorder-stories"; resolves whether the service took it. */
	reorder: (spaceId: string, storyIds: string[]) => Promise<boolean>;
	/** The space's stories as the service has them (any order); rejects on failure. */
	readStories: (spaceId: string) => Promise<StackRecord[]>;
	deleteStory: (id: string) => Promise<void>;
	restoreStory: (id: string) => Promise<void>;
	/** Keeps a story read from the service in the record stores. */
	storeStory: (story: StackRecord) => void;
	error: (message: string) => void;
	/** A toast with an "Undo" action for `delayMs`. */
	undoToast: (message: string, delayMs: number, undo: () => void) => void;
	now: () => number;
	log: (message: string, error: unknown) => void;
}

export class SpaceStories {
	#spaceId = $state('');
	#stories = $state.raw<StackRecord[]>([]);
	#saved = $state.raw<string[]>([]);
	#reordering = $state(false);
	#status = $state('');
	#starting = $state(false);
	#deps: SpaceStoriesDeps | null = null;

	get spaceId(): string {
		return this.#spaceId;
	}

	/** The stories in the shown order. */
	get stories(): readonly StackRecord[] {
		return this.#stories;
	}

	get savedOrder(): readonly string[] {
		return this.#saved;
	}

	get reordering(): boolean {
		return this.#reordering;
	}

	get status(): string {
		return this.#status;
	}

	get starting(): boolean {
		return this.#starting;
	}

	set starting(value: boolean) {
		this.#starting = value;
	}

	/** Starts on a space: its stories in the service's order become shown and saved. */
	attach(spaceId: string, stories: readonly StackRecord[], deps: SpaceStoriesDeps): void {
		this.#spaceId = spaceId;
		this.#deps = deps;
		this.#show(inServiceOrder(stories));
		this.#reordering = false;
		this.#status = '';
		this.#starting = false;
	}

	/** Whether the story may be removed now (never a published one, never during a reorder). */
	canRemove(story: StackRecord): boolean {
		return !this.#reordering && !isPublishedStory(story, this.#deps?.now() ?? Date.now());
	}

	/** A drag shows a new order at once; nothing is saved until `saveOrder`. */
	showOrder(ids: readonly string[]): void {
		if (this.#reordering) return;
		const byId = new Map(this.#stories.map((story) => [story.id, story]));
		const next = ids.map((id) => byId.get(id)).filter((story): story is StackRecord => story !== undefined);
		if (next.length === this.#stories.length) this.#stories = next;
	}

	/** "Move up" (-1) or "Move down" (1): moves and saves. */
	async moveBy(id: string, direction: -1 | 1): Promise<void> {
		if (this.#reordering) return;
		this.showOrder(orderMovedBy(this.#order(), id, direction));
		await this.saveOrder(id);
	}

	/**
	 * Saves the shown order. Nothing happens while a save runs or when it equals the saved
	 * order. On failure the service's order comes back (the last saved one when even that
	 * read fails) with an error toast.
	 */
	async saveOrder(movedId: string | null = null): Promise<void> {
		const deps = this.#deps;
		const order = this.#order();
		if (!deps || this.#reordering || sameOrder(order, this.#saved)) return;
		const moved = movedId ?? movedStoryOf(this.#saved, order);
		const spaceId = this.#spaceId;
		this.#reordering = true;
		try {
			if (await deps.reorder(spaceId, order)) {
				if (spaceId !== this.#spaceId) return;
				this.#saved = order;
				const story = this.#stories.find((each) => each.id === moved);
				if (story) this.#status = movedStatusText(storyTitle(story), order.indexOf(story.id) + 1, order.length);
				return;
			}
			await this.#restoreServiceOrder(deps, spaceId);
			deps.error(reorderFailedText);
		} finally {
			if (spaceId === this.#spaceId) this.#reordering = false;
		}
	}

	/**
	 * Removes a story at once, then deletes it. A failed delete puts it back; a done one
	 * offers "Undo" for five seconds, which puts it back at its former place and restores
	 * it (removing it again when the restore fails).
	 */
	async remove(id: string): Promise<void> {
		const deps = this.#deps;
		const story = this.#stories.find((each) => each.id === id);
		if (!deps || !story || !this.canRemove(story)) return;
		const index = this.#stories.indexOf(story);
		const savedIndex = this.#saved.indexOf(id);
		this.#stories = this.#stories.filter((each) => each.id !== id);
		this.#saved = this.#saved.filter((each) => each !== id);
		try {
			await deps.deleteStory(id);
		} catch (error) {
			deps.log('space story removal failed', error);
			this.#insert(story, index, savedIndex);
			deps.error(removeFailedText);
			return;
		}
		deps.undoToast(removedText(storyTitle(story)), undoToastDelayMs, () => void this.#undoRemove(story, index, savedIndex));
	}

	reset(): void {
		this.#spaceId = '';
		this.#deps = null;
		this.#stories = [];
		this.#saved = [];
		this.#reordering = false;
		this.#status = '';
		this.#starting = false;
	}

	async #undoRemove(story: StackRecord, index: number, savedIndex: number): Promise<void> {
		const deps = this.#deps;
		if (!deps || this.#stories.some((each) => each.id === story.id)) return;
		this.#insert(story, index, savedIndex);
		try {
			await deps.restoreStory(story.id);
		} catch (error) {
			deps.log('space story restore failed', error);
			this.#stories = this.#stories.filter((each) => each.id !== story.id);
			this.#saved = this.#saved.filter((each) => each !== story.id);
			deps.error(restoreFailedText);
		}
	}

	#insert(story: StackRecord, index: number, savedIndex: number): void {
		const stories = [...this.#stories];
		stories.splice(Math.min(index, stories.length), 0, story);
		this.#stories = stories;
		if (savedIndex >= 0) {
			const saved = [...this.#saved];
			saved.splice(Math.min(savedIndex, saved.length), 0, story.id);
			this.#saved = saved;
		}
	}

	async #restoreServiceOrder(deps: SpaceStoriesDeps, spaceId: string): Promise<void> {
		try {
			const fresh = await deps.readStories(spaceId);
			if (spaceId !== this.#spaceId) return;
			for (const story of fresh) deps.storeStory(story);
			this.#show(inServiceOrder(fresh));
		} catch (error) {
			deps.log('space stories reload failed', error);
			if (spaceId === this.#spaceId) this.showSaved();
		}
	}

	/** Shows the last saved order again. */
	showSaved(): void {
		const byId = new Map(this.#stories.map((story) => [story.id, story]));
		this.#stories = this.#saved.map((id) => byId.get(id)).filter((story): story is StackRecord => story !== undefined);
	}

	#show(stories: StackRecord[]): void {
		this.#stories = stories;
		this.#saved = stories.map((story) => story.id);
	}

	#order(): string[] {
		return this.#stories.map((story) => story.id);
	}
}

/** The page's one list: the space editor and its side panel share it. */
export const spaceStories = new SpaceStories();
