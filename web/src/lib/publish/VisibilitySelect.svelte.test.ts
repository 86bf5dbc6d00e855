// The visibility chooser: the current value in the button's title, the options with the
// stack's word in their descriptions, paid content only with a payout account, and a
// choice reported and closing the menu.

import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import VisibilitySelect from './VisibilitySelect.svelte';

describe('VisibilitySelect', () => {
	it('offers the audiences with the stack word and reports a choice', async () => {
		const user = userEvent.setup();
		const onchange = vi.fn();
		render(VisibilitySelect, { value: 'closeCircle', stackType: 'essay', hasStripeConnect: true, onchange });

		const button = screen.getByRole('button', { name: 'Visibility: Close circle' });
		await user.click(button);
		const options = screen.getAllByRole('menuitemradio');
		expect(options.map((option) => option.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
			'Public Anyone can view this essay',
			'Unlisted Anyone with the link can view this essay; it stays out of listings',
			'Close Circle Only people you approve can view this essay',
			'Paid Members Unlocked with Plumepass, a one-time payment, or a subscription',
			'Private Only you can view this essay'
		]);
		expect(screen.getByRole('menuitemradio', { name: /Close Circle/ })).toHaveAttribute('aria-checked', 'true');

		await user.click(screen.getByRole('menuitemradio', { name: /Paid Members/ }));
		expect(onchange).toHaveBeenCalledWith('paid');
		expect(screen.queryByRole('menu')).toBeNull();
		expect(screen.getByRole('button', { name: 'Visibility: Paid' })).toBeInTheDocument();
	});

	it('shows paid content disabled with the Stripe message without payouts', async () => {
		const user = userEvent.setup();
		const onchange = vi.fn();
		render(VisibilitySelect, { stackType: 'story', onchange });
		await user.click(screen.getByRole('button', { name: 'Visibility: Public' }));
		const paid = screen.getByRole('menuitemradio', { name: /Paid Members/ });
		expect(paid).toBeDisabled();
		expect(paid).toHaveTextContent('Connect Stripe to enable paid content');
		await user.keyboard('{Escape}');
		expect(screen.queryByRole('menu')).toBeNull();
		expect(onchange).not.toHaveBeenCalled();
	});
});
