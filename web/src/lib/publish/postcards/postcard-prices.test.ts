import { describe, expect, it } from 'vitest';
import { postcardCost, postcardPricesOf, unitPriceText } from './postcard-prices';

const prices = { unitAmountMinor: 350, postageAmountMinor: 120, currency: 'eur' };

describe('postcard prices', () => {
	it('without a selection counts one card and asks who it is for', () => {
		expect(unitPriceText(prices, 'en-GB')).toBe('€3.50 per postcard');
		expect(postcardCost(prices, 0, 'en-GB')).toEqual({
			title: 'Cost per postcard',
			rows: [
				{ label: 'Printing', amount: '€2.30', detail: null },
				{ label: 'Postage', amount: '€1.20', detail: null },
				{ label: 'Total', amount: '€3.50', detail: null }
			],
			footerTotal: 'Who will you send a moment to?',
			footerDetail: '€3.50 each. Select a recipient to see your total.'
		});
	});

	it.each([
		[1, 'Cost for 1 postcard', null, '€3.50 total', '1 postcard × €3.50'],
		[3, 'Cost for 3 postcards', '3 × €2.30', '€10.50 total', '3 postcards × €3.50']
	])('%i recipients', (count, title, printingDetail, footerTotal, footerDetail) => {
		const cost = postcardCost(prices, count, 'en-GB');
		expect(cost).toMatchObject({ title, footerTotal, footerDetail });
		expect(cost.rows[0].detail).toBe(printingDetail);
	});

	it('formats whole-unit currencies without decimals', () => {
		expect(postcardCost({ unitAmountMinor: 500, postageAmountMinor: 200, currency: 'JPY' }, 2, 'en-US').rows.map((row) => row.amount)).toEqual(['¥600', '¥400', '¥1,000']);
	});

	it.each([
		['complete prices', { unitAmountMinor: 350, postageAmountMinor: 120, currency: 'eur' }, prices],
		['no postage given', { unitAmountMinor: 350, currency: 'eur' }, { ...prices, postageAmountMinor: 0 }],
		['no configuration', undefined, null],
		['a fractional amount', { unitAmountMinor: 3.5, currency: 'eur' }, null],
		['no currency', { unitAmountMinor: 350 }, null]
	])('reads %s from the configuration', (_name, config, expected) => {
		expect(postcardPricesOf(config)).toEqual(expected);
	});
});
