// The proofreading panel with fake services and a fake frame clock: the run's states as
// the user sees them, the reviewers section (hidden for a private story), the reviewer
// selection and the outcome toasts of a send.

import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '$lib/ui/testing/web-animations';
import { recordStores } from '$lib/api/record-stores.svelte';
import type { StackRecord } from '$lib/api/records';
import { toasts } from '$lib/toasts';
import type { ServerSentEvent } from './event-stream';
import type { ProofreadServices, Reviewer, StreamHandlers } from './proofread-client';
import StoryProofReader from './StoryProofReader.svelte';
import type { FrameScheduler } from './typing-reveal';

const reviewers: Reviewer[] = [
	{ id: 'r1', email: 'ben@example.test', name: 'Ben Ray' },
	{ id: 'r2', email: 'cleo@example.test', name: null },
	{ id: 'r3', email: 'dara@example.test', name: 'Dara Quinn' }
];

function frames() {
	const pending = new Map<number, () => void>();
	let next = 1;
	const clock: FrameScheduler = {
		request: (callback) => (pending.set(next, callback), next++),
		cancel: (handle) => void pending.delete(handle)
	};
	const flush = () => {
		for (let round = 0; round < 200 && pending.size > 0; round += 1) {
			const due = [...pending.values()];
			pending.clear();
			due.forEach((callback) => callback());
		}
	};
	return { clock, pending, flush };
}

function fakeServices(overrides: Partial<ProofreadServices> = {}) {
	const opened: Array<{ handlers: StreamHandlers; closed: boolean }> = [];
	const services: ProofreadServices = {
		openStream: vi.fn(async (_stackId: string, _requestId: string, handlers: StreamHandlers) => {
			const entry = { handlers, closed: false };
			opened.push(entry);
			return { close: () => void (entry.closed = true) };
		}),
		loadReviewers: vi.fn(async () => reviewers),
		sendToReviewers: vi.fn(async (_stackId: string, emails: string[]) => emails.map((email) => ({ email, status: 'sent' }))),
		...overrides
	};
	const emit = (event: string, data = '') => opened.at(-1)!.handlers.onevent({ event, data } satisfies ServerSentEvent);
	return { services, opened, emit };
}

function story(visibility: string): void {
	recordStores.stack['story-1'] = { id: 'story-1', type: 'story', visibility } as StackRecord;
}

beforeEach(() => {
	toasts.reset();
	story('public');
});
afterEach(() => {
	delete recordStores.stack['story-1'];
	vi.restoreAllMocks();
});

const shownToasts = () => toasts.toasts.map((toast) => [toast.type, toast.message]);

describe('proofreading', () => {
	it('streams notes through the reveal, then ends with the start button back', async () => {
		const user = userEvent.setup();
		const { services, opened, emit } = fakeServices();
		const clock = frames();
		const { unmount } = render(StoryProofReader, { stackId: 'story-1', services, frames: clock.clock });
		expect(screen.getByRole('heading', { name: 'Proofread' })).toBeInTheDocument();
		expect(screen.getByText('Click "Start" to proofread your story content with AI.')).toBeInTheDocument();

		await user.click(screen.getByRole('button', { name: 'Start' }));
		expect(screen.getByRole('button', { name: 'Proofreading...' })).toBeDisabled();
		expect(screen.getByText('Analyzing your content...')).toBeInTheDocument();

		emit('delta', JSON.stringify('## Spelling\n\n- **harbour** <script>x()</script>'));
		await vi.waitFor(() => expect(clock.pending.size).toBeGreaterThan(0));
		clock.flush();
		const notes = await screen.findByTestId('typing-markdown');
		await vi.waitFor(() => expect(within(notes).getByRole('heading', { name: 'Spelling' })).toBeInTheDocument());
		expect(notes.querySelector('script')).toBeNull();
		expect(notes).toHaveTextContent('harbour <script>x()</script>');

		emit('done');
		expect(await screen.findByRole('button', { name: 'Start' })).toBeEnabled();
		expect(opened[0].closed).toBe(true);
		unmount();
	});

	it('keeps the text after a failure, shows the error and toasts it; unmounting closes a live stream', async () => {
		const user = userEvent.setup();
		const { services, opened, emit } = fakeServices();
		const clock = frames();
		const { unmount } = render(StoryProofReader, { stackId: 'story-1', services, frames: clock.clock });
		await user.click(screen.getByRole('button', { name: 'Start' }));
		emit('delta', '"Half a note"');
		emit('error');
		expect(await screen.findByRole('alert')).toHaveTextContent('Proofreading was interrupted.');
		await vi.waitFor(() => {
			clock.flush();
			expect(screen.getByTestId('typing-markdown')).toHaveTextContent('Half a note');
		});
		expect(shownToasts()).toEqual([['error', 'Proofreading was interrupted.']]);

		await user.click(screen.getByRole('button', { name: 'Start' }));
		expect(opened[1].closed).toBe(false);
		unmount();
		expect(opened[1].closed).toBe(true);
	});
});

describe('reviewers', () => {
	it('a private story shows no reviewers section even with reviewers', async () => {
		story('private');
		const { services } = fakeServices();
		render(StoryProofReader, { stackId: 'story-1', services });
		await vi.waitFor(() => expect(services.loadReviewers).toHaveBeenCalled());
		await Promise.resolve();
		expect(screen.queryByRole('button', { name: 'Send Preview' })).toBeNull();
		expect(screen.queryByText(/Send to \d/)).toBeNull();
	});

	it('1 sent and 2 failed gives the mixed warning and closes the selection', async () => {
		const user = userEvent.setup();
		const statuses: Record<string, string> = { 'cleo@example.test': 'failed', 'dara@example.test': 'bounced' };
		const { services } = fakeServices({
			sendToReviewers: vi.fn(async (_stackId: string, emails: string[]) => emails.map((email) => ({ email, status: statuses[email] ?? 'sent' })))
		});
		render(StoryProofReader, { stackId: 'story-1', services });
		await user.click(await screen.findByRole('button', { name: 'Send to 3 reviewers' }));
		const dialog = screen.getByRole('dialog', { name: 'Select Reviewers' });
		expect(within(dialog).getAllByRole('checkbox').map((box) => (box as HTMLInputElement).checked)).toEqual([true, true, true]);
		expect(within(dialog).getByText('Ben Ray')).toBeInTheDocument();
		await user.click(within(dialog).getByRole('button', { name: 'Send to 3' }));
		expect(services.sendToReviewers).toHaveBeenCalledWith('story-1', ['ben@example.test', 'cleo@example.test', 'dara@example.test']);
		await vi.waitFor(() => expect(shownToasts()).toEqual([['warning', 'Sent to 1, failed for 2 reviewers']]));
		await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
	});

	it('sends only the chosen addresses; a failed request keeps the selection open', async () => {
		const user = userEvent.setup();
		const { services } = fakeServices({ sendToReviewers: vi.fn(async () => Promise.reject(new Error('offline'))) });
		vi.spyOn(console, 'error').mockImplementation(() => undefined);
		render(StoryProofReader, { stackId: 'story-1', services });
		await user.click(await screen.findByRole('button', { name: 'Send Preview' }));
		const dialog = screen.getByRole('dialog', { name: 'Select Reviewers' });
		await user.click(within(dialog).getByRole('button', { name: 'Deselect all' }));
		expect(within(dialog).getByRole('button', { name: 'Send to 0' })).toBeDisabled();
		await user.click(within(dialog).getByRole('checkbox', { name: /dara@example.test/ }));
		await user.click(within(dialog).getByRole('button', { name: 'Send to 1' }));
		expect(services.sendToReviewers).toHaveBeenCalledWith('story-1', ['dara@example.test']);
		await vi.waitFor(() => expect(shownToasts()).toEqual([['error', 'Failed to send to reviewers']]));
		expect(screen.getByRole('dialog', { name: 'Select Reviewers' })).toBeInTheDocument();
	});

	it('a failed reviewer load only logs', async () => {
		const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
		const { services } = fakeServices({ loadReviewers: vi.fn(async () => Promise.reject(new Error('down'))) });
		render(StoryProofReader, { stackId: 'story-1', services });
		await vi.waitFor(() => expect(logged).toHaveBeenCalledWith('Failed to load reviewers:', expect.any(Error)));
		expect(screen.queryByRole('button', { name: 'Send Preview' })).toBeNull();
		expect(toasts.toasts).toEqual([]);
	});
});
