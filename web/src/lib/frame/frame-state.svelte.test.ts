// The data-only frame state: side panel rules, the status line's lock, top-bar order.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { statusLine } from './status-line.svelte';
import { subviewManager } from './subview-manager.svelte';
import { topBarRegistry } from './top-bar-registry.svelte';

afterEach(() => {
	subviewManager.dismiss();
	statusLine.reset();
	topBarRegistry.reset();
});

describe('subviewManager', () => {
	it('closes the open panel before opening another, unless it blocks closing', () => {
		const firstClosed = vi.fn();
		subviewManager.open({ kind: 'image', title: 'First', onClose: firstClosed });
		subviewManager.open({ kind: 'note', title: 'Second' });
		expect(firstClosed).toHaveBeenCalledOnce();
		expect(subviewManager.active?.title).toBe('Second');

		subviewManager.setCloseBlocked(true);
		subviewManager.open({ kind: 'note', title: 'Third' });
		subviewManager.close();
		expect(subviewManager.active?.title).toBe('Second');
	});

	it('hands the focus back to the opener and tells listeners on close, not on dismiss', () => {
		const opener = document.createElement('button');
		document.body.append(opener);
		const closed = vi.fn();
		const stop = subviewManager.onClosed(closed);
		subviewManager.open({ kind: 'note', title: 'Note' }, opener);
		subviewManager.close();
		expect(document.activeElement).toBe(opener);
		subviewManager.open({ kind: 'note', title: 'Note' }, opener);
		subviewManager.dismiss();
		expect(closed).toHaveBeenCalledOnce();
		stop();
		opener.remove();
	});
});

describe('statusLine', () => {
	it('keeps a locked message until unlocked', () => {
		statusLine.setStatus('busy', 'sync', 'Saving', true);
		statusLine.setStatus('ok', 'check', 'Saved');
		statusLine.clearStatus();
		expect(statusLine.text).toBe('Saving');
		statusLine.unlockStatus();
		statusLine.setStatus('ok', 'check', 'Saved');
		expect([statusLine.cls, statusLine.icon, statusLine.text]).toEqual(['ok', 'check', 'Saved']);
	});
});

describe('topBarRegistry', () => {
	it('shows visible items by order, then registration, and removes only its own item', () => {
		const removeA = topBarRegistry.registerItem('a', { title: 'A', order: 2 });
		topBarRegistry.registerItem('b', { title: 'B' });
		topBarRegistry.registerItem('c', { title: 'C', hidden: true });
		topBarRegistry.registerItem('d', { title: 'D' });
		expect(topBarRegistry.visibleItems.map(([id]) => id)).toEqual(['b', 'd', 'a']);
		topBarRegistry.registerItem('a', { title: 'A again' });
		removeA();
		expect(topBarRegistry.topBarItems.a?.title).toBe('A again');
	});
});
