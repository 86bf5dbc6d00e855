// The board page's model with the service faked at its clients. Loading: a page built
// before the page it replaces released its records (leaving a story editor) still reads
// its board and photos. Creating a story: no space yet makes an "Untitled" space first;
// one space the photos fit is used at once; a feed space named by the route refuses six
// photos and sends nothing.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls = vi.hoisted(() => ({ board: null as unknown, media: [] as unknown[], spaces: [] as Array<Record<string, unknown>>, created: [] as string[], stories: [] as unknown[], zines: [] as unknown[], stack: null as unknown }));

vi.mock('$lib/api/repositories/remote-data-layer', () => ({
	remoteDataLayer: { stack: { list: async () => calls.spaces }, media: { forObject: async () => calls.media, multipleDocs: async () => [] } }
}));
vi.mock('$lib/content/action-engine', () => ({
	hasPendingActions: () => false,
	pushAction: async () => null,
	undoLastAction: async () => false,
	waitForActionsToSettle: async () => true
}));
vi.mock('./board-page-client', async (original) => ({
	...(await original<typeof import('./board-page-client')>()),
	boardPageClient: {
		createSpace: async (title: string) => (calls.created.push(title), { id: 'made', title, properties: {} }),
		storyFromBoard: async (body: unknown) => (calls.stories.push(body), { id: 'st', path: '/acc/st' }),
		printZineFromBoard: async (body: unknown) => (calls.zines.push(body), { id: 'zn', path: '/acc/zn' }),
		stack: async () => calls.stack
	}
}));
vi.mock('./page-boards', () => ({ loadBoard: async () => calls.board, wirePageBoards: () => undefined }));

const { BoardPageModel } = await import('./board-page.svelte');
const { boardDocStore } = await import('./board-doc-store.svelte');
const { toasts } = await import('$lib/toasts');
const { recordStores, storeReset } = await import('$lib/api/record-stores.svelte');

const photos = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`m${i}`, { kind: 'media' as const, id: `m${i}`, x: i * 170, y: 0 }]));

function openModel(spaceId: string | null, photoCount: number) {
	boardDocStore.storeBoard({ id: 'b', uid: 'acc', name: 'Trip', type: 'planning', version: 1, archivedAt: null, content: { version: 1, items: photos(photoCount) } }, true);
	const navigate = vi.fn();
	const model = new BoardPageModel('b', spaceId, { navigate });
	vi.spyOn(model, 'playOverlay').mockResolvedValue();
	return { model, navigate };
}

describe('load', () => {
	it('reads the board and its photos when the page it replaced empties the stores after this page was built', async () => {
		storeReset();
		calls.board = { id: 'b', uid: 'acc', name: 'Trip', type: 'planning', version: 3, archivedAt: null, content: { version: 1, items: photos(2) } };
		calls.media = ['m0', 'm1'].map((id) => ({ id, uid: 'acc', type: 'image', isReady: true }));
		const model = new BoardPageModel('b', null, { navigate: vi.fn() });
		// The story editor left behind is torn down once the board page exists.
		storeReset();
		await model.load();
		expect(model.board?.version).toBe(3);
		expect(model.media.map((record) => record.id)).toEqual(['m0', 'm1']);
		expect(model.exportTargets(false)).toEqual(['m0', 'm1']);
		expect(model.mediaSettled).toBe(true);
		expect(recordStores.media.m0).toBeDefined();
	});
});

describe('createFromBoard', () => {
	beforeEach(() => {
		calls.spaces = [];
		calls.created = [];
		calls.stories = [];
		calls.zines = [];
		calls.stack = null;
		toasts.reset();
	});

	it('makes an "Untitled" space first when there is none and opens the story with the sidebar', async () => {
		const { model, navigate } = openModel(null, 2);
		await model.createFromBoard();
		expect(calls.created).toEqual(['Untitled']);
		expect(calls.stories).toEqual([{ spaceId: 'made', boardId: 'b', title: 'Trip', layout: 'issue' }]);
		expect(navigate).toHaveBeenCalledWith('/acc/st?sidebar=1');
	});

	it('uses the one space the photos fit, in its story layout', async () => {
		calls.spaces = [
			{ id: 'feed', properties: { layout: 'feed' } },
			{ id: 'blog', properties: { layout: 'blog' } }
		];
		const { model } = openModel(null, 6);
		await model.createFromBoard();
		expect(model.createDialog).toBeNull();
		expect(calls.stories).toEqual([expect.objectContaining({ spaceId: 'blog', layout: 'article' })]);
	});

	it.each([
		['named by the route (its "Add Story")', 'print', []],
		['chosen as the only space', null, [{ id: 'print', properties: { layout: 'print' } }]]
	])('makes a print zine, not a web story, for a print space %s', async (_name, spaceId, spaces) => {
		calls.stack = { id: 'print', properties: { layout: 'print' } };
		calls.spaces = spaces;
		const { model, navigate } = openModel(spaceId, 3);
		await model.createFromBoard();
		expect(calls.stories).toEqual([]);
		expect(calls.zines).toEqual([expect.objectContaining({ spaceId: 'print', boardId: 'b', title: 'Trip' })]);
		expect(navigate).toHaveBeenCalledWith('/acc/zn?sidebar=1');
	});

	it('refuses six photos for a feed space named by the route and sends nothing', async () => {
		calls.stack = { id: 'feed', properties: { layout: 'feed' } };
		const { model } = openModel('feed', 6);
		await model.createFromBoard();
		expect(calls.stories).toEqual([]);
		expect(toasts.toasts.map((toast) => toast.message)).toContain('Feed stories take up to 5 photos — this board has 6.');
	});
});
