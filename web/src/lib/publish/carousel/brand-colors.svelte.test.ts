import { describe, expect, it, vi } from 'vitest';
import { BrandColors } from './brand-colors.svelte';

describe('custom background colours', () => {
	it('adds up to five, saving each list, and refuses a sixth', async () => {
		const save = vi.fn(async () => {});
		const colors = new BrandColors(['#111111', '#222222', '#333333', '#444444'], save);
		expect(await colors.add('#ABCDEF')).toBe(true);
		expect(save).toHaveBeenLastCalledWith(['#111111', '#222222', '#333333', '#444444', '#abcdef']);
		expect(colors.full).toBe(true);
		expect(await colors.add('#555555')).toBe(false);
		expect(colors.error).toBe('You can save at most 5 custom colors.');
		expect(save).toHaveBeenCalledTimes(1);
		expect(colors.colors).toHaveLength(5);
	});

	it('puts the previous list back when saving fails, for an addition and a removal', async () => {
		let fail = true;
		const colors = new BrandColors(['#111111'], async () => {
			if (fail) throw new Error('offline');
		});
		const adding = colors.add('#222222');
		expect(colors.colors).toEqual(['#111111', '#222222']);
		expect(colors.saving).toBe(true);
		expect(await adding).toBe(false);
		expect(colors.colors).toEqual(['#111111']);
		expect(colors.error).toBe('Could not save brand colors');
		expect(await colors.remove('#111111')).toBe(false);
		expect(colors.colors).toEqual(['#111111']);
		fail = false;
		expect(await colors.remove('#111111')).toBe(true);
		expect(colors.colors).toEqual([]);
		expect(colors.error).toBeNull();
	});

	it('a failed save does not undo a later change that succeeded', async () => {
		const replies: Array<(ok: boolean) => void> = [];
		const colors = new BrandColors([], () => new Promise((resolve, reject) => replies.push((ok) => (ok ? resolve(undefined) : reject(new Error('no'))))));
		const first = colors.add('#111111');
		const second = colors.add('#222222');
		replies[1](true);
		await second;
		replies[0](false);
		await first;
		expect(colors.colors).toEqual(['#111111', '#222222']);
	});
});
