/**
 * Coming back from the postcard checkout: the URL carries `postcard` (and maybe
 * `session_id`). The parameters are removed without a navigation, the order is confirmed
 * and followed until it is sent or fails, and the user hears how it ended. Callers give
 * the service calls, the toasts and the clock, so this runs the same under test.
 * Page thread only.
 */

import { waitForPostcardOrder, type PostcardOrder } from '$lib/publish/postcards/postcard-orders';

export type { PostcardOrder };

export interface PostcardReturnDeps {
	url: URL;
	replaceUrl: (url: URL) => void;
	confirm: (sessionId: string) => Promise<unknown>;
	readOrder: () => Promise<PostcardOrder>;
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
		if (sessionId) await deps.confirm(sessionId);
		const order = await waitForPostcardOrder({ getOrder: deps.readOrder }, orderId, { sleep: deps.sleep, now: deps.now });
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
