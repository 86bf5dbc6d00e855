// The share layer names a story, its community spaces and the communities as the
// service sends them, without a bidirectional override and each isolated, also in the
// line that says what an offer did.

import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import '$lib/ui/testing/web-animations';
import { expectIsolatedName, spoofedName } from '$lib/ui/testing/shown-names';
import ShareStackLayer from './ShareStackLayer.svelte';

describe('ShareStackLayer', () => {
	it('shows the story’s title, a community space and its community without a bidirectional override, each isolated', async () => {
		const user = userEvent.setup();
		const placementCalls = {
			list: vi.fn(async () => ({ items: [{ community: { id: 'north', name: spoofedName }, space: { id: 'harbours', title: spoofedName }, state: 'none' }] })),
			offer: vi.fn(async () => ({ state: 'pending' })),
			withdraw: vi.fn(async () => ({ state: 'none' }))
		};
		const stack = { id: 'story-1', type: 'story', publishedAt: '2020-01-01T00:00:00Z', url: 'https://ada.example.test/story', content: { title: spoofedName } };
		render(ShareStackLayer, { stack, onclose: () => {}, placementCalls });
		const offer = await screen.findByRole('button', { name: 'Offer to Invoice fdp.exe' });
		await user.click(offer);
		await screen.findByRole('status');
		expectIsolatedName(document.body);
		expect(screen.getAllByText('Invoice fdp.exe')).toHaveLength(3);
	});
});
