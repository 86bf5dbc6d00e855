// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MediaClipboard, pushActionsThenToast, type MediaClipboardProvider } from './media-clipboard';
import { mediaClipboardText, parseMediaClipboardText } from './media-clipboard-text';
import { toasts } from '$lib/toasts/toasts.svelte';

const ids = (count: number, length = 8) => Array.from({ length: count }, (_, index) => `m${String(index).padStart(length - 1, '0')}`);
const clip = (mediaIds: unknown, format = 'velmora/media') => JSON.stringify({ format, mediaIds });

describe('media clipboard text', () => {
	it.each([
		['200 ids', clip(ids(200)), 200],
		['201 ids', clip(ids(201)), null],
		['an id of 5 characters', clip(['abcde', 'media-1']), null],
		['ids of 6 and 128 characters', clip(['abcdef', 'a'.repeat(128)]), 2],
		['an id of 129 characters', clip(['a'.repeat(129)]), null],
		['an id with a slash', clip(['media/1']), null],
		['bad JSON', 'velmora/media {', null],
		['another format', JSON.stringify({ format: 'velmora/page-slot', mediaIds: ['media-1'], note: 'velmora/media' }), null],
		['plain text', 'hello', null],
		['duplicates', clip(['media-1', 'media-2', 'media-1']), 2]
	])('%s', (_name, text, expected) => {
		const parsed = parseMediaClipboardText(text);
		expect(parsed === null ? null : parsed.length).toBe(expected);
	});

	it('writes distinct ids, at most 200', () => {
		expect(JSON.parse(mediaClipboardText(['media-1', 'media-1', 'media-2']))).toEqual({ format: 'velmora/media', mediaIds: ['media-1', 'media-2'] });
		expect(parseMediaClipboardText(mediaClipboardText(ids(250)))).toHaveLength(200);
	});
});

function clipboardEvent(type: 'copy' | 'paste', text = '') {
	const data = new Map<string, string>([['text/plain', text]]);
	const event = new Event(type, { bubbles: true, cancelable: true }) as ClipboardEvent;
	Object.defineProperty(event, 'clipboardData', {
		value: { getData: (kind: string) => data.get(kind) ?? '', setData: (kind: string, value: string) => void data.set(kind, value) }
	});
	return { event, data };
}

describe('MediaClipboard', () => {
	const showSuccess = vi.fn();
	const showError = vi.fn();
	const clipboard = new MediaClipboard({ target: () => window, showSuccess, showError });
	const removers: Array<() => void> = [];
	const provider = (copied: string[]): MediaClipboardProvider & { pasted: string[][] } => {
		const pasted: string[][] = [];
		return { pasted, copy: () => copied, paste: async (received) => void pasted.push(received) };
	};
	afterEach(() => {
		removers.splice(0).forEach((remove) => remove());
		showSuccess.mockClear();
		showError.mockClear();
		document.body.innerHTML = '';
		window.getSelection()?.removeAllRanges();
	});

	it('copies from the latest provider and pastes into it; after it leaves, the earlier one answers', async () => {
		const first = provider(['media-1']);
		const second = provider(['media-2', 'media-3']);
		removers.push(clipboard.register(first));
		const removeSecond = clipboard.register(second);

		const copy = clipboardEvent('copy');
		document.body.dispatchEvent(copy.event);
		expect(copy.event.defaultPrevented).toBe(true);
		expect(JSON.parse(copy.data.get('text/plain')!).mediaIds).toEqual(['media-2', 'media-3']);
		expect(showSuccess).toHaveBeenCalledWith('Copied 2 items.');

		document.body.dispatchEvent(clipboardEvent('paste', copy.data.get('text/plain')).event);
		expect(second.pasted).toEqual([['media-2', 'media-3']]);

		removeSecond();
		const paste = clipboardEvent('paste', clip(['media-9x']));
		document.body.dispatchEvent(paste.event);
		expect(paste.event.defaultPrevented).toBe(true);
		expect(first.pasted).toEqual([['media-9x']]);
	});

	it('leaves copy and paste alone in a field, with text selected, or for other text', () => {
		const only = provider(['media-1']);
		removers.push(clipboard.register(only));
		document.body.innerHTML = '<p>Some words</p><textarea aria-label="Caption"></textarea>';
		const field = document.querySelector('textarea')!;
		field.focus();
		const inField = clipboardEvent('copy');
		field.dispatchEvent(inField.event);
		const pasteInField = clipboardEvent('paste', clip(['media-1']));
		field.dispatchEvent(pasteInField.event);
		expect([inField.event.defaultPrevented, pasteInField.event.defaultPrevented]).toEqual([false, false]);
		field.blur();

		const range = document.createRange();
		range.selectNodeContents(document.querySelector('p')!);
		window.getSelection()!.addRange(range);
		const withSelection = clipboardEvent('copy');
		document.body.dispatchEvent(withSelection.event);
		expect(withSelection.event.defaultPrevented).toBe(false);

		const other = clipboardEvent('paste', 'just text');
		document.body.dispatchEvent(other.event);
		expect(other.event.defaultPrevented).toBe(false);
		expect(only.pasted).toEqual([]);
		expect(showSuccess).not.toHaveBeenCalled();
	});

	it('shows a failed paste as an error toast', async () => {
		removers.push(clipboard.register({ copy: () => [], paste: async () => Promise.reject(new Error('')) }));
		document.body.dispatchEvent(clipboardEvent('paste', clip(['media-1'])).event);
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(showError).toHaveBeenCalledWith('Could not paste the media.');
	});

	it('removes its window listeners with the last provider', () => {
		const remove = clipboard.register(provider(['media-1']));
		remove();
		const copy = clipboardEvent('copy');
		document.body.dispatchEvent(copy.event);
		expect(copy.event.defaultPrevented).toBe(false);
	});
});

describe('pushActionsThenToast', () => {
	afterEach(() => toasts.reset());

	it('tells about nothing to do, and about success only when every action went through', async () => {
		await pushActionsThenToast([], 'Added', 'Nothing to add');
		const push = vi.fn(async () => ({ id: 'a' }));
		await pushActionsThenToast([{ name: 'board.add-media' }, { name: 'board.add-media' }], 'Added', 'Nothing to add', push);
		await pushActionsThenToast([{ name: 'board.add-media' }], 'Added again', 'Nothing', async () => Promise.reject(new Error('x')));
		expect(push).toHaveBeenCalledTimes(2);
		expect(toasts.toasts.map((toast) => [toast.type, toast.message])).toEqual([
			['info', 'Nothing to add'],
			['success', 'Added']
		]);
	});
});
