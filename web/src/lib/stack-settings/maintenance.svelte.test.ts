import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import MaintenanceTab from './MaintenanceTab.svelte';
import { moveTargets } from './stack-settings';

const spaces = [
	{ id: 'home', title: 'Home', layout: 'zine' },
	{ id: 'notes', title: 'Notes', layout: 'blog' },
	{ id: 'prints', title: 'Prints', layout: 'print' }
];

function renderTab(props: { storyLayout?: string; contents?: unknown[] | null; isStory?: boolean } = {}) {
	const storyLayout = props.storyLayout ?? 'issue';
	const handlers = { ondiscard: vi.fn(), onmove: vi.fn(), onremove: vi.fn() };
	render(MaintenanceTab, {
		word: props.isStory === false ? 'space' : 'story',
		isStory: props.isStory ?? true,
		storyLayout,
		targets: props.isStory === false ? [] : moveTargets(storyLayout, 'home', spaces),
		contents: props.contents === undefined ? [] : props.contents,
		running: null,
		busy: false,
		...handlers
	});
	return handlers;
}

describe('maintenance', () => {
	it.each([
		{ what: 'while the stories load: no removal, no count', contents: null, enabled: false, count: null },
		{ what: 'with two stories inside: the count', contents: ['a', 'b'], enabled: false, count: 'Currently space contains 2 element(s).' },
		{ what: 'when empty: removal', contents: [], enabled: true, count: null }
	])('a space $what', ({ contents, enabled, count }) => {
		renderTab({ isStory: false, contents });
		expect((screen.getByRole('button', { name: 'Remove space' }) as HTMLButtonElement).disabled).toBe(!enabled);
		if (count) expect(screen.getByText(count, { exact: false })).toBeTruthy();
		else expect(screen.queryByText(/Currently/)).toBeNull();
		expect(screen.queryByRole('button', { name: 'Move space' })).toBeNull();
	});

	it('removes only after the second click', async () => {
		const user = userEvent.setup();
		const { onremove } = renderTab({ isStory: false });
		await user.click(screen.getByRole('button', { name: 'Remove space' }));
		expect(onremove).not.toHaveBeenCalled();
		await user.click(screen.getByRole('button', { name: 'Remove space' }));
		expect(onremove).toHaveBeenCalledTimes(1);
	});

	it('moves with the layout change confirmed when the target converts the story', async () => {
		const user = userEvent.setup();
		const { onmove } = renderTab();
		await user.click(screen.getByRole('button', { name: 'Move story' }));
		expect(screen.getByRole('combobox')).toHaveProperty('value', 'notes');
		expect(screen.getByRole('note').textContent).toContain('Moving to this space converts the story to');
		expect(screen.getByRole('note').textContent).toContain('Article. This changes how it is edited and displayed.');
		await user.click(screen.getByRole('button', { name: 'Move story' }));
		await user.click(screen.getByRole('button', { name: 'Move story' }));
		expect(onmove).toHaveBeenCalledWith(expect.objectContaining({ id: 'notes', storyLayout: 'article' }), true);
	});

	it('never warns a print zine, which stays one in any space that takes it', async () => {
		const user = userEvent.setup();
		const { onmove } = renderTab({ storyLayout: 'print-zine' });
		await user.click(screen.getByRole('button', { name: 'Move story' }));
		expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual(['Prints']);
		expect(screen.queryByRole('note')).toBeNull();
		await user.click(screen.getByRole('button', { name: 'Move story' }));
		await user.click(screen.getByRole('button', { name: 'Move story' }));
		expect(onmove).toHaveBeenCalledWith(expect.objectContaining({ id: 'prints' }), false);
	});
});
