import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EditorSnapshot } from '$lib/editor/active-editor-registry';
import { assistantMessages as m, createAssistantBridge, type AssistantDependencies, type AssistantRequest } from './assistant-bridge';

interface World {
	account: { id: string } | null;
	path: string;
	editor: EditorSnapshot | null;
	generation: number;
	pending: boolean;
	boards: Record<string, { status: number; data?: Record<string, unknown> }>;
	stacks: Record<string, Record<string, unknown>>;
	/** Which editor the page registers after navigating to a path. */
	editorAt: Record<string, EditorSnapshot>;
	selectFails?: unknown;
	gotos: string[];
	fetched: string[];
}

function makeWorld(overrides: Partial<World> = {}): World {
	return {
		account: { id: 'acc' },
		path: '/library',
		editor: null,
		generation: 0,
		pending: false,
		boards: {},
		stacks: {},
		editorAt: {},
		gotos: [],
		fetched: [],
		...overrides
	};
}

const storyEditor = (id: string, selectedIds: string[] = [], pendingEdits = false): EditorSnapshot => ({
	entityType: 'stack',
	id,
	revision: 7,
	selectedIds,
	pendingEdits
});

function depsFor(world: World, extra: Partial<AssistantDependencies> = {}): AssistantDependencies {
	return {
		invoke: undefined,
		listen: undefined,
		session: {
			get account() {
				return world.account;
			},
			authHeaders: () => ({ Authorization: 'Bearer t' })
		},
		registry: {
			readActiveEditor: () => world.editor,
			async selectInActiveEditor(ids) {
				if (!world.editor) throw new Error('Open an editor before selecting content');
				if (world.selectFails !== undefined) throw world.selectFails;
				world.editor = { ...world.editor, selectedIds: ids.slice(0, 1) };
				world.generation += 1;
			},
			editorGeneration: () => world.generation
		},
		hasPendingActions: () => world.pending,
		async goto(url) {
			world.gotos.push(url);
			world.path = decodeURIComponent(new URL(url, 'http://x').pathname);
			world.generation += 1;
			const next = world.editorAt[url];
			world.editor = null;
			if (next) setTimeout(() => (world.editor = next), 100);
		},
		tick: async () => {},
		fetch: (async (url: string) => {
			world.fetched.push(url);
			const id = decodeURIComponent(url.split('/api/board/')[1] ?? '');
			const board = world.boards[id] ?? { status: 404 };
			return new Response(JSON.stringify({ data: board.data ?? null }), { status: board.status });
		}) as typeof fetch,
		stacks: {
			async docOrFail(id) {
				const stack = world.stacks[id];
				if (!stack) throw new Error(`Stack with id ${id} not found`);
				return stack as never;
			}
		},
		apiOrigin: () => 'http://api.test/',
		location: () => ({ pathname: world.path }),
		now: () => Date.now(),
		sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
		...extra
	};
}

const story = (overrides: Record<string, unknown> = {}) => ({ id: 's1', uid: 'acc', type: 'story', path: '/acc/trips/s1', expiresAt: null, ...overrides });

afterEach(() => vi.useRealTimers());

describe('assistantBridgeHandler', () => {
	// Each case: the world, the request (a function when it needs the current revision),
	// and the answer: an error text, or a check of the snapshot.
	type Case = {
		name: string;
		world?: Partial<World>;
		active?: boolean;
		request: AssistantRequest | ((revision: number) => AssistantRequest);
		error?: string;
		expect?: (snapshot: Record<string, unknown>, world: World) => void;
	};
	const select = (ids: unknown, revisionShift = 0) => (revision: number) => ({
		method: 'set_desktop_selection',
		arguments: { ids, expectedContextRevision: revision + revisionShift }
	});
	const open = (kind: string, id: string | null = null) => ({ method: 'open_desktop_item', arguments: { kind, id } });
	const cases: Case[] = [
		{ name: 'an inactive request', active: false, request: { method: 'get_desktop_context' }, error: m.expired },
		{ name: 'no account', world: { account: null }, request: { method: 'get_desktop_context' }, error: m.signIn },
		{
			name: 'the context without an editor',
			world: { pending: true },
			request: { method: 'get_desktop_context' },
			expect: (s) =>
				expect(s).toEqual({ accountId: 'acc', view: '/library', subject: null, savedRevision: null, selectedIds: [], pendingEdits: true, contextRevision: 1 })
		},
		{
			name: 'the context of a story with pending edits',
			world: { editor: storyEditor('s1', ['b1'], true) },
			request: { method: 'get_desktop_context' },
			expect: (s) => expect(s).toMatchObject({ view: 'story', subject: { type: 'stack', id: 's1' }, savedRevision: null, selectedIds: ['b1'] })
		},
		{ name: 'an old revision', world: { editor: storyEditor('s1') }, request: select(['b1'], -1), error: m.contextChanged },
		{ name: 'ids not a list', world: { editor: storyEditor('s1') }, request: select('b1'), error: m.invalidSelection },
		{ name: 'an id not text', world: { editor: storyEditor('s1') }, request: select(['b1', 3]), error: m.invalidSelection },
		{ name: '101 ids', world: { editor: storyEditor('s1') }, request: select(Array.from({ length: 101 }, (_, i) => `b${i}`)), error: m.invalidSelection },
		{ name: 'no editor to select in', request: select(['b1']), error: 'Open an editor before selecting content' },
		{ name: 'the editor refuses', world: { editor: storyEditor('s1'), selectFails: new Error('Selection is not in the open story') }, request: select(['x']), error: 'Selection is not in the open story' },
		{
			name: 'a duplicated id selected once',
			world: { editor: storyEditor('s1') },
			request: select(['b1', 'b1']),
			expect: (s) => expect(s.selectedIds).toEqual(['b1'])
		},
		{ name: 'the editor keeps only one of two', world: { editor: storyEditor('s1') }, request: select(['b1', 'b2']), error: m.selectionChanged },
		{ name: 'open while edits are sent', world: { pending: true }, request: open('library'), error: m.pendingEdits },
		{ name: 'open while the editor has pending edits', world: { editor: storyEditor('s1', [], true) }, request: open('library'), error: m.pendingEdits },
		{ name: 'a missing board', request: open('board', 'b9'), error: m.boardUnavailable },
		{ name: 'a board of another account', world: { boards: { b1: { status: 200, data: { uid: 'other', archivedAt: null } } } }, request: open('board', 'b1'), error: m.boardUnavailable },
		{ name: 'an archived board', world: { boards: { b1: { status: 200, data: { uid: 'acc', archivedAt: 5 } } } }, request: open('board', 'b1'), error: m.boardUnavailable },
		{ name: 'a missing story', request: open('story', 's9'), error: 'Stack with id s9 not found' },
		{ name: 'a story of another account', world: { stacks: { s1: story({ uid: 'other' }) } }, request: open('story', 's1'), error: m.storyUnavailable },
		{ name: 'a page, not a story', world: { stacks: { s1: story({ type: 'page' }) } }, request: open('story', 's1'), error: m.storyUnavailable },
		{ name: 'an expired story', world: { stacks: { s1: story({ expiresAt: 9 }) } }, request: open('story', 's1'), error: m.storyUnavailable },
		...['/a?b', 'a#b', '//evil.test/x', '/a\\b'].map((path) => ({
			name: `the story path ${path}`,
			world: { stacks: { s1: story({ path }) } },
			request: open('story', 's1'),
			error: m.unsupportedStoryRoute
		})),
		{ name: 'an unknown kind', request: open('space', 'x'), error: m.unsupportedDestination },
		{ name: 'a board without id', request: open('board'), error: m.unsupportedDestination },
		{ name: 'library with an id', request: open('library', 'x'), error: m.unsupportedDestination },
		{
			name: 'the library, at once',
			request: open('library'),
			expect: (s, world) => {
				expect(world.gotos).toEqual(['/library']);
				expect(s).toMatchObject({ view: '/library', subject: null });
			}
		},
		{
			name: 'a board, with its id encoded',
			world: {
				boards: { 'b/1': { status: 200, data: { uid: 'acc', archivedAt: null } } },
				editorAt: { '/board/b%2F1': { entityType: 'board', id: 'b/1', revision: 2, selectedIds: [], pendingEdits: false } }
			},
			request: open('board', 'b/1'),
			expect: (s, world) => {
				expect(world.fetched).toEqual(['http://api.test/api/board/b%2F1']);
				expect(s).toMatchObject({ view: 'board', subject: { type: 'board', id: 'b/1' }, savedRevision: 2 });
			}
		},
		{
			name: 'a story at a path with non-ASCII characters, once its editor registers',
			world: { stacks: { s1: story({ path: 'acc/Über/s1' }) }, editorAt: { '/acc/Über/s1': storyEditor('s1') } },
			request: open('story', 's1'),
			expect: (s) => expect(s).toMatchObject({ view: 'story', subject: { id: 's1' }, savedRevision: 7 })
		},
		{ name: 'a story whose editor never registers', world: { stacks: { s1: story() } }, request: open('story', 's1'), error: m.editorNotOpened },
		{ name: 'an unknown method', request: { method: 'delete_everything' }, error: m.unknownTool }
	];

	it.each(cases)('$name', async ({ world: overrides, active = true, request, error, expect: check }) => {
		vi.useFakeTimers();
		const world = makeWorld(overrides);
		const bridge = createAssistantBridge(depsFor(world));
		const built = typeof request === 'function' ? request(bridge.readDesktopContext().contextRevision) : request;
		const answer = bridge.assistantBridgeHandler(built, async () => active).then(
			(snapshot) => ({ snapshot }),
			(failure: Error) => ({ failure: failure.message })
		);
		await vi.advanceTimersByTimeAsync(3_100);
		const outcome = (await answer) as { snapshot?: Record<string, unknown>; failure?: string };
		if (error) expect(outcome).toEqual({ failure: error });
		else {
			expect(outcome.failure).toBeUndefined();
			check?.(outcome.snapshot!, world);
		}
		if (error === m.contextChanged) expect(world.editor?.selectedIds).toEqual([]);
	});

	it('keeps the revision while nothing changes and raises it by one for a user selection', async () => {
		const world = makeWorld({ editor: storyEditor('s1') });
		const bridge = createAssistantBridge(depsFor(world));
		const first = await bridge.assistantBridgeHandler({ method: 'get_desktop_context' });
		const second = await bridge.assistantBridgeHandler({ method: 'get_desktop_context' });
		expect(second.contextRevision).toBe(first.contextRevision);
		world.editor = storyEditor('s1', ['b2']);
		world.generation += 1;
		const third = await bridge.assistantBridgeHandler({ method: 'get_desktop_context' });
		expect(third.contextRevision).toBe(first.contextRevision + 1);
		// Sign-out does not reset the counter.
		world.account = null;
		bridge.readDesktopContext();
		world.account = { id: 'acc' };
		expect((await bridge.assistantBridgeHandler({ method: 'get_desktop_context' })).contextRevision).toBe(third.contextRevision + 2);
	});

	it('refuses an opening when the account changes or the request expires while the board loads', async () => {
		for (const [change, text] of [
			[(world: World) => (world.account = { id: 'other' }), m.accountChanged],
			[(world: World) => (world.pending = true), m.pendingEdits]
		] as const) {
			const world = makeWorld({ boards: { b1: { status: 200, data: { uid: 'acc', archivedAt: null } } } });
			const deps = depsFor(world);
			const realFetch = deps.fetch;
			deps.fetch = (async (...args: Parameters<typeof fetch>) => {
				change(world);
				return realFetch(...args);
			}) as typeof fetch;
			await expect(createAssistantBridge(deps).assistantBridgeHandler(open('board', 'b1'))).rejects.toThrow(text);
			expect(world.gotos).toEqual([]);
		}
		let calls = 0;
		const world = makeWorld();
		await expect(createAssistantBridge(depsFor(world)).assistantBridgeHandler(open('library'), async () => ++calls === 1)).rejects.toThrow(m.expired);
		expect(world.gotos).toEqual([]);
	});

	it('refuses when the router did not arrive', async () => {
		const world = makeWorld();
		const deps = depsFor(world, { goto: async () => {} });
		await expect(createAssistantBridge(deps).assistantBridgeHandler(open('in-work'))).rejects.toThrow(m.notAcknowledged);
	});
});

describe('startAssistantBridgeListener', () => {
	function shell(world: World, respond: (args: Record<string, unknown>) => Promise<unknown> = async () => null) {
		let handler: ((event: { payload: unknown }) => void) | null = null;
		let resolveSubscription: (remove: () => void) => void = () => {};
		const removed = vi.fn();
		const responses: Record<string, unknown>[] = [];
		const deps = depsFor(world, {
			invoke: async (name, args = {}) => {
				if (name === 'mcp_request_active') return true;
				responses.push(args);
				return respond(args);
			},
			listen: (_event, next) => {
				handler = next;
				return new Promise<() => void>((resolve) => (resolveSubscription = resolve));
			}
		});
		return {
			deps,
			responses,
			removed,
			subscribe: () => resolveSubscription(removed),
			send: (id: string, request: AssistantRequest) => handler?.({ payload: { id, request } })
		};
	}
	const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

	it('answers in order, turns a non-error throw into the generic text, and survives a failed respond', async () => {
		const world = makeWorld({ editor: storyEditor('s1'), selectFails: 'plain text' });
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		let first = true;
		const fake = shell(world, async () => {
			if (first) {
				first = false;
				throw new Error('Desktop result too large');
			}
		});
		const stop = createAssistantBridge(fake.deps).startAssistantBridgeListener();
		fake.subscribe();
		await flush();
		fake.send('r1', { method: 'get_desktop_context' });
		fake.send('r2', { method: 'set_desktop_selection', arguments: { ids: ['b1'], expectedContextRevision: 1 } });
		await flush();
		await flush();
		expect(fake.responses.map((response) => response.id)).toEqual(['r1', 'r2']);
		expect(fake.responses[1].result).toEqual({ error: m.failed });
		expect(errors).toHaveBeenCalledWith('Desktop connection failed', expect.any(Error));
		stop();
		expect(fake.removed).toHaveBeenCalledOnce();
		errors.mockRestore();
	});

	it('never answers after stop, and removes a subscription that completes after stop', async () => {
		const fake = shell(makeWorld());
		const stop = createAssistantBridge(fake.deps).startAssistantBridgeListener();
		fake.send('r1', { method: 'get_desktop_context' });
		stop();
		fake.subscribe();
		await flush();
		fake.send('r2', { method: 'get_desktop_context' });
		await flush();
		expect(fake.responses).toEqual([]);
		expect(fake.removed).toHaveBeenCalledOnce();
	});

	it('subscribes to nothing in a plain browser', () => {
		const stop = createAssistantBridge(depsFor(makeWorld())).startAssistantBridgeListener();
		expect(() => stop()).not.toThrow();
	});
});
