import { afterEach, describe, expect, it, vi } from 'vitest';

const pushed = vi.hoisted(() => [] as Array<{ name: string; payload?: Record<string, unknown> }>);
vi.mock('$lib/content/action-engine', () => ({ pushAction: (record: { name: string }) => pushed.push(record) }));
import { fireEvent, render } from '@testing-library/svelte';
import type { ComponentProps } from 'svelte';
import { statusLine } from '$lib/frame/status-line.svelte';
import { topBarRegistry } from '$lib/frame/top-bar-registry.svelte';
import { recordStores, storeReset } from '$lib/api/record-stores.svelte';
import EditorPadding from './EditorPadding.svelte';
import OffsetToggle from './OffsetToggle.svelte';
import VerticalAlignmentToggle from './VerticalAlignmentToggle.svelte';
import SlotColumnHandles from './SlotColumnHandles.svelte';

afterEach(() => {
	pushed.length = 0;
	storeReset();
	statusLine.reset();
	topBarRegistry.reset();
});

function mountInGrid(props: ComponentProps<typeof SlotColumnHandles>) {
	const grid = document.createElement('div');
	grid.className = 'grid';
	document.body.append(grid);
	vi.spyOn(grid, 'getBoundingClientRect').mockReturnValue({ left: 0, width: 1200, top: 0, bottom: 100, right: 1200, height: 100, x: 0, y: 0, toJSON: () => ({}) });
	const view = render(SlotColumnHandles, { target: grid, props });
	return { ...view, handle: (name: string) => view.getByRole(name === 'Move element horizontally' ? 'button' : 'separator', { name }) };
}

describe('column handles', () => {
	it('a handle that goes mid-drag unlocks the status line and hides the guides', async () => {
		const { handle, unmount } = mountInGrid({ composition: { gridColumnStart: 3, gridColumnEnd: 9 } });
		const left = handle('Left edge resize handle');
		await fireEvent.pointerDown(left, { pointerId: 1, clientX: 200, button: 0 });
		await fireEvent.pointerMove(left, { pointerId: 1, clientX: 320 });
		expect(topBarRegistry.gridEnabled).toBe(true);
		expect(statusLine.locked).toBe(true);
		unmount();
		expect(topBarRegistry.gridEnabled).toBe(false);
		expect(statusLine.locked).toBe(false);
	});

	it('keys report a move and an update, within the bounds of a two-slot composition', async () => {
		const oncompositionmove = vi.fn();
		const oncompositionupdate = vi.fn();
		const { handle } = mountInGrid({ composition: { gridColumnStart: 3, gridColumnEnd: 9, slots: [{}, {}] }, oncompositionmove, oncompositionupdate });
		const left = handle('Left edge resize handle');
		await fireEvent.keyDown(left, { key: 'End' });
		expect(oncompositionupdate).toHaveBeenLastCalledWith({ gridColumnStart: 7, gridColumnEnd: 9 });
		expect(oncompositionmove).toHaveBeenLastCalledWith({ gridColumnStart: 7, gridColumnEnd: 9 });
		expect(left).toHaveAttribute('aria-valuenow', '7');
		expect(left).toHaveAttribute('aria-valuemax', '7');
		await fireEvent.keyDown(handle('Move element horizontally'), { key: 'Home' });
		expect(oncompositionupdate).toHaveBeenLastCalledWith({ gridColumnStart: 1, gridColumnEnd: 3 });
	});

	it('text and headline slots have no move grip when asked', () => {
		const { queryByRole } = mountInGrid({ composition: { gridColumnStart: 1, gridColumnEnd: 13 }, hideCenterHandle: true });
		expect(queryByRole('button', { name: 'Move element horizontally' })).toBeNull();
	});
});

describe('padding', () => {
	it('steps each side separately, reports the pair, and stops at the ends', async () => {
		const onchange = vi.fn();
		const { getByRole } = render(EditorPadding, { props: { padding: ['xl', '0'], onchange } });
		await fireEvent.click(getByRole('button', { name: 'Increase top padding' }));
		await fireEvent.click(getByRole('button', { name: 'Decrease bottom padding' }));
		expect(onchange).not.toHaveBeenCalled();
		await fireEvent.click(getByRole('button', { name: 'Decrease top padding' }));
		expect(onchange).toHaveBeenLastCalledWith(['l', '0']);
		await fireEvent.pointerEnter(getByRole('button', { name: 'Increase bottom padding' }));
		expect(statusLine.text).toBe('Increase Padding');
	});
});

describe('alignment and offset toggles', () => {
	it('act on the composition of the current view', async () => {
		recordStores.block.b1 = {
			id: 'b1',
			composition: { alignment: 'top', offset: 0, slots: [{ gridColumnStart: 1, gridColumnEnd: 7 }] },
			compositionM: { offset: -1, slots: [{ gridColumnStart: 1, gridColumnEnd: 13 }] }
		};
		render(VerticalAlignmentToggle, { props: { blockId: 'b1' } });
		render(OffsetToggle, { props: { blockId: 'b1' } });
		await fireEvent.click(document.querySelector('[aria-label="Adjust Vertical Alignment"]')!);
		topBarRegistry.mobileView = true;
		await fireEvent.click(document.querySelector('[aria-label="Adjust Vertical Alignment"]')!);
		await fireEvent.click(document.querySelector('[aria-label="Toggle Offset"]')!);
		expect(pushed.map((record) => [record.name, record.payload?.compositionType, record.payload?.alignment ?? (record.payload?.composition as { offset: number }).offset])).toEqual([
			['block.set-alignment', 'l', 'center'],
			['block.set-alignment', 'm', 'bottom'],
			['block.set-composition', 'm', 0]
		]);
	});
});
