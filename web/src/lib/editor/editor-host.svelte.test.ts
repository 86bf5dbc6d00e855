import { describe, expect, it, vi } from 'vitest';
import type { StackRecord } from '$lib/api/records';
import { editorModeOf, slugOfPath } from './editor-mode';
import { EditorRouteState } from './editor-route.svelte';
import { navigationGuard, type GuardedNavigation } from './navigation-guard';
import { stackEditorAdapter, stackEditorMessages } from './stack-editor-adapter';

function deferred<T>() {
	let resolve!: (value: T) => void;
	let reject!: (error: unknown) => void;
	const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
	return { promise, resolve, reject };
}

describe('editorModeOf', () => {
	it.each([
		[{ type: 'page', layout: 'moment' }, 'page'],
		[{ type: 'space', layout: 'article' }, 'space'],
		[{ type: 'story', layout: 'print-zine' }, 'print-zine'],
		[{ type: 'story', layout: 'moment' }, 'moment'],
		[{ type: 'story', layout: 'article' }, 'article'],
		[{ type: 'story', layout: 'newsletter' }, 'article'],
		[{ type: 'story', layout: 'grid' }, 'issue'],
		[{}, 'issue']
	])('%j opens in %s', (stack, mode) => expect(editorModeOf(stack)).toBe(mode));
});

describe('EditorRouteState', () => {
	const found: StackRecord = { id: 's1', uid: 'acc', type: 'story', layout: 'moment' };

	it.each([
		['a/b/', 'b'],
		['acc/trips/s-1', 's-1'],
		['///', null],
		['', null]
	])('the slug of %j is %j', (path, slug) => expect(slugOfPath(path)).toBe(slug));

	it('is not-found without a request for a path of slashes or without an account', async () => {
		const bySlug = vi.fn(async () => found);
		await new EditorRouteState({ bySlug, accountId: () => 'acc', currentPath: () => '///' }).resolve('///');
		const signedOut = new EditorRouteState({ bySlug, accountId: () => null, currentPath: () => 'a/b' });
		await signedOut.resolve('a/b');
		expect(signedOut.status).toBe('not-found');
		expect(bySlug).not.toHaveBeenCalled();
	});

	it('resolves a stack, nothing, or a failure', async () => {
		for (const [answer, status, extra] of [
			[async () => found, 'ready', { resolved: { mode: 'moment', stack: found } }],
			[async () => null, 'not-found', {}],
			[async () => Promise.reject(new Error('Network down')), 'error', { message: 'Network down' }],
			[async () => Promise.reject(new Error('')), 'error', { message: 'Could not open this stack.' }]
		] as const) {
			const route = new EditorRouteState({ bySlug: answer, accountId: () => 'acc', currentPath: () => 'a/b/' });
			await route.resolve('a/b/');
			expect(route.status).toBe(status);
			expect(route).toMatchObject(extra);
		}
	});

	it.each([
		['a draft whose blocks are not a list', { contentDraft: { blocks: {} } }, 'This story could not be read: contentDraft.blocks: '],
		['a block whose slots are null', { contentDraft: { blocks: [{ id: 'b1', type: 'grid', slots: null }] } }, 'This story could not be read: contentDraft.blocks.0.slots: '],
		['a space whose block has a numeric id', { type: 'space', spaceBlock: { slots: [{ id: 7 }] } }, 'This space could not be read: spaceBlock.slots.0.id: '],
		[
			'a draft of 2,000 blocks',
			{ contentDraft: { blocks: Array.from({ length: 2000 }, (_, index) => ({ id: `b${index}`, type: 'grid', slots: [] })) } },
			'This story could not be read: it holds 2000 blocks, more than the 100 a story can hold.'
		]
	])('refuses %s with a message instead of opening it', async (_name, fields, message) => {
		const route = new EditorRouteState({ bySlug: async () => ({ ...found, ...fields }) as StackRecord, accountId: () => 'acc', currentPath: () => 'a/b' });
		await route.resolve('a/b');
		expect(route.status).toBe('error');
		expect(route.message.startsWith(message)).toBe(true);
		expect(route.resolved).toBeNull();
	});

	it('ignores a stale stack, nothing or failure (newer request, other account, other path)', async () => {
		type Outcome = (d: ReturnType<typeof deferred<StackRecord | null>>) => void;
		const outcomes: Outcome[] = [(d) => d.resolve(found), (d) => d.resolve(null), (d) => d.reject(new Error('late'))];
		for (const outcome of outcomes) {
			for (const staleness of ['counter', 'account', 'path'] as const) {
				let account = 'acc';
				let path = 'a/b';
				const answers = [deferred<StackRecord | null>(), deferred<StackRecord | null>()];
				let call = 0;
				const route = new EditorRouteState({
					bySlug: () => answers[call++].promise,
					accountId: () => account,
					currentPath: () => path
				});
				const first = route.resolve('a/b');
				if (staleness === 'counter') void route.resolve('a/b');
				if (staleness === 'account') account = 'other';
				if (staleness === 'path') path = 'a/c';
				outcome(answers[0]);
				await first;
				expect([staleness, route.status]).toEqual([staleness, 'loading']);
			}
		}
	});
});

describe('stackEditorAdapter', () => {
	const stack: StackRecord = {
		id: 'st',
		versionDraft: 4,
		contentDraft: {
			blocks: [
				{ id: 'b1', slots: [{ id: 's1', slots: [{ id: 's1a' }] }] },
				{ id: 'b2', slots: [{ id: 'b1x' }] }
			]
		}
	};

	function fixture(stored: StackRecord | null = stack) {
		const calls: unknown[][] = [];
		const selection = {
			slotId: null as string | null,
			blockId: null as string | null,
			selectSlot: (...args: unknown[]) => void calls.push(['slot', ...args]),
			selectBlock: (...args: unknown[]) => void calls.push(['block', ...args]),
			clearSelection: () => void calls.push(['clear'])
		};
		const pending = vi.fn(() => true);
		const adapter = stackEditorAdapter('st', { stack: () => stored ?? undefined, selection, hasPendingActions: pending });
		return { adapter, calls, selection, pending };
	}

	it.each([
		[[], [['clear']]],
		[['b2'], [['block', 'b2']]],
		[['s1'], [['slot', 's1', 'b1', 'st']]],
		[['s1a'], [['slot', 's1a', 'b1', 'st']]],
		[['b1x'], [['slot', 'b1x', 'b2', 'st']]]
	])('selects %j', (ids, expected) => {
		const { adapter, calls } = fixture();
		adapter.select(ids);
		expect(calls).toEqual(expected);
	});

	it.each([
		[['b1', 's1'], stack, stackEditorMessages.oneAtATime],
		[['nowhere'], stack, stackEditorMessages.notInStory],
		[['b1'], null, stackEditorMessages.loading]
	])('refuses %j', (ids, stored, text) => {
		const { adapter, calls } = fixture(stored);
		expect(() => adapter.select(ids)).toThrow(text);
		expect(calls).toEqual([]);
	});

	it('reads the slot before the block, the draft version and the stack pending flag', () => {
		const { adapter, selection, pending } = fixture();
		expect(adapter.read()).toEqual({ entityType: 'stack', id: 'st', revision: 4, selectedIds: [], pendingEdits: true });
		selection.blockId = 'b1';
		expect(adapter.read()?.selectedIds).toEqual(['b1']);
		selection.slotId = 's1';
		expect(adapter.read()?.selectedIds).toEqual(['s1']);
		expect(pending).toHaveBeenCalledWith('stack', 'st');
		expect(fixture(null).adapter.read()).toBeNull();
	});
});

describe('navigationGuard', () => {
	function navigation(url: string | null, willUnload = false): GuardedNavigation & { cancelled: boolean } {
		const nav = {
			to: url ? { url: new URL(url) } : null,
			willUnload,
			cancelled: false,
			cancel: () => void (nav.cancelled = true)
		};
		return nav;
	}

	function deps(pending: boolean, settles: Promise<boolean>) {
		const log: string[] = [];
		return {
			log,
			deps: {
				saveTypedText: (): (() => void) | null => (log.push('save'), () => void log.push('caret back')),
				hasPendingActions: () => pending,
				waitForActionsToSettle: () => (log.push('wait'), settles),
				unsavedTypedText: (): readonly string[] => [],
				settleTypedText: async () => void log.push('settle'),
				confirmLeaving: async (unsaved: readonly string[]) => (log.push(`ask ${unsaved.join(', ')}`), false),
				goto: async (url: string) => void log.push(`goto ${url}`),
				fullLoad: (url: string) => void log.push(`load ${url}`),
				appOrigin: () => 'http://app.test'
			}
		};
	}

	it('holds a link while edits are pending and follows it once they settle', async () => {
		const settle = deferred<boolean>();
		const { log, deps: d } = deps(true, settle.promise);
		const nav = navigation('http://app.test/in-work?x=1#top');
		const done = navigationGuard(d)(nav);
		expect(nav.cancelled).toBe(true);
		await vi.waitFor(() => expect(log).toEqual(['save', 'settle', 'wait']));
		settle.resolve(true);
		await done;
		expect(log).toEqual(['save', 'settle', 'wait', 'save', 'settle', 'goto /in-work?x=1#top']);
	});

	it('lets its own re-issued navigation pass, edits still pending, and holds the next one again', async () => {
		const { log, deps: d } = deps(true, Promise.resolve(false));
		const guard = navigationGuard(d);
		d.goto = async (url: string) => {
			log.push(`goto ${url}`);
			const reissued = navigation(`http://app.test${url}`);
			await guard(reissued);
			log.push(reissued.cancelled ? 'held again' : 'passed');
		};
		await guard(navigation('http://app.test/in-work'));
		expect(log).toEqual(['save', 'settle', 'wait', 'save', 'settle', 'goto /in-work', 'passed']);
		const next = navigation('http://app.test/in-work');
		await guard(next);
		expect(next.cancelled).toBe(true);
	});

	it('saves the text being typed first, so its save holds the navigation', async () => {
		let pending = false;
		const { log, deps: d } = deps(false, Promise.resolve(true));
		d.saveTypedText = () => (log.push('save'), (pending = true), null);
		d.hasPendingActions = () => pending;
		const nav = navigation('http://app.test/in-work');
		await navigationGuard(d)(nav);
		expect(nav.cancelled).toBe(true);
		expect(log).toEqual(['save', 'settle', 'wait', 'save', 'settle', 'goto /in-work']);
	});

	it('lets held drafts go on their way first and waits for them with the edits, then goes on once nothing is left unsaved', async () => {
		let unsaved = ['A text in the print zine is not saved yet'];
		let handedOver = false;
		const { log, deps: d } = deps(false, Promise.resolve(true));
		d.unsavedTypedText = () => unsaved;
		d.hasPendingActions = () => handedOver;
		d.settleTypedText = async () => {
			log.push('settle');
			unsaved = [];
			handedOver = true;
		};
		const nav = navigation('http://app.test/in-work');
		await navigationGuard(d)(nav);
		expect(nav.cancelled).toBe(true);
		expect(log).toEqual(['save', 'settle', 'wait', 'save', 'settle', 'goto /in-work']);
	});

	it.each([
		['staying keeps the page and its text, the caret back where it was', false, ['save', 'settle', 'save', 'settle', 'ask The title is over its limit and not saved', 'caret back']],
		['leaving anyway goes on', true, ['save', 'settle', 'save', 'settle', 'ask The title is over its limit and not saved', 'goto /in-work']]
	])('typed text that cannot be saved is named before leaving: %s', async (_name, leave, expected) => {
		const { log, deps: d } = deps(false, Promise.resolve(true));
		d.unsavedTypedText = () => ['The title is over its limit and not saved'];
		d.confirmLeaving = async (unsaved) => (log.push(`ask ${unsaved.join(', ')}`), leave);
		const nav = navigation('http://app.test/in-work');
		await navigationGuard(d)(nav);
		expect(nav.cancelled).toBe(true);
		expect(log).toEqual(expected);
	});

	it.each([
		['an unloading navigation loads the page in full', navigation('http://app.test/library', true), true, true, ['save', 'settle', 'wait', 'save', 'settle', 'load http://app.test/library']],
		['a wait that ends false goes on, the edits kept and still on their way', navigation('http://app.test/library'), true, false, ['save', 'settle', 'wait', 'save', 'settle', 'goto /library']],
		['nothing pending passes', navigation('http://app.test/library'), false, true, ['save']],
		['no target passes', navigation(null), true, true, []],
		['another origin is left to the shell', navigation('https://elsewhere.test/', true), true, true, []]
	])('%s', async (_name, nav, pending, settles, expected) => {
		const { log, deps: d } = deps(pending, Promise.resolve(settles));
		await navigationGuard(d)(nav);
		expect(log).toEqual(expected);
		expect(nav.cancelled).toBe(expected.includes('wait'));
	});
});
