import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '$lib/ui/testing/web-animations';
import ToastContainer from './ToastContainer.svelte';
import { toasts } from './toasts.svelte';

beforeEach(() => {
	vi.useFakeTimers();
	toasts.reset();
});

afterEach(() => {
	toasts.reset();
	vi.useRealTimers();
});

function messages(): string[] {
	return toasts.toasts.map((toast) => toast.message);
}

describe('toasts store', () => {
	it('fills the defaults and numbers toasts in push order', () => {
		const first = toasts.push({ message: '' });
		const second = toasts.success('Saved');
		expect([first, second]).toEqual(['toast0', 'toast1']);
		expect(toasts.toasts).toMatchObject([
			{ id: 'toast0', message: 'No message provided', type: 'info', delay: 5000 },
			{ id: 'toast1', message: 'Saved', type: 'success', delay: 5000 }
		]);
	});

	it('removes a toast after 5 s by default', () => {
		toasts.error('Upload failed');
		vi.advanceTimersByTime(4999);
		expect(messages()).toEqual(['Upload failed']);
		vi.advanceTimersByTime(1);
		expect(messages()).toEqual([]);
	});

	it('keeps a toast with delay 0 until its owner removes it', () => {
		const id = toasts.push({ message: 'Sending postcards...', type: 'progress', delay: 0 });
		vi.advanceTimersByTime(120_000);
		expect(messages()).toEqual(['Sending postcards...']);
		toasts.removeById(id);
		expect(messages()).toEqual([]);
	});

	it('ignores removal of an absent toast, including a timer firing after a close', () => {
		const closed = toasts.push({ message: 'closed early', delay: 1000 });
		toasts.removeById(closed);
		toasts.push({ message: 'still here', delay: 0 });
		toasts.removeById('toast99');
		vi.advanceTimersByTime(1000);
		expect(messages()).toEqual(['still here']);
	});

	it('tells subscribers about every change and supports set and update', () => {
		const seen: number[] = [];
		const unsubscribe = toasts.subscribe((list) => seen.push(list.length));
		toasts.push({ message: 'a' });
		toasts.update((list) => [...list, { id: 'x', message: 'b', type: 'info', delay: 0 }]);
		toasts.set([]);
		unsubscribe();
		toasts.push({ message: 'c' });
		expect(seen).toEqual([0, 1, 2, 0]);
	});
});

describe('ToastContainer', () => {
	const user = () => userEvent.setup({ advanceTimers: vi.advanceTimersByTime });

	it('shows title, message and a close button; markup in texts stays text', async () => {
		render(ToastContainer);
		toasts.push({ title: '<b>Export</b>', message: '<img src=x onerror=alert(1)>', type: 'warning' });
		flushSync();
		const toast = screen.getByRole('status');
		expect(toast).toHaveTextContent('<b>Export</b>');
		expect(toast).toHaveTextContent('<img src=x onerror=alert(1)>');
		expect(toast.querySelector('img, b')).toBeNull();

		await user().click(screen.getByRole('button', { name: 'Close' }));
		expect(messages()).toEqual([]);
	});

	it('runs an action once and then closes the toast', async () => {
		const callback = vi.fn();
		render(ToastContainer);
		toasts.push({ message: 'Story removed', delay: 0, action: { label: 'Undo', callback } });
		flushSync();
		await user().click(screen.getByRole('button', { name: 'Undo' }));
		expect(callback).toHaveBeenCalledTimes(1);
		expect(messages()).toEqual([]);
	});

	it('lists toasts newest last', () => {
		render(ToastContainer);
		toasts.push({ message: 'first' });
		toasts.error('second');
		flushSync();
		const shown = [...document.querySelectorAll('.vl-toast__message')].map((node) => node.textContent);
		expect(shown).toEqual(['first', 'second']);
		expect(screen.getByRole('alert')).toHaveTextContent('second');
	});
});
