import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { createRawSnippet } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import './testing/web-animations';
import Button from './Button.svelte';
import FileButton from './FileButton.svelte';
import IconButton from './IconButton.svelte';
import SplitButton from './SplitButton.svelte';
import MenuHarness from './testing/MenuHarness.svelte';
import { tooltip } from './tooltip';

const text = (value: string) => createRawSnippet(() => ({ render: () => `<span>${value}</span>` }));

describe('Button and tooltips', () => {
	it('names an icon button by its title and shows the title as a text tooltip', async () => {
		const user = userEvent.setup();
		render(Button, { icon: true, title: '<img src=x onerror=alert(1)>', guide: 'publish', pressed: true });
		const button = screen.getByRole('button', { name: '<img src=x onerror=alert(1)>' });
		expect(button).toHaveAttribute('data-guide', 'publish');
		expect(button).toHaveAttribute('aria-pressed', 'true');

		await user.hover(button);
		const tip = screen.getByRole('tooltip');
		expect(tip).toHaveTextContent('<img src=x onerror=alert(1)>');
		expect(tip.querySelector('img')).toBeNull();
		expect(button).toHaveAccessibleDescription('<img src=x onerror=alert(1)>');
		await user.unhover(button);
		expect(screen.queryByRole('tooltip')).toBeNull();
	});

	it('keeps an open tooltip shown without hover and shows nothing for empty text', async () => {
		const host = document.createElement('span');
		document.body.append(host);
		const behaviour = tooltip(host, { text: 'Always here', open: true });
		expect(screen.getByRole('tooltip')).toHaveTextContent('Always here');
		behaviour.update({ text: '', open: true });
		expect(screen.queryByRole('tooltip')).toBeNull();
		behaviour.destroy();
		host.remove();
	});

	it('shows the reason in the tooltip of a disabled IconButton and ignores clicks', async () => {
		const user = userEvent.setup();
		const onclick = vi.fn();
		render(IconButton, { title: 'Delete', disabled: true, disabledTooltip: 'Select a photo first', onclick });
		const button = screen.getByRole('button', { name: 'Delete' });
		await user.tab();
		expect(button).toHaveFocus();
		expect(screen.getByRole('tooltip')).toHaveTextContent('Select a photo first');
		await user.click(button);
		expect(onclick).not.toHaveBeenCalled();
	});
});

describe('Menu', () => {
	it('moves over enabled items with the arrow keys, Home and End, wrapping', async () => {
		const user = userEvent.setup();
		render(MenuHarness);
		await user.click(screen.getByRole('button', { name: 'Account' }));
		const menu = screen.getByRole('menu', { name: 'Account' });
		expect(menu).toBeInTheDocument();
		expect(screen.getByRole('menuitem', { name: 'Profile' })).toHaveFocus();

		await user.keyboard('{ArrowDown}');
		expect(screen.getByRole('menuitem', { name: 'Help' })).toHaveFocus();
		expect(screen.getByRole('menuitem', { name: 'Help' })).toHaveAttribute('rel', 'noopener noreferrer');
		await user.keyboard('{ArrowDown}{ArrowDown}');
		expect(screen.getByRole('menuitem', { name: 'Profile' })).toHaveFocus();
		await user.keyboard('{ArrowUp}');
		expect(screen.getByRole('menuitem', { name: 'Sign out' })).toHaveFocus();
		await user.keyboard('{Home}');
		expect(screen.getByRole('menuitem', { name: 'Profile' })).toHaveFocus();
		await user.keyboard('{End}');
		expect(screen.getByRole('menuitem', { name: 'Sign out' })).toHaveFocus();
	});

	it('closes on Escape and gives the focus back to the opener', async () => {
		const user = userEvent.setup();
		render(MenuHarness);
		const opener = screen.getByRole('button', { name: 'Account' });
		await user.click(opener);
		await user.keyboard('{Escape}');
		expect(screen.queryByRole('menu')).toBeNull();
		expect(opener).toHaveFocus();
	});

	it('closes on a press outside without stealing the focus from what was pressed', async () => {
		const user = userEvent.setup();
		const onpick = vi.fn();
		render(MenuHarness, { onpick });
		await user.click(screen.getByRole('button', { name: 'Account' }));
		await user.click(screen.getByRole('menuitem', { name: 'Profile' }));
		expect(onpick).toHaveBeenCalledWith('Profile');
		const elsewhere = screen.getByRole('textbox', { name: 'Elsewhere' });
		await user.click(elsewhere);
		expect(screen.queryByRole('menu')).toBeNull();
		expect(elsewhere).toHaveFocus();
	});
});

describe('SplitButton', () => {
	const actions = [
		{ name: 'publish', label: 'Publish' },
		{ name: 'schedule', label: 'Schedule' },
		{ name: 'draft', label: 'Save draft' }
	];

	it('is disabled without actions and labels itself "Actions"', () => {
		render(SplitButton, { actions: [] });
		expect(screen.getByRole('button', { name: 'Actions' })).toBeDisabled();
		expect(screen.getByRole('button', { name: 'Open menu' })).toBeDisabled();
	});

	it('runs the default action from the main part and others from the menu', async () => {
		const user = userEvent.setup();
		const onaction = vi.fn();
		render(SplitButton, { actions, defaultAction: 'publish', onaction });
		await user.click(screen.getByRole('button', { name: 'Publish' }));
		expect(onaction).toHaveBeenLastCalledWith('publish');

		const arrow = screen.getByRole('button', { name: 'Open menu' });
		await user.click(arrow);
		expect(arrow).toHaveAttribute('aria-expanded', 'true');
		await user.click(screen.getByRole('menuitem', { name: 'Schedule' }));
		expect(onaction).toHaveBeenLastCalledWith('schedule');
		expect(screen.queryByRole('menu')).toBeNull();
		expect(arrow).toHaveFocus();
	});

	it('opens from the keyboard at the first or last entry and Escape returns the focus', async () => {
		const user = userEvent.setup();
		render(SplitButton, { actions, children: text('More') });
		const main = screen.getByRole('button', { name: 'More' });
		main.focus();
		await user.keyboard('{ArrowUp}');
		expect(screen.getByRole('menuitem', { name: 'Save draft' })).toHaveFocus();
		await user.keyboard('{ArrowDown}');
		expect(screen.getByRole('menuitem', { name: 'Publish' })).toHaveFocus();
		await user.keyboard('{End}');
		expect(screen.getByRole('menuitem', { name: 'Save draft' })).toHaveFocus();
		await user.keyboard('{Escape}');
		expect(screen.queryByRole('menu')).toBeNull();
		expect(main).toHaveFocus();

		const arrow = screen.getByRole('button', { name: 'Open menu' });
		arrow.focus();
		await user.keyboard('{Enter}');
		expect(screen.getByRole('menuitem', { name: 'Publish' })).toHaveFocus();
		await user.keyboard('{Escape}');
		expect(arrow).toHaveFocus();
	});

	it('closes when the focus leaves it', async () => {
		const user = userEvent.setup();
		const { container } = render(SplitButton, { actions });
		const next = document.createElement('button');
		next.textContent = 'Next control';
		container.append(next);
		await user.click(screen.getByRole('button', { name: 'Open menu' }));
		expect(screen.getByRole('menu')).toBeInTheDocument();
		await user.tab();
		expect(next).toHaveFocus();
		expect(screen.queryByRole('menu')).toBeNull();
	});
});

describe('FileButton', () => {
	it('hands the chosen files over and clears the input so the same file can come again', async () => {
		const user = userEvent.setup();
		const onselect = vi.fn();
		const { container } = render(FileButton, { onselect, allowVideo: false });
		const input = container.querySelector('input[type="file"]') as HTMLInputElement;
		expect(input).toHaveAttribute('accept', 'image/jpeg,image/png,image/heic');
		const photo = new File(['x'], 'dune.jpg', { type: 'image/jpeg' });
		await user.upload(input, photo);
		expect(onselect).toHaveBeenCalledWith([photo]);
		expect(input.value).toBe('');
		expect(screen.getByRole('button', { name: 'Select files' })).toHaveTextContent('Select File');
	});
});
