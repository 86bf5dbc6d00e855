import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { StackRecord } from '$lib/api/records';
import { removeFailedText, reorderFailedText, restoreFailedText, SpaceStories, type SpaceStoriesDeps } from './space-stories.svelte';

const now = Date.UTC(2026, 0, 5, 10, 0);
const story = (id: string, sorting: number, extra: Partial<StackRecord> = {}): StackRecord => ({
	id,
	sorting,
	type: 'story',
	contentDraft: { title: `Story ${id}` },
	publishedAt: null,
	...extra
});
const five = () => ['a', 'b', 'c', 'd', 'e'].map((id, index) => story(id, index));

function setUp(overrides: Partial<SpaceStoriesDeps> = {}) {
	const undos: Array<{ message: string; delayMs: number; undo: () => void }> = [];
	const deps: SpaceStoriesDeps = {
		reorder: vi.fn(async () => true),
		readStories: vi.fn(async () => five()),
		deleteStory: vi.fn(async () => undefined),
		restoreStory: vi.fn(async () => undefined),
		storeStory: vi.fn(),
		error: vi.fn(),
		undoToast: (message, delayMs, undo) => undos.push({ message, delayMs, undo }),
		now: () => now,
		log: vi.fn(),
		...overrides
	};
	const stories = new SpaceStories();
	stories.attach('space-1', five(), deps);
	const ids = () => stories.stories.map((each) => each.id);
	return { stories, deps, undos, ids };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('saving the story order', () => {
	let env: ReturnType<typeof setUp>;
	beforeEach(() => (env = setUp()));

	it('does nothing when the order equals the saved one', async () => {
		env.stories.showOrder(['a', 'b', 'c', 'd', 'e']);
		await env.stories.saveOrder();
		await env.stories.moveBy('a', -1);
		await env.stories.moveBy('e', 1);
		expect(env.deps.reorder).not.toHaveBeenCalled();
	});

	it('saves a move with the new order and says where the story went', async () => {
		await env.stories.moveBy('c', -1);
		expect(env.deps.reorder).toHaveBeenCalledWith('space-1', ['a', 'c', 'b', 'd', 'e']);
		expect(env.stories.savedOrder).toEqual(['a', 'c', 'b', 'd', 'e']);
		expect(env.stories.status).toBe('\u2068Story c\u2069 moved to position 2 of 5.');
	});

	it('names a dragged story after the drop, "Story" when it has no title', async () => {
		const untitled = setUp();
		untitled.stories.attach('space-1', [story('a', 0), story('b', 1), story('c', 2, { contentDraft: { title: ' ' } })], untitled.deps);
		untitled.stories.showOrder(['c', 'a', 'b']);
		await untitled.stories.saveOrder();
		expect(untitled.stories.status).toBe('Story moved to position 1 of 3.');
	});

	it('refuses a second save while one is on its way', async () => {
		let finish!: (ok: boolean) => void;
		env.deps.reorder = vi.fn(() => new Promise<boolean>((resolve) => (finish = resolve)));
		const first = env.stories.moveBy('b', 1);
		expect(env.stories.reordering).toBe(true);
		await env.stories.moveBy('e', -1);
		expect(env.ids()).toEqual(['a', 'c', 'b', 'd', 'e']);
		finish(true);
		await first;
		expect(env.deps.reorder).toHaveBeenCalledTimes(1);
		expect(env.stories.reordering).toBe(false);
	});

	it("restores the service's order after a failed save, not the local one", async () => {
		const service = ['e', 'a', 'b', 'c', 'd'];
		const failing = setUp({
			reorder: async () => false,
			readStories: async () => service.map((id, index) => story(id, index))
		});
		await failing.stories.moveBy('a', 1);
		expect(failing.ids()).toEqual(service);
		expect(failing.stories.savedOrder).toEqual(service);
		expect(failing.deps.error).toHaveBeenCalledWith(reorderFailedText);
		expect(failing.deps.storeStory).toHaveBeenCalledTimes(5);
	});

	it('falls back to the last saved order when the service cannot be read either', async () => {
		const failing = setUp({ reorder: async () => false, readStories: async () => Promise.reject(new Error('offline')) });
		await failing.stories.moveBy('c', 1);
		failing.stories.showOrder(['e', 'd', 'c', 'b', 'a']);
		await failing.stories.saveOrder();
		expect(failing.ids()).toEqual(['a', 'b', 'c', 'd', 'e']);
		expect(failing.deps.error).toHaveBeenCalledTimes(2);
		expect(failing.stories.reordering).toBe(false);
	});
});

describe('removing a story', () => {
	it('puts the third of five back third on Undo and restores it', async () => {
		const env = setUp();
		await env.stories.remove('c');
		expect(env.ids()).toEqual(['a', 'b', 'd', 'e']);
		expect(env.deps.deleteStory).toHaveBeenCalledWith('c');
		expect(env.undos).toEqual([expect.objectContaining({ message: '“\u2068Story c\u2069” removed.', delayMs: 5000 })]);
		// Other moves happen before the undo: the story still goes back to its index.
		await env.stories.moveBy('e', -1);
		env.undos[0].undo();
		await settle();
		expect(env.ids()).toEqual(['a', 'b', 'c', 'e', 'd']);
		expect(env.deps.restoreStory).toHaveBeenCalledWith('c');
		expect(env.stories.savedOrder).toEqual(['a', 'b', 'c', 'e', 'd']);
	});

	it('removes it again when the restore fails', async () => {
		const env = setUp({ restoreStory: async () => Promise.reject(new Error('gone')) });
		await env.stories.remove('c');
		env.undos[0].undo();
		await settle();
		expect(env.ids()).toEqual(['a', 'b', 'd', 'e']);
		expect(env.deps.error).toHaveBeenCalledWith(restoreFailedText);
	});

	it('puts it back at its place when the delete fails, with no undo offered', async () => {
		const env = setUp({ deleteStory: async () => Promise.reject(new Error('denied')) });
		await env.stories.remove('b');
		expect(env.ids()).toEqual(['a', 'b', 'c', 'd', 'e']);
		expect(env.deps.error).toHaveBeenCalledWith(removeFailedText);
		expect(env.undos).toEqual([]);
	});

	it('keeps published stories and stays still while a reorder is saved', async () => {
		const env = setUp();
		env.stories.attach('space-1', [story('p', 0, { publishedAt: now - 1000 }), story('s', 1, { publishedAt: now + 60_000 }), story('d', 2)], env.deps);
		await env.stories.remove('p');
		expect(env.deps.deleteStory).not.toHaveBeenCalled();
		// A scheduled story is not published yet.
		await env.stories.remove('s');
		expect(env.deps.deleteStory).toHaveBeenCalledWith('s');
		let finish!: (ok: boolean) => void;
		env.deps.reorder = () => new Promise<boolean>((resolve) => (finish = resolve));
		const saving = env.stories.moveBy('d', -1);
		await env.stories.remove('d');
		expect(env.deps.deleteStory).toHaveBeenCalledTimes(1);
		finish(true);
		await saving;
	});
});
