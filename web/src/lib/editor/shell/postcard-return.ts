/**
 * Coming back from the postcard checkout: a URL carries `postcard` (the order id, and
 * maybe `session_id`). In the app the checkout runs in the system browser, which comes
 * back through the deep link `<protocol>//postcard/return?…`: the native side queues it
 * and the editor polls the queue (`followPaymentReturns`). In a browser the window's own
 * address carries the parameters, which are removed without a navigation. Either way the
 * order is confirmed and followed until it is sent or fails, and the user hears how it
 * ended. Callers give the service calls, the toasts and the clock, so this runs the same
 * under test. Page thread only.
 */

import { waitForPostcardOrder, type PostcardOrder } from '$lib/publish/postcards/postcard-orders';

export type { PostcardOrder };

export interface PostcardReturnDeps {
	url: URL;
	replaceUrl: (url: URL) => void;
	confirm: (orderId: string, sessionId: string) => Promise<unknown>;
	readOrder: (orderId: string) => Promise<PostcardOrder>;
	sleep: (ms: number) => Promise<void>;
	now: () => number;
	progress: (message: string) => string;
	removeToast: (id: string) => void;
	success: (message: string) => void;
	error: (message: string) => void;
	warning: (message: string) => void;
}

/** Runs the return when the URL asks for it; returns whether it did. */
export async function runPostcardReturn(deps: PostcardReturnDeps): Promise<boolean> {
	if (!deps.url.searchParams.has('postcard')) return false;
	const orderId = deps.url.searchParams.get('postcard') ?? '';
	const sessionId = deps.url.searchParams.get('session_id');
	const cleaned = new URL(deps.url);
	cleaned.searchParams.delete('postcard');
	cleaned.searchParams.delete('session_id');
	deps.replaceUrl(cleaned);
	const toast = deps.progress('Payment received. Sending your postcard…');
	try {
		if (sessionId) await deps.confirm(orderId, sessionId);
		const order = await waitForPostcardOrder({ getOrder: (id) => deps.readOrder(id) }, orderId, { sleep: deps.sleep, now: deps.now });
		if (order.status === 'sent') {
			const count = order.recipientCount ?? 0;
			deps.success(`Postcard sent to ${count} ${count === 1 ? 'recipient' : 'recipients'}.`);
		} else deps.error('Your postcard could not be sent. The payment will be refunded.');
	} catch {
		deps.warning('Your postcard order is still being confirmed. Check back in a few minutes.');
	} finally {
		deps.removeToast(toast);
	}
	return true;
}

/** Where the checkout sends the browser back to in the app: a deep link of the app's scheme. */
export function postcardReturnAddress(protocol: string): string {
	return `${protocol}//postcard/return`;
}

export const paymentReturnPollMs = 1000;

/**
 * Polls the native queue of payment returns while the editor is open and runs each
 * return in turn (`handle`); returns the function that stops. A failed take is logged
 * (once until a take succeeds again) and the poll goes on.
 */
export function followPaymentReturns(
	take: () => Promise<string[]>,
	handle: (url: URL) => Promise<unknown>,
	intervalMs = paymentReturnPollMs
): () => void {
	let stopped = false;
	let busy = false;
	let failing = false;
	const poll = async () => {
		if (busy || stopped) return;
		busy = true;
		try {
			const taken = await take();
			failing = false;
			for (const text of taken) {
				if (stopped) return;
				let url: URL;
				try {
					url = new URL(text);
				} catch {
					continue;
				}
				await handle(url);
			}
		} catch (error) {
			if (!failing) console.error('payment returns could not be read', error);
			failing = true;
		} finally {
			busy = false;
		}
	};
	const timer = setInterval(() => void poll(), intervalMs);
	void poll();
	return () => {
		stopped = true;
		clearInterval(timer);
	};
}
