// A stack's reader paywall: the unlock options, benefits and the creator's products of
// each kind, read and saved as a whole. A saved new offer becomes a product of the
// creator (with its prices in minor units). The control API seeds a paywall, e.g. with a
// product that has paying people. Everything is dropped on reset, with the rest of the state.

import { bodyRecord, fail, ok, type Route } from '../http-kit';
import type { ServiceState } from '../state';
import { persistedPart } from '../persistence';

interface Price {
	amount: number;
	interval?: 'month' | 'year' | null;
	plan?: string | null;
	isDefault?: boolean;
}

interface Product {
	id: string;
	name: string;
	prices: Price[];
}

interface Current {
	id: string;
	availableForSelection: boolean;
	canRemove: boolean;
}

interface Paywall {
	plumepassEnabled: boolean;
	benefits: string[];
	oneTime: Current | null;
	subscription: Current | null;
	currency: string;
	products: { oneTime: Product[]; subscription: Product[] };
	allowsSubscription: boolean;
}

const stores = new WeakMap<object, Map<string, Paywall>>();

function paywallStore(state: ServiceState): Map<string, Paywall> {
	const key = state.collection('stack');
	let store = stores.get(key);
	if (!store) {
		store = new Map();
		stores.set(key, store);
	}
	return store;
}

persistedPart('paywalls', {
	dump: (state) => paywallStore(state),
	restore: (state, value) => {
		for (const [stackId, paywall] of value as Map<string, Paywall>) paywallStore(state).set(stackId, paywall);
	}
});

const emptyPaywall = (): Paywall => ({
	plumepassEnabled: true,
	benefits: [],
	oneTime: null,
	subscription: null,
	currency: 'eur',
	products: { oneTime: [], subscription: [] },
	allowsSubscription: true
});

const maxPrice = 99_999_999;
const validPrice = (value: unknown) => value === null || value === undefined || (Number.isInteger(value) && (value as number) > 0 && (value as number) <= maxPrice);

/** Applies one offer of the request; a reason when it is refused. */
function applyOffer(paywall: Paywall, kind: 'oneTime' | 'subscription', offer: unknown): string | null {
	const current = paywall[kind];
	if (offer === null || offer === undefined) {
		if (current && !current.canRemove) return `${kind} product has paying people`;
		paywall[kind] = null;
		return null;
	}
	const record = bodyRecord(offer);
	if (record.source === 'existing') {
		if (current && !current.canRemove && record.productId !== current.id) return `${kind} product has paying people`;
		if (!paywall.products[kind].some((product) => product.id === record.productId)) return `unknown ${kind} product`;
		paywall[kind] = { id: String(record.productId), availableForSelection: true, canRemove: current && current.id === record.productId ? current.canRemove : true };
		return null;
	}
	if (record.source !== 'new') return `${kind} needs a source`;
	if (current && !current.canRemove) return `${kind} product has paying people`;
	const name = typeof record.name === 'string' ? record.name.trim() : '';
	if (name === '' || [...name].length > 255) return 'name must have 1 to 255 characters';
	const prices: Price[] = [];
	if (kind === 'oneTime') {
		if (!validPrice(record.price) || record.price === null) return 'price must be a positive amount in minor units';
		prices.push({ amount: record.price as number, isDefault: true });
	} else {
		const { monthlyPrice, yearlyPrice, plusPrice, defaultInterval } = record;
		if (![monthlyPrice, yearlyPrice, plusPrice].every(validPrice)) return 'prices must be positive amounts in minor units';
		if (monthlyPrice == null && yearlyPrice == null) return 'a monthly or yearly price is required';
		if (plusPrice != null && (yearlyPrice == null || (plusPrice as number) * 5 < (yearlyPrice as number) * 6)) return 'plus must be at least 20% above yearly';
		if (monthlyPrice != null) prices.push({ amount: monthlyPrice as number, interval: 'month', isDefault: defaultInterval === 'month' });
		if (yearlyPrice != null) prices.push({ amount: yearlyPrice as number, interval: 'year', isDefault: defaultInterval === 'year' });
		if (plusPrice != null) prices.push({ amount: plusPrice as number, interval: 'year', plan: 'plus' });
	}
	const product: Product = { id: `product-${kind}-${paywall.products[kind].length + 1}`, name, prices };
	paywall.products[kind].push(product);
	paywall[kind] = { id: product.id, availableForSelection: true, canRemove: true };
	return null;
}

export const paywallRoutes: Route[] = [
	{
		method: 'GET',
		path: '/stack/:id/paywall',
		handler: ({ state, params }) => {
			if (!state.collection('stack').has(params.id)) return fail(404, 'No such stack');
			return ok(paywallStore(state).get(params.id) ?? emptyPaywall());
		}
	},
	{
		method: 'PUT',
		path: '/stack/:id/paywall',
		handler: ({ state, params, body }) => {
			if (!state.collection('stack').has(params.id)) return fail(404, 'No such stack');
			const request = bodyRecord(body);
			const store = paywallStore(state);
			// Work on a copy, so a refused request saves nothing.
			const next = structuredClone(store.get(params.id) ?? emptyPaywall());
			if (typeof request.plumepassEnabled !== 'boolean') return fail(422, 'plumepassEnabled must be a boolean');
			if (!Array.isArray(request.benefits) || request.benefits.length > 8 || !request.benefits.every((b) => typeof b === 'string' && b.trim() !== '' && [...b].length <= 120)) {
				return fail(422, 'benefits must be up to 8 non-empty texts of at most 120 characters');
			}
			next.plumepassEnabled = request.plumepassEnabled;
			next.benefits = request.benefits as string[];
			for (const kind of ['oneTime', 'subscription'] as const) {
				const reason = applyOffer(next, kind, request[kind]);
				if (reason) return fail(422, reason);
			}
			if (!next.plumepassEnabled && !next.oneTime && !next.subscription) return fail(422, 'Choose at least one way to unlock this content.');
			store.set(params.id, next);
			return ok(next);
		}
	}
];

/** Test control: puts a stack's paywall in place (merged over the empty one). */
export function paywallControlRoutes(state: ServiceState): Route[] {
	return [
		{
			method: 'POST',
			path: '/__standin/paywall/:id',
			auth: 'none',
			handler: ({ params, body }) => {
				const paywall = { ...emptyPaywall(), ...bodyRecord(body) } as Paywall;
				paywallStore(state).set(params.id, paywall);
				return ok(paywall);
			}
		}
	];
}
