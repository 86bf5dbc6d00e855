import { describe, expect, it, vi } from 'vitest';
import { watchProductImports } from './shop-host';
import { checkNewProduct, fallbackProductSlug, insertionIndex, moveKanbanItem, productPriceText, readKanbanDrag } from './shop-rules';

describe('the slug made locally when the suggestion fails', () => {
	it.each([
		['Summer Print #2', 'summer-print-2'],
		['  --Already-Slugged--  ', 'already-slugged'],
		['Crème brûlée & Co.', 'cr-me-br-l-e-co'],
		['Über 100 % RAW', 'ber-100-raw'],
		['日本', ''],
		['a___b...c', 'a-b-c']
	])('%s → %s', (name, slug) => {
		expect(fallbackProductSlug(name)).toBe(slug);
	});
});

describe('checks before a product is created', () => {
	it.each([
		['a one-letter name', 'A', '10', 'eur', { ok: false, message: 'Product name must be at least 2 characters long' }],
		['a zero price', 'Print', '0', 'eur', { ok: false, message: 'Enter a price above zero' }],
		['text that is no number', 'Print', 'ten', 'eur', { ok: false, message: 'Enter a price above zero' }],
		['more decimals than the currency has', 'Print', '10.5', 'jpy', { ok: false, message: 'Enter a price above zero' }],
		['a price in cents', 'Print', '12.50', 'eur', { ok: true, basePrice: 1250 }],
		['a whole yen price', 'Print', '1200', 'jpy', { ok: true, basePrice: 1200 }]
	])('%s', (_name, name, price, currency, result) => {
		expect(checkNewProduct(name, price, currency)).toEqual(result);
	});

	it('shows prices in en-US, with none for a product without a price', () => {
		expect(productPriceText({ basePrice: 4500, currency: 'eur' })).toBe('€45.00');
		expect(productPriceText({ basePrice: 4500 }, 'usd')).toBe('$45.00');
		expect(productPriceText({})).toBeNull();
	});
});

describe('Kanban moves', () => {
	const columns = [
		{ id: 'draft', title: 'Draft', items: [{ id: 'a' }, { id: 'b' }] },
		{ id: 'live', title: 'Live', items: [{ id: 'c' }] }
	];

	it('moves an item to the end of the other column and leaves the input alone', () => {
		const moved = moveKanbanItem(columns, 'a', 'draft', 'live');
		expect(moved.map((column) => column.items.map((item) => item.id))).toEqual([['b'], ['c', 'a']]);
		expect(columns[0].items.map((item) => item.id)).toEqual(['a', 'b']);
	});

	it.each([
		['within one column', 'a', 'draft', 'draft'],
		['an unknown item', 'z', 'draft', 'live'],
		['an item named in the wrong column', 'c', 'draft', 'live'],
		['an unknown column', 'a', 'draft', 'gone']
	])('changes nothing for %s', (_name, item, from, to) => {
		expect(moveKanbanItem(columns, item, from, to)).toEqual(columns);
	});

	it('places the card before the first card whose middle is below the pointer', () => {
		expect(insertionIndex([50, 120, 190], 10)).toBe(0);
		expect(insertionIndex([50, 120, 190], 121)).toBe(2);
		expect(insertionIndex([50, 120, 190], 500)).toBe(3);
		expect(insertionIndex([], 5)).toBe(0);
	});

	it('reads only well-formed drag data', () => {
		expect(readKanbanDrag('{"itemId":"a","from":"draft"}')).toEqual({ itemId: 'a', from: 'draft' });
		expect(readKanbanDrag('{"itemId":1,"from":"draft"}')).toBeNull();
		expect(readKanbanDrag('not json')).toBeNull();
	});
});

describe('the product import watcher', () => {
	it('listens to updates and reconnections until unsubscribed', () => {
		const client = { on: vi.fn(), off: vi.fn() };
		const handler = vi.fn();
		const stop = watchProductImports(handler, client);
		expect(client.on.mock.calls).toEqual([
			['shop:product-import:update', handler],
			['connect', handler]
		]);
		stop();
		expect(client.off.mock.calls).toEqual([
			['shop:product-import:update', handler],
			['connect', handler]
		]);
	});
});
