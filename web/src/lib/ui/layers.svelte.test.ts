import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import './testing/web-animations';
import LayerButton from './LayerButton.svelte';
import LayerHarness from './testing/LayerHarness.svelte';

afterEach(() => vi.useRealTimers());

describe('LayerButton with confirmDanger', () => {
	it('runs only on a second click within 5 s, then falls back', async () => {
		vi.useFakeTimers();
		const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
		const onclick = vi.fn();
		render(LayerButton, { confirmDanger: true, confirmText: 'Really delete?', onclick });

		await user.click(screen.getByRole('button', { name: 'Button' }));
		expect(onclick).not.toHaveBeenCalled();
		await user.click(screen.getByRole('button', { name: 'Really delete?' }));
		expect(onclick).toHaveBeenCalledTimes(1);

		await user.click(screen.getByRole('button', { name: 'Button' }));
		vi.advanceTimersByTime(5000);
		await user.click(await screen.findByRole('button', { name: 'Button' }));
		expect(onclick).toHaveBeenCalledTimes(1);
		expect(screen.getByRole('button', { name: 'Really delete?' })).toBeInTheDocument();
	});
});

describe('layers', () => {
	it('opens a named dialog with the focus inside, keeps Tab in it, and returns the focus on Escape', async () => {
		const user = userEvent.setup();
		const oncleared = vi.fn();
		render(LayerHarness, { oncleared });
		const opener = screen.getByRole('button', { name: 'Open settings' });
		await user.click(opener);

		const dialog = screen.getByRole('dialog', { name: 'Settings' });
		const close = screen.getByRole('button', { name: 'Close' });
		expect(close).toHaveFocus();
		await user.tab();
		expect(screen.getByRole('textbox', { name: 'Name' })).toHaveFocus();
		await user.tab();
		expect(close).toHaveFocus();
		expect(dialog).toContainElement(document.activeElement as HTMLElement);

		await user.keyboard('{Escape}');
		expect(screen.queryByRole('dialog')).toBeNull();
		expect(opener).toHaveFocus();
		// The layer took that Escape; the next one reaches the selection bar.
		expect(oncleared).not.toHaveBeenCalled();
		await user.keyboard('{Escape}');
		expect(oncleared).toHaveBeenCalledTimes(1);
	});

	it('clears the selection from the bar button named "Clear selection"', async () => {
		const user = userEvent.setup();
		const oncleared = vi.fn();
		render(LayerHarness, { oncleared });
		expect(screen.getByRole('toolbar')).toContainElement(screen.getByRole('button', { name: 'Rotate' }));
		await user.click(screen.getByRole('button', { name: 'Clear selection' }));
		expect(oncleared).toHaveBeenCalledTimes(1);
	});

	it('keeps a control layer open for presses inside it or on the bar, and closes it elsewhere', async () => {
		const user = userEvent.setup();
		render(LayerHarness);
		await user.click(screen.getByRole('button', { name: 'Crop' }));
		const panel = screen.getByRole('group', { name: 'Crop settings' });
		await user.click(screen.getByRole('button', { name: 'Square' }));
		await user.click(screen.getByRole('button', { name: 'Rotate' }));
		expect(panel).toBeInTheDocument();
		await user.click(screen.getByText('Canvas'));
		expect(screen.queryByRole('group', { name: 'Crop settings' })).toBeNull();
	});

	it('marks the page body while a full-screen layer is open', async () => {
		const user = userEvent.setup();
		render(LayerHarness);
		await user.click(screen.getByRole('button', { name: 'Open viewer' }));
		expect(screen.getByRole('dialog', { name: 'Viewer' })).toBeInTheDocument();
		expect(document.body).toHaveClass('open-layer');
		await user.click(screen.getByRole('button', { name: 'Close' }));
		await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
		expect(document.body).not.toHaveClass('open-layer');
		expect(screen.getByRole('button', { name: 'Open viewer' })).toHaveFocus();
	});
});
