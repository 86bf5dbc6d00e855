import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import './testing/web-animations';
import FormHarness from './testing/FormHarness.svelte';

function setup(props: { allowCustom?: boolean; required?: boolean } = {}) {
	const values = $state({ title: '', country: '', listed: false, tab: 0 });
	const user = userEvent.setup();
	render(FormHarness, { ...props, values });
	return { values, user };
}

describe('form rows', () => {
	it('name their controls by the row label and write back through bindings', async () => {
		const { values, user } = setup();
		await user.type(screen.getByRole('textbox', { name: 'Title' }), 'Lofoten');
		await user.click(screen.getByRole('switch', { name: 'Listed' }));
		expect(values).toMatchObject({ title: 'Lofoten', listed: true });
	});
});

describe('Combobox', () => {
	it('filters by label or value ignoring case, and the arrow keys and Enter choose', async () => {
		const { values, user } = setup();
		const field = screen.getByRole('combobox', { name: 'Country' });
		await user.type(field, 'D');
		expect(screen.getAllByRole('option').map((option) => option.textContent?.trim())).toEqual(['Germany', 'Denmark']);
		await user.keyboard('{ArrowDown}{ArrowDown}');
		expect(field).toHaveAttribute('aria-activedescendant', expect.stringMatching(/-1$/));
		await user.keyboard('{ArrowDown}{Enter}');
		expect(values.country).toBe('de');
		expect(field).toHaveValue('Germany');
		expect(screen.queryByRole('listbox')).toBeNull();
	});

	it('keeps typed text that names no option as the value when custom values are allowed', async () => {
		const { values, user } = setup();
		const field = screen.getByRole('combobox', { name: 'Country' });
		await user.type(field, 'Iceland');
		expect(values.country).toBe('Iceland');
		await user.clear(field);
		await user.type(field, 'france');
		expect(values.country).toBe('fr');
		await user.keyboard('{Escape}');
		expect(screen.queryByRole('listbox')).toBeNull();
	});

	it('restores the chosen label on leaving when custom values are not allowed', async () => {
		const { values, user } = setup({ allowCustom: false });
		const field = screen.getByRole('combobox', { name: 'Country' });
		await user.click(field);
		await user.click(screen.getByRole('option', { name: 'Denmark' }));
		await user.type(field, 'xyz');
		await user.tab();
		expect(values.country).toBe('dk');
		expect(field).toHaveValue('Denmark');
	});

	it('reports a required empty field as "Please select an option."', async () => {
		const { user } = setup({ required: true });
		const field = screen.getByRole('combobox', { name: 'Country' }) as HTMLInputElement;
		expect(field.validationMessage).toBe('Please select an option.');
		await user.type(field, 'Denmark');
		expect(field.validationMessage).toBe('');
	});
});

describe('SettingsWithTabs', () => {
	it('moves between tabs with the arrow keys and shows the selected panel', async () => {
		const { values, user } = setup();
		await user.click(screen.getByRole('tab', { name: 'General' }));
		await user.keyboard('{ArrowLeft}');
		expect(screen.getByRole('tab', { name: 'Advanced' })).toHaveFocus();
		expect(screen.getByRole('tab', { name: 'Advanced' })).toHaveAttribute('aria-selected', 'true');
		expect(screen.getByRole('tabpanel', { name: 'Advanced' })).toHaveTextContent('Panel 2');
		await user.keyboard('{Home}');
		expect(values.tab).toBe(0);
	});
});
