import { describe, expect, it, vi } from 'vitest';
import type { Account, StackRecord } from '$lib/api/records';
import type { TypedField } from '$lib/frame/top-bar-registry.svelte';
import { followPaymentReturns, postcardReturnAddress, runPostcardReturn, type PostcardOrder, type PostcardReturnDeps } from './postcard-return';
import { anchorScrollDelta, chooseAnchor } from './scroll-anchor';
import { creationTimeOwner, darkContrast, needsCoverNudge, offersPaidAccess, publishButton, publishedText, scaleViewEnabled, stackWord, switchMenuItems, titleState } from './shell-rules';
import { watchStackEditor, type StackEditorLoaderDeps } from './watch-stack-editor';
import { editorLayers, layerAvailable, layerFor, layerShows } from './editor-layers';

const account = (extra: Partial<Account> = {}): Account =>
	({ id: 'acc', email: '', status: 'active', role: 'user', emailVerified: true, username: null, name: null, pictureUrl: null, ...extra }) as Account;
const story = (extra: Partial<StackRecord> = {}): StackRecord => ({ id: 's1', uid: 'acc', type: 'story', contentDraft: { blocks: [] }, ...extra });
const now = Date.UTC(2026, 5, 1, 12, 0);

describe('dark contrast', () => {
	it.each([
		['a background decides by its own flag, dark', { background: '#000', darkContrast: true }, { theme: 'light' }, false, true],
		['a background decides by its own flag, light', { background: '#fff', darkContrast: false }, { theme: 'dark' }, true, false],
		['the branding default wins over the account theme', {}, { theme: 'light', properties: { branding: { defaultTheme: 'dark' } } }, false, true],
		['an unknown branding default falls back to the theme', {}, { theme: 'dark', properties: { branding: { defaultTheme: 'neon' } } }, false, true],
		['"system" follows the system, dark', {}, { theme: 'system' }, true, true],
		['"system" follows the system, light', {}, { theme: 'system' }, false, false],
		['no theme counts as "system"', {}, {}, true, true],
		['"light" ignores a dark system', {}, { theme: 'light' }, true, false]
	])('%s', (_name, draft, accountFields, systemDark, dark) => {
		expect(darkContrast(story({ contentDraft: { blocks: [], ...draft } }), account(accountFields as Partial<Account>), systemDark)).toBe(dark);
	});

	it('waits for both the account and the stack', () => {
		expect(darkContrast(null, account(), true)).toBeNull();
		expect(darkContrast(story(), null, true)).toBeNull();
	});
});

describe('creation time', () => {
	it.each([
		['a story of the owner', {}, 'acc'],
		['a moment, an article or a print zine as well', { layout: 'moment' }, 'acc'],
		['not a story that expires', { expiresAt: now + 1000 }, null],
		['not someone else\'s story', { uid: 'other' }, null],
		['not a page or a space', { type: 'page' }, null]
	])('%s', (_name, fields, owner) => {
		expect(creationTimeOwner(story(fields as Partial<StackRecord>), account())).toBe(owner);
	});
});

describe("the stack's word in the publish texts", () => {
	it.each([
		['a story, in the account\'s word', 'story', { wordings: { story: 'issue' } }, 'issue', 'Issue has been published.'],
		['a space, in the account\'s word', 'space', { wordings: { story: 'issue', space: 'magazine' } }, 'magazine', 'Magazine has been published.'],
		['a page is always a page', 'page', { wordings: { story: 'issue', space: 'magazine' } }, 'page', 'Page has been published.'],
		['a blank word falls back to the plain one', 'story', { wordings: { story: '  ' } }, 'story', 'Story has been published.'],
		['an account without wordings', 'space', {}, 'space', 'Space has been published.'],
		['a "wording" record is not where accounts keep them', 'story', { wording: { story: 'issue' } }, 'story', 'Story has been published.']
	])('%s', (_name, type, properties, word, published) => {
		const stack = story({ type, publishedAt: new Date(now - 1000).toISOString() });
		const owner = account({ properties } as Partial<Account>);
		expect(stackWord(stack, owner)).toBe(word);
		expect(publishedText(stack, owner, now)).toBe(published);
	});
});

describe('scale view', () => {
	it.each([
		['moment', story({ contentDraft: { blocks: [{ id: 'b' }] } }), false],
		['space', story({ contentDraft: { blocks: [] } }), true],
		['issue', story({ contentDraft: { blocks: [] } }), false],
		['issue', story({ contentDraft: { blocks: [{ id: 'b' }] } }), true],
		['page', story({ contentDraft: undefined }), false]
	] as const)('%s with %j', (mode, stack, enabled) => expect(scaleViewEnabled(mode, stack)).toBe(enabled));
});

describe('paid access', () => {
	it.each([
		['a paid space', { type: 'space', visibility: 'paid' }, undefined, true],
		['a public space', { type: 'space', visibility: 'public' }, undefined, false],
		['a paid story in a free space', { type: 'story', visibility: 'paid' }, { type: 'space', visibility: 'public' }, true],
		['a paid story in a paid space', { type: 'story', visibility: 'paid' }, { type: 'space', visibility: 'paid' }, false],
		['a paid story whose space is not loaded', { type: 'story', visibility: 'paid' }, undefined, true],
		['a free story', { type: 'story', visibility: 'subscribers' }, { type: 'space', visibility: 'public' }, false]
	])('%s', (_name, stack, parent, offered) => {
		expect(offersPaidAccess(stack as StackRecord, parent as StackRecord | undefined)).toBe(offered);
	});
});

describe('cover nudge', () => {
	const zine = { id: 'sp', type: 'space', properties: { layout: 'zine' } };
	it.each([
		['a zine story never published without a cover', story(), zine, true],
		['a cover media id is a cover', story({ contentDraft: { blocks: [], cover: { mediaId: 'm' } } }), zine, false],
		['a cover image address is a cover', story({ contentDraft: { blocks: [], cover: { imageUrl: 'https://x/y.jpg' } } }), zine, false],
		['a thumbnail is a cover', story({ thumbnailMediaId: 'm' }), zine, false],
		['published before', story({ publishedAt: '2026-01-01T00:00:00Z' }), zine, false],
		['a print zine story', story({ layout: 'print-zine' }), zine, false],
		['a space of another layout', story(), { id: 'sp', properties: { layout: 'grid' } }, false],
		['no space', story(), null, false]
	])('%s: %s', (_name, stack, parent, nudged) => expect(needsCoverNudge(stack, parent as StackRecord | null)).toBe(nudged));
});

describe('publish button', () => {
	const published = '2026-05-30T08:15:00.000Z';
	const future = '2026-06-03T09:30:00.000Z';
	type Row = [string, Partial<StackRecord>, { canPublish?: boolean; isSaving?: boolean; hasActions?: boolean; typing?: TypedField }, Partial<ReturnType<typeof publishButton>>];
	const rows: Row[] = [
		['a story with edits', {}, { hasActions: true }, { shown: true, disabled: false, label: 'Publish…', tooltip: 'Review publish options' }],
		['a draft never published can go out as it is', {}, {}, { shown: true, disabled: false, label: 'Publish…' }],
		['an unpublished story without edits can go out again', { publishedAt: null }, {}, { shown: true, disabled: false }],
		['a page never published can go out as it is', { type: 'page' }, {}, { shown: true, disabled: false }],
		['saving disables and says so', {}, { hasActions: true, isSaving: true }, { disabled: true, label: 'Saving...' }],
		['a published story without edits', { publishedAt: published }, {}, { label: expect.stringMatching(/^Published on 30\. May 26 at \d\d:15$/), disabled: true }],
		['a scheduled story without edits stays enabled', { publishedAt: future }, {}, { label: expect.stringMatching(/^Scheduled on 03\. Jun 26 at \d\d:30 (UTC|GMT[+-][\d:]+|[A-Z]{3,5})$/), disabled: false }],
		['a scheduled story with edits', { publishedAt: future }, { hasActions: true }, { label: 'Update Scheduled Version' }],
		['a page says "Publish"', { type: 'page' }, { hasActions: true }, { label: 'Publish', tooltip: 'Publish' }],
		['a space never published', { type: 'space', title: 'A', publishedTitle: 'A' }, {}, { shown: true, disabled: false }],
		['a published space with an unchanged title is hidden', { type: 'space', title: 'A', publishedTitle: 'A', publishedAt: published }, {}, { shown: false }],
		['a published space with a new title', { type: 'space', title: 'B', publishedTitle: 'A', publishedAt: published }, {}, { shown: true }],
		['nothing when publishing is not possible', {}, { canPublish: false, hasActions: true }, { shown: false }],
		['typing in a published page is an edit', { type: 'page', publishedAt: published }, { typing: 'text' }, { shown: true, disabled: false, label: 'Publish' }],
		['typing a published space\'s title brings the button', { type: 'space', title: 'A', publishedTitle: 'A', publishedAt: published }, { typing: 'title' }, { shown: true, disabled: false }],
		['typing another text of a published space with its title unchanged does not', { type: 'space', title: 'A', publishedTitle: 'A', publishedAt: published }, { typing: 'text' }, { shown: false }]
	];
	it.each(rows)('%s', (_name, fields, input, expected) => {
		const state = publishButton({ stack: story(fields), canPublish: input.canPublish ?? true, isSaving: input.isSaving ?? false, hasActions: input.hasActions ?? false, typing: input.typing, now });
		expect(state).toMatchObject(expected);
	});

	it.each([
		[{}, '(Draft)'],
		[{ publishedAt: '2026-05-30T08:15:00Z', publicationState: 'published' }, 'Published, 30. May 26'],
		[{ type: 'page', publishedAt: '2026-05-30T08:15:00Z' }, '']
	])('the title state of %j is %j', (fields, text) => expect(titleState(story(fields as Partial<StackRecord>))).toBe(text));
});

describe('switch menu items', () => {
	const listed = [
		{ id: 'a', title: '  Harbour ', path: '/acc/a', type: 'story' },
		{ id: 'b', title: '', path: '/acc/b', type: 'story' }
	];
	it('labels, links and marks the open stack, whose own entry replaces the listed one', () => {
		expect(switchMenuItems(listed, { id: 'b', title: 'Fresh title', path: '/acc/b', type: 'story' })).toEqual([
			{ id: 'a', label: 'Harbour', href: '/acc/a', current: false },
			{ id: 'b', label: 'Fresh title', href: '/acc/b', current: true }
		]);
	});

	it('puts a missing open stack first, and links pages by slug', () => {
		const items = switchMenuItems([{ id: 'p2', title: '', slug: 'about', type: 'page' }], { id: 'p1', title: 'Home', slug: 'home', type: 'page' });
		expect(items).toEqual([
			{ id: 'p1', label: 'Home', href: '/home', current: true },
			{ id: 'p2', label: 'Untitled Page', href: '/about', current: false }
		]);
	});
});

describe('side panel anchoring', () => {
	const content = { top: 56, bottom: 3000 };
	const blocks = [
		{ top: 56, bottom: 400 },
		{ top: 400, bottom: 900 },
		{ top: 900, bottom: 1400 }
	];

	it('anchors a half-visible selected block and scrolls it back to the same place', () => {
		const selected = { top: 600, bottom: 1000 };
		const choice = chooseAnchor({ content, topBarBottom: 56, windowHeight: 800, selected, blocks, atTop: false })!;
		expect(choice.anchor).toBe('selected');
		// After the toggle the block moved 120 px down: scrolling by 120 puts it back.
		expect(anchorScrollDelta(choice, { top: 720, bottom: 1120 }, { top: 56, bottom: 800 })).toBeCloseTo(120);
	});

	it('takes the first block below the middle, or nothing at the very top', () => {
		expect(chooseAnchor({ content, topBarBottom: 56, windowHeight: 800, selected: null, blocks, atTop: false })?.anchor).toBe(1);
		expect(chooseAnchor({ content, topBarBottom: 56, windowHeight: 800, selected: null, blocks, atTop: true })).toBeNull();
	});

	it('ignores a selected block out of view and anchors nothing without a visible part', () => {
		const offscreen = { top: 2000, bottom: 2400 };
		expect(chooseAnchor({ content, topBarBottom: 56, windowHeight: 800, selected: offscreen, blocks, atTop: false })?.anchor).toBe(1);
		expect(chooseAnchor({ content: { top: 900, bottom: 1000 }, topBarBottom: 56, windowHeight: 800, selected: null, blocks, atTop: false })).toBeNull();
	});

	it('falls back to the content when every block ends above the middle', () => {
		expect(chooseAnchor({ content, topBarBottom: 56, windowHeight: 800, selected: null, blocks: [{ top: 0, bottom: 100 }], atTop: false })?.anchor).toBe('content');
	});
});

describe('postcard return', () => {
	function setUp(url: string, orders: Array<PostcardOrder | Error>) {
		let clock = 0;
		const calls: string[] = [];
		const deps: PostcardReturnDeps = {
			url: new URL(url),
			replaceUrl: (next) => calls.push(`url ${next.pathname}${next.search}`),
			confirm: vi.fn(async (orderId: string, sessionId: string) => void calls.push(`confirm ${orderId} ${sessionId}`)),
			readOrder: vi.fn(async (orderId: string) => {
				calls.push(`read ${orderId}`);
				const next = orders.length > 1 ? orders.shift()! : orders[0];
				if (next instanceof Error) throw next;
				return next;
			}),
			sleep: async (ms) => void (clock += ms),
			now: () => clock,
			progress: (message) => (calls.push(`progress ${message}`), 'toast-1'),
			removeToast: (id) => calls.push(`remove ${id}`),
			success: (message) => calls.push(`success ${message}`),
			error: (message) => calls.push(`error ${message}`),
			warning: (message) => calls.push(`warning ${message}`)
		};
		return { deps, calls };
	}

	it('cleans the URL, confirms, follows the order until sent and removes the progress toast', async () => {
		const { deps, calls } = setUp('https://app.test/acc/s1?postcard=o1&session_id=cs_1&tab=x', [{ status: 'pending' }, { status: 'paid' }, { status: 'sent', recipientCount: 3 }]);
		expect(await runPostcardReturn(deps)).toBe(true);
		expect(calls).toEqual([
			'url /acc/s1?tab=x',
			'progress Payment received. Sending your postcard…',
			'confirm o1 cs_1',
			'read o1',
			'read o1',
			'read o1',
			'success Postcard sent to 3 recipients.',
			'remove toast-1'
		]);
		expect(deps.readOrder).toHaveBeenCalledTimes(3);
	});

	it.each([
		['one recipient', [{ status: 'sent', recipientCount: 1 }], 'success Postcard sent to 1 recipient.'],
		['a failed order', [{ status: 'failed' }], 'error Your postcard could not be sent. The payment will be refunded.'],
		['an unreadable order', [new Error('down')], 'warning Your postcard order is still being confirmed. Check back in a few minutes.'],
		['an order pending past two minutes', [{ status: 'pending' }], 'warning Your postcard order is still being confirmed. Check back in a few minutes.']
	])('%s', async (_name, orders, outcome) => {
		const { deps, calls } = setUp('https://app.test/s?postcard=o1', orders as PostcardOrder[]);
		await runPostcardReturn(deps);
		expect(calls).toContain(outcome);
		expect(calls.at(-1)).toBe('remove toast-1');
		expect(deps.confirm).not.toHaveBeenCalled();
	});

	it('follows the deep links the app queues, one after another, until stopped', async () => {
		vi.useFakeTimers();
		const queue = [['nimbra://postcard/return?postcard=o1&session_id=cs_1', 'not a url'], [], ['nimbra://postcard/return?postcard=o2']];
		const take = vi.fn(async () => queue.shift() ?? []);
		const handled: string[] = [];
		const stop = followPaymentReturns(take, async (url) => void handled.push(url.searchParams.get('postcard') ?? ''), 1000);
		await vi.advanceTimersByTimeAsync(2500);
		expect(handled).toEqual(['o1', 'o2']);
		stop();
		const taken = take.mock.calls.length;
		await vi.advanceTimersByTimeAsync(5000);
		expect(take.mock.calls.length).toBe(taken);
		vi.useRealTimers();
	});

	it('returns to the app through its own scheme', () => {
		expect(postcardReturnAddress('nimbra:')).toBe('nimbra://postcard/return');
	});

	it('does nothing without the parameter', async () => {
		const { deps, calls } = setUp('https://app.test/s?session_id=cs_1', [{ status: 'sent' }]);
		expect(await runPostcardReturn(deps)).toBe(false);
		expect(calls).toEqual([]);
	});
});

describe('watchStackEditor', () => {
	function fakes() {
		const stored: string[] = [];
		const listeners = new Set<(stackId: string) => void>();
		const deps: StackEditorLoaderDeps = {
			storeStack: (stack) => stored.push(stack.id),
			storedVersion: () => undefined,
			reapplyPendingEdits: vi.fn(async () => {}),
			putMedia: vi.fn(),
			putActions: vi.fn(),
			readStack: vi.fn(async (id: string) => ({ id, stackId: id === 's1' ? 'sp' : null })),
			mediaOfStack: vi.fn(async (id: string) => [{ id: `m-${id}` }]),
			mediaByIds: vi.fn(async (ids: string[]) => ids.filter((id) => id !== 'gone').map((id) => ({ id, isReady: true }))),
			actionsOfStack: vi.fn(async () => [{ id: 'a1', name: 'x' }]),
			watch: vi.fn(() => vi.fn()),
			cache: vi.fn(),
			announcements: (listener) => {
				listeners.add(listener);
				return () => listeners.delete(listener);
			},
			requestReload: vi.fn()
		};
		const announce = (stackId: string) => [...listeners].forEach((listener) => listener(stackId));
		return { deps, stored, announce, listeners };
	}

	it('asks for a reload of its own stack when a publish or unpublish of it is announced, until disposed', async () => {
		const { deps, announce, listeners } = fakes();
		const stopWatching = vi.fn();
		deps.watch = vi.fn(() => stopWatching);
		const dispose = await watchStackEditor('s1', { stack: { id: 's1', stackId: null }, parentStack: null, media: [{ id: 'm' }], childStacks: [] }, deps);
		announce('other');
		expect(deps.requestReload).not.toHaveBeenCalled();
		announce('s1');
		expect(deps.requestReload).toHaveBeenCalledExactlyOnceWith('s1');
		dispose();
		expect(stopWatching).toHaveBeenCalledOnce();
		expect(listeners.size).toBe(0);
		announce('s1');
		expect(deps.requestReload).toHaveBeenCalledOnce();
	});

	it('uses the boot stack and media and reads only the parent', async () => {
		const { deps, stored } = fakes();
		const boot = { stack: { id: 's1', stackId: 'sp' }, parentStack: null, media: [{ id: 'm-boot' }], childStacks: [] };
		deps.reapplyPendingEdits = vi.fn(async (id: string) => void stored.push(`edits of ${id}`));
		const dispose = await watchStackEditor('s1', boot, deps);
		expect(deps.readStack).toHaveBeenCalledTimes(1);
		expect(deps.readStack).toHaveBeenCalledWith('sp');
		expect(deps.mediaOfStack).toHaveBeenCalledTimes(1);
		expect(deps.mediaOfStack).toHaveBeenCalledWith('sp');
		expect(deps.putMedia).toHaveBeenCalledWith({ id: 'm-boot' });
		// The own edits still on their way go onto the copy just stored, before anything follows it.
		expect(stored.slice(-3)).toEqual(['sp', 's1', 'edits of s1']);
		expect(deps.cache).toHaveBeenCalledWith('stack:s1', expect.any(String));
		expect(deps.watch).toHaveBeenCalledWith('stack', 's1', expect.any(Function));
		expect(typeof dispose).toBe('function');
	});

	it('reads the media of a boot stack that came without any', async () => {
		const { deps } = fakes();
		await watchStackEditor('s1', { stack: { id: 's1', stackId: null }, parentStack: null, media: [], childStacks: [] }, deps);
		expect(deps.readStack).not.toHaveBeenCalled();
		expect(deps.mediaOfStack).toHaveBeenCalledWith('s1');
		expect(deps.putMedia).toHaveBeenCalledWith({ id: 'm-s1' });
	});

	it('reads a stack the boot data does not hold, with its media, and survives a full cache and a failed action load', async () => {
		const { deps } = fakes();
		deps.cache = () => {
			throw new Error('quota');
		};
		deps.actionsOfStack = async () => Promise.reject(new Error('down'));
		const log = vi.fn();
		deps.log = log;
		await watchStackEditor('s1', { stack: { id: 'other' }, parentStack: { id: 'sp' }, media: [{ id: 'm-boot' }], childStacks: [] }, deps);
		expect(deps.readStack).toHaveBeenCalledWith('s1');
		expect(deps.readStack).not.toHaveBeenCalledWith('sp');
		expect(deps.mediaOfStack).toHaveBeenCalledWith('s1');
		await vi.waitFor(() => expect(log).toHaveBeenCalledWith('watchStackEditor: initial action load failed', expect.any(Error)));
	});

	it('reads the photos the draft shows that the stack\'s media list lacks', async () => {
		const { deps } = fakes();
		const slot = (id: string, mediaId: string) => ({ id, type: 'media', primaryMediaId: mediaId, mediaIds: [mediaId] });
		const stack = { id: 's1', stackId: null, contentDraft: { mediaIds: ['m-s1', 'from-board'], blocks: [{ id: 'b', slots: [slot('a', 'from-board'), slot('b', 'gone')] }] } };
		deps.readStack = vi.fn(async () => stack);
		await watchStackEditor('s1', { stack: null, parentStack: null, media: [], childStacks: [] }, deps);
		expect(deps.mediaByIds).toHaveBeenCalledExactlyOnceWith(['from-board', 'gone']);
		expect(deps.putMedia).toHaveBeenCalledWith({ id: 'from-board', isReady: true });
	});

	// While the loader waits for the media, an edit or another client's action can move the
	// held stack on; what the loader stores afterwards must not take it back.
	it.each([
		{ shows: 'keeps an edit made while the boot stack\'s media were read', boot: true, version: 3, heldMeanwhile: 4, storedAfter: [] },
		{ shows: 'does not store the boot stack again at the version it holds', boot: true, version: 3, heldMeanwhile: 3, storedAfter: [] },
		{ shows: 'keeps an edit made while a read stack\'s media were read', boot: false, version: 3, heldMeanwhile: 4, storedAfter: [] },
		{ shows: 'stores a read stack newer than the one held', boot: false, version: 5, heldMeanwhile: 4, storedAfter: ['s1'] },
		{ shows: 'stores a read stack when none of it is held', boot: false, version: 5, heldMeanwhile: undefined, storedAfter: ['s1'] }
	])('$shows', async ({ boot, version, heldMeanwhile, storedAfter }) => {
		const { deps, stored } = fakes();
		const stack = { id: 's1', stackId: null, versionDraft: version };
		const held = new Map<string, number>();
		deps.storeStack = (record) => {
			stored.push(record.id);
			if (typeof record.versionDraft === 'number') held.set(record.id, record.versionDraft);
		};
		deps.storedVersion = (id) => held.get(id);
		deps.readStack = vi.fn(async () => stack);
		deps.mediaOfStack = vi.fn(async () => {
			if (heldMeanwhile === undefined) held.delete('s1');
			else held.set('s1', heldMeanwhile);
			return [];
		});
		await watchStackEditor('s1', { stack: boot ? stack : null, parentStack: null, media: [], childStacks: [] }, deps);
		expect(stored.slice(boot ? 1 : 0)).toEqual(storedAfter);
	});

	it('fails when the stack cannot be read', async () => {
		const { deps } = fakes();
		deps.readStack = async () => Promise.reject(new Error('Stack not found'));
		await expect(watchStackEditor('gone', { stack: null, parentStack: null, media: [], childStacks: [] }, deps)).rejects.toThrow('Stack not found');
		expect(deps.watch).not.toHaveBeenCalled();
	});
});

describe('editor layers', () => {
	it('keeps page-only kinds to the page editor and unknown kinds to nobody', () => {
		expect(layerFor('footer', 'page')?.panel).toBe('SiteFooterSettings');
		expect(layerFor('footer', 'issue')).toBeNull();
		expect(layerFor('no-such-kind', 'page')).toBeNull();
	});

	it('shows the image information only for a photo with EXIF data, in every editor', () => {
		for (const mode of ['issue', 'page', 'moment'] as const) {
			const row = layerFor('image', mode);
			expect(row?.panel).toBe('ImageInfoLayer');
			expect(row && layerShows(row, { id: 'm1', meta: { exifData: { Make: 'Nikon' } } })).toBe(true);
			for (const payload of [{ id: 'm1', meta: { exifData: {} } }, { id: 'm1' }, null]) expect(row && layerShows(row, payload)).toBe(false);
		}
		expect(layerShows(layerFor('cover', 'issue')!, null)).toBe(true);
	});

	it('offers no opener for a layer whose panel is not built', () => {
		for (const row of editorLayers.filter((entry) => entry.load === null)) expect(layerAvailable(row.kind, 'page')).toBe(false);
	});
});
