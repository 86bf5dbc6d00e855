// The bell and its panel: the count, the list and its states, reading one and all,
// links opened in the browser, and keyboard closing.

import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '$lib/api/app-config.svelte';
import type { AppNotification } from './notification-client';
import { notificationClient } from './notification-client';
import NotificationsMenu from './NotificationsMenu.svelte';
import { notifications } from './notifications.svelte';

vi.mock('./notification-client', async (original) => ({
	...(await original<typeof import('./notification-client')>()),
	notificationClient: { list: vi.fn(), markRead: vi.fn(), markAllRead: vi.fn() }
}));

const client = vi.mocked(notificationClient);

const note = (id: string, extra: Partial<AppNotification> = {}): AppNotification => ({
	id,
	category: 'Comments',
	message: `Message ${id}`,
	createdAt: new Date(Date.now() - 5 * 60_000).toISOString(),
	url: null,
	readAt: null,
	...extra
});

let opened: string[];

beforeEach(() => {
	appConfig.appUrl = 'https://app.example.test';
	opened = [];
	vi.spyOn(window, 'open').mockImplementation((url) => (opened.push(String(url)), null));
	client.list.mockResolvedValue({ notifications: [], unreadCount: 0 });
	client.markRead.mockResolvedValue(undefined);
	client.markAllRead.mockResolvedValue(undefined);
});

afterEach(() => {
	notifications.reset();
	vi.restoreAllMocks();
	client.list.mockReset();
});

describe('notifications menu', () => {
	it('shows "9+" for twelve unread and names the bell with the count', async () => {
		client.list.mockResolvedValue({ notifications: Array.from({ length: 12 }, (_, index) => note(`n${index}`)), unreadCount: 12 });
		render(NotificationsMenu, { preload: true });
		const bell = await screen.findByRole('button', { name: 'Notifications, 12 unread' });
		expect(bell).toHaveTextContent('9+');
	});

	it('hides the bell’s tip while its panel is open, where it would cover "Mark all as read"', async () => {
		const user = userEvent.setup();
		client.list.mockResolvedValue({ notifications: [note('a')], unreadCount: 1 });
		render(NotificationsMenu, { preload: true });
		const bell = await screen.findByRole('button', { name: 'Notifications, 1 unread' });
		await user.hover(bell);
		expect(screen.getByRole('tooltip')).toHaveTextContent('Notifications');
		await user.click(bell);
		expect(screen.queryByRole('tooltip')).toBeNull();
		await user.click(bell);
		expect(screen.getByRole('tooltip')).toHaveTextContent('Notifications');
	});

	it('shows a category and a message without a bidirectional override, each isolated', async () => {
		const user = userEvent.setup();
		client.list.mockResolvedValue({ notifications: [note('spoof', { category: 'Invoice \u202Efdp.exe', message: 'Open \u202Efdp.exe now' })], unreadCount: 1 });
		render(NotificationsMenu, { preload: true });
		await user.click(await screen.findByRole('button', { name: 'Notifications, 1 unread' }));
		const panel = screen.getByRole('dialog', { name: 'Notifications' });
		const category = within(panel).getByText('Invoice fdp.exe');
		const message = within(panel).getByText('Open fdp.exe now');
		for (const shown of [category, message]) {
			expect(shown.textContent).not.toMatch(/[\u202a-\u202e\u2066-\u2069]/);
			expect(shown).toHaveAttribute('dir', 'auto');
		}
	});

	it('opens the list, marks one read and opens its link in the browser', async () => {
		const user = userEvent.setup();
		client.list.mockResolvedValue({
			notifications: [
				note('linked', { url: 'https://ada.example.test/story', actionRequired: true, message: 'Ben commented' }),
				note('unsafe', { url: 'javascript:alert(1)', message: 'Odd link' }),
				note('old', { readAt: '2026-01-01T00:00:00Z', message: 'Already seen', createdAt: 'garbage' })
			],
			unreadCount: 2
		});
		render(NotificationsMenu, { preload: true });
		await user.click(await screen.findByRole('button', { name: 'Notifications, 2 unread' }));
		const panel = screen.getByRole('dialog', { name: 'Notifications' });

		const linked = within(panel).getByRole('link', { name: /Ben commented/ });
		expect(linked).toHaveTextContent('Action required');
		expect(linked).toHaveTextContent('5 minutes ago');
		expect(linked).toHaveAttribute('target', '_blank');
		expect(within(panel).getByRole('link', { name: /Odd link/ })).toHaveAttribute('href', '#');
		expect(within(panel).getByRole('link', { name: /Already seen/ })).toHaveTextContent('recently');

		await user.click(linked);
		expect(client.markRead).toHaveBeenCalledWith('linked');
		expect(opened).toEqual(['https://ada.example.test/story']);
		expect(screen.getByRole('button', { name: 'Notifications, 1 unread' })).toBeInTheDocument();

		await user.click(within(panel).getByRole('link', { name: /Odd link/ }));
		expect(client.markRead).toHaveBeenLastCalledWith('unsafe');
		expect(opened).toHaveLength(1);
		await user.click(within(panel).getByRole('link', { name: /Already seen/ }));
		expect(client.markRead).toHaveBeenCalledTimes(2);

		await user.click(within(panel).getByRole('link', { name: 'Notification settings' }));
		expect(opened.at(-1)).toBe('https://app.example.test/account/notifications');
	});

	it('marks all as read and hides the button afterwards', async () => {
		const user = userEvent.setup();
		client.list.mockResolvedValue({ notifications: [note('a'), note('b')], unreadCount: 2 });
		render(NotificationsMenu, { preload: true });
		await user.click(await screen.findByRole('button', { name: 'Notifications, 2 unread' }));
		await user.click(screen.getByRole('button', { name: 'Mark all as read' }));
		expect(client.markAllRead).toHaveBeenCalledOnce();
		expect(await screen.findByRole('button', { name: 'Notifications' })).not.toHaveTextContent(/\d/);
		expect(screen.queryByRole('button', { name: 'Mark all as read' })).toBeNull();
	});

	it('says "Loading..." before the first result, then "No notifications yet"; a failure offers Retry', async () => {
		const user = userEvent.setup();
		let answer!: (value: { notifications: AppNotification[]; unreadCount: number }) => void;
		client.list.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
		render(NotificationsMenu);
		expect(client.list).not.toHaveBeenCalled();
		await user.click(screen.getByRole('button', { name: 'Notifications' }));
		expect(screen.getByText('Loading...')).toBeInTheDocument();
		answer({ notifications: [], unreadCount: 0 });
		expect(await screen.findByText('No notifications yet')).toBeInTheDocument();

		vi.spyOn(console, 'error').mockImplementation(() => {});
		client.list.mockRejectedValueOnce(new Error('down'));
		window.dispatchEvent(new Event('focus'));
		expect(await screen.findByRole('alert')).toHaveTextContent('Could not refresh notifications. Please try again.');
		await user.click(screen.getByRole('button', { name: 'Retry' }));
		await vi.waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
	});

	it('closes on Escape with the focus back on the bell, and on a click outside', async () => {
		const user = userEvent.setup();
		render(NotificationsMenu);
		const bell = screen.getByRole('button', { name: 'Notifications' });
		await user.click(bell);
		expect(screen.getByRole('dialog', { name: 'Notifications' })).toHaveFocus();
		await user.keyboard('{Escape}');
		expect(screen.queryByRole('dialog')).toBeNull();
		expect(bell).toHaveFocus();

		await user.click(bell);
		expect(bell).toHaveAttribute('aria-expanded', 'true');
		await user.click(document.body);
		expect(screen.queryByRole('dialog')).toBeNull();
	});
});
