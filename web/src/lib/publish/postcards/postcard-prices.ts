// What a postcard order costs, as the view words it: the price per card, the cost split
// into printing and postage for the chosen number of recipients, and the footer summary.
// Money stays in minor units until it is formatted. Pure.

import { formatMinorUnits } from '../money';

export interface PostcardPrices {
	unitAmountMinor: number;
	postageAmountMinor: number;
	currency: string;
}

export interface CostRow {
	label: 'Printing' | 'Postage' | 'Total';
	amount: string;
	/** "{n} × {price each}" when more than one postcard is counted. */
	detail: string | null;
}

export interface CostSummary {
	title: string;
	rows: CostRow[];
	/** The footer's main figure and the line under it. */
	footerTotal: string;
	footerDetail: string;
}

/** The prices from the interface configuration's `postcards` field, or null when incomplete. */
export function postcardPricesOf(config: unknown): PostcardPrices | null {
	if (!config || typeof config !== 'object') return null;
	const { unitAmountMinor, postageAmountMinor, currency } = config as Record<string, unknown>;
	if (typeof unitAmountMinor !== 'number' || !Number.isSafeInteger(unitAmountMinor) || unitAmountMinor < 0) return null;
	if (typeof currency !== 'string' || currency.trim() === '') return null;
	const postage = typeof postageAmountMinor === 'number' && Number.isSafeInteger(postageAmountMinor) ? postageAmountMinor : 0;
	return { unitAmountMinor, postageAmountMinor: postage, currency };
}

export function unitPriceText(prices: PostcardPrices, locale?: string): string {
	return `${formatMinorUnits(prices.unitAmountMinor, prices.currency, locale)} per postcard`;
}

/** The cost section and footer for `selected` recipients (none counts as one card). */
export function postcardCost(prices: PostcardPrices, selected: number, locale?: string): CostSummary {
	const money = (minor: number) => formatMinorUnits(minor, prices.currency, locale);
	const count = Math.max(1, selected);
	const printing = prices.unitAmountMinor - prices.postageAmountMinor;
	const row = (label: CostRow['label'], each: number): CostRow => ({
		label,
		amount: money(count * each),
		detail: count > 1 ? `${count} × ${money(each)}` : null
	});
	const title = selected === 0 ? 'Cost per postcard' : `Cost for ${selected} postcard${selected === 1 ? '' : 's'}`;
	const unit = money(prices.unitAmountMinor);
	return {
		title,
		rows: [row('Printing', printing), row('Postage', prices.postageAmountMinor), row('Total', prices.unitAmountMinor)],
		footerTotal: selected === 0 ? 'Who will you send a moment to?' : `${money(selected * prices.unitAmountMinor)} total`,
		footerDetail:
			selected === 0 ? `${unit} each. Select a recipient to see your total.` : `${selected} postcard${selected === 1 ? '' : 's'} × ${unit}`
	};
}
