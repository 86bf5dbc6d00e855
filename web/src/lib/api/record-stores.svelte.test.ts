// Record stores with Svelte's client runtime (real `$state` proxies): one object per
// record across the maps, content patches, resets and the page scope.

import { flushSync } from 'svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { statusLine } from '$lib/frame/status-line.svelte';
import { subviewManager } from '$lib/frame/subview-manager.svelte';
import { topBarRegistry } from '$lib/frame/top-bar-registry.svelte';
import {
	claimPageScope,
	patchStackContentDraft,
	recordStores,
	registerInterfaceReset,
	resetGeneration,
	storeReset,
	storeStack
} from './record-stores.svelte';
import type { Account, StackRecord } from './records';

function stack(id: string, title = 'Title'): StackRecord {
	return {
		id,
		versionDraft: 1,
		contentDraft: {
			title,
			blocks: [
				{ id: `${id}-b1`, slots: [{ id: `${id}-s1` }, { id: `${id}-s2` }, { id: `${id}-s3`, sorting: 9 }] },
				{ id: `${id}-b2`, slots: [{ id: `${id}-s4`, slots: [{ id: `${id}-c1` }, { id: `${id}-c2` }] }, { id: `${id}-s5` }, { id: `${id}-s6` }] }
			]
		},
		spaceBlock: { id: `${id}-space`, slots: [{ id: `${id}-p1` }, { id: `${id}-p2` }] }
	};
}

beforeEach(() => {
	storeReset();
	recordStores.session.account = null;
});

describe('storeStack', () => {
	it('indexes blocks and slots, numbering slots within each block and parent', () => {
		storeStack(stack('st'));
		expect(Object.keys(recordStores.block).sort()).toEqual(['st-b1', 'st-b2', 'st-space']);
		const sorting = (id: string) => recordStores.slot[id].sorting;
		expect(['st-s1', 'st-s2', 'st-s3'].map(sorting)).toEqual([0, 1, 2]);
		expect(['st-s4', 'st-s5', 'st-s6'].map(sorting)).toEqual([0, 1, 2]);
		expect(['st-c1', 'st-c2', 'st-p1', 'st-p2'].map(sorting)).toEqual([0, 1, 0, 1]);
		expect(recordStores.slot['st-s5'].slots).toEqual([]);
	});

	it('keeps one object per record: the maps and the stack share blocks and slots', () => {
		const stored = storeStack(stack('st'));
		expect(recordStores.stack.st).toBe(stored);
		expect(recordStores.block['st-b1']).toBe(stored.contentDraft!.blocks![0]);
		expect(recordStores.slot['st-s4']).toBe(stored.contentDraft!.blocks![1].slots![0]);
		expect(recordStores.slot['st-c2']).toBe(recordStores.slot['st-s4'].slots![1]);

		let seen = '';
		const stop = $effect.root(() => {
			$effect(() => {
				seen = String(stored.contentDraft!.blocks![0].slots![1].text ?? '');
			});
		});
		recordStores.slot['st-s2'].text = 'written through the slot map';
		flushSync();
		expect(seen).toBe('written through the slot map');
		stop();
	});

	it('lets a pending patch win over one older copy, then forgets it', () => {
		storeStack(stack('st', 'Old'));
		patchStackContentDraft('st', { title: 'Patched' });
		expect(recordStores.stack.st.contentDraft!.title).toBe('Patched');
		storeStack(stack('st', 'Stale copy'));
		expect(recordStores.stack.st.contentDraft!.title).toBe('Patched');
		expect(recordStores.block['st-b1']).toBe(recordStores.stack.st.contentDraft!.blocks![0]);
		storeStack(stack('st', 'Fresh'));
		expect(recordStores.stack.st.contentDraft!.title).toBe('Fresh');
	});

	it('ignores a patch for a stack that is not stored, also later', () => {
		patchStackContentDraft('absent', { title: 'Patched' });
		storeStack(stack('absent', 'Server'));
		expect(recordStores.stack.absent.contentDraft!.title).toBe('Server');
	});
});

describe('resets', () => {
	it('storeReset empties the maps in place but keeps accounts and the session', () => {
		const account = { id: 'acc-1', name: 'Ada' } as Account;
		recordStores.session.account = account;
		recordStores.account['acc-1'] = account;
		storeStack(stack('st'));
		recordStores.media.m1 = { id: 'm1' };
		const mediaMap = recordStores.media;
		storeReset();
		expect(recordStores.stack).toEqual({});
		expect(recordStores.slot).toEqual({});
		expect(recordStores.media).toBe(mediaMap);
		expect(mediaMap).toEqual({});
		expect(recordStores.session.account?.id).toBe('acc-1');
		expect(Object.keys(recordStores.account)).toEqual(['acc-1']);
	});

	it('resets the interface state: generation, frame state and registered parts', () => {
		const generation = resetGeneration();
		const clearSelection = vi.fn();
		const unregister = registerInterfaceReset(clearSelection);
		statusLine.setStatus('saving', 'sync', 'Saving…', true);
		topBarRegistry.registerItem('publish', { title: 'Publish' });
		topBarRegistry.breadcrumb = [{ label: 'Board' }];
		topBarRegistry.scaleViewEnabled = true;
		const onClose = vi.fn();
		subviewManager.open({ kind: 'note', title: 'Note', onClose });

		storeReset();
		expect(resetGeneration()).toBe(generation + 1);
		expect(clearSelection).toHaveBeenCalledOnce();
		expect([statusLine.text, statusLine.locked]).toEqual(['', false]);
		expect(topBarRegistry.visibleItems).toEqual([]);
		expect(topBarRegistry.breadcrumb).toEqual([]);
		expect(topBarRegistry.scaleViewEnabled).toBe(false);
		expect(subviewManager.active).toBeNull();
		expect(onClose).not.toHaveBeenCalled();

		unregister();
		storeReset();
		expect(clearSelection).toHaveBeenCalledOnce();
	});

	it('lets a load notice that a reset happened while it waited', async () => {
		const load = async () => {
			const generation = resetGeneration();
			await Promise.resolve();
			if (generation === resetGeneration()) storeStack(stack('late'));
		};
		const pending = load();
		storeReset();
		await pending;
		expect(recordStores.stack.late).toBeUndefined();
	});

	it('page scope: a second claim resets interface state only, and the first release then does nothing', () => {
		const releaseFirst = claimPageScope();
		storeStack(stack('st'));
		statusLine.setStatus('x', 'y', 'First page');
		const releaseSecond = claimPageScope();
		expect(statusLine.text).toBe('');
		expect(recordStores.stack.st).toBeDefined();
		releaseFirst();
		expect(recordStores.stack.st).toBeDefined();
		releaseSecond();
		expect(recordStores.stack.st).toBeUndefined();
	});
});
