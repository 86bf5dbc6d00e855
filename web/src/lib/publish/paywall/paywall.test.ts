import { describe, expect, it } from 'vitest';
import {
	defaultInterval,
	formFromPaywall,
	newOfferName,
	parsePaywall,
	paywallRequest,
	paywallTexts,
	productOptions,
	switchedOn,
	validatePaywall,
	type PaywallForm,
	type SubscriptionDraft
} from './paywall';

const subscriptionForm = (draft: Partial<SubscriptionDraft>): PaywallForm => ({
	plumepassEnabled: false,
	benefits: ['', '', ''],
	oneTime: { kind: 'off' },
	subscription: { kind: 'new', draft: { name: 'Members', monthlyPrice: '', yearlyPrice: '', plusPrice: '', defaultInterval: 'month', ...draft } }
});

const oneTimeForm = (price: string, name = 'Issue'): PaywallForm => ({
	plumepassEnabled: false,
	benefits: [''],
	oneTime: { kind: 'new', draft: { name, price } },
	subscription: { kind: 'off' }
});

describe('paywall validation', () => {
	it('asks for a method when everything is off, and for a product when "existing" has none', () => {
		const off: PaywallForm = { plumepassEnabled: false, benefits: [], oneTime: { kind: 'off' }, subscription: { kind: 'off' } };
		expect(validatePaywall(off, 'eur').form).toBe(paywallTexts.noMethod);
		const existing: PaywallForm = { ...off, oneTime: { kind: 'existing', productId: null } };
		const errors = validatePaywall(existing, 'eur');
		expect(errors.form).toBeUndefined();
		expect(errors.oneTime.product).toBe('Select a product.');
		expect(paywallRequest(existing, 'eur')).toBeNull();
	});

	it.each([
		['the largest price', '999999.99', 'eur', undefined],
		['one minor unit over the largest', '1000000.00', 'eur', paywallTexts.price],
		['zero', '0', 'eur', paywallTexts.price],
		['three decimals', '1.005', 'eur', paywallTexts.price],
		['yen in whole units', '500', 'jpy', undefined],
		['yen with decimals', '500.5', 'jpy', paywallTexts.price],
		['yen at the limit', '99999999', 'jpy', undefined],
		['yen over the limit', '100000000', 'jpy', paywallTexts.price]
	])('one-time price: %s', (_name, price, currency, error) => {
		expect(validatePaywall(oneTimeForm(price), currency).oneTime.price).toBe(error);
	});

	it('refuses an empty or too long offer name', () => {
		expect(validatePaywall(oneTimeForm('5', '  '), 'eur').oneTime.name).toBe('Enter an offer name.');
		expect(validatePaywall(oneTimeForm('5', '😀'.repeat(256)), 'eur').oneTime.name).toBe('Enter an offer name.');
		expect(validatePaywall(oneTimeForm('5', '😀'.repeat(255)), 'eur').oneTime.name).toBeUndefined();
	});

	it.each([
		['Plus exactly 20 % above yearly', { yearlyPrice: '50.00', plusPrice: '60.00' }, 'eur', undefined],
		['Plus one cent short', { yearlyPrice: '50.00', plusPrice: '59.99' }, 'eur', 'Plus must be at least €60.00, 20% above Yearly.'],
		['a minimum rounded up to a whole cent', { yearlyPrice: '0.01', plusPrice: '0.01' }, 'eur', 'Plus must be at least €0.02, 20% above Yearly.'],
		['rounded up in yen', { yearlyPrice: '101', plusPrice: '122' }, 'jpy', undefined],
		['yen one short', { yearlyPrice: '101', plusPrice: '121' }, 'jpy', 'Plus must be at least ¥122, 20% above Yearly.'],
		['Plus without yearly', { monthlyPrice: '5', plusPrice: '60' }, 'eur', 'Add a Yearly price before enabling Plus.'],
		['a Plus price that does not parse', { yearlyPrice: '50', plusPrice: 'abc' }, 'eur', paywallTexts.price]
	])('%s', (_name, draft, currency, error) => {
		const errors = validatePaywall(subscriptionForm(draft), currency);
		expect(errors.subscription.plusPrice).toBe(error);
	});

	it('needs a monthly or a yearly price for a new subscription', () => {
		expect(validatePaywall(subscriptionForm({}), 'eur').subscription.prices).toBe('Enter a monthly price, a yearly price, or both.');
		expect(validatePaywall(subscriptionForm({ monthlyPrice: 'x' }), 'eur').subscription.monthlyPrice).toBe(paywallTexts.price);
		expect(validatePaywall(subscriptionForm({ monthlyPrice: '5' }), 'eur').subscription).toEqual({});
	});
});

describe('the save request', () => {
	it.each([
		['both, month chosen', '5', '50', 'month', 'month'],
		['both, year chosen', '5', '50', 'year', 'year'],
		['only yearly, month shown', '', '50', 'month', 'year'],
		['only monthly, year shown', '5', '', 'year', 'month']
	] as const)('default interval: %s', (_name, monthlyPrice, yearlyPrice, chosen, sent) => {
		const request = paywallRequest(subscriptionForm({ monthlyPrice, yearlyPrice, defaultInterval: chosen }), 'eur');
		expect(request?.subscription).toMatchObject({ source: 'new', defaultInterval: sent });
		expect(defaultInterval(monthlyPrice !== '', yearlyPrice !== '', chosen)).toBe(sent);
	});

	it('sends minor units, trimmed benefits and existing products by id', () => {
		const form: PaywallForm = {
			plumepassEnabled: true,
			benefits: ['  Full archive ', '', ' ', 'Letters'],
			oneTime: { kind: 'existing', productId: 'p1' },
			subscription: { kind: 'new', draft: { name: ' Members ', monthlyPrice: '4,50', yearlyPrice: '45', plusPrice: '', defaultInterval: 'month' } }
		};
		expect(paywallRequest(form, 'eur')).toEqual({
			plumepassEnabled: true,
			benefits: ['Full archive', 'Letters'],
			oneTime: { source: 'existing', productId: 'p1' },
			subscription: { source: 'new', name: 'Members', monthlyPrice: 450, yearlyPrice: 4500, plusPrice: null, defaultInterval: 'month' }
		});
	});
});

describe('opening and switching', () => {
	const reply = {
		plumepassEnabled: false,
		benefits: ['Archive'],
		oneTime: { id: 'p1', availableForSelection: false, canRemove: false },
		subscription: null,
		currency: 'EUR',
		products: {
			oneTime: [
				{ id: 'p2', name: 'Back issue', prices: [{ amount: 300 }] },
				{ id: 'p1', name: 'Single issue', prices: [{ amount: 500, isDefault: true }] }
			],
			subscription: []
		},
		allowsSubscription: true
	};

	it('takes the current products and pads the benefits to three rows; defaults without data', () => {
		const data = parsePaywall(reply)!;
		expect(formFromPaywall(data)).toEqual({ plumepassEnabled: false, benefits: ['Archive', '', ''], oneTime: { kind: 'existing', productId: 'p1' }, subscription: { kind: 'off' } });
		expect(formFromPaywall(null)).toEqual({ plumepassEnabled: true, benefits: ['', '', ''], oneTime: { kind: 'off' }, subscription: { kind: 'off' } });
	});

	it('lists the current product first, marked when it cannot be chosen again', () => {
		const options = productOptions(parsePaywall(reply)!, 'oneTime');
		expect(options.map((option) => option.id)).toEqual(['p1', 'p2']);
		expect(options[0].label).toBe('Single issue · €5.00 (Checkout price: €5.00) — Unavailable for new selection');
		expect(options[1].label).toBe('Back issue · €3.00');
	});

	it('turns an option on as "existing" when products exist, else as a named draft', () => {
		const data = parsePaywall(reply)!;
		expect(switchedOn('oneTime', data, 'Tides')).toEqual({ kind: 'existing', productId: null });
		expect(switchedOn('subscription', data, 'Tides')).toEqual({
			kind: 'new',
			draft: { name: 'Tides — Subscription', monthlyPrice: '', yearlyPrice: '', plusPrice: '', defaultInterval: 'month' }
		});
	});

	it('cuts a long title by code points so the name stays within 255, never splitting a pair', () => {
		const name = newOfferName('a' + '😀'.repeat(300), 'oneTime');
		expect([...name].length).toBe(255);
		expect(name.endsWith(' — One-time payment')).toBe(true);
		expect(name).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
	});
});
