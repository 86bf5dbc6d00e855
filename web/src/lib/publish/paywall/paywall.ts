// The reader paywall's form: what the service's paywall reply turns into, how each unlock
// option is switched, the live validation of offers and prices (in the paywall's own
// currency), the labels of product choices, and the one save request. Pure; the panel
// shows the state and the client sends the request.

import { translate } from '$lib/messages';
import { stripTags } from '$lib/ui/text';
import { formatMinorUnits, parseMinorUnits } from '../money';

export type PaywallInterval = 'month' | 'year';
export type PaywallKind = 'oneTime' | 'subscription';

export interface PaywallPrice {
	amount: number;
	interval?: PaywallInterval | null;
	plan?: string | null;
	isDefault?: boolean;
}

export interface PaywallProduct {
	id: string;
	name: string;
	prices: PaywallPrice[];
}

export interface CurrentProduct {
	id: string;
	availableForSelection: boolean;
	canRemove: boolean;
}

export interface PaywallData {
	plumepassEnabled: boolean;
	benefits: string[];
	oneTime: CurrentProduct | null;
	subscription: CurrentProduct | null;
	currency: string;
	products: { oneTime: PaywallProduct[]; subscription: PaywallProduct[] };
	allowsSubscription: boolean;
}

export interface OneTimeDraft {
	name: string;
	price: string;
}

export interface SubscriptionDraft {
	name: string;
	monthlyPrice: string;
	yearlyPrice: string;
	plusPrice: string;
	defaultInterval: PaywallInterval;
}

export type OfferChoice<Draft> = { kind: 'off' } | { kind: 'existing'; productId: string | null } | { kind: 'new'; draft: Draft };

export interface PaywallForm {
	plumepassEnabled: boolean;
	benefits: string[];
	oneTime: OfferChoice<OneTimeDraft>;
	subscription: OfferChoice<SubscriptionDraft>;
}

export const maxBenefits = 8;
export const minBenefitRows = 3;
export const maxBenefitLength = 120;
export const maxOfferNameLength = 255;
export const maxPriceMinorUnits = 99_999_999;
export const fallbackTitle = 'Paid access';

export const paywallTexts = {
	noMethod: 'Choose at least one way to unlock this content.',
	selectProduct: 'Select a product.',
	offerName: 'Enter an offer name.',
	price: 'Enter a price greater than 0 with up to two decimal places.',
	plusNeedsYearly: 'Add a Yearly price before enabling Plus.',
	plusMinimum: (price: string) => `Plus must be at least ${price}, 20% above Yearly.`,
	needsPrice: 'Enter a monthly price, a yearly price, or both.',
	failed: 'Could not update paid access',
	locked: 'This product has paying people and cannot be removed or replaced.',
	unavailable: 'Unavailable for new selection'
} as const;

export const kindLabels: Record<PaywallKind, string> = { oneTime: 'One-time payment', subscription: 'Subscription' };

const text = (value: unknown) => (typeof value === 'string' ? value : '');

function asCurrent(value: unknown): CurrentProduct | null {
	if (!value || typeof value !== 'object') return null;
	const record = value as Record<string, unknown>;
	if (typeof record.id !== 'string' || record.id === '') return null;
	return { id: record.id, availableForSelection: record.availableForSelection !== false, canRemove: record.canRemove !== false };
}

function asProducts(value: unknown): PaywallProduct[] {
	if (!Array.isArray(value)) return [];
	return value
		.filter((entry): entry is Record<string, unknown> => !!entry && typeof entry === 'object' && typeof (entry as { id?: unknown }).id === 'string')
		.map((entry) => ({
			id: entry.id as string,
			name: text(entry.name),
			prices: (Array.isArray(entry.prices) ? entry.prices : [])
				.filter((price): price is Record<string, unknown> => !!price && typeof price === 'object' && Number.isFinite((price as { amount?: unknown }).amount))
				.map((price) => ({
					amount: price.amount as number,
					interval: price.interval === 'month' || price.interval === 'year' ? price.interval : null,
					plan: typeof price.plan === 'string' ? price.plan : null,
					isDefault: price.isDefault === true
				}))
		}));
}

/** The service's reply as typed data; missing parts take their empty values. */
export function parsePaywall(data: unknown): PaywallData | null {
	if (!data || typeof data !== 'object') return null;
	const record = data as Record<string, unknown>;
	const products = (record.products && typeof record.products === 'object' ? record.products : {}) as Record<string, unknown>;
	return {
		plumepassEnabled: record.plumepassEnabled !== false,
		benefits: Array.isArray(record.benefits) ? record.benefits.map(text) : [],
		oneTime: asCurrent(record.oneTime),
		subscription: asCurrent(record.subscription),
		currency: text(record.currency).toLowerCase() || 'eur',
		products: { oneTime: asProducts(products.oneTime), subscription: asProducts(products.subscription) },
		allowsSubscription: record.allowsSubscription === true
	};
}

const padBenefits = (benefits: string[]) => {
	const list = benefits.slice(0, maxBenefits);
	while (list.length < minBenefitRows) list.push('');
	return list;
};

/** The form for a paywall (or the defaults without one: Plumepass on, both offers off). */
export function formFromPaywall(data: PaywallData | null): PaywallForm {
	if (!data) return { plumepassEnabled: true, benefits: padBenefits([]), oneTime: { kind: 'off' }, subscription: { kind: 'off' } };
	return {
		plumepassEnabled: data.plumepassEnabled,
		benefits: padBenefits(data.benefits),
		oneTime: data.oneTime ? { kind: 'existing', productId: data.oneTime.id } : { kind: 'off' },
		subscription: data.subscription ? { kind: 'existing', productId: data.subscription.id } : { kind: 'off' }
	};
}

/** The story's draft title without tags, else "Paid access". */
export function paywallTitle(draftTitle: unknown): string {
	const title = stripTags(text(draftTitle)).trim();
	return title || fallbackTitle;
}

/**
 * "{title} — {label}" within 255 code points: the title is cut (by whole code points, so a
 * character outside the basic plane is never split into half a surrogate pair).
 */
export function newOfferName(title: string, kind: PaywallKind): string {
	const suffix = ` — ${kindLabels[kind]}`;
	const room = Math.max(0, maxOfferNameLength - [...suffix].length);
	return [...title].slice(0, room).join('') + suffix;
}

export function newDraft(kind: 'oneTime', title: string): OneTimeDraft;
export function newDraft(kind: 'subscription', title: string): SubscriptionDraft;
export function newDraft(kind: PaywallKind, title: string): OneTimeDraft | SubscriptionDraft {
	const name = newOfferName(title, kind);
	return kind === 'oneTime' ? { name, price: '' } : { name, monthlyPrice: '', yearlyPrice: '', plusPrice: '', defaultInterval: 'month' };
}

/** Turning an option on: pick an existing product when there are any, else a new draft. */
export function switchedOn(kind: PaywallKind, data: PaywallData | null, title: string): PaywallForm[PaywallKind] {
	const products = data?.products[kind] ?? [];
	if (products.length > 0) return { kind: 'existing', productId: null };
	return kind === 'oneTime' ? { kind: 'new', draft: newDraft('oneTime', title) } : { kind: 'new', draft: newDraft('subscription', title) };
}

/** A kind whose current product has paying people can be neither switched off nor replaced. */
export function isLocked(data: PaywallData | null, kind: PaywallKind): boolean {
	return data?.[kind]?.canRemove === false;
}

/** A price in minor units when it parses, is above 0 and at most 99,999,999; else null. */
export function parsePrice(value: string, currency: string): number | null {
	const amount = parseMinorUnits(value, currency || 'eur');
	return amount !== null && amount > 0 && amount <= maxPriceMinorUnits ? amount : null;
}

/** Yearly × 6 / 5, rounded up to a whole minor unit (integer arithmetic, no float drift). */
export const plusMinimum = (yearly: number): number => Math.floor((yearly * 6 + 4) / 5);

/** The interval sent: the chosen one when both prices exist, else the one that exists. */
export function defaultInterval(hasMonthly: boolean, hasYearly: boolean, chosen: PaywallInterval): PaywallInterval {
	if (hasMonthly && hasYearly) return chosen;
	return hasYearly ? 'year' : 'month';
}

export interface OfferErrors {
	product?: string;
	name?: string;
	price?: string;
	monthlyPrice?: string;
	yearlyPrice?: string;
	plusPrice?: string;
	prices?: string;
}

export interface PaywallErrors {
	form?: string;
	oneTime: OfferErrors;
	subscription: OfferErrors;
}

const nameError = (name: string) => (name.trim() === '' || [...name].length > maxOfferNameLength ? paywallTexts.offerName : undefined);

/** Every error of the form, under the field it belongs to. */
export function validatePaywall(form: PaywallForm, currency: string): PaywallErrors {
	const errors: PaywallErrors = { oneTime: {}, subscription: {} };
	if (!form.plumepassEnabled && form.oneTime.kind === 'off' && form.subscription.kind === 'off') errors.form = paywallTexts.noMethod;
	for (const kind of ['oneTime', 'subscription'] as const) {
		const choice = form[kind];
		if (choice.kind === 'existing' && !choice.productId) errors[kind].product = paywallTexts.selectProduct;
	}
	if (form.oneTime.kind === 'new') {
		const draft = form.oneTime.draft;
		const name = nameError(draft.name);
		if (name) errors.oneTime.name = name;
		if (parsePrice(draft.price, currency) === null) errors.oneTime.price = paywallTexts.price;
	}
	if (form.subscription.kind === 'new') {
		const draft = form.subscription.draft;
		const target = errors.subscription;
		const name = nameError(draft.name);
		if (name) target.name = name;
		const given = (value: string) => value.trim() !== '';
		const parsed = {
			monthlyPrice: given(draft.monthlyPrice) ? parsePrice(draft.monthlyPrice, currency) : undefined,
			yearlyPrice: given(draft.yearlyPrice) ? parsePrice(draft.yearlyPrice, currency) : undefined,
			plusPrice: given(draft.plusPrice) ? parsePrice(draft.plusPrice, currency) : undefined
		};
		for (const field of ['monthlyPrice', 'yearlyPrice', 'plusPrice'] as const) if (parsed[field] === null) target[field] = paywallTexts.price;
		if (parsed.plusPrice !== undefined && !target.plusPrice) {
			if (parsed.yearlyPrice === undefined) target.plusPrice = paywallTexts.plusNeedsYearly;
			else if (parsed.yearlyPrice !== null && parsed.plusPrice !== null && parsed.plusPrice < plusMinimum(parsed.yearlyPrice)) {
				target.plusPrice = paywallTexts.plusMinimum(formatMinorUnits(plusMinimum(parsed.yearlyPrice), currency || 'eur'));
			}
		}
		if (parsed.monthlyPrice === undefined && parsed.yearlyPrice === undefined) target.prices = paywallTexts.needsPrice;
	}
	return errors;
}

export function hasErrors(errors: PaywallErrors): boolean {
	return errors.form !== undefined || Object.keys(errors.oneTime).length > 0 || Object.keys(errors.subscription).length > 0;
}

export type OfferRequest<New> = null | { source: 'existing'; productId: string } | ({ source: 'new' } & New);

export interface PaywallRequest {
	plumepassEnabled: boolean;
	benefits: string[];
	oneTime: OfferRequest<{ name: string; price: number }>;
	subscription: OfferRequest<{ name: string; monthlyPrice: number | null; yearlyPrice: number | null; plusPrice: number | null; defaultInterval: PaywallInterval }>;
}

/** The save request, or null while the form has errors. */
export function paywallRequest(form: PaywallForm, currency: string): PaywallRequest | null {
	if (hasErrors(validatePaywall(form, currency))) return null;
	const price = (value: string) => (value.trim() === '' ? null : parsePrice(value, currency));
	const existing = (choice: { productId: string | null }) => ({ source: 'existing' as const, productId: choice.productId! });
	const oneTime = form.oneTime;
	const subscription = form.subscription;
	return {
		plumepassEnabled: form.plumepassEnabled,
		benefits: form.benefits.map((benefit) => benefit.trim()).filter((benefit) => benefit !== ''),
		oneTime:
			oneTime.kind === 'off' ? null : oneTime.kind === 'existing' ? existing(oneTime) : { source: 'new', name: oneTime.draft.name.trim(), price: price(oneTime.draft.price)! },
		subscription:
			subscription.kind === 'off'
				? null
				: subscription.kind === 'existing'
					? existing(subscription)
					: (() => {
							const draft = subscription.draft;
							const monthlyPrice = price(draft.monthlyPrice);
							const yearlyPrice = price(draft.yearlyPrice);
							return {
								source: 'new' as const,
								name: draft.name.trim(),
								monthlyPrice,
								yearlyPrice,
								plusPrice: price(draft.plusPrice),
								defaultInterval: defaultInterval(monthlyPrice !== null, yearlyPrice !== null, draft.defaultInterval)
							};
						})()
	};
}

/** "€5.00/month", with "Plus · " first for a Plus price and the checkout note for the default one. */
export function priceLabel(price: PaywallPrice, currency: string): string {
	const amount = formatMinorUnits(price.amount, currency || 'eur');
	let label = amount;
	if (price.interval) label += `/${translate(`paywall.interval.${price.interval}`)}`;
	if (price.plan === 'plus') label = `${translate('paywall.plus')} · ${label}`;
	if (price.isDefault) label += ` (${translate('paywall.checkout-price', { price: amount })})`;
	return label;
}

export interface ProductOption {
	id: string;
	label: string;
}

/** The product choices of a kind: the current product first, then the creator's others. */
export function productOptions(data: PaywallData, kind: PaywallKind): ProductOption[] {
	const current = data[kind];
	const products = data.products[kind];
	const label = (product: PaywallProduct) => [product.name, ...product.prices.map((price) => priceLabel(price, data.currency))].join(' · ');
	const options: ProductOption[] = [];
	if (current) {
		const product = products.find((candidate) => candidate.id === current.id) ?? { id: current.id, name: current.id, prices: [] };
		options.push({ id: current.id, label: label(product) + (current.availableForSelection ? '' : ` — ${paywallTexts.unavailable}`) });
	}
	for (const product of products) if (product.id !== current?.id) options.push({ id: product.id, label: label(product) });
	return options;
}
