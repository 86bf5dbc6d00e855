import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The signed-in account as the page editor reads it (its site footer comes from here).
const session = vi.hoisted(() => ({ account: null as unknown, updateAccount(account: unknown) { session.account = account; } }));
vi.mock('$lib/desktop/auth-session.svelte', () => ({ authSession: session }));

import { recordStores } from '$lib/api/record-stores.svelte';
import type { Account, StackRecord } from '$lib/api/records';
import { toasts } from '$lib/toasts';
import { expectIsolatedName, spoofedName } from '$lib/ui/testing/shown-names';
import SiteFooter from './SiteFooter.svelte';
import SiteFooterSettings from './SiteFooterSettings.svelte';

function signIn(properties: Record<string, unknown>): void {
	recordStores.session.account = { id: 'acc-1', name: 'Ada Lovelace', username: 'ada', properties } as unknown as Account;
	session.account = recordStores.session.account;
}

const contact = {
	city: 'Oslo',
	timezone: 'UTC',
	email: 'ada@example.com',
	website: 'www.ada.example',
	phone: '+47 555 0100',
	address: 'Harbour Road 1\nOslo',
	instagram: '@ada/',
	vimeo: 'https://vimeo.com/ada'
};

afterEach(() => {
	vi.useRealTimers();
	recordStores.session.account = null;
	session.account = null;
	delete recordStores.stack[''];
});

describe('SiteFooter', () => {
	it('shows the classic contact lines with their labels, safe links and the credit row of the site footer', () => {
		signIn({ contact, branding: { subscribePlacement: 'footer' } });
		render(SiteFooter, { footer: { footerStyle: 'classic', headline: 'Say hello' } });
		expect(screen.getByText('Say hello')).toBeInTheDocument();
		expect(screen.getByRole('link', { name: 'ada@example.com' })).toHaveAttribute('href', 'mailto:ada@example.com');
		const site = screen.getByRole('link', { name: 'ada.example' });
		expect(site).toHaveAttribute('href', 'https://www.ada.example/');
		expect(site).toHaveAttribute('rel', 'noopener noreferrer');
		expect(screen.getByRole('link', { name: '@ada/' })).toHaveAttribute('href', 'https://www.instagram.com/ada');
		expect(screen.getByRole('link', { name: 'Vimeo' })).toHaveAttribute('href', 'https://vimeo.com/ada');
		expect(screen.getByRole('link', { name: '+47 555 0100' })).toHaveAttribute('href', 'tel:+475550100');
		expect([...document.querySelectorAll('dt')].map((label) => label.textContent)).toEqual(['E', 'A', 'P', 'W']);
		expect(screen.getByText(`\u2068Ada Lovelace\u2069 © ${new Date().getFullYear()}`)).toBeInTheDocument();
		expect(screen.getByRole('button', { name: 'Subscribe' })).toBeInTheDocument();
		expect(screen.getByText(/Made with/)).toBeInTheDocument();
	});

	// The name in the credit row is the account's own, or its username when it has none.
	it.each([
		['the account’s name', { name: spoofedName, username: 'ada' }],
		['the username of an account whose name is only an override', { name: '\u202E', username: spoofedName }]
	])('credits %s without its bidirectional overrides, isolated', (_name, names) => {
		signIn({ contact });
		Object.assign(recordStores.session.account!, names);
		const { container } = render(SiteFooter, { footer: { footerStyle: 'classic', headline: '' } });
		expectIsolatedName(container);
	});

	it('shows the studio newsletter only when the subscribe button is placed in the footer', () => {
		signIn({ contact, branding: { subscribePlacement: 'header' } });
		const { unmount } = render(SiteFooter, { footer: { footerStyle: 'studio', headline: 'Letters' } });
		expect(screen.queryByText('Newsletter')).toBeNull();
		expect(document.querySelector('.footer-studio-contact')).toHaveClass('without-newsletter');
		unmount();
		signIn({ contact, branding: { subscribePlacement: 'footer' } });
		render(SiteFooter, { footer: { footerStyle: 'studio', headline: 'Letters' } });
		expect(screen.getByText('Newsletter')).toBeInTheDocument();
		expect(screen.getByText('Letters')).toBeInTheDocument();
		expect(document.querySelector('.footer-studio-contact')).not.toHaveClass('without-newsletter');
	});

	it('turns the minimal clock over within 30 seconds of the minute', () => {
		vi.useFakeTimers();
		vi.setSystemTime(new Date(Date.UTC(2026, 5, 1, 9, 59, 45)));
		signIn({ contact: { city: 'Oslo', timezone: 'UTC', phone: '123' } });
		render(SiteFooter, { footer: { footerStyle: 'minimal', headline: '' } });
		expect(screen.getByLabelText('Local time in Oslo: 09:59')).toHaveTextContent('09:59');
		vi.advanceTimersByTime(30_000);
		flushSync();
		expect(screen.getByLabelText('Local time in Oslo: 10:00')).toBeInTheDocument();
		// Without an address the fourth column is the phone.
		expect(screen.getAllByRole('heading', { level: 4 }).map((heading) => heading.textContent)).toEqual(['Location', 'Phone']);
	});

	it('shows no clock for an unknown zone', () => {
		signIn({ contact: { city: 'Oslo', timezone: 'Nowhere/Town' } });
		render(SiteFooter, { footer: { footerStyle: 'minimal', headline: '' } });
		expect(screen.getByText('Oslo')).toBeInTheDocument();
		expect(document.querySelector('time')).toBeNull();
	});

	it('takes a section style from its preset and has no credit row for classic sections', () => {
		signIn({ contact });
		recordStores.stack[''] = { id: '', contentDraft: { blocks: [{ id: 'block-1', presetName: 'page-footer-section-minimal', properties: {} }] } } as unknown as StackRecord;
		render(SiteFooter, { blockId: 'block-1' });
		expect(document.querySelector('footer')).toHaveAttribute('data-footer-style', 'minimal');
		expect(screen.queryByText(/Made with/)).toBeNull();
	});
});

describe('SiteFooterSettings', () => {
	beforeEach(() => signIn({ contact: { city: 'Oslo' }, branding: { subscribePlacement: 'header' } }));

	it('puts the previous subscribe placement back when saving it fails', async () => {
		recordStores.stack[''] = { id: '', contentDraft: { blocks: [{ id: 'block-1', presetName: 'page-footer-section-studio', properties: {} }] } } as unknown as StackRecord;
		const postBranding = vi.fn().mockRejectedValueOnce(new Error('Branding is locked')).mockResolvedValueOnce({ properties: { branding: { subscribePlacement: 'footer' } } });
		const error = vi.spyOn(toasts, 'error');
		const success = vi.spyOn(toasts, 'success');
		const user = userEvent.setup();
		render(SiteFooterSettings, { blockId: 'block-1', services: { putContact: vi.fn(), postBranding } });
		await user.click(screen.getByRole('tab', { name: 'General' }));
		const select = screen.getByRole('combobox', { name: 'Subscribe Button' });
		await user.selectOptions(select, 'footer');
		expect(postBranding).toHaveBeenCalledWith({ subscribePlacement: 'footer' });
		expect(error).toHaveBeenCalledWith('Branding is locked');
		expect(select).toHaveValue('header');
		await user.selectOptions(select, 'footer');
		expect(success).toHaveBeenCalledWith('Subscribe button updated');
		expect(select).toHaveValue('footer');
	});

	it('saves the site footer through contact and branding and closes', async () => {
		const calls: string[] = [];
		const putContact = vi.fn(async (value: object) => (calls.push('PUT'), { contact: value }));
		const postBranding = vi.fn(async (value: object) => (calls.push('POST'), { properties: { contact: { city: 'Bergen' }, branding: value } }));
		const onclose = vi.fn();
		const user = userEvent.setup();
		render(SiteFooterSettings, { onclose, services: { putContact, postBranding } });
		expect(screen.getByRole('heading', { name: 'Site Footer Settings' })).toBeInTheDocument();
		await user.click(within(screen.getByRole('radiogroup', { name: 'Presentation Style' })).getByRole('radio', { name: /Studio/ }));
		await user.click(screen.getByRole('tab', { name: 'General' }));
		await user.type(screen.getByRole('textbox', { name: 'Newsletter headline' }), 'Letters');
		const city = screen.getByRole('textbox', { name: 'City' });
		await user.clear(city);
		await user.type(city, 'Bergen');
		await user.click(screen.getByRole('button', { name: 'Save' }));
		expect(calls).toEqual(['PUT', 'POST']);
		expect(putContact).toHaveBeenCalledWith({ city: 'Bergen' });
		expect(postBranding).toHaveBeenCalledWith({ footer: { style: 'studio', headline: 'Letters' }, subscribePlacement: 'header' });
		expect(onclose).toHaveBeenCalled();
		// The signed-in account the pages read has the saved footer, not only the record store.
		expect((session.account as Account).properties).toMatchObject({ branding: { footer: { style: 'studio' } } });
	});
});
