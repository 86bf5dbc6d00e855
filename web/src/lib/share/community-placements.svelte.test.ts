import { describe, expect, it, vi } from 'vitest';
import { HttpError } from '$lib/api/errors';
import { CommunityPlacements, type PlacementCalls } from './community-placements.svelte';

const listed = {
	items: [
		{ community: { id: 'north', name: 'North' }, space: { id: 'harbours', title: 'Harbours' }, state: 'none' },
		{ community: { id: 'north', name: 'North' }, space: { id: 'notes', title: 'Field notes' }, state: 'approved' }
	]
};

function deferred<T>() {
	let resolve!: (value: T) => void;
	let reject!: (error: unknown) => void;
	const promise = new Promise<T>((yes, no) => {
		resolve = yes;
		reject = no;
	});
	return { promise, resolve, reject };
}

function calls(overrides: Partial<PlacementCalls> = {}): PlacementCalls {
	return {
		list: vi.fn(async () => structuredClone(listed)),
		offer: vi.fn(async () => ({ state: 'pending' })),
		withdraw: vi.fn(async () => ({ state: 'none' })),
		...overrides
	};
}

describe('CommunityPlacements', () => {
	it('shows the new state at once, keeps the row busy, then takes the reply', async () => {
		const answer = deferred<unknown>();
		const api = calls({ offer: vi.fn(() => answer.promise) });
		const placements = new CommunityPlacements('story-1', api);
		await placements.load();
		const row = placements.rows[0];
		const pressing = placements.press(row);
		expect(placements.rows[0].state).toBe('pending');
		expect(placements.isBusy(row)).toBe(true);
		await placements.press(row);
		expect(api.offer).toHaveBeenCalledTimes(1);
		answer.resolve({ state: 'approved' });
		await pressing;
		expect(api.offer).toHaveBeenCalledWith('north', 'harbours', 'story-1');
		expect(placements.rows[0].state).toBe('approved');
		expect(placements.isBusy(row)).toBe(false);
		expect(placements.message).toBe('Offered to \u2068Harbours\u2069. It waits for the community.');
	});

	it('returns to the previous state on failure and shows why, clearing the last message', async () => {
		const api = calls({ withdraw: vi.fn(async () => Promise.reject(new HttpError(429, 'Too many changes', 'rate_limited', { retryAfterSeconds: 90 }))) });
		const placements = new CommunityPlacements('story-1', api);
		await placements.load();
		await placements.press(placements.rows[0]);
		expect(placements.message).not.toBe('');
		await placements.press(placements.rows[1]);
		expect(api.withdraw).toHaveBeenCalledWith('north', 'notes', 'story-1');
		expect(placements.rows[1].state).toBe('approved');
		expect(placements.message).toBe('');
		expect(placements.error).toBe('Too many changes. Try again in 2 minutes.');
	});

	it('stays empty when the list cannot be read', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const placements = new CommunityPlacements('story-1', calls({ list: async () => Promise.reject(new Error('down')) }));
		await placements.load();
		expect(placements.rows).toEqual([]);
		expect(warn).toHaveBeenCalledWith('community spaces could not be read', expect.any(Error));
		warn.mockRestore();
	});
});
