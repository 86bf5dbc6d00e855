// The space view: heading texts, each view kind's cards linking to their stories, the
// card line with its draft badge, visibility tip, edit link and remove button, and the
// empty message.

import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { createRawSnippet } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { expectIsolatedName, spoofedName } from '$lib/ui/testing/shown-names';
import SpaceView from './SpaceView.svelte';
import type { SpaceViewStory } from './space-view';

const stories: SpaceViewStory[] = [
	{ id: 'out', title: 'Harbour at dawn', href: '/ada/harbour', isPublished: true, visibility: 'public', thumbnailUrl: 'https://cdn.test/a.jpg' },
	{ id: 'draft', title: '  ', href: '/ada/draft', isPublished: false, visibility: 'private', gridColumn: '1 / 13' }
];

afterEach(() => vi.unstubAllGlobals());

describe('SpaceView', () => {
	it.each(['zine', 'feed', 'journal'])('a %s space links every story and offers removal only for unpublished ones', async (layout) => {
		// The feed's masonry measures its width; jsdom has no layout.
		vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
		const user = userEvent.setup();
		const onremovestory = vi.fn();
		const { container } = render(SpaceView, { props: { title: 'Sea notes', subheadline: 'Tides', intro: '', layout, stories, editableStories: true, onremovestory } });

		expect(screen.getByRole('heading', { name: 'Sea notes' })).toBeInTheDocument();
		expect(screen.getByText('Tides')).toBeInTheDocument();
		expect(container.querySelector('.space__intro')).toBeNull();
		expect(screen.getByRole('link', { name: 'Harbour at dawn' })).toHaveAttribute('href', '/ada/harbour');
		expect(screen.getByRole('link', { name: 'Untitled' })).toHaveAttribute('href', '/ada/draft');
		expect(screen.getAllByRole('link', { name: 'Edit story' }).map((link) => link.getAttribute('href'))).toEqual(['/ada/harbour', '/ada/draft']);

		// The published story has no remove button; the draft's reports its id.
		const removes = screen.getAllByRole('button', { name: 'Remove story' });
		expect(removes).toHaveLength(1);
		expect(screen.getAllByText('Draft')).toHaveLength(1);
		expect(screen.getByRole('img', { name: 'Visibility: Private' })).toBeInTheDocument();
		expect(screen.getByRole('img', { name: 'Visibility: Public' })).toBeInTheDocument();
		await user.click(removes[0]);
		expect(onremovestory).toHaveBeenCalledWith('draft');
	});

	it.each(['zine', 'feed', 'journal'])('a %s space shows its title and its stories’ without a bidirectional override, each isolated', (layout) => {
		vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
		const { container } = render(SpaceView, { props: { title: spoofedName, layout, stories: [{ ...stories[0], title: spoofedName }] } });
		expect(screen.getByRole('heading', { name: 'Invoice fdp.exe' })).toBeInTheDocument();
		expect(screen.getByRole('link', { name: 'Invoice fdp.exe' })).toBeInTheDocument();
		expectIsolatedName(container);
	});

	it('marks a story waiting to go out as scheduled, as the archive does, not as a draft', () => {
		const scheduledAt = new Date(2026, 2, 5, 18, 0).getTime();
		render(SpaceView, { props: { title: 'Sea notes', layout: 'journal', stories: [{ id: 'later', title: 'Later', href: '/ada/later', isPublished: false, scheduledAt }] } });
		expect(screen.getByText(/^Scheduled · 05\. Mar 18:00 (UTC|GMT[+-][\d:]+|[A-Z]{3,5})$/)).toBeInTheDocument();
		expect(screen.queryByText('Draft')).toBeNull();
	});

	it('offers neither edit links nor removal in a read-only view', () => {
		render(SpaceView, { title: 'Sea notes', layout: 'blog', stories });
		expect(screen.queryByRole('link', { name: 'Edit story' })).toBeNull();
		expect(screen.queryByRole('button', { name: 'Remove story' })).toBeNull();
	});

	it('opens a story meant for a new window without a referrer', () => {
		render(SpaceView, { layout: 'zine', stories: [{ ...stories[0], target: '_blank' }] });
		const link = screen.getByRole('link', { name: 'Harbour at dawn' });
		expect(link).toHaveAttribute('target', '_blank');
		expect(link).toHaveAttribute('rel', 'noreferrer');
	});

	it('places spatial tiles by their grid column and marks editorial cards', () => {
		const { container } = render(SpaceView, { layout: 'portfolio', stories });
		const tiles = [...container.querySelectorAll<HTMLElement>('.space-story')];
		expect(tiles.map((tile) => tile.style.gridColumn)).toEqual(['3 / 9', '1 / 13']);
		expect(container.querySelector('.space')).toHaveClass('space', 'space--spatial', 'custom-branding');
	});

	it('shows the empty message, or the given content, in place of the list', () => {
		const { unmount } = render(SpaceView, { title: '', layout: 'zine', stories: [], emptyMessage: 'No stories in this space yet.' });
		expect(screen.getByRole('heading', { name: 'Untitled' })).toBeInTheDocument();
		expect(screen.getByText('No stories in this space yet.')).toBeInTheDocument();
		unmount();

		const content = createRawSnippet(() => ({ render: () => '<p>Own tiles</p>' }));
		render(SpaceView, { title: 'Sea notes', layout: 'journal', stories, content });
		expect(within(document.querySelector('.space__stories') as HTMLElement).getByText('Own tiles')).toBeInTheDocument();
		expect(screen.queryByRole('link', { name: 'Harbour at dawn' })).toBeNull();
	});

	it('draws an editorial card without cover image in its own colour, dark text turned light', () => {
		const { container } = render(SpaceView, {
			layout: 'print',
			stories: [{ id: 'c', title: 'Low tide', isPublished: true, cover: { background: '#111111', darkContrast: true }, facts: ['Issue 3', '24 pages', 'extra'] }]
		});
		const card = container.querySelector<HTMLElement>('.space-story');
		expect(card).toHaveClass('space-story--background', 'space-story--dark');
		expect(card?.style.getPropertyValue('--space-story-background')).toBe('#111111');
		expect(screen.getByText('Issue 3')).toBeInTheDocument();
		expect(screen.getByText('24 pages')).toBeInTheDocument();
		expect(screen.queryByText('extra')).toBeNull();
	});
});
