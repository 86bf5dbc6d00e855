// The top bar and the footer as a user meets them: the sections menu, the title, the
// registered items, a side panel taking over, and the footer's sections.

import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '$lib/api/app-config.svelte';
import { listStackSummaries } from '$lib/api/stack-lists';
import { accountSeam } from './account-seam.svelte';
import Footer from './Footer.svelte';
import { storiesInWork } from './stories-in-work.svelte';
import { subviewManager } from './subview-manager.svelte';
import { goToPath } from './testing/fake-app-state.svelte';
import TopBar from './TopBar.svelte';
import { expectIsolatedName, spoofedName } from '$lib/ui/testing/shown-names';
import { topBarRegistry } from './top-bar-registry.svelte';

vi.mock('$app/state', () => import('./testing/fake-app-state.svelte'));
vi.mock('$lib/api/stack-lists', () => ({ listStackSummaries: vi.fn() }));
vi.mock('./notification-client', async (original) => ({
	...(await original<typeof import('./notification-client')>()),
	notificationClient: {
		list: async () => ({ notifications: [], unreadCount: 0 }),
		markRead: async () => undefined,
		markAllRead: async () => undefined
	}
}));

const summaries = vi.mocked(listStackSummaries);

function deferred<T>() {
	let resolve!: (value: T) => void;
	const promise = new Promise<T>((ok) => (resolve = ok));
	return { promise, resolve };
}

beforeEach(() => {
	appConfig.brandName = 'Nimbra';
	appConfig.appUrl = 'https://app.example.test';
	goToPath('/library');
	accountSeam.registerAccountSource(() => ({ id: 'acc-ada', name: 'Ada Lovelace' }));
	summaries.mockResolvedValue([{ stackId: 'draft-1' }]);
});

afterEach(() => {
	accountSeam.reset();
	storiesInWork.reset();
	topBarRegistry.reset();
	subviewManager.dismiss();
	summaries.mockReset();
});

describe('sections menu', () => {
	it('lists "Create" until the summary list answers that there are no stories in work', async () => {
		const answer = deferred<[]>();
		summaries.mockReturnValueOnce(answer.promise);
		const user = userEvent.setup();
		render(TopBar);
		await user.click(screen.getByRole('button', { name: 'Nimbra — sections menu' }));
		const menu = screen.getByRole('menu', { name: 'Nimbra sections' });
		const items = within(menu).getAllByRole('menuitem');
		expect(items).toHaveLength(4);
		['Library', 'Boards', 'Create', 'Stories'].forEach((label, index) => expect(items[index]).toHaveAccessibleName(new RegExp(`^${label}`)));
		expect(summaries).toHaveBeenCalledWith({ type: 'story', published: false, limit: 1 });

		answer.resolve([]);
		await vi.waitFor(() => expect(within(menu).queryByRole('menuitem', { name: /Create/ })).toBeNull());
		expect(within(menu).getByRole('menuitem', { name: /Library/ })).toHaveAttribute('aria-current', 'true');
		expect(within(menu).getByRole('menuitem', { name: /Stories/ })).toHaveAttribute('href', '/archive');
	});

	it('keeps "Create" when the summary list fails, and asks once per account', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		summaries.mockRejectedValueOnce(new Error('offline'));
		const user = userEvent.setup();
		const { unmount } = render(TopBar);
		await vi.waitFor(() => expect(console.error).toHaveBeenCalled());
		await user.click(screen.getByRole('button', { name: 'Nimbra — sections menu' }));
		expect(screen.getByRole('menuitem', { name: /Create/ })).toBeInTheDocument();
		unmount();
		render(TopBar);
		expect(summaries).toHaveBeenCalledTimes(1);
	});
});

describe('top bar', () => {
	it('shows the route title and the registered items in order', async () => {
		const user = userEvent.setup();
		const upload = vi.fn();
		const chosen = vi.fn();
		topBarRegistry.registerItem('count', { type: 'label', title: '12 photos', order: 1 });
		topBarRegistry.registerItem('upload', { title: 'Upload', order: 2, badge: { text: '3', label: '3 waiting' }, action: upload });
		topBarRegistry.registerItem('export', {
			type: 'menu',
			title: 'Export',
			order: 3,
			items: [
				{ name: 'jpeg', label: 'As JPEG' },
				{ name: 'tiff', label: 'As TIFF' }
			],
			onselect: chosen
		});
		const save = vi.fn();
		topBarRegistry.registerItem('save', { type: 'button', appearance: 'button', title: 'Save', icon: 'check', primary: true, action: save, order: 4 });
		topBarRegistry.registerItem('secret', { title: 'Hidden', hidden: true });
		render(TopBar);

		expect(screen.getByRole('heading', { level: 1, name: 'Library' })).toBeInTheDocument();
		expect(screen.getByText('12 photos')).toBeInTheDocument();
		expect(screen.queryByRole('button', { name: 'Hidden' })).toBeNull();
		await user.click(screen.getByRole('button', { name: 'Upload, 3 waiting' }));
		expect(upload).toHaveBeenCalledOnce();
		await user.click(screen.getByRole('button', { name: 'Export' }));
		await user.click(screen.getByRole('menuitem', { name: 'As TIFF' }));
		expect(chosen).toHaveBeenCalledWith('tiff');
		await user.click(screen.getByRole('button', { name: 'Save' }));
		expect(save).toHaveBeenCalledOnce();
		const order = ['12 photos', 'Upload', 'Export', 'Save'].map((text) => screen.getByText(text));
		order.slice(1).forEach((element, index) =>
			expect(order[index].compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy()
		);

		goToPath('/connections');
		await screen.findByRole('heading', { level: 1, name: 'Connections' });
		goToPath('/account/audience');
		await vi.waitFor(() => expect(screen.queryByRole('heading', { level: 1 })).toBeNull());
	});

	it('shows a side panel titled by a file without a bidirectional override, isolated', async () => {
		render(TopBar);
		subviewManager.open({ kind: 'image', title: spoofedName });
		expectIsolatedName(await screen.findByRole('heading', { level: 1, name: 'Invoice fdp.exe' }));
	});

	it('gives the title and items to an open side panel, whose Close may be blocked', async () => {
		const user = userEvent.setup();
		const closed = vi.fn();
		const remove = vi.fn();
		topBarRegistry.registerItem('upload', { title: 'Upload' });
		render(TopBar);
		subviewManager.open({ kind: 'note', title: 'Harbour note', onClose: closed, actions: [{ id: 'remove', kind: 'button', label: 'Remove', onActivate: remove }] });

		expect(await screen.findByRole('heading', { level: 1, name: 'Harbour note' })).toBeInTheDocument();
		expect(screen.queryByRole('button', { name: 'Upload' })).toBeNull();
		await user.click(screen.getByRole('button', { name: 'Remove' }));
		expect(remove).toHaveBeenCalledOnce();

		subviewManager.setCloseBlocked(true);
		await vi.waitFor(() => expect(screen.getByRole('button', { name: 'Close' })).toBeDisabled());
		subviewManager.setCloseBlocked(false);
		await vi.waitFor(() => expect(screen.getByRole('button', { name: 'Close' })).toBeEnabled());
		await user.click(screen.getByRole('button', { name: 'Close' }));
		expect(closed).toHaveBeenCalledOnce();
		expect(await screen.findByRole('heading', { level: 1, name: 'Library' })).toBeInTheDocument();
		expect(screen.getByRole('button', { name: 'Upload' })).toBeInTheDocument();
	});

	it('carries the bell and the account menu', () => {
		render(TopBar);
		expect(screen.getByRole('button', { name: 'Notifications' })).toBeInTheDocument();
		expect(screen.getByRole('button', { name: 'Account menu' })).toHaveTextContent('A');
	});
});

describe('footer', () => {
	it('lists all four sections and Connections, marking the current one', async () => {
		summaries.mockResolvedValue([]);
		goToPath('/board/b42', '/board/[boardId]');
		render(Footer);
		const footer = screen.getByRole('navigation', { name: 'Desktop sections' });
		const links = within(footer).getAllByRole('link');
		expect(links.map((link) => link.getAttribute('href'))).toEqual(['/library', '/selects', '/in-work', '/archive', '/connections']);
		expect(within(footer).getByRole('link', { name: /Create/ })).toHaveTextContent('Continue working on draft and scheduled stories.');
		expect(within(footer).getByRole('link', { name: /Boards/ })).toHaveAttribute('aria-current', 'page');
		expect(within(footer).getByRole('link', { name: /Connections/ })).toHaveTextContent('Local assistants');

		goToPath('/connections');
		await vi.waitFor(() => expect(within(footer).getByRole('link', { name: /Connections/ })).toHaveAttribute('aria-current', 'page'));
		expect(footer.querySelectorAll('[aria-current]')).toHaveLength(1);
	});
});
