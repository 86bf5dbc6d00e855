// The creation-time panel and the statistics modal with a fake client: loading and
// failure states, the off-platform form, reloads that are coalesced, results that
// arrive after an account change, and the texts of the reach figures.

import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '$lib/ui/testing/web-animations';
import { registerAccountSource } from '$lib/frame/account-seam.svelte';
import { expectIsolatedName, spoofedName } from '$lib/ui/testing/shown-names';
import * as client from './creation-time-client';
import { announceCreationTimeChange, configureCreationTime } from './creation-time';
import CreationTime from './CreationTime.svelte';
import StoryStats from './StoryStats.svelte';

vi.mock('./creation-time-client', () => ({
	loadCreationTimeSummary: vi.fn(),
	saveOffPlatformSeconds: vi.fn(),
	loadStorySignals: vi.fn(),
	postCreationTimeEntries: vi.fn()
}));

const summary = (fields: Partial<client.CreationTimeSummary> = {}): client.CreationTimeSummary => ({
	stackSeconds: 3_000,
	boardId: null,
	sharedBoardSeconds: 0,
	offPlatformSeconds: null,
	...fields
});

const signals = (fields: Partial<client.StorySignals> = {}): client.StorySignals => ({
	views: 1,
	likes: 0,
	sources: [],
	email: { sent: 0, delivered: 0, opened: 0, openRate: null, clicked: 0 },
	freshness: { updatedAt: null },
	...fields
});

let account: { id: string } | null;
let release: () => void;

beforeEach(() => {
	account = { id: 'acc-1' };
	release = registerAccountSource(() => account);
	configureCreationTime({ currentUid: () => account?.id ?? null, page: null });
});
afterEach(() => {
	release();
	vi.resetAllMocks();
});

describe('the creation-time panel', () => {
	it('shows the three rows and the total, with no board linked', async () => {
		vi.mocked(client.loadCreationTimeSummary).mockResolvedValue(summary({ offPlatformSeconds: 3_660 }));
		render(CreationTime, { stackId: 's1' });
		expect(screen.getByText('Loading time spent…')).toBeInTheDocument();
		expect(await screen.findByText('50 min')).toBeInTheDocument();
		expect(screen.getByText('Board & ideas')).toBeInTheDocument();
		expect(screen.getByText('No board linked to this story.')).toBeInTheDocument();
		expect(screen.getByText('—')).toBeInTheDocument();
		expect(screen.getByText('1 h 51 min').closest('p')).toHaveTextContent('1 h 51 min on this story');
		expect(screen.getByRole('button', { name: 'Edit time outside the app' })).toHaveTextContent('Edit');
	});

	it('retries a failed load', async () => {
		vi.mocked(client.loadCreationTimeSummary).mockRejectedValueOnce(new Error('down')).mockResolvedValue(summary());
		render(CreationTime, { stackId: 's1' });
		expect(await screen.findByText('Time unavailable. Please try again.')).toBeInTheDocument();
		await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
		expect(await screen.findByText('Making the story')).toBeInTheDocument();
	});

	it('saves 0 h 0 min as 0 seconds, refuses 8,760 h 1 min, and reports a failed save', async () => {
		vi.mocked(client.loadCreationTimeSummary).mockResolvedValue(summary());
		vi.mocked(client.saveOffPlatformSeconds).mockRejectedValueOnce(new Error('nope')).mockResolvedValue(undefined);
		render(CreationTime, { stackId: 's1' });
		await userEvent.click(await screen.findByRole('button', { name: 'Add time outside the app' }));
		const hours = screen.getByLabelText('Hours');
		const minutes = screen.getByLabelText('Minutes');
		await userEvent.clear(hours);
		await userEvent.type(hours, '8760');
		await userEvent.clear(minutes);
		await userEvent.type(minutes, '1');
		expect(screen.getByRole('button', { name: 'Save time' })).toBeDisabled();
		await userEvent.clear(hours);
		await userEvent.type(hours, '0');
		await userEvent.clear(minutes);
		await userEvent.type(minutes, '0');
		await userEvent.click(screen.getByRole('button', { name: 'Save time' }));
		expect(await screen.findByText('Could not save your time. Please try again.')).toBeInTheDocument();
		await userEvent.click(screen.getByRole('button', { name: 'Save time' }));
		await vi.waitFor(() => expect(screen.queryByLabelText('Hours')).not.toBeInTheDocument());
		expect(client.saveOffPlatformSeconds).toHaveBeenLastCalledWith('s1', 0);
		await vi.waitFor(() => expect(client.loadCreationTimeSummary).toHaveBeenCalledTimes(2));
	});

	it('runs reloads asked for during a load once after it', async () => {
		let finish: (value: client.CreationTimeSummary) => void = () => {};
		vi.mocked(client.loadCreationTimeSummary)
			.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)))
			.mockResolvedValue(summary({ stackSeconds: 7_200 }));
		render(CreationTime, { stackId: 's1' });
		await vi.waitFor(() => expect(client.loadCreationTimeSummary).toHaveBeenCalledTimes(1));
		announceCreationTimeChange('acc-1');
		announceCreationTimeChange('acc-1');
		finish(summary());
		await vi.waitFor(() => expect(screen.getByText('on this story', { exact: false }).textContent).toBe('2 h on this story'));
		expect(client.loadCreationTimeSummary).toHaveBeenCalledTimes(2);
	});

	it('ignores a result that arrives after the account changed', async () => {
		let finish: (value: client.CreationTimeSummary) => void = () => {};
		vi.mocked(client.loadCreationTimeSummary).mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
		render(CreationTime, { stackId: 's1' });
		await vi.waitFor(() => expect(client.loadCreationTimeSummary).toHaveBeenCalledTimes(1));
		account = { id: 'acc-2' };
		finish(summary());
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(screen.getByText('Loading time spent…')).toBeInTheDocument();
	});
});

describe('the statistics modal', () => {
	const now = () => Date.parse('2026-05-01T12:00:00Z');

	it('asks to sign in without an account', () => {
		account = null;
		render(StoryStats, { stackId: 's1', title: 'T', onclose: () => {} });
		expect(screen.getByText('Sign in to see this story’s stats.')).toBeInTheDocument();
		expect(client.loadStorySignals).not.toHaveBeenCalled();
	});

	it('shows a fresh start, singular counts and a missing open rate', async () => {
		vi.mocked(client.loadStorySignals).mockResolvedValue(
			signals({ views: 0, likes: 1, email: { sent: 3, delivered: 3, opened: 0, openRate: null, clicked: 0 }, freshness: { updatedAt: '2026-05-01T11:59:30Z' } })
		);
		render(StoryStats, { stackId: 's1', title: '<img src=x onerror=alert(1)>Trip', onclose: () => {}, now });
		expect(await screen.findByText('0 views')).toBeInTheDocument();
		expect(screen.getByText('1 like')).toBeInTheDocument();
		expect(screen.getByText('A fresh start. Give your story a little time to find its people.')).toBeInTheDocument();
		expect(screen.getByText('—')).toBeInTheDocument();
		expect(screen.getByText('Updated just now. Views can take a little time to arrive.')).toBeInTheDocument();
		expect(screen.getByText('Trip')).toBeInTheDocument();
		expect(document.querySelector('img')).toBeNull();
	});

	it('names the story without its bidirectional overrides, isolated', async () => {
		vi.mocked(client.loadStorySignals).mockResolvedValue(signals());
		const { container } = render(StoryStats, { stackId: 's1', title: `<b>${spoofedName}</b>`, onclose: () => {}, now });
		await screen.findByText('1 view');
		expectIsolatedName(container);
	});

	it('offers to try again after a failed load', async () => {
		vi.mocked(client.loadStorySignals).mockRejectedValueOnce(new Error('down')).mockResolvedValue(signals());
		render(StoryStats, { stackId: 's1', title: 'T', onclose: () => {}, now });
		expect(await screen.findByText("Stats couldn't load.")).toBeInTheDocument();
		await userEvent.click(screen.getByRole('button', { name: 'Try again' }));
		expect(await screen.findByText('1 view')).toBeInTheDocument();
		expect(screen.getByText('The first counts are on their way. Views can take a little time to arrive.')).toBeInTheDocument();
		expect(screen.queryByText('In the inbox')).not.toBeInTheDocument();
	});
});
