import { describe, expect, it, vi } from 'vitest';
import { serializePageSlot } from './page-slot-clipboard';
import { copiedText, copyFailedText, PageSlotCopy, pastedText, pasteFailedText, pasteTargetFilledText, type PageSlotCopyDeps } from './page-slot-copy';
import type { SlotLike } from './slot-rules';

const list = { id: 'list01', type: 'list', sorting: 0, level: 0, mediaIds: [], text: '', properties: { listKind: 'link-list' }, slots: [{ id: 'item01', type: 'media', sorting: 0, level: 1, primaryMediaId: 'media1', mediaIds: ['media1'], text: '' }] };
const empty: SlotLike = { id: 'target', type: 'empty' };

function setup(overrides: Partial<PageSlotCopyDeps> = {}) {
	const calls = { success: [] as string[], error: [] as string[], pushed: [] as unknown[], read: [] as string[][], written: [] as string[] };
	const deps: PageSlotCopyDeps = {
		slot: () => empty,
		stackId: () => 'page1',
		uploadsRunning: () => false,
		writeClipboard: async (text) => void calls.written.push(text),
		hasMedia: () => false,
		readMedia: async (ids) => void calls.read.push(ids),
		push: async (action) => (calls.pushed.push(action), { id: 'done' }),
		success: (message) => void calls.success.push(message),
		error: (message) => void calls.error.push(message),
		ignore: () => false,
		...overrides
	};
	return { copy: new PageSlotCopy(deps), calls };
}

function clipboardEvent(text = ''): ClipboardEvent & { stored: Record<string, string> } {
	const stored: Record<string, string> = {};
	let prevented = false;
	return {
		stored,
		get defaultPrevented() {
			return prevented;
		},
		preventDefault: () => void (prevented = true),
		clipboardData: { getData: (type: string) => (type === 'text/plain' ? text : ''), setData: (type: string, value: string) => void (stored[type] = value) }
	} as unknown as ClipboardEvent & { stored: Record<string, string> };
}

describe('copying a page slot', () => {
	it('puts the whole slot into the event and says so', () => {
		const { copy, calls } = setup({ slot: () => list });
		const event = clipboardEvent();
		expect(copy.copyEvent(event)).toBe(true);
		expect(event.defaultPrevented).toBe(true);
		expect(event.stored['text/plain']).toBe(serializePageSlot(list));
		expect(calls.success).toEqual([copiedText]);
	});

	it.each([
		['no slot', { slot: () => null }],
		['an empty slot', { slot: () => empty }],
		['uploads running', { slot: () => list, uploadsRunning: () => true }],
		['the guard leaves it to the browser', { slot: () => list, ignore: () => true }]
	])('does nothing for %s', (_what, overrides) => {
		const { copy, calls } = setup(overrides);
		const event = clipboardEvent();
		expect(copy.copyEvent(event)).toBe(false);
		expect(event.defaultPrevented).toBe(false);
		expect(calls.success).toEqual([]);
	});

	it('reports a failed clipboard write from the button and stops', async () => {
		const { copy, calls } = setup({ slot: () => list, writeClipboard: () => Promise.reject(new Error('denied')) });
		expect(await copy.copyWithButton()).toBe(false);
		expect(calls.error).toEqual([copyFailedText]);
		expect(calls.success).toEqual([]);
	});
});

describe('pasting a page slot', () => {
	it('reads missing media, pushes the checked slot and confirms', async () => {
		const { copy, calls } = setup();
		const event = clipboardEvent(serializePageSlot(list));
		await copy.pasteEvent(event);
		expect(event.defaultPrevented).toBe(true);
		expect(calls.read).toEqual([['media1']]);
		expect(calls.pushed).toEqual([{ name: 'slot.paste-page', payload: { stackId: 'page1', slotId: 'target', slot: expect.objectContaining({ id: 'list01', type: 'list' }) } }]);
		expect(calls.success).toEqual([pastedText]);
	});

	it('leaves text that is no page slot to other handlers', async () => {
		const { copy, calls } = setup();
		const event = clipboardEvent('just words');
		await copy.pasteEvent(event);
		expect(event.defaultPrevented).toBe(false);
		expect(calls.pushed).toEqual([]);
	});

	it('refuses a filled target without pushing', async () => {
		const { copy, calls } = setup({ slot: () => ({ id: 'target', type: 'text', text: '<p>x</p>' }) });
		const event = clipboardEvent(serializePageSlot(list));
		await copy.pasteEvent(event);
		expect(event.defaultPrevented).toBe(true);
		expect(calls.error).toEqual([pasteTargetFilledText]);
		expect(calls.pushed).toEqual([]);
	});

	it.each([
		['a prototype key', JSON.parse('{"id":"list01","type":"text","text":"x","properties":{"__proto__":{"a":1}}}')],
		['a slot the schema refuses', { id: 'x', type: 'nonsense' }]
	])('refuses %s before reading any media', async (_what, slot) => {
		const { copy, calls } = setup();
		await copy.pasteEvent(clipboardEvent(serializePageSlot(slot)));
		expect(calls.error).toEqual([pasteFailedText]);
		expect(calls.read).toEqual([]);
		expect(calls.pushed).toEqual([]);
	});

	it('takes one paste at a time and frees the flag after a failure', async () => {
		let release: () => void = () => {};
		const held = new Promise<void>((resolve) => (release = resolve));
		const readMedia = vi.fn(() => (readMedia.mock.calls.length === 1 ? held : Promise.resolve()));
		const { copy, calls } = setup({ readMedia, push: () => Promise.reject(new Error('Pasted media is no longer available')) });
		const first = copy.pasteEvent(clipboardEvent(serializePageSlot(list)));
		const second = clipboardEvent(serializePageSlot(list));
		await copy.pasteEvent(second);
		expect(second.defaultPrevented).toBe(false);
		release();
		await first;
		expect(calls.error).toEqual(['Pasted media is no longer available']);
		await copy.pasteEvent(clipboardEvent(serializePageSlot(list)));
		expect(readMedia).toHaveBeenCalledTimes(2);
	});

	it('stays quiet when the action engine refused the push (it reports that itself)', async () => {
		const { copy, calls } = setup({ push: async () => null });
		await copy.pasteEvent(clipboardEvent(serializePageSlot(list)));
		expect(calls.success).toEqual([]);
		expect(calls.error).toEqual([]);
	});
});
