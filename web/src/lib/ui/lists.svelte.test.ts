import { createEvent, fireEvent, render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { createRawSnippet } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import './testing/web-animations';
import ColumnLayout from './ColumnLayout.svelte';
import RollingCounter from './RollingCounter.svelte';
import ListHarness from './testing/ListHarness.svelte';

class FakeDataTransfer {
	data = new Map<string, string>();
	effectAllowed = 'all';
	dropEffect = 'none';
	setData(type: string, value: string) {
		this.data.set(type, value);
	}
	getData(type: string) {
		return this.data.get(type) ?? '';
	}
}

async function drag(kind: 'dragStart' | 'dragOver' | 'drop' | 'dragEnd', element: Element, dataTransfer: FakeDataTransfer) {
	const event = createEvent[kind](element);
	Object.defineProperty(event, 'dataTransfer', { value: dataTransfer });
	await fireEvent(element, event);
}

function names(): string[] {
	return within(screen.getByRole('list', { name: 'Photos' }))
		.getAllByRole('listitem')
		.map((item) => item.textContent ?? '');
}

describe('DragDropList', () => {
	const photos = () => [
		{ id: 'a', name: 'Dunes' },
		{ id: 'b', name: 'Fjord' },
		{ id: 'c', name: 'Glacier' }
	];

	it('shows the working order while dragging and commits it on drop', async () => {
		const items = $state(photos());
		const onrearrangeend = vi.fn();
		render(ListHarness, { items, onrearrangeend });
		const transfer = new FakeDataTransfer();
		const [dunes, , glacier] = screen.getAllByRole('listitem');

		await drag('dragStart', dunes, transfer);
		expect(transfer.getData('application/x-drag-item')).toBe('a');
		await drag('dragOver', glacier, transfer);
		expect(names()).toEqual(['Fjord', 'Glacier', 'Dunes']);
		await drag('drop', glacier, transfer);
		await drag('dragEnd', dunes, transfer);
		expect(onrearrangeend).toHaveBeenCalledTimes(1);
		expect(onrearrangeend.mock.calls[0][0].map((item: { id: string }) => item.id)).toEqual(['b', 'c', 'a']);
	});

	it('restores the order when a drag ends without a drop, and commits nothing for an unchanged drop', async () => {
		const items = $state(photos());
		const onrearrangeend = vi.fn();
		render(ListHarness, { items, onrearrangeend });
		const transfer = new FakeDataTransfer();
		const [dunes, fjord] = screen.getAllByRole('listitem');

		await drag('dragStart', dunes, transfer);
		await drag('dragOver', fjord, transfer);
		await drag('dragEnd', dunes, transfer);
		expect(names()).toEqual(['Dunes', 'Fjord', 'Glacier']);

		await drag('dragStart', dunes, transfer);
		await drag('drop', dunes, transfer);
		expect(onrearrangeend).not.toHaveBeenCalled();
	});

	it('hands a caller that follows the drag its own order back when the drag ends without a drop', async () => {
		const items = $state(photos());
		const onrearrangeend = vi.fn();
		const onrearrangecancel = vi.fn();
		render(ListHarness, { items, followDrag: true, onrearrangeend, onrearrangecancel });
		const transfer = new FakeDataTransfer();
		const [dunes, , glacier] = screen.getAllByRole('listitem');

		await drag('dragStart', dunes, transfer);
		await drag('dragOver', glacier, transfer);
		expect(names()).toEqual(['Fjord', 'Glacier', 'Dunes']);
		// Released off the list, or Escape: the drag ends with no drop.
		await drag('dragEnd', dunes, transfer);
		expect(names()).toEqual(['Dunes', 'Fjord', 'Glacier']);
		expect(onrearrangecancel.mock.calls.map(([order]) => order.map((item: { id: string }) => item.id))).toEqual([['a', 'b', 'c']]);
		expect(onrearrangeend).not.toHaveBeenCalled();
	});

	it('moves the focused item with Alt and the arrow keys, keeping the focus on it', async () => {
		const user = userEvent.setup();
		const items = $state(photos());
		render(ListHarness, { items });
		screen.getAllByRole('listitem')[0].focus();
		await user.keyboard('{Alt>}{ArrowDown}{/Alt}');
		expect(names()).toEqual(['Fjord', 'Dunes', 'Glacier']);
		await vi.waitFor(() => expect(document.activeElement).toHaveTextContent('Dunes'));
	});
});

describe('ColumnLayout', () => {
	it.each([
		[500, ['0 2 4', '1 3']],
		[2000, ['0 4', '1', '2', '3']]
	])('at %i px deals items into the columns that fit', async (width, columns) => {
		const spy = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(width);
		// jsdom has no layout; this observer reports every observed element once.
		vi.stubGlobal(
			'ResizeObserver',
			class {
				constructor(private callback: ResizeObserverCallback) {}
				observe(target: Element) {
					queueMicrotask(() => this.callback([{ target } as ResizeObserverEntry], this as unknown as ResizeObserver));
				}
				unobserve() {}
				disconnect() {}
			}
		);
		const cell = createRawSnippet((item: () => unknown) => ({ render: () => `<span>${String(item())}</span>` }));
		const { container } = render(ColumnLayout, { items: [0, 1, 2, 3, 4], children: cell });
		await vi.waitFor(() => {
			const shown = [...container.querySelectorAll('.vl-column-layout__column')].map((column) =>
				[...column.children].map((child) => child.textContent).join(' ')
			);
			expect(shown).toEqual(columns);
		});
		spy.mockRestore();
		vi.unstubAllGlobals();
	});
});

describe('RollingCounter', () => {
	it('exposes the plain value as text', () => {
		const { rerender } = render(RollingCounter, { value: '1,204' });
		expect(screen.getByText('1,204')).toBeInTheDocument();
		rerender({ value: '1,205' });
		expect(screen.getByText('1,205')).toBeInTheDocument();
	});
});
