import { fireEvent, render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import './testing/web-animations';
import ColorPicker from './ColorPicker.svelte';
import { defaultPalette, recentColorsStorageKey } from './colors';
import RecentColorPicker from './RecentColorPicker.svelte';
import { recentColors } from './recent-colors.svelte';

beforeEach(() => {
	localStorage.clear();
	recentColors.reset();
});

function swatchNames(): string[] {
	const popover = screen.getByRole('dialog', { name: 'Choose a color' });
	return within(popover)
		.getAllByRole('button')
		.map((button) => button.getAttribute('aria-label') ?? '');
}

async function pickCustom(user: ReturnType<typeof userEvent.setup>, color: string) {
	await user.click(screen.getByRole('button', { name: 'Color' }));
	const input = screen.getByLabelText('Custom color');
	await fireEvent.input(input, { target: { value: color } });
	await fireEvent.change(input, { target: { value: color } });
	await user.keyboard('{Escape}');
}

describe('ColorPicker', () => {
	it('offers recent colours first, then the palette, each colour once', async () => {
		const user = userEvent.setup();
		render(ColorPicker, { value: '#0b50b8', colors: defaultPalette, recentColors: ['#123456', '#c1cbd6'] });
		await user.click(screen.getByRole('button', { name: 'Select color' }));
		expect(swatchNames()).toEqual([
			'Select color #123456',
			'Select color #c1cbd6',
			'Select color #DBE0A8',
			'Select color #DCA498',
			'Select color #F7E8BF',
			'Select color #0B50B8',
			'Select color #2A4728',
			'Select color #A44246',
			'Select color #9E9F9F',
			'Remove color'
		]);
		expect(screen.getByRole('button', { name: 'Select color #0B50B8' })).toHaveAttribute('aria-pressed', 'true');
		expect(screen.getByLabelText('Custom color')).toHaveValue('#0b50b8');
	});

	it('closes on choosing and on Escape, giving the focus back to the trigger', async () => {
		const user = userEvent.setup();
		const onchange = vi.fn();
		render(ColorPicker, { value: 'transparent', colors: ['#ffffff', '#171717'], onchange });
		const trigger = screen.getByRole('button', { name: 'Select color' });
		await user.click(trigger);
		expect(screen.getByLabelText('Custom color')).toHaveValue('#000000');
		await user.click(screen.getByRole('button', { name: 'Select color #171717' }));
		expect(onchange).toHaveBeenLastCalledWith('#171717');
		expect(screen.queryByRole('dialog')).toBeNull();
		expect(trigger).toHaveFocus();

		await user.keyboard('{Enter}');
		expect(screen.getByRole('button', { name: 'Select color #ffffff' })).toHaveFocus();
		await user.keyboard('{Escape}');
		expect(screen.queryByRole('dialog')).toBeNull();
		expect(trigger).toHaveFocus();

		await user.click(trigger);
		await user.click(screen.getByRole('button', { name: 'Remove color' }));
		expect(onchange).toHaveBeenLastCalledWith('');
	});

	it('confirms a custom colour with "Add" in add mode', async () => {
		const user = userEvent.setup();
		const oncustomchange = vi.fn();
		render(ColorPicker, { trigger: 'add', oncustomchange });
		await user.click(screen.getByRole('button', { name: 'Add custom color' }));
		await fireEvent.input(screen.getByLabelText('Custom color'), { target: { value: '#336699' } });
		expect(oncustomchange).not.toHaveBeenCalled();
		await user.click(screen.getByRole('button', { name: 'Add' }));
		expect(oncustomchange).toHaveBeenCalledWith('#336699');
		expect(screen.queryByRole('dialog')).toBeNull();
	});
});

describe('RecentColorPicker', () => {
	it('remembers the last four custom colours, newest first, in local storage', async () => {
		const user = userEvent.setup();
		render(RecentColorPicker, { colors: ['#ffffff'] });
		for (const color of ['#111111', '#222222', '#333333', '#444444', '#555555']) {
			await pickCustom(user, color);
		}
		expect(JSON.parse(localStorage.getItem(recentColorsStorageKey) ?? '')).toEqual(['#555555', '#444444', '#333333', '#222222']);

		await user.click(screen.getByRole('button', { name: 'Color' }));
		expect(swatchNames().slice(0, 5)).toEqual([
			'Select color #555555',
			'Select color #444444',
			'Select color #333333',
			'Select color #222222',
			'Select color #ffffff'
		]);
	});

	it('reads only valid stored colours and moves a repeated colour to the front', async () => {
		localStorage.setItem(recentColorsStorageKey, JSON.stringify(['#AAAAAA', 'javascript:alert(1)', '#bbbbbb']));
		const user = userEvent.setup();
		render(RecentColorPicker, { colors: [] });
		await pickCustom(user, '#bbbbbb');
		expect(JSON.parse(localStorage.getItem(recentColorsStorageKey) ?? '')).toEqual(['#bbbbbb', '#AAAAAA']);
	});
});
