// Postcard orders: creating one answers with a payment page on a made-up checkout host;
// reading it walks a scripted status sequence, one step per read (the last one stays);
// confirming it records the payment session. Orders belong to the account that made
// them. Everything is dropped on reset, with the rest of the state.

import { bodyRecord, fail, notFound, ok, type Route } from '../http-kit';
import type { ServiceState } from '../state';
import { findVisible, newId } from './collection';
import { persistedPart } from '../persistence';

export const checkoutOrigin = 'https://checkout.example.test';

export interface PostcardOrderRecord {
	id: string;
	uid: string;
	stackId: string;
	mediaId: string;
	message: string;
	recipientIds: string[];
	statuses: string[];
	reads: number;
	sessionId: string | null;
}

interface PostcardStore {
	orders: Map<string, PostcardOrderRecord>;
	/** Statuses of orders created from now on, one per read. */
	statuses: string[];
}

// Keyed by the stack collection, which a reset replaces, so a reset empties the store too.
const stores = new WeakMap<object, PostcardStore>();

export function postcardStore(state: ServiceState): PostcardStore {
	const key = state.collection('stack');
	let store = stores.get(key);
	if (!store) {
		store = { orders: new Map(), statuses: ['pending', 'paid', 'sent'] };
		stores.set(key, store);
	}
	return store;
}

persistedPart('postcards', {
	dump: (state) => {
		const { orders, statuses } = postcardStore(state);
		return { orders, statuses };
	},
	restore: (state, value) => Object.assign(postcardStore(state), value)
});

function orderReply(order: PostcardOrderRecord) {
	const status = order.statuses[Math.min(order.reads, order.statuses.length - 1)];
	return { id: order.id, status, recipientCount: order.recipientIds.length };
}

export const postcardRoutes: Route[] = [
	{
		method: 'POST',
		path: '/postcard/order',
		handler: (context) => {
			const { stackId, mediaId, message, recipientIds } = bodyRecord(context.body);
			const errors: Array<{ field: string; message: string }> = [];
			if (typeof stackId !== 'string' || !findVisible(context, 'stack', stackId)) errors.push({ field: 'stackId', message: 'Unknown moment' });
			if (typeof mediaId !== 'string' || mediaId === '') errors.push({ field: 'mediaId', message: 'A front photo is required' });
			if (typeof message !== 'string' || message.length > 450) errors.push({ field: 'message', message: 'The message must be text of at most 450 characters' });
			const ids = Array.isArray(recipientIds) ? recipientIds : [];
			if (ids.length < 1 || ids.length > 100 || !ids.every((id) => typeof id === 'string')) {
				errors.push({ field: 'recipientIds', message: 'Choose between 1 and 100 recipients' });
			}
			if (errors.length > 0) return fail(422, 'Validation failed', 'validation_failed', errors);
			const store = postcardStore(context.state);
			const order: PostcardOrderRecord = {
				id: newId(),
				uid: context.account!.id,
				stackId: stackId as string,
				mediaId: mediaId as string,
				message: message as string,
				recipientIds: ids as string[],
				statuses: [...store.statuses],
				reads: 0,
				sessionId: null
			};
			store.orders.set(order.id, order);
			return ok({ url: `${checkoutOrigin}/pay/${encodeURIComponent(order.id)}` });
		}
	},
	{
		method: 'GET',
		path: '/postcard/order/:id',
		handler: (context) => {
			const order = postcardStore(context.state).orders.get(context.params.id);
			if (!order || order.uid !== context.account!.id) return notFound('No such postcard order');
			const reply = orderReply(order);
			order.reads += 1;
			return ok(reply);
		}
	},
	{
		method: 'POST',
		path: '/postcard/order/:id/confirm',
		handler: (context) => {
			const order = postcardStore(context.state).orders.get(context.params.id);
			if (!order || order.uid !== context.account!.id) return notFound('No such postcard order');
			const { sessionId } = bodyRecord(context.body);
			if (typeof sessionId !== 'string' || sessionId === '') return fail(422, 'Validation failed', 'validation_failed', [{ field: 'sessionId', message: 'Required' }]);
			order.sessionId = sessionId;
			return ok(orderReply(order));
		}
	}
];
