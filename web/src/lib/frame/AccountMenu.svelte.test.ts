// The account button and menu: its entries per account, pages opened in the browser,
// and "Logout" clearing the local library before signing out.

import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { Account } from '$lib/api/records';
import { accountSeam, registerClearLocalLibrary, registerSignOut, type FrameAccount } from './account-seam.svelte';
import AccountMenu from './AccountMenu.svelte';
import { setImageSources } from '$lib/links/links';

// The hosts the fixtures' pictures come from count as media hosts.
setImageSources(['https://img.example.test']);

let opened: string[];

beforeEach(() => {
	opened = [];
	vi.spyOn(window, 'open').mockImplementation((url) => (opened.push(String(url)), null));
});

afterEach(() => {
	accountSeam.reset();
	recordStores.session.account = null;
	vi.restoreAllMocks();
});

function renderFor(account: FrameAccount | null, onlogout = vi.fn()) {
	accountSeam.registerAccountSource(() => account);
	const { unmount } = render(AccountMenu, { baseUrl: 'https://app.example.test/', onlogout });
	return Object.assign(onlogout, { unmount });
}

const entries = () => screen.getAllByRole('menuitem').map((item) => item.textContent?.trim());

describe('account menu', () => {
	it.each([
		{ who: 'a creator with a site', account: { id: 'a', name: 'Ada', url: 'https://ada.example.test' }, shown: ['Visit site', 'Audience', 'Account', 'Logout'] },
		{ who: 'a creator without a site', account: { id: 'a', name: 'Ada', url: null }, shown: ['Audience', 'Account', 'Logout'] },
		{ who: 'a site that is not http(s)', account: { id: 'a', name: 'Ada', url: 'javascript:alert(1)' }, shown: ['Audience', 'Account', 'Logout'] },
		{ who: 'a community', account: { id: 'c', name: 'North', kind: 'community' }, shown: ['Events', 'Audience', 'Account', 'Logout'] }
	])('lists the entries for $who', async ({ account, shown }) => {
		const user = userEvent.setup();
		renderFor(account);
		await user.click(screen.getByRole('button', { name: 'Account menu' }));
		expect(screen.getByRole('menu', { name: 'Account' })).toBeInTheDocument();
		expect(entries()).toEqual(shown);
	});

	it('opens the web application pages in the browser and closes', async () => {
		const user = userEvent.setup();
		renderFor({ id: 'c', name: 'North', kind: 'community', url: 'https://north.example.test' });
		const cases: Array<[string, string]> = [
			['Visit site', 'https://north.example.test/'],
			['Events', 'https://app.example.test/account/community?tab=events'],
			['Audience', 'https://app.example.test/account/audience'],
			['Account', 'https://app.example.test/account']
		];
		for (const [label, url] of cases) {
			await user.click(screen.getByRole('button', { name: 'Account menu' }));
			await user.click(screen.getByRole('menuitem', { name: label }));
			expect(opened.at(-1)).toBe(url);
			expect(screen.queryByRole('menu')).toBeNull();
		}
	});

	it('shows "?" on grey for an account without name and picture, and the picture when there is one', () => {
		const first = renderFor({ id: 'x', name: null, pictureUrl: null });
		expect(screen.getByRole('button', { name: 'Account menu' })).toHaveTextContent('?');
		first.unmount();
		renderFor({ id: 'y', name: 'Grace', pictureUrl: 'https://img.example.test/g.jpg' });
		expect(screen.getByRole('img', { name: 'Grace' })).toHaveAttribute('src', 'https://img.example.test/g.jpg');
	});

	it('reads the session account when no source is registered', async () => {
		recordStores.session.account = { id: 'acc', name: 'Grace Hopper', url: null } as unknown as Account;
		render(AccountMenu, { baseUrl: 'https://app.example.test', onlogout: () => {} });
		expect(screen.getByRole('button', { name: 'Account menu' })).toHaveTextContent('G');
	});

	it('hands "Logout" to its handler and closes', async () => {
		const user = userEvent.setup();
		const onlogout = renderFor({ id: 'a', name: 'Ada' });
		await user.click(screen.getByRole('button', { name: 'Account menu' }));
		await user.click(screen.getByRole('menuitem', { name: 'Logout' }));
		expect(onlogout).toHaveBeenCalledOnce();
		expect(screen.queryByRole('menu')).toBeNull();
	});
});

describe('sign-out through the seam', () => {
	it('clears the local library, then signs out, once at a time', async () => {
		const steps: string[] = [];
		let finishClear!: () => void;
		registerClearLocalLibrary(() => new Promise<void>((resolve) => ((finishClear = resolve), steps.push('clear'))));
		registerSignOut(() => void steps.push('sign out'));
		const first = accountSeam.signOut();
		void accountSeam.signOut();
		expect(steps).toEqual(['clear']);
		expect(accountSeam.signingOut).toBe(true);
		finishClear();
		await first;
		expect(steps).toEqual(['clear', 'sign out']);
		expect(accountSeam.signingOut).toBe(false);
	});

	it('still signs out when clearing fails', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const signOut = vi.fn();
		registerClearLocalLibrary(() => Promise.reject(new Error('scan running')));
		registerSignOut(signOut);
		await accountSeam.signOut();
		expect(signOut).toHaveBeenCalledOnce();
		expect(console.error).toHaveBeenCalledWith('Sign-out: could not clear the local library', expect.any(Error));
	});

	it('a removed registration is no longer called', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const signOut = vi.fn();
		const unregister = registerSignOut(signOut);
		unregister();
		await accountSeam.signOut();
		expect(signOut).not.toHaveBeenCalled();
	});
});
