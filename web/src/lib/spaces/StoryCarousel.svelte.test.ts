// The story carousel: its title and type chip, each card's link, badge, picture or
// letter and stats button, and the countdown with readiness and the nudge, read at a
// fixed present.

import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import StoryCarousel from './StoryCarousel.svelte';
import type { CarouselStory } from './story-carousel';
import { setImageSources } from '$lib/links/links';

// The hosts the fixtures' pictures come from count as media hosts.
setImageSources(['https://cdn.test']);

const hour = 3_600_000;
const now = Date.UTC(2026, 2, 5, 9, 0); // Thursday, 10:00 in Berlin
const nextSix = Date.UTC(2026, 2, 5, 17, 0);
const schedule = { version: 1, timezone: 'Europe/Berlin', rule: { kind: 'daily', interval: 1 }, times: ['18:00'], reminderDays: 0 };
const space = { title: 'Harbour zine', properties: { layout: 'zine' }, publishingSchedule: schedule };

const draft: CarouselStory = { id: 'd', title: 'low tide', path: '/ada/low-tide', publicationState: 'draft' };
const scheduled: CarouselStory = { id: 's', title: 'High water', path: '/ada/high', publicationState: 'scheduled', publishedAt: nextSix - 11 * hour, thumbnailUrl: 'https://cdn.test/t.jpg' };

beforeEach(() => {
	vi.useFakeTimers({ toFake: ['Date'] });
	vi.setSystemTime(now);
	// jsdom has no media queries; the slider asks for its breakpoints.
	vi.stubGlobal('matchMedia', (query: string) => ({ media: query, matches: false, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {} }));
});
afterEach(() => {
	vi.useRealTimers();
	vi.unstubAllGlobals();
});

describe('StoryCarousel', () => {
	it('titles the carousel with the space’s title without a bidirectional override, isolated', () => {
		render(StoryCarousel, { space: { ...space, title: 'Invoice \u202Efdp.exe' }, stories: [draft], titleHref: '/harbour' });
		const heading = screen.getByRole('heading', { name: 'Invoice fdp.exe' });
		expect(heading.textContent).not.toMatch(/[\u202a-\u202e\u2066-\u2069]/);
		expect(within(heading).getByRole('link')).toHaveAttribute('dir', 'auto');
		expect(screen.getByRole('region', { name: 'Invoice fdp.exe' })).toBeInTheDocument();
	});

	it('titles the carousel with the space and links each card with its badge', async () => {
		const user = userEvent.setup();
		const onstats = vi.fn();
		const { container } = render(StoryCarousel, {
			space,
			stories: [draft, { ...scheduled, coverImageUrl: 'https://cdn.test/c.jpg' }, { id: 'x', title: '', publicationState: 'published' }],
			storyHref: (story) => (story.id === 'd' ? '/edit/d' : null),
			storyMeta: (story) => (story.id === 'x' ? '12 views' : null),
			onstats,
			titleHref: '/harbour'
		});

		expect(screen.getByRole('region', { name: 'Harbour zine' })).toHaveAttribute('id', 'carousel-harbour-zine');
		expect(screen.getByRole('heading', { name: 'Harbour zine' })).toBeInTheDocument();
		expect(screen.getByRole('link', { name: 'All stories' })).toHaveAttribute('href', '/harbour');
		expect(screen.getByText('Zine')).toHaveAttribute('title', 'Issues and editorial editions');

		expect(screen.getByRole('link', { name: 'low tide, Draft' })).toHaveAttribute('href', '/edit/d');
		expect(screen.getByRole('link', { name: /^High water, Scheduled · \d\d\. Mar \d\d:\d\d (UTC|GMT[+-][\d:]+|[A-Z]{3,5})$/ })).toHaveAttribute('href', '/ada/high');
		// A story without an in-app path is shown, but is not a link.
		expect(screen.queryByRole('link', { name: 'Untitled, Published' })).toBeNull();
		expect(screen.getByLabelText('Untitled, Published')).toBeInTheDocument();
		// Without a picture the title's first letter stands in, upper-cased; "S" without a title.
		expect([...container.querySelectorAll('.story-card__initial')].map((letter) => letter.textContent)).toEqual(['L', 'S']);

		await user.click(screen.getByRole('button', { name: 'Stats for Untitled: 12 views' }));
		expect(onstats).toHaveBeenCalledWith(expect.objectContaining({ id: 'x' }), expect.any(MouseEvent));
	});

	it('counts down to the next publication; a story scheduled for it hides the nudge', () => {
		render(StoryCarousel, { space, stories: [draft, scheduled], scheduleStories: [draft, scheduled], nudge: 'plans your next issue.' });
		const countdown = screen.getByRole('note');
		expect(countdown).toHaveTextContent('Today');
		expect(countdown).toHaveTextContent('Publication scheduled');
		expect(countdown.getAttribute('aria-label')).toMatch(/^Today\. Publication scheduled\. Thursday, March 5, 2026/);
		expect(screen.queryByText('plans your next issue.', { exact: false })).toBeNull();
	});

	it('nudges with the brand name while only a draft waits', () => {
		render(StoryCarousel, { space, stories: [draft], scheduleStories: [draft], nudge: 'plans your next issue.' });
		expect(screen.getByRole('note')).toHaveTextContent('Draft available');
		expect(screen.getByText('plans your next issue.', { exact: false })).toHaveTextContent(/^Nimbra plans your next issue\.$/);
	});

	it('shows no countdown without a schedule, and the empty message without stories', () => {
		render(StoryCarousel, { space: { title: ' ', properties: { layout: 'odd' } }, stories: [], scheduleStories: [] });
		expect(screen.queryByRole('note')).toBeNull();
		expect(screen.getByRole('heading', { name: 'Unsorted' })).toBeInTheDocument();
		expect(screen.getByText('Space')).toBeInTheDocument();
		expect(screen.getByText('Nothing here yet.')).toBeInTheDocument();
	});
});
