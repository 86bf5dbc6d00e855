import { describe, expect, it, vi } from 'vitest';
import { NewsletterEstimate } from './newsletter-estimate.svelte';

function deferred<T>() {
	let resolve!: (value: T) => void;
	let reject!: (error: unknown) => void;
	const promise = new Promise<T>((yes, no) => {
		resolve = yes;
		reject = no;
	});
	return { promise, resolve, reject };
}

describe('NewsletterEstimate', () => {
	it('shows only the answer of the latest audience when answers arrive out of order', async () => {
		const answers = { public: deferred<number>(), paid: deferred<number>() };
		const estimate = new NewsletterEstimate((visibility) => answers[visibility as 'public' | 'paid'].promise, () => 42);
		const first = estimate.request('public');
		const second = estimate.request('paid');
		answers.paid.resolve(5);
		await second;
		answers.public.resolve(900);
		await first;
		expect(estimate.current).toEqual({ kind: 'count', count: 5, at: 42 });
	});

	it('ignores a late failure of an older request and reports its own', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const older = deferred<number>();
		const newer = deferred<number>();
		const queue = [older, newer];
		const estimate = new NewsletterEstimate(() => queue.shift()!.promise, () => 1);
		const first = estimate.request('public');
		const second = estimate.request('closeCircle');
		expect(estimate.current).toEqual({ kind: 'pending' });
		newer.reject(new Error('offline'));
		await second;
		expect(estimate.current).toEqual({ kind: 'unknown' });
		older.resolve(7);
		await first;
		expect(estimate.current).toEqual({ kind: 'unknown' });
		expect(warn).toHaveBeenCalledWith('newsletter estimate failed', expect.any(Error));
		warn.mockRestore();
	});

	it('abandons a running request when cleared', async () => {
		const answer = deferred<number>();
		const estimate = new NewsletterEstimate(() => answer.promise);
		const running = estimate.request('public');
		estimate.clear();
		answer.resolve(12);
		await running;
		expect(estimate.current).toEqual({ kind: 'unknown' });
	});
});
