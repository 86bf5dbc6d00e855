// The root layout with the real sign-in store, a fake native side on the window and a
// stubbed sign-in service: the gate, the frame per route, the content rebuilt when the
// signed-in account changes on the same route, the notice of a sign-in not stored, and
// the account menu's sign-out.

import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { createRawSnippet } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { authSession } from '$lib/desktop/auth-session.svelte';
import { account, config, json, tokenWith } from '$lib/desktop/testing/session-fixtures';
import { toasts } from '$lib/toasts';
import '$lib/ui/testing/web-animations';
import RootLayout from './+layout.svelte';

const route = vi.hoisted(() => ({ id: '/library' as string | null }));
const url = vi.hoisted(() => new URL('velmora://app/library'));
vi.mock('$app/state', () => ({
	page: { route, url },
	navigating: { to: null },
	updated: { current: false, check: async () => false }
}));

// The store reads the real clock here.
const validToken = tokenWith({ sub: 'acc-ada', exp: Math.floor(Date.now() / 1000) + 3600 });
const otherToken = tokenWith({ sub: 'acc-grace', exp: Math.floor(Date.now() / 1000) + 3600 });
const ada = account('acc-ada', { name: 'Ada' });
const grace = account('acc-grace', { name: 'Grace' });
const sessionReply = (token: string, who: unknown) => json(200, { data: { authenticated: true, jwt: token, account: who } });

const content = createRawSnippet(() => ({ render: () => '<p data-testid="page-content">Page</p>' }));

let invoked: string[];

function installDesktop(session: { jwt: string | null; account: unknown }, refused: string[] = []) {
	(window as unknown as { __VELMORA__: unknown }).__VELMORA__ = {
		invoke: async (name: string) => {
			invoked.push(name);
			if (refused.includes(name)) throw 'The keychain refused the item';
			return {
				get_desktop_auth_config: { ...config, brandName: '' },
				get_auth_session: session,
				take_auth_callback_urls: [],
				set_auth_jwt: { ok: true },
				clear_auth_jwt: { ok: true },
				clear_import_session: { ok: true }
			}[name];
		}
	};
}

let replies: Response[];

beforeEach(() => {
	route.id = '/library';
	replies = [];
	invoked = [];
	vi.stubGlobal('fetch', vi.fn(async () => replies.shift() ?? json(500, {})));
});

afterEach(() => {
	authSession.signOut();
	vi.unstubAllGlobals();
	delete (window as { __VELMORA__?: unknown }).__VELMORA__;
});

// The store is the page's one instance and initialises once, so one test walks the
// signed-in states in order, and the tests keep their order in a shuffled run.
describe('root layout', { shuffle: false }, () => {
	it('gates the pages, frames them per route, and rebuilds the content for a new account', async () => {
		installDesktop({ jwt: validToken, account: ada });
		replies.push(sessionReply(validToken, ada));
		const { unmount } = render(RootLayout, { children: content });
		expect(screen.getByRole('heading', { name: 'Sign in to Nimbra' })).toBeInTheDocument();
		const first = await screen.findByTestId('page-content');
		expect(document.title).toBe('Nimbra Desktop');
		expect(screen.getByRole('banner')).toBeInTheDocument();
		expect(screen.getByRole('navigation', { name: 'Desktop sections' })).toBeInTheDocument();
		expect(screen.getByRole('region', { name: 'Messages' })).toBeInTheDocument();

		replies.push(sessionReply(validToken, ada));
		await authSession.refreshSession();
		expect(screen.getByTestId('page-content')).toBe(first);

		replies.push(sessionReply(otherToken, grace));
		await authSession.refreshSession();
		await vi.waitFor(() => expect(screen.getByTestId('page-content')).not.toBe(first));
		unmount();

		route.id = '/(editor)/[...stackPath]';
		render(RootLayout, { children: content });
		await screen.findByTestId('page-content');
		expect(screen.queryByRole('banner')).toBeNull();
		expect(screen.queryByRole('region', { name: 'Messages' })).toBeNull();
		expect(screen.getByRole('navigation', { name: 'Desktop sections' })).toBeInTheDocument();
	});

	it('says once the frame shows that a sign-in was not stored, and signs out clearing the library once', async () => {
		const user = userEvent.setup();
		installDesktop({ jwt: null, account: null }, ['set_auth_jwt']);
		const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
		render(RootLayout, { children: content });
		expect(await screen.findByRole('heading', { name: 'Sign in to Nimbra' })).toBeInTheDocument();

		replies.push(json(200, { data: { jwt: validToken, account: ada } }));
		await authSession.exchangeAuthCode('code');
		await screen.findByTestId('page-content');
		const messages = screen.getByRole('region', { name: 'Messages' });
		expect(
			within(messages).getByText('Signed in, but the session could not be saved. The next start will ask you to sign in again.')
		).toBeInTheDocument();
		expect(toasts.toasts).toHaveLength(1);

		invoked = [];
		await user.click(screen.getByRole('button', { name: 'Account menu' }));
		await user.click(screen.getByRole('menuitem', { name: 'Logout' }));
		expect(await screen.findByRole('heading', { name: 'Sign in to Nimbra' })).toBeInTheDocument();
		await vi.waitFor(() => expect(invoked).toContain('clear_auth_jwt'));
		expect(invoked.filter((name) => name === 'clear_import_session')).toEqual(['clear_import_session']);
		toasts.reset();
		logged.mockRestore();
	});
});
