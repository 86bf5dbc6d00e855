import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import FileButton from '$lib/ui/FileButton.svelte';
import LayerContent from '$lib/ui/LayerContent.svelte';
import LayerHeader from '$lib/ui/LayerHeader.svelte';
import { expectIsolatedName, shownSpoofedName, spoofedName } from '$lib/ui/testing/shown-names';
import Card from './Card.svelte';
import CreateProductButton from './CreateProductButton.svelte';
import Kanban from './Kanban.svelte';
import { productClient } from './product-client';
import ProductSelect from './ProductSelect.svelte';
import { missingShopHostMessage, shopHostContextKey } from './shop-host';
import Spinner from './Spinner.svelte';

type Item = { id: string; name: string };

const card = createRawSnippet((item: () => Item) => ({ render: () => `<span>${item().name}</span>` }));

function columns() {
	return [
		{ id: 'draft', title: 'Draft', items: [{ id: 'a', name: 'Harbour print' }, { id: 'b', name: 'Tide zine' }] },
		{ id: 'live', title: 'Live', items: [{ id: 'c', name: 'Rope poster' }] }
	];
}

function dropOn(column: string, payload: unknown) {
	const list = screen.getByRole('region', { name: column }).querySelector('ul')!;
	const data = JSON.stringify(payload);
	return fireEvent.drop(list, { dataTransfer: { types: ['application/json'], getData: () => data } });
}

const namesIn = (column: string) => within(screen.getByRole('region', { name: column })).queryAllByText(/./, { selector: 'li span' }).map((node) => node.textContent);

describe('Kanban', () => {
	it('moves a dropped card to the end of the column at once and reports the move', async () => {
		const onItemMove = vi.fn(async () => {});
		render(Kanban<Item>, { props: { columns: columns(), card, onItemMove } });
		await dropOn('Live', { itemId: 'a', from: 'draft' });
		expect(namesIn('Draft')).toEqual(['Tide zine']);
		expect(namesIn('Live')).toEqual(['Rope poster', 'Harbour print']);
		expect(onItemMove).toHaveBeenCalledWith('a', 'draft', 'live');
		expect(within(screen.getByRole('region', { name: 'Live' })).getByText('2')).toBeInTheDocument();
	});

	it('puts every card back and logs when the move is refused', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		let refuse!: (reason: unknown) => void;
		const onItemMove = vi.fn(() => new Promise<void>((_resolve, reject) => (refuse = reject)));
		render(Kanban<Item>, { props: { columns: columns(), card, onItemMove } });
		await dropOn('Live', { itemId: 'b', from: 'draft' });
		expect(namesIn('Live')).toEqual(['Rope poster', 'Tide zine']);
		refuse(new Error('offline'));
		await waitFor(() => expect(namesIn('Live')).toEqual(['Rope poster']));
		expect(namesIn('Draft')).toEqual(['Harbour print', 'Tide zine']);
		expect(error).toHaveBeenCalledWith('Failed to move item:', expect.any(Error));
		error.mockRestore();
	});

	it('ignores drops within the same column and data that is not a card', async () => {
		const onItemMove = vi.fn();
		render(Kanban<Item>, { props: { columns: columns(), card, onItemMove } });
		await dropOn('Draft', { itemId: 'a', from: 'draft' });
		await dropOn('Live', { nothing: true });
		expect(onItemMove).not.toHaveBeenCalled();
		expect(namesIn('Draft')).toEqual(['Harbour print', 'Tide zine']);
	});
});

describe('shop components and their host', () => {
	it('refuse to mount without the adapter', () => {
		expect(() => render(CreateProductButton)).toThrow(missingShopHostMessage);
	});

	it('refuse more than ten files for a new product and upload none', async () => {
		const adapter = {
			ui: { FileButton },
			toasts: { error: vi.fn() },
			uploads: { uploadSelectedFiles: vi.fn(async (files: File[]) => ({ uploads: files.map((_file, index) => ({ id: `u${index}` })) })) }
		};
		const oncreateproductdialog = vi.fn();
		const { container } = render(CreateProductButton, {
			props: { oncreateproductdialog },
			context: new Map([[shopHostContextKey, adapter]])
		});
		const input = container.querySelector('input[type="file"]') as HTMLInputElement;
		const pick = async (count: number) => {
			const files = Array.from({ length: count }, (_value, index) => new File(['x'], `p${index}.jpg`, { type: 'image/jpeg' }));
			Object.defineProperty(input, 'files', { value: files, configurable: true });
			await fireEvent.change(input);
		};
		await pick(11);
		expect(adapter.toasts.error).toHaveBeenCalledWith('You can only upload up to 10 files');
		expect(adapter.uploads.uploadSelectedFiles).not.toHaveBeenCalled();
		await pick(10);
		await waitFor(() => expect(oncreateproductdialog).toHaveBeenCalledWith(['u0', 'u1', 'u2', 'u3', 'u4', 'u5', 'u6', 'u7', 'u8', 'u9']));
	});

	it.each([
		[
			'the product menu, listed and previewed',
			async () => {
				vi.spyOn(productClient, 'list').mockResolvedValue([{ id: 'p1', name: spoofedName }]);
				const adapter = { ui: { LayerHeader, LayerContent, Spinner, FileButton }, data: { product: {}, auth: { account: { currency: 'eur' } } } };
				const shown = render(ProductSelect, { props: { slotId: 's1', onclose: vi.fn() }, context: new Map([[shopHostContextKey, adapter]]) });
				await fireEvent.mouseEnter(await screen.findByRole('button', { name: shownSpoofedName }));
				expect(within(screen.getByRole('complementary', { name: 'Product preview' })).getByText(shownSpoofedName)).toBeInTheDocument();
				return shown;
			}
		],
		['a product’s card', async () => render(Card, { title: spoofedName, subtitle: '€45.00' })]
	])('names a product without bidirectional overrides, isolated: %s', async (_name, show) => {
		const { container } = await show();
		expectIsolatedName(container);
	});
});
