import { afterEach, describe, expect, it, vi } from 'vitest';
import { runPostcardReturn } from '$lib/editor/shell/postcard-return';
import { confirmationTimedOutText, createPostcardOrderClient, missingDataText, waitForPostcardOrder, type PostcardOrder } from './postcard-orders';

function fakeTransport(replies: unknown[]) {
	const calls: Array<{ path: string; method?: string; body?: unknown }> = [];
	return {
		calls,
		request: vi.fn(async (path: string, options: { method?: string; body?: unknown } = {}) => {
			calls.push({ path, method: options.method, body: options.body });
			return replies.length > 1 ? replies.shift() : replies[0];
		})
	};
}

describe('postcardOrderClient', () => {
	it('creates, reads and confirms orders with encoded ids', async () => {
		const transport = fakeTransport([{ data: { url: 'https://pay.test/s/1' } }, { data: { status: 'paid', recipientCount: 2 } }, { data: { status: 'paid', recipientCount: '2' } }]);
		const client = createPostcardOrderClient(transport);
		const input = { stackId: 's1', mediaId: 'm1', message: 'Hi', recipientIds: ['a', 'b'] };
		expect(await client.createOrder(input)).toEqual({ url: 'https://pay.test/s/1' });
		expect(await client.getOrder('o/1?x')).toEqual({ status: 'paid', recipientCount: 2 });
		expect(await client.confirmOrder('o/1?x', 'cs_1')).toEqual({ status: 'paid', recipientCount: 2 });
		expect(transport.calls).toEqual([
			{ path: '/postcard/order', method: 'POST', body: input },
			{ path: '/postcard/order/o%2F1%3Fx', method: undefined, body: undefined },
			{ path: '/postcard/order/o%2F1%3Fx/confirm', method: 'POST', body: { sessionId: 'cs_1' } }
		]);
	});

	it.each([
		['an empty reply', undefined],
		['a reply without data', { status: 'sent' }],
		['a null data', { data: null }]
	])('refuses %s', async (_name, reply) => {
		const client = createPostcardOrderClient(fakeTransport([reply]));
		await expect(client.getOrder('o1')).rejects.toThrow(missingDataText);
		await expect(client.createOrder({ stackId: 's', mediaId: 'm', message: '', recipientIds: ['a'] })).rejects.toThrow(missingDataText);
	});
});

describe('waiting for an order', () => {
	afterEach(() => {
		vi.useRealTimers();
	});

	function sequence(statuses: string[]) {
		return { getOrder: vi.fn(async (): Promise<PostcardOrder> => ({ status: statuses.length > 1 ? statuses.shift()! : statuses[0], recipientCount: 4 })) };
	}

	it('reads every 2 seconds while pending or paid and returns the final order', async () => {
		vi.useFakeTimers();
		const client = sequence(['pending', 'paid', 'paid', 'failed']);
		const result = waitForPostcardOrder(client, 'o1');
		await vi.advanceTimersByTimeAsync(1999);
		expect(client.getOrder).toHaveBeenCalledTimes(1);
		await vi.advanceTimersByTimeAsync(4001);
		await expect(result).resolves.toEqual({ status: 'failed', recipientCount: 4 });
		expect(client.getOrder).toHaveBeenCalledTimes(4);
	});

	it('gives up after 120 seconds', async () => {
		vi.useFakeTimers();
		const client = sequence(['paid']);
		const result = waitForPostcardOrder(client, 'o1');
		const outcome = expect(result).rejects.toThrow(confirmationTimedOutText);
		await vi.advanceTimersByTimeAsync(120_000);
		await outcome;
		expect(client.getOrder).toHaveBeenCalledTimes(61);
	});

	it('the return from checkout warns when the order stays paid for two minutes', async () => {
		vi.useFakeTimers();
		const client = sequence(['paid']);
		const toasts: string[] = [];
		const finished = runPostcardReturn({
			url: new URL('https://app.test/acc/moment?postcard=o1&session_id=cs_9'),
			replaceUrl: () => {},
			confirm: async () => ({ status: 'paid' }),
			readOrder: () => client.getOrder(),
			sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
			now: () => Date.now(),
			progress: (message) => (toasts.push(`progress ${message}`), 't1'),
			removeToast: (id) => toasts.push(`remove ${id}`),
			success: (message) => toasts.push(`success ${message}`),
			error: (message) => toasts.push(`error ${message}`),
			warning: (message) => toasts.push(`warning ${message}`)
		});
		await vi.advanceTimersByTimeAsync(119_000);
		expect(toasts).toEqual(['progress Payment received. Sending your postcard…']);
		await vi.advanceTimersByTimeAsync(1_000);
		await finished;
		expect(toasts).toEqual([
			'progress Payment received. Sending your postcard…',
			'warning Your postcard order is still being confirmed. Check back in a few minutes.',
			'remove t1'
		]);
	});
});
