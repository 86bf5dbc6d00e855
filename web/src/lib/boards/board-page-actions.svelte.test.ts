// The board page model's gestures against the real board actions: the page's own action
// engine runs each one locally with the real schemas and classes and sends it to a fake
// service that runs the same classes on its own copy. Every gesture must leave the
// service's document where the page showed it, without "Could not save the board change.".
import { beforeEach, describe, expect, it, vi } from 'vitest';

const seams = vi.hoisted(() => ({
	apiRequest: async (_path: string, _init?: RequestInit): Promise<unknown> => {
		throw new Error('no service');
	}
}));

vi.mock('$lib/api/app-client', async (original) => ({
	...(await original<typeof import('$lib/api/app-client')>()),
	apiRequest: (path: string, init?: RequestInit) => seams.apiRequest(path, init)
}));
vi.mock('$lib/api/repositories/remote-data-layer', () => ({
	remoteDataLayer: { stack: { list: async () => [] }, media: { forObject: async () => [], multipleDocs: async () => [] } }
}));
vi.mock('./page-boards', () => ({ loadBoard: async (id: string) => serviceBoard(id), wirePageBoards: () => undefined }));

const { processAction } = await import('$lib/content/action');
const { actionProcessor, configureActionProcessor, registerClientActionSubject } = await import('$lib/content/action-engine');
const { createMemoryDb } = await import('$lib/content/memory-db');
const { recordStores } = await import('$lib/api/record-stores.svelte');
const { toasts } = await import('$lib/toasts');
const { registerBoardActions } = await import('./board-actions');
const { boardDocStore } = await import('./board-doc-store.svelte');
const { groupMedia } = await import('./board-document');
const { installBoardRepository, MapBoardRepository } = await import('./board-repository');
const { boardClientSubject, LocalBoardRepository } = await import('./register-boards');
const { BoardPageModel, boardSaveFailed } = await import('./board-page.svelte');
const { transferHalfDoneText } = await import('./board-page-rules');
type BoardRecord = import('./board-repository').BoardRecord;
type BoardContent = import('./board-document').BoardContent;

const uid = 'acc';
const mediaIds = ['m1', 'm2', 'm3', 's1', 's2'];
const serviceBoards = new Map<string, BoardRecord>();
const serviceDb = createMemoryDb('api');
const localDb = createMemoryDb('local');
installBoardRepository(serviceDb, new MapBoardRepository(() => serviceBoards));
installBoardRepository(localDb, new LocalBoardRepository(boardDocStore));
for (const db of [serviceDb, localDb]) for (const id of mediaIds) db.media.records.set(id, { id, uid });
registerBoardActions();

const wire = <T>(value: T): T => JSON.parse(JSON.stringify(value));
function serviceBoard(id: string): BoardRecord {
	const board = serviceBoards.get(id);
	if (!board) throw new Error(`Board not found: ${id}`);
	return wire(board);
}

// One action at a time, as the service runs them.
let serviceQueue: Promise<unknown> = Promise.resolve();
function serve(input: Parameters<typeof processAction>[1]) {
	const result = serviceQueue.then(() => processAction(serviceDb, input));
	serviceQueue = result.catch(() => undefined);
	return result.then(wire);
}

const errors: string[] = [];
// Actions the service refuses (as it refuses one whose target changed meanwhile).
const refused = new Set<string>();
configureActionProcessor({
	db: localDb,
	transport: {
		process: (action) =>
			refused.has(action.name) ? Promise.reject(Object.assign(new Error('Refused'), { status: 409 })) : serve({ ...wire(action), uid }),
		revert: async () => {
			throw new Error('not offered');
		}
	},
	reportError: (message) => errors.push(message),
	events: new EventTarget()
});
registerClientActionSubject('board', boardClientSubject(localDb, async (id) => serviceBoard(id), boardDocStore));

seams.apiRequest = async (path, init) => {
	if (path === '/action' && init?.method === 'POST') {
		const body = JSON.parse(String(init.body));
		return { data: await serve({ ...body, uid }) };
	}
	throw new Error(`unexpected request ${path}`);
};

function board(id: string, content: BoardContent, type = 'planning'): BoardRecord {
	return { id, uid, name: id, type, version: 1, archivedAt: null, content };
}

function open(content: BoardContent, others: BoardRecord[] = []) {
	for (const record of [board('b', content), ...others]) {
		serviceBoards.set(record.id, wire(record));
		boardDocStore.storeBoard(wire(record), true);
	}
	return new BoardPageModel('b', null, { navigate: () => undefined });
}

async function settled(): Promise<void> {
	await vi.waitFor(() => expect(boardDocStore.hasPendingBoardChange('b') || actionProcessor.hasPendingActions()).toBe(false));
}

const start: BoardContent = {
	version: 1,
	items: {
		m1: { kind: 'media', id: 'm1', x: 0, y: 0 },
		m2: { kind: 'media', id: 'm2', x: 170, y: 0 },
		n: { kind: 'note', id: 'n', x: 0, y: 120, text: 'old' }
	},
	unsorted: [
		{ kind: 'headline', id: 'u1', text: 'one' },
		{ kind: 'headline', id: 'u2', text: 'two' },
		{ kind: 'media', id: 'm3' }
	]
};

beforeEach(() => {
	serviceBoards.clear();
	boardDocStore.clearBoardDocs();
	actionProcessor.resetActionSessions();
	toasts.reset();
	errors.length = 0;
	refused.clear();
});

describe('every canvas gesture saves through the real board actions', () => {
	it.each([
		{
			what: 'reordering Unsorted',
			run: (model: InstanceType<typeof BoardPageModel>) => model.reorderUnsorted('m3', 0),
			check: (saved: BoardContent) => expect(saved.unsorted?.map((entry) => entry.id)).toEqual(['m3', 'u1', 'u2'])
		},
		{
			what: 'moving items',
			run: (model: InstanceType<typeof BoardPageModel>) => model.move([{ id: 'm2', x: 300, y: 40 }]),
			check: (saved: BoardContent) => expect(saved.items.m2).toEqual({ kind: 'media', id: 'm2', x: 300, y: 40 })
		},
		{
			what: 'grouping (a whole new document)',
			run: (model: InstanceType<typeof BoardPageModel>) => model.setContent(groupMedia(model.content, 'm1', ['m2'])),
			check: (saved: BoardContent) => expect(saved.items.m1).toEqual({ kind: 'group', id: 'm1', x: 0, y: 0, children: [{ id: 'm2', dx: 170, dy: 0 }] })
		},
		{
			what: 'placing an Unsorted entry',
			run: (model: InstanceType<typeof BoardPageModel>) => model.placeUnsorted('u2', 340, 0),
			check: (saved: BoardContent) => expect([saved.items.u2, saved.unsorted?.length]).toEqual([{ kind: 'headline', id: 'u2', x: 340, y: 0, text: 'two' }, 2])
		},
		{
			what: 'dropping into Unsorted before an entry',
			run: (model: InstanceType<typeof BoardPageModel>) => model.moveToUnsorted(['n'], { beforeId: 'u2', index: 1 }),
			check: (saved: BoardContent) => expect(saved.unsorted?.map((entry) => entry.id)).toEqual(['u1', 'n', 'u2', 'm3'])
		},
		{
			what: 'dropping on the closed Unsorted chip (no slot): to the end',
			run: (model: InstanceType<typeof BoardPageModel>) => model.moveToUnsorted(['n'], null),
			check: (saved: BoardContent) => expect(saved.unsorted?.map((entry) => entry.id)).toEqual(['u1', 'u2', 'm3', 'n'])
		},
		{
			what: 'changing a note',
			run: (model: InstanceType<typeof BoardPageModel>) => model.setNodeText('n', 'new'),
			check: (saved: BoardContent) => expect(saved.items.n).toMatchObject({ text: 'new' })
		},
		{
			what: 'adding a headline',
			run: (model: InstanceType<typeof BoardPageModel>) => model.addNode('headline', 510, 0),
			check: (saved: BoardContent) => expect(Object.values(saved.items).find((node) => node.x === 510)).toMatchObject({ kind: 'headline', text: '' })
		},
		{
			what: 'copying a note (the copy keeps its text)',
			run: (model: InstanceType<typeof BoardPageModel>) => model.copyItems([{ id: 'n', x: 0, y: 300 }], () => undefined),
			check: (saved: BoardContent) => expect(Object.values(saved.items).filter((node) => node.kind === 'note').map((node) => [node.y, 'text' in node && node.text])).toEqual([[120, 'old'], [300, 'old']])
		},
		{
			what: 'removing an item',
			run: (model: InstanceType<typeof BoardPageModel>) => model.remove(['m1']),
			check: (saved: BoardContent) => expect(Object.keys(saved.items)).toEqual(['m2', 'n'])
		}
	])('$what', async ({ run, check }) => {
		const model = open(wire(start));
		await run(model);
		await settled();
		expect(toasts.toasts.map((toast) => toast.message)).not.toContain(boardSaveFailed);
		expect(errors).toEqual([]);
		check(serviceBoard('b').content);
		expect(boardDocStore.get('b')?.content).toEqual(serviceBoard('b').content);
	});

	it('moves items to another board: added to its Unsorted, then detached here', async () => {
		const model = open(wire(start), [board('other', { version: 1, items: {} })]);
		await model.dropToBoard('other', ['m1', 'n']);
		await settled();
		expect(serviceBoard('other').content.unsorted).toEqual([
			{ kind: 'media', id: 'm1' },
			{ kind: 'note', id: 'n', text: 'old' }
		]);
		expect(Object.keys(serviceBoard('b').content.items)).toEqual(['m2']);
		expect(toasts.toasts.map((toast) => toast.message)).toEqual(['Moved 2 item(s) to \u2068other\u2069.']);
	});

	it('says so when the target took the items but this board refused to let them go, and keeps them on both', async () => {
		const model = open(wire(start), [board('other', { version: 1, items: {} })]);
		refused.add('board.detach-items');
		await model.dropToBoard('other', ['m1']);
		await settled();
		expect(serviceBoard('other').content.unsorted).toEqual([{ kind: 'media', id: 'm1' }]);
		expect(Object.keys(serviceBoard('b').content.items)).toEqual(['m1', 'm2', 'n']);
		expect(boardDocStore.get('b')?.content).toEqual(serviceBoard('b').content);
		expect(toasts.toasts.map((toast) => toast.message)).toContain(transferHalfDoneText);
	});
});

describe('Remove samples', () => {
	it.each<{ where: string; content: BoardContent; left: BoardContent }>([
		{
			where: 'a group anchor and a group child',
			content: {
				version: 1,
				items: {
					s1: { kind: 'group', id: 's1', x: 0, y: 0, children: [{ id: 'm1', dx: 170, dy: 0 }, { id: 'm2', dx: 340, dy: 0 }] },
					m3: { kind: 'group', id: 'm3', x: 0, y: 240, children: [{ id: 's2', dx: 170, dy: 0 }] }
				}
			},
			left: {
				version: 1,
				items: {
					m3: { kind: 'media', id: 'm3', x: 0, y: 240 },
					m1: { kind: 'group', id: 'm1', x: 170, y: 0, children: [{ id: 'm2', dx: 170, dy: 0 }] }
				}
			}
		},
		{
			where: 'Unsorted entries',
			content: {
				version: 1,
				items: { m1: { kind: 'media', id: 'm1', x: 0, y: 0 } },
				unsorted: [{ kind: 'media', id: 's1' }, { kind: 'media', id: 'm2' }, { kind: 'media', id: 's2' }]
			},
			left: { version: 1, items: { m1: { kind: 'media', id: 'm1', x: 0, y: 0 } }, unsorted: [{ kind: 'media', id: 'm2' }] }
		}
	])('takes the sample photos from $where and keeps the user’s own', async ({ content, left }) => {
		for (const id of ['s1', 's2']) recordStores.media[id] = { id, uid, sourceKey: `sample:${id}` };
		for (const id of ['m1', 'm2', 'm3']) recordStores.media[id] = { id, uid, sourceKey: `upload:${id}` };
		const model = open(content);
		expect(model.sampleCount).toBe(2);
		model.removeSamples();
		await settled();
		expect(serviceBoard('b').content).toEqual(left);
		expect(model.sampleCount).toBe(0);
		expect(errors).toEqual([]);
	});
});
