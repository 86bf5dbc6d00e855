import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import type { StackRecord } from '$lib/api/records';
import LazyPanelHarness from './testing/LazyPanelHarness.svelte';
import { PublishFlow, type PublishFlowDeps } from './publish-flow.svelte';

function deferred<T>() {
	let resolve!: (value: T) => void;
	const promise = new Promise<T>((res) => (resolve = res));
	return { promise, resolve };
}

const now = Date.UTC(2026, 5, 1);

function flowWith(stack: StackRecord, overrides: Partial<PublishFlowDeps> = {}) {
	const calls: string[] = [];
	const deps: PublishFlowDeps = {
		stack: () => stack,
		parent: () => null,
		account: () => null,
		now: () => now,
		waitForActionsToSettle: async () => true,
		lateKeysIn: async () => false,
		openLayer: (layer) => calls.push(`open ${layer.kind} ${JSON.stringify(layer.payload)} ${layer.title}`),
		closeLayer: () => calls.push('close'),
		activeLayerKind: () => null,
		layerAvailable: () => true,
		closeSidePanel: async () => void calls.push('side panel closed'),
		publishStack: vi.fn(async (id: string) => ({ id, type: stack.type, visibility: 'public' })),
		readStack: async (id) => ({ ...stack, id, publishedAt: new Date(now - 1000).toISOString() }),
		storeStack: (record) => calls.push(`store ${record.id} ${String(record.publishedAt)}`),
		clearStackActions: (id) => calls.push(`clear ${id}`),
		refreshProgress: () => calls.push('progress'),
		publishedStack: () => {},
		toastSuccess: (message) => calls.push(`success ${message}`),
		toastError: (message) => calls.push(`error ${message}`),
		log: (message) => calls.push(`log ${message}`),
		...overrides
	};
	return { flow: new PublishFlow(deps), calls, deps };
}

describe('publishing', () => {
	it.each(['page', 'space'])('a %s publishes at once, without the dialog', async (type) => {
		const { flow, calls, deps } = flowWith({ id: 'p1', type });
		await flow.publish();
		expect(deps.publishStack).toHaveBeenCalledWith('p1', undefined);
		expect(calls).toEqual([`store p1 ${new Date(now).toISOString()}`, 'clear p1', `success ${type[0].toUpperCase()}${type.slice(1)} has been published.`]);
	});

	it('a page publishes keys typed right before the click, and the field the press left, once they are in and saved ("Saving…"); a second click meanwhile does nothing', async () => {
		let keysIn: (late: boolean) => void = () => {};
		const { flow, calls, deps } = flowWith(
			{ id: 'p1', type: 'page' },
			{
				lateKeysIn: () => new Promise((resolve) => (keysIn = resolve)),
				waitForActionsToSettle: vi.fn(async () => {
					calls.push('settled');
					return true;
				})
			}
		);
		const running = flow.publish();
		expect(flow.waiting).toBe(true);
		await flow.publish();
		keysIn(true);
		await running;
		expect(flow.waiting).toBe(false);
		expect(deps.publishStack).toHaveBeenCalledTimes(1);
		expect(calls.slice(0, 2)).toEqual(['settled', `store p1 ${new Date(now).toISOString()}`]);

		// No keys came late, but the press left a field whose save is in flight: it is awaited too.
		const settle = deferred<boolean>();
		const pressed = flowWith({ id: 'p2', type: 'space' }, { lateKeysIn: async () => false, waitForActionsToSettle: () => settle.promise });
		const publishing = pressed.flow.publish();
		await Promise.resolve();
		expect(pressed.flow.waiting).toBe(true);
		expect(pressed.deps.publishStack).not.toHaveBeenCalled();
		settle.resolve(true);
		await publishing;
		expect(pressed.deps.publishStack).toHaveBeenCalledWith('p2', undefined);
	});

	it('a story waits for its edits ("Saving…"), closes the side panel and opens the publish layer', async () => {
		const settle = deferred<boolean>();
		const { flow, calls } = flowWith({ id: 's1', type: 'story' }, { waitForActionsToSettle: () => settle.promise });
		const running = flow.publish();
		expect(flow.waiting).toBe(true);
		await flow.publish();
		settle.resolve(true);
		await running;
		expect(flow.waiting).toBe(false);
		expect(calls).toEqual(['side panel closed', 'open publish {"mode":"now"} Publish']);
	});

	it('a story scheduled for later opens the layer in schedule mode', async () => {
		const { flow, calls } = flowWith({ id: 's1', type: 'story', publishedAt: new Date(now + 3_600_000).toISOString() });
		await flow.publish();
		expect(calls.at(-1)).toBe('open publish {"mode":"schedule"} Publish');
	});

	it.each(['story', 'page', 'space'])('edits of a %s that do not settle publish nothing and say so', async (type) => {
		const { flow, calls, deps } = flowWith({ id: 's1', type }, { waitForActionsToSettle: async () => false });
		await flow.publish();
		expect(calls).toEqual(['error Your latest changes could not be saved. Try again before publishing.']);
		expect(deps.publishStack).not.toHaveBeenCalled();
	});

	it('nothing happens while the publish layer is open', async () => {
		const { flow, calls } = flowWith({ id: 's1', type: 'story' }, { activeLayerKind: () => 'publish' });
		await flow.publish();
		expect(calls).toEqual([]);
	});

	it('a zine story without a cover opens the cover layer first, and publishes only once it has one', async () => {
		let stack: StackRecord = { id: 's1', type: 'story', contentDraft: { blocks: [] } };
		const layers: Array<{ kind: string; onClose?: () => void }> = [];
		const { flow } = flowWith(stack, {
			stack: () => stack,
			parent: () => ({ id: 'sp', properties: { layout: 'zine' } }),
			openLayer: (layer) => layers.push(layer)
		});
		await flow.publish();
		expect(layers.map((layer) => layer.kind)).toEqual(['cover']);
		layers[0].onClose?.();
		await Promise.resolve();
		expect(layers.map((layer) => layer.kind)).toEqual(['cover']);

		await flow.publish();
		stack = { ...stack, contentDraft: { blocks: [], cover: { mediaId: 'm1' } } };
		layers[1].onClose?.();
		await vi.waitFor(() => expect(layers.map((layer) => layer.kind)).toEqual(['cover', 'cover', 'publish']));
	});

	it('a click before the story\'s space is loaded reads the space, stays busy meanwhile and still asks for the cover', async () => {
		const space = deferred<StackRecord | null>();
		const layers: string[] = [];
		const stored: string[] = [];
		const { flow } = flowWith(
			{ id: 's1', type: 'story', stackId: 'sp', contentDraft: { blocks: [] } },
			{ readStack: () => space.promise, storeStack: (record) => stored.push(record.id), openLayer: (layer) => layers.push(layer.kind) }
		);
		const running = flow.publish();
		expect(flow.waiting).toBe(true);
		await flow.publish();
		space.resolve({ id: 'sp', properties: { layout: 'zine' } });
		await running;
		expect({ layers, stored, waiting: flow.waiting }).toEqual({ layers: ['cover'], stored: ['sp'], waiting: false });

		const unreadable = flowWith({ id: 's2', type: 'story', stackId: 'sp' }, { readStack: async () => Promise.reject(new Error('offline')) });
		await unreadable.flow.publish();
		expect(unreadable.calls).toEqual(["log Could not read the story's space before publishing", 'side panel closed', 'open publish {"mode":"now"} Publish']);
	});

	it('a failed direct publish shows the service message or the fallback', async () => {
		const failing = (message: string) => flowWith({ id: 'p1', type: 'page' }, { publishStack: async () => Promise.reject(new Error(message)) });
		const withMessage = failing('Slug taken');
		await withMessage.flow.publish();
		expect(withMessage.calls).toEqual(['error Slug taken']);
		const without = failing('');
		await without.flow.publish();
		expect(without.calls).toEqual(['error Failed to publish page']);
	});

	it('a direct publish of a public child of a public, published parent shows the notice instead of a toast', async () => {
		const { flow, calls } = flowWith(
			{ id: 'p1', type: 'page', stackId: 'sp', visibility: 'public' },
			{ parent: () => ({ id: 'sp', visibility: 'public', publishedAt: new Date(now - 1).toISOString() }) }
		);
		await flow.publish();
		expect(flow.publishedNotice).toBe(true);
		expect(calls.some((call) => call.startsWith('success'))).toBe(false);
	});

	it('success from the layer refreshes the stack and toasts, or shows the live view for a story with an address', async () => {
		const plain = flowWith({ id: 's1', type: 'story' });
		await plain.flow.published();
		expect(plain.calls).toEqual(['close', expect.stringMatching(/^store s1 /), 'clear s1', 'progress', 'success Story has been published.']);

		const live = flowWith({ id: 's1', type: 'story', url: 'https://ada.example.test/s1' });
		await live.flow.published();
		expect(live.flow.storyLiveUrl).toBe('https://ada.example.test/s1');

		// A story scheduled for later is not out yet: the toast says when it will be.
		const later = Date.UTC(2026, 5, 3, 14, 30);
		const scheduled = flowWith({ id: 's1', type: 'story', url: 'https://ada.example.test/s1' }, { readStack: async (id) => ({ id, type: 'story', url: 'https://ada.example.test/s1', publishedAt: later }) });
		await scheduled.flow.published();
		expect(scheduled.flow.storyLiveUrl).toBeNull();
		expect(scheduled.calls.at(-1)).toMatch(/^success Story is scheduled for 03\. Jun 26 at \d\d:30 (UTC|GMT[+-][\d:]+|[A-Z]{3,5})\.$/);

		const unreadable = flowWith({ id: 's1', type: 'story' }, { readStack: async () => Promise.reject(new Error('down')) });
		await unreadable.flow.published();
		expect(unreadable.calls).toContain('log could not refresh stack after publishing');
		expect(unreadable.calls.at(-1)).toBe('success Story has been published.');
	});
});

describe('LazyPanel', () => {
	it('shows the panel once loaded', async () => {
		render(LazyPanelHarness, { props: { load: async () => import('./testing/LoadedPanel.svelte'), onclose: vi.fn() } });
		expect(screen.getByRole('status')).toHaveTextContent('Loading editor…');
		expect(await screen.findByText('Loaded panel says hi')).toBeInTheDocument();
	});

	it('says so when the import fails, and Close closes', async () => {
		const onclose = vi.fn();
		render(LazyPanelHarness, { props: { load: async () => Promise.reject(new Error('chunk missing')), onclose } });
		expect(await screen.findByRole('alert')).toHaveTextContent('Could not load the editor. Close and try again.');
		screen.getAllByRole('button', { name: 'Close' }).at(-1)!.click();
		expect(onclose).toHaveBeenCalled();
	});
});
