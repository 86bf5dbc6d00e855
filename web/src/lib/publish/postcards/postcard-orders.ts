// Postcard orders at the service: creating one (answered with the payment page),
// reading it, confirming it after payment, and following it until the postcards are sent
// or the order failed. The client never shows anything; callers decide what the user
// sees. Any thread with timers (page thread in practice).

import { serviceTransport, type TransportRequest } from '$lib/api/service-clients';
import { pathSegment } from '$lib/api/url-parts';

export const postcardPollMs = 2000;
export const postcardTimeoutMs = 120_000;

export const missingDataText = 'Postcard order response did not contain data';
export const confirmationTimedOutText = 'Postcard confirmation timed out';

export interface PostcardOrder {
	status: string;
	recipientCount?: number;
}

export interface PostcardOrderInput {
	stackId: string;
	mediaId: string;
	message: string;
	recipientIds: string[];
	/**
	 * Where the checkout sends the browser back to, with `postcard` and `session_id` added
	 * (in the app, its deep link; the window's own address is the app's, which no browser opens).
	 */
	returnUrl?: string;
}

export interface PostcardOrderClient {
	/** Creates the order; resolves to the payment page's address. */
	createOrder(input: PostcardOrderInput): Promise<{ url: string }>;
	getOrder(orderId: string): Promise<PostcardOrder>;
	confirmOrder(orderId: string, sessionId: string): Promise<PostcardOrder>;
}

export interface Transport {
	request(path: string, options?: TransportRequest): Promise<unknown>;
}

function dataOf(reply: unknown): Record<string, unknown> {
	const data = reply && typeof reply === 'object' ? (reply as { data?: unknown }).data : undefined;
	if (!data || typeof data !== 'object') throw new Error(missingDataText);
	return data as Record<string, unknown>;
}

function orderOf(reply: unknown): PostcardOrder {
	const data = dataOf(reply);
	const count = Number(data.recipientCount);
	return { status: typeof data.status === 'string' ? data.status : '', recipientCount: Number.isFinite(count) ? count : 0 };
}

export function createPostcardOrderClient(transport: Transport): PostcardOrderClient {
	const orderPath = (orderId: string) => `/postcard/order/${pathSegment(orderId)}`;
	return {
		async createOrder(input) {
			const data = dataOf(await transport.request('/postcard/order', { method: 'POST', body: input }));
			return { url: typeof data.url === 'string' ? data.url : '' };
		},
		async getOrder(orderId) {
			return orderOf(await transport.request(orderPath(orderId)));
		},
		async confirmOrder(orderId, sessionId) {
			return orderOf(await transport.request(`${orderPath(orderId)}/confirm`, { method: 'POST', body: { sessionId } }));
		}
	};
}

export const postcardOrderClient: PostcardOrderClient = createPostcardOrderClient(serviceTransport);

/** Whether the service is still working on the order. */
export function isOrderUnfinished(order: PostcardOrder): boolean {
	return order.status === 'pending' || order.status === 'paid';
}

export interface WaitOptions {
	pollMs?: number;
	timeoutMs?: number;
	sleep?: (ms: number) => Promise<void>;
	now?: () => number;
}

const realSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Reads the order until it is neither pending nor paid and returns it. Throws
 * "Postcard confirmation timed out" when it is still unfinished at the deadline, and
 * passes on a failed read.
 */
export async function waitForPostcardOrder(
	client: Pick<PostcardOrderClient, 'getOrder'>,
	orderId: string,
	{ pollMs = postcardPollMs, timeoutMs = postcardTimeoutMs, sleep = realSleep, now = () => Date.now() }: WaitOptions = {}
): Promise<PostcardOrder> {
	const deadline = now() + timeoutMs;
	for (;;) {
		const order = await client.getOrder(orderId);
		if (!isOrderUnfinished(order)) return order;
		if (now() + pollMs > deadline) throw new Error(confirmationTimedOutText);
		await sleep(pollMs);
	}
}
