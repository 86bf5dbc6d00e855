// The postcard view's wiring with fake clients and a fixed-width print face: what must
// hold before "Continue to payment" works, what the order carries, where the payment page
// goes, what a failure leaves in place, the print fonts' retry, and the recipient list's
// search (one request after typing pauses; an older answer never overwrites a newer one).

import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '$lib/ui/testing/web-animations';
import { expectIsolatedName, shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import type { PostcardRecipient } from './postcard-address';
import type { PostcardOrderClient } from './postcard-orders';
import { RecipientList, type RecipientSource } from './postcard-recipients.svelte';
import PostcardSubView from './PostcardSubView.svelte';

const moment = {
	id: 'moment-1',
	contentDraft: {
		blocks: [{ slots: [{ text: '<p>Low tide at six.</p>' }] }, { slots: [{ mediaIds: ['m1', 'm2'] }] }]
	}
};
const media = { m1: { id: 'm1', type: 'image', width: 3000, height: 2000 }, m2: { id: 'm2', type: 'image', width: 2000, height: 3000 } };

const ben: PostcardRecipient = { id: 'r1', name: 'Ben Ray', email: 'ben@example.test', address: { addressLine1: '1 Main St', city: 'Oslo', postalCode: '0154', country: 'NO' } };
const eli: PostcardRecipient = { id: 'r2', name: 'Eli Park', email: 'eli@example.test', address: { addressLine1: '1 Main St', city: 'Springfield', postalCode: '62701', country: 'US' } };

function audience(rows: PostcardRecipient[], totalPages = 1): RecipientSource & { listRecipients: ReturnType<typeof vi.fn> } {
	return { listRecipients: vi.fn(async ({ page = 1 }: { page?: number }) => ({ data: rows, meta: { page, totalPages } })) };
}

function orders(url = 'https://checkout.test/pay/1'): PostcardOrderClient & { createOrder: ReturnType<typeof vi.fn> } {
	return { createOrder: vi.fn(async () => ({ url })), getOrder: vi.fn(), confirmOrder: vi.fn() };
}

function open(overrides: Record<string, unknown> = {}) {
	const props = {
		stack: moment,
		media,
		client: orders(),
		audienceClient: audience([ben, eli]),
		appUrl: 'https://www.nimbra.example',
		unitAmountMinor: 350,
		postageAmountMinor: 120,
		currency: 'eur',
		onclose: vi.fn(),
		openPaymentPage: vi.fn(),
		loadFonts: vi.fn(async () => {}),
		// Five points a character: every line here fits the boxes.
		measureWith: () => (text: string) => [...text].length * 5,
		...overrides
	};
	render(PostcardSubView, props);
	return props;
}

afterEach(() => vi.useRealTimers());

describe('PostcardSubView', () => {
	it('continues only with a printable note and usable addresses', async () => {
		const user = userEvent.setup({ delay: null });
		open();
		await screen.findByText('1 / 17 lines');
		const pay = screen.getByRole('button', { name: 'Continue to payment' });
		expect(pay).toBeDisabled();

		await user.click(await screen.findByRole('checkbox', { name: /Ben Ray/ }));
		expect(pay).toBeEnabled();
		await user.click(screen.getByRole('checkbox', { name: /Eli Park/ }));
		expect(screen.getByRole('alert')).toHaveTextContent('\u2068Eli Park\u2069: US addresses need a state in State/Province. Update the address in Audience before sending.');
		expect(pay).toBeDisabled();
		await user.click(screen.getByRole('checkbox', { name: /Eli Park/ }));
		expect(pay).toBeEnabled();

		const note = screen.getByRole('textbox', { name: 'Your message' });
		await fireEvent.input(note, { target: { value: 'Hello ☃' } });
		expect(screen.getAllByRole('alert')[0]).toHaveTextContent('Courier Prime cannot print some characters in your note.');
		expect(pay).toBeDisabled();
	});

	it('creates the order with the chosen photo, the trimmed note and the return address, and hands the payment page to the opener', async () => {
		const user = userEvent.setup({ delay: null });
		const props = open({ returnUrl: 'nimbra://postcard/return' });
		await user.click(await screen.findByRole('checkbox', { name: /Ben Ray/ }));
		await fireEvent.input(screen.getByRole('textbox', { name: 'Your message' }), { target: { value: '  See you soon.  ' } });
		await user.click(screen.getByRole('button', { name: 'Use photo 2' }));
		expect(screen.getByText('Portrait photos rotate clockwise to fit the front. This preview shows the crop.')).toBeInTheDocument();
		await screen.findByText('1 / 17 lines');
		await user.click(screen.getByRole('button', { name: 'Continue to payment' }));
		expect(props.client.createOrder).toHaveBeenCalledWith({
			stackId: 'moment-1',
			mediaId: 'm2',
			message: 'See you soon.',
			recipientIds: ['r1'],
			returnUrl: 'nimbra://postcard/return'
		});
		await waitFor(() => expect(props.openPaymentPage).toHaveBeenCalledWith('https://checkout.test/pay/1'));
	});

	it.each([
		['a refused order shows the service message', orders(), new Error('Postcards are paused'), 'Postcards are paused'],
		['a payment page that is not a web address is never opened', orders('javascript:alert(1)'), null, 'Could not start the checkout']
	])('%s and keeps the choices', async (_name, client, failure, message) => {
		if (failure) client.createOrder.mockRejectedValueOnce(failure);
		const user = userEvent.setup({ delay: null });
		const props = open({ client });
		await user.click(await screen.findByRole('checkbox', { name: /Ben Ray/ }));
		await screen.findByText('1 / 17 lines');
		await user.click(screen.getByRole('button', { name: 'Continue to payment' }));
		expect(await screen.findByRole('alert')).toHaveTextContent(message);
		expect(props.openPaymentPage).not.toHaveBeenCalled();
		expect(screen.getByRole('checkbox', { name: /Ben Ray/ })).toBeChecked();
		expect(screen.getByRole('textbox', { name: 'Your message' })).toHaveValue('Low tide at six.');
		expect(screen.getByRole('button', { name: 'Continue to payment' })).toBeEnabled();
	});

	it('offers a retry when the print fonts do not load', async () => {
		const user = userEvent.setup({ delay: null });
		const loadFonts = vi.fn().mockRejectedValueOnce(new Error('Print font unavailable')).mockResolvedValueOnce(undefined);
		open({ loadFonts });
		expect(await screen.findByText('The print fonts could not load. Retry to preview your postcard.')).toBeInTheDocument();
		await user.click(screen.getByRole('button', { name: 'Retry preview' }));
		expect(await screen.findByText('1 / 17 lines')).toBeInTheDocument();
		expect(loadFonts).toHaveBeenCalledTimes(2);
	});

	it('without a photo in the moment says so and cannot continue', async () => {
		const user = userEvent.setup({ delay: null });
		open({ media: {} });
		expect(screen.getByText('Add a photo to your Moment first.')).toBeInTheDocument();
		await user.click(await screen.findByRole('checkbox', { name: /Ben Ray/ }));
		expect(screen.getByRole('button', { name: 'Continue to payment' })).toBeDisabled();
	});

	it.each([
		['without a search', '', 'No postal addresses yet. Add an address to a person in Audience, then return here.'],
		['with a search', 'zed', 'No matching recipients. Try another name or email.']
	])('an empty list %s explains itself', async (_name, query, text) => {
		const user = userEvent.setup({ delay: null });
		open({ audienceClient: audience([]) });
		if (query) await user.type(await screen.findByRole('searchbox', { name: 'Search by name or email' }), query);
		expect(await screen.findByText(text)).toBeInTheDocument();
	});
});

describe('RecipientList', () => {
	it('searches once typing pauses, from page 1, and keeps the selection across pages', async () => {
		vi.useFakeTimers();
		const source: RecipientSource = {
			listRecipients: vi.fn(async (query) => {
				return { data: [ben], meta: { page: query.page ?? 1, totalPages: 3 } };
			})
		};
		const list = new RecipientList(source);
		await list.load(1);
		list.next();
		list.search('b');
		await vi.advanceTimersByTimeAsync(200);
		list.search('be');
		await vi.advanceTimersByTimeAsync(249);
		expect(source.listRecipients).toHaveBeenCalledTimes(2);
		await vi.advanceTimersByTimeAsync(1);
		expect(vi.mocked(source.listRecipients).mock.calls.map(([query]) => query)).toEqual([
			{ page: 1, query: '', hasAddress: true },
			{ page: 2, query: '', hasAddress: true },
			{ page: 1, query: 'be', hasAddress: true }
		]);
		expect(list.loadedQuery).toBe('be');
		list.toggle(ben);
		await list.load(2);
		expect(list.selection).toEqual([ben]);
	});

	it('drops an answer that arrives after a newer request', async () => {
		let release: (value: { data: PostcardRecipient[]; meta: { page: number; totalPages: number } }) => void = () => {};
		const source: RecipientSource = {
			listRecipients: vi
				.fn()
				.mockImplementationOnce(() => new Promise((resolve) => (release = resolve)))
				.mockResolvedValueOnce({ data: [eli], meta: { page: 1, totalPages: 1 } })
		};
		const list = new RecipientList(source);
		const first = list.load(1);
		const signal = vi.mocked(source.listRecipients).mock.calls[0][1]!;
		await list.load(1);
		expect(signal.aborted).toBe(true);
		release({ data: [ben], meta: { page: 1, totalPages: 1 } });
		await first;
		expect(list.rows).toEqual([eli]);
	});

	describe('names a recipient without bidirectional overrides, isolated', () => {
		// The card itself shows the address as it will be printed; these are the view's own texts.
		it.each([
			['in the list of recipients', async () => screen.getByRole('list', { name: 'Recipients' })],
			[
				'over the address preview, once chosen',
				async () => {
					const user = userEvent.setup({ delay: null });
					await user.click(screen.getByRole('checkbox', { name: new RegExp(shownSpoofedName) }));
					await user.click(screen.getByRole('button', { name: /^Back/ }));
					return screen.getByText(/^Address preview for/);
				}
			]
		])('%s', async (_name, show) => {
			open({ audienceClient: audience([{ ...ben, name: spoofedName }]) });
			await screen.findByRole('checkbox', { name: new RegExp(shownSpoofedName) });
			expectIsolatedName(await show());
		});
	});
});
