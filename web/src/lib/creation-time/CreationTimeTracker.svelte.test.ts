// The tracker component starts tracking for its target and account, restarts when
// either changes, and stops when removed.

import { render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { startCreationTimeTracking } from './creation-time';
import CreationTimeTracker from './CreationTimeTracker.svelte';

vi.mock('./creation-time', () => ({ startCreationTimeTracking: vi.fn() }));

describe('CreationTimeTracker', () => {
	it('tracks while mounted and again for a new target or account', async () => {
		const stops: ReturnType<typeof vi.fn>[] = [];
		vi.mocked(startCreationTimeTracking).mockImplementation(() => {
			const stop = vi.fn();
			stops.push(stop);
			return stop;
		});
		const view = render(CreationTimeTracker, { props: { target: { objectType: 'board', objectId: 'b1' }, uid: 'acc-1' } });
		await view.rerender({ target: { objectType: 'board', objectId: 'b2' }, uid: 'acc-1' });
		await view.rerender({ target: { objectType: 'board', objectId: 'b2' }, uid: 'acc-2' });
		await view.rerender({ target: { objectType: 'board', objectId: 'b2' }, uid: null });
		expect(vi.mocked(startCreationTimeTracking).mock.calls).toEqual([
			[{ objectType: 'board', objectId: 'b1' }, 'acc-1'],
			[{ objectType: 'board', objectId: 'b2' }, 'acc-1'],
			[{ objectType: 'board', objectId: 'b2' }, 'acc-2']
		]);
		expect(stops.map((stop) => stop.mock.calls.length)).toEqual([1, 1, 1]);
		view.unmount();
	});
});
