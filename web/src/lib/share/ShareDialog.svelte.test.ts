// Only a stack's public address is shared: without one (the window's address is the
// editor's, in the app the app's own scheme) nothing is offered, and the card says why.
import { render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import ShareDialog from './ShareDialog.svelte';

vi.mock('$lib/links/links', async (original) => ({ ...(await original<typeof import('$lib/links/links')>()), openExternal: vi.fn() }));
const { openExternal } = await import('$lib/links/links');

describe('ShareDialog', () => {
	it.each([
		['no address', ''],
		['an address that is no web page', 'velmora://app/ada/story']
	])('with %s offers no target and no link, and says why', async (_name, url) => {
		render(ShareDialog, { title: 'Tides', url });
		expect(screen.getByRole('button', { name: 'Share to WhatsApp' })).toBeDisabled();
		expect(screen.queryByRole('textbox', { name: 'Link' })).toBeNull();
		expect(screen.getByRole('status')).toHaveTextContent('There is no public address to share yet.');
	});

	it('shares the stack’s public address', async () => {
		render(ShareDialog, { title: 'Tides', url: 'https://ada.example.test/tides' });
		screen.getByRole('button', { name: 'Share to WhatsApp' }).click();
		expect(openExternal).toHaveBeenCalledWith('https://api.whatsapp.com/send?text=https%3A%2F%2Fada.example.test%2Ftides');
		expect(screen.getByRole('textbox', { name: 'Link' })).toHaveValue('https://ada.example.test/tides');
	});
});
