// Where a canvas drag dropped on Unsorted lands: in the open panel at the slot under the
// pointer; on the closed chip, which shows no slots, at the end.
import { render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import UnsortedPanel from './UnsortedPanel.svelte';
import type { UnsortedNode } from './board-document';

const entries: UnsortedNode[] = [
	{ kind: 'headline', id: 'h1', text: 'First' },
	{ kind: 'note', id: 'n1', text: 'Second' }
];

describe('UnsortedPanel drop slots', () => {
	it('has no slot while closed, so a drop on the chip goes to the end', () => {
		const { component } = render(UnsortedPanel, { entries, media: {}, open: false });
		expect(screen.getByRole('button', { name: 'Unsorted (2)' })).toBeInTheDocument();
		expect(component.dropSlotAt(-100)).toBeNull();
	});

	it('gives the entry under the pointer when open', () => {
		const { component } = render(UnsortedPanel, { entries, media: {}, open: true });
		flushSync();
		// jsdom lays nothing out: every entry sits at 0, so above it is before the first.
		expect(component.dropSlotAt(-100)).toEqual({ beforeId: 'h1', index: 0 });
		expect(component.dropSlotAt(100)).toEqual({ beforeId: null, index: 2 });
	});
});
