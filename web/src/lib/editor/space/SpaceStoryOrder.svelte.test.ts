// The story-order panel: what each entry says, which move buttons are open, and that a
// button saves the new order and announces it.

import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { StackRecord } from '$lib/api/records';
import SpaceStoryOrder from './SpaceStoryOrder.svelte';
import { spaceStories, type SpaceStoriesDeps } from './space-stories.svelte';
import { expectIsolatedName, shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';

const now = Date.now();
const stories: StackRecord[] = [
	{ id: 'a', sorting: 0, title: 'Harbour', contentDraft: { title: 'Harbour at dawn' }, publishedAt: now - 60_000, visibility: 'public' },
	{ id: 'b', sorting: 1, contentDraft: { title: '' }, publishedAt: now + 86_400_000, visibility: 'private' },
	{ id: 'c', sorting: 2, title: 'Nets', publishedAt: null, visibility: 'unlisted' }
];

function attach(reorder: SpaceStoriesDeps['reorder'], listed: StackRecord[] = stories) {
	spaceStories.attach('space-1', listed, {
		reorder,
		readStories: async () => listed,
		deleteStory: async () => undefined,
		restoreStory: async () => undefined,
		storeStory: () => undefined,
		error: vi.fn(),
		undoToast: vi.fn(),
		now: () => now,
		log: vi.fn()
	});
}

afterEach(() => spaceStories.reset());

describe('SpaceStoryOrder', () => {
	it('lists each story with its title, state and move buttons closed at the ends', () => {
		attach(async () => true);
		render(SpaceStoryOrder);
		const groups = screen.getAllByRole('group');
		expect(groups.map((group) => group.getAttribute('aria-label'))).toEqual(['Reorder Harbour at dawn', 'Reorder Untitled', 'Reorder Nets']);
		expect(screen.getByText(/^Published · /)).toBeInTheDocument();
		expect(screen.getByText(/^Scheduled · /)).toBeInTheDocument();
		expect(screen.getByText('Draft')).toBeInTheDocument();
		expect(screen.getByRole('button', { name: 'Move Harbour at dawn up' })).toBeDisabled();
		expect(screen.getByRole('button', { name: 'Move Nets down' })).toBeDisabled();
		expect(within(groups[1]).getByTitle('Move up')).toBeEnabled();
	});

	it('saves a move, closes the buttons while it is saved and announces the new place', async () => {
		let finish!: (ok: boolean) => void;
		const reorder = vi.fn(() => new Promise<boolean>((resolve) => (finish = resolve)));
		attach(reorder);
		const user = userEvent.setup();
		render(SpaceStoryOrder);
		await user.click(screen.getByRole('button', { name: 'Move Nets up' }));
		expect(reorder).toHaveBeenCalledWith('space-1', ['a', 'c', 'b']);
		expect(screen.getByRole('button', { name: 'Move Nets up' })).toBeDisabled();
		finish(true);
		expect(await screen.findByText('\u2068Nets\u2069 moved to position 2 of 3.')).toBeInTheDocument();
		expect(screen.getByRole('button', { name: 'Move Nets up' })).toBeEnabled();
	});

	describe('shows a story’s title without its bidirectional overrides, isolated', () => {
		const spoofed: StackRecord[] = [stories[0], { id: 's', sorting: 1, title: spoofedName, publishedAt: null, visibility: 'public' }];

		it.each([
			['in its entry', async () => {}],
			[
				'in the status after a move',
				async () => {
					await userEvent.setup().click(screen.getByRole('button', { name: `Move ${shownSpoofedName} up` }));
					await screen.findByText(/moved to position 1 of 2/);
				}
			]
		])('%s', async (_name, act) => {
			attach(async () => true, spoofed);
			const { container } = render(SpaceStoryOrder);
			await act();
			expectIsolatedName(container);
		});
	});
});
