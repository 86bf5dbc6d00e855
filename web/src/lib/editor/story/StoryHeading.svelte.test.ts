// The story's heading shows the service's titles as they read, never reordered by a
// bidirectional override: the story's own title in its field, the space's in its link.

import { describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/svelte';

vi.mock('$lib/content/action-engine', async (importOriginal) => ({
	...(await importOriginal<typeof import('$lib/content/action-engine')>()),
	pushAction: vi.fn()
}));

import StoryHeading from './StoryHeading.svelte';

const bidiControls = /[\u202a-\u202e\u2066-\u2069]/;

describe('story heading', () => {
	it('shows the story’s and the space’s titles without a bidirectional override, the space’s isolated', async () => {
		const { container } = render(StoryHeading, {
			stackId: 'story-1',
			uid: 'acc-ada',
			title: 'Invoice \u202Efdp.exe',
			facts: [],
			space: { title: 'Ada \u202Eecaps', path: '/ada/space' }
		});
		await waitFor(() => expect(container.querySelector('.ProseMirror h1')).not.toBeNull());
		const title = container.querySelector('.ProseMirror h1') as HTMLElement;
		expect(title.textContent).toBe('Invoice fdp.exe');
		const space = screen.getByRole('link', { name: 'Ada ecaps' });
		expect(space.textContent).not.toMatch(bidiControls);
		expect(space).toHaveAttribute('dir', 'auto');
	});
});
