import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { recordStores } from '$lib/api/record-stores.svelte';
import { AuthSession } from './auth-session.svelte';
import SignInSplash from './SignInSplash.svelte';
import { account, fakeBridge, json, now, validToken } from './testing/session-fixtures';

function signedOutSession(replies: Response[] = []) {
	const bridge = fakeBridge();
	const fetch = vi.fn(async () => replies.shift() ?? json(500, {}));
	const session = new AuthSession({ bridge, fetch: fetch as unknown as typeof globalThis.fetch, now: () => now, accountResets: [] });
	return { bridge, fetch, session };
}

beforeEach(() => {
	recordStores.session.account = null;
});

describe('SignInSplash', () => {
	it('checks the session first, then offers Continue', async () => {
		const { session } = signedOutSession();
		render(SignInSplash, { brandName: 'Nimbra', session });
		expect(screen.getByRole('main', { name: 'Sign in required' })).toBeInTheDocument();
		expect(screen.getByRole('heading', { name: 'Sign in to Nimbra' })).toBeInTheDocument();
		expect(screen.getByRole('button', { name: 'Checking session...' })).toBeDisabled();
		await session.init();
		expect(await screen.findByRole('button', { name: 'Continue' })).toBeEnabled();
	});

	it('opens the sign-in page, then exchanges a pasted code sent trimmed', async () => {
		const user = userEvent.setup();
		const { session, bridge, fetch } = signedOutSession([json(200, { data: { jwt: validToken, account: account('acc-ada') } })]);
		await session.init();
		render(SignInSplash, { brandName: 'Nimbra', session });
		await user.click(screen.getByRole('button', { name: 'Continue' }));
		expect(bridge.openAuthSignIn).toHaveBeenCalledOnce();
		expect(await screen.findByText('Waiting for sign-in')).toBeInTheDocument();
		const submit = screen.getByRole('button', { name: 'Continue' });
		expect(submit).toBeDisabled();
		await user.type(screen.getByLabelText('One-time sign-in code'), '  abc123  ');
		await user.click(submit);
		await vi.waitFor(() => expect(session.isAuthenticated).toBe(true));
		const [, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
		expect(JSON.parse(String(init.body))).toEqual({ code: 'abc123' });
		expect(screen.getByLabelText('One-time sign-in code')).toHaveValue('');
		session.destroy();
	});

	it('shows the address to open by hand on a line of its own when no browser opens', async () => {
		const user = userEvent.setup();
		const { session, bridge } = signedOutSession();
		const address = 'http://127.0.0.1:40111/sign-in?redirect_url=nimbra%3A%2F%2Fauth%2Fcallback';
		bridge.openAuthSignIn.mockRejectedValueOnce(`Failed to open sign in URL: no browser. Open this address in a browser to sign in: ${address}`);
		await session.init();
		render(SignInSplash, { brandName: 'Nimbra', session });
		await user.click(screen.getByRole('button', { name: 'Continue' }));
		const alert = await screen.findByRole('alert');
		expect(alert).toHaveTextContent('Failed to open sign in URL: no browser. Open this address in a browser to sign in:');
		expect(screen.getByText(address)).toBeInTheDocument();
		expect(screen.getByText('Waiting for sign-in')).toBeInTheDocument();
		session.destroy();
	});

	it('shows a service message as text, never as markup', async () => {
		const user = userEvent.setup();
		const { session } = signedOutSession([json(409, { error: { message: '<img src=x onerror=alert(1)>Locked' } })]);
		await session.init();
		render(SignInSplash, { brandName: 'Nimbra', session });
		await user.click(screen.getByRole('button', { name: 'Continue' }));
		await user.type(await screen.findByLabelText('One-time sign-in code'), 'abc');
		await user.click(screen.getByRole('button', { name: 'Continue' }));
		const alert = await screen.findByRole('alert');
		expect(alert).toHaveTextContent('<img src=x onerror=alert(1)>Locked');
		expect(alert.querySelector('img')).toBeNull();
		expect(screen.getByText('Waiting for sign-in')).toBeInTheDocument();
		session.destroy();
	});
});
