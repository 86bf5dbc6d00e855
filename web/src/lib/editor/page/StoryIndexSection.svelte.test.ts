// The story index of a page lists the stories by their titles as the service sends them,
// never reordered by a bidirectional override, each isolated from its neighbours.

import { render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, it, vi } from 'vitest';
import { expectIsolatedName, shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import StoryIndexSection from './StoryIndexSection.svelte';

vi.mock('./page-client', () => ({
	fetchStoryIndex: async () => ({
		items: [
			{ id: 's1', title: spoofedName, url: 'https://ada.example.test/s1', path: '/ada/s1', coverImageUrl: null },
			{ id: 's2', title: 'Harbour at dawn', url: 'https://ada.example.test/s2', path: '/ada/s2', coverImageUrl: null }
		],
		spaceMissing: false
	})
}));

// jsdom has no layout observers; the cover preview only needs ones that never report.
class QuietObserver {
	observe() {}
	disconnect() {}
}

beforeEach(() => {
	vi.stubGlobal('IntersectionObserver', QuietObserver);
	vi.stubGlobal('ResizeObserver', QuietObserver);
});
afterEach(() => vi.unstubAllGlobals());

describe('StoryIndexSection', () => {
	it('lists each story by its title without bidirectional overrides, isolated', async () => {
		const { container } = render(StoryIndexSection, { blockId: 'b1' });
		await screen.findByRole('link', { name: shownSpoofedName });
		expectIsolatedName(container);
	});
});
