import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterNextPaint } from './after-next-paint';

describe('afterNextPaint', () => {
	afterEach(() => {
		vi.unstubAllGlobals();
		vi.useRealTimers();
	});

	it('resolves in a task after the next frame, or after a short wait when no frame comes', async () => {
		vi.useFakeTimers();
		const frames: (() => void)[] = [];
		vi.stubGlobal('requestAnimationFrame', (callback: () => void) => frames.push(callback));
		const resolved: string[] = [];

		void afterNextPaint().then(() => resolved.push('painted'));
		await vi.advanceTimersByTimeAsync(50);
		expect(resolved).toEqual([]);
		frames.shift()!();
		expect(resolved).toEqual([]);
		await vi.advanceTimersByTimeAsync(0);
		expect(resolved).toEqual(['painted']);

		// A hidden page: the frame never comes.
		void afterNextPaint().then(() => resolved.push('hidden'));
		await vi.advanceTimersByTimeAsync(99);
		expect(resolved).toEqual(['painted']);
		await vi.advanceTimersByTimeAsync(5);
		expect(resolved).toEqual(['painted', 'hidden']);
	});
});
