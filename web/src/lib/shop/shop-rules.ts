// The shop's rules apart from the screen: the slug made locally when the service gives
// none, the checks before a product is created, the price shown in the product menu,
// the upload count limit, and the Kanban's moves. Pure.

import { formatMinorUnits, parseMinorUnits } from '$lib/publish/money';

/** The name in lower case, each run of other characters than a–z and 0–9 one "-", no hyphen at either end. */
export function fallbackProductSlug(name: string): string {
	return name
		.toLowerCase()
		.replace(/[^a-z0-9]+/g, '-')
		.replace(/^-+|-+$/g, '');
}

export const maxProductUploads = 10;

export function tooManyFilesText(limit = maxProductUploads): string {
	return `You can only upload up to ${limit} files`;
}

export type ProductCheck = { ok: true; basePrice: number } | { ok: false; message: string };

/** Checks a new product before it is sent: a name of at least two characters and a price above zero. */
export function checkNewProduct(name: string, priceText: string, currency: string): ProductCheck {
	if ([...name.trim()].length < 2) return { ok: false, message: 'Product name must be at least 2 characters long' };
	const basePrice = parseMinorUnits(priceText, currency);
	if (basePrice === null || basePrice <= 0) return { ok: false, message: 'Enter a price above zero' };
	return { ok: true, basePrice };
}

/** The price of a product in the menu's preview, or null without one. */
export function productPriceText(product: { basePrice?: unknown; currency?: unknown }, fallbackCurrency = 'eur'): string | null {
	if (typeof product.basePrice !== 'number' || !Number.isFinite(product.basePrice)) return null;
	const currency = typeof product.currency === 'string' && product.currency.trim() ? product.currency : fallbackCurrency;
	try {
		return formatMinorUnits(product.basePrice, currency, 'en-US');
	} catch {
		return null;
	}
}

export interface KanbanItem {
	id: string;
	[key: string]: unknown;
}

export interface KanbanColumn<T extends KanbanItem = KanbanItem> {
	id: string;
	title: string;
	items: T[];
}

/** The columns after moving an item to the end of another column; unchanged for a move within one column or an unknown item. */
export function moveKanbanItem<T extends KanbanItem>(columns: readonly KanbanColumn<T>[], itemId: string, from: string, to: string): KanbanColumn<T>[] {
	const source = columns.find((column) => column.id === from);
	const item = source?.items.find((entry) => entry.id === itemId);
	if (!source || !item || from === to || !columns.some((column) => column.id === to)) return columns.map((column) => ({ ...column, items: [...column.items] }));
	return columns.map((column) => {
		if (column.id === from) return { ...column, items: column.items.filter((entry) => entry.id !== itemId) };
		if (column.id === to) return { ...column, items: [...column.items, item] };
		return { ...column, items: [...column.items] };
	});
}

/** Where a dragged card would go: before the first card whose middle lies below the pointer. */
export function insertionIndex(cardMiddles: readonly number[], pointerY: number): number {
	const index = cardMiddles.findIndex((middle) => pointerY < middle);
	return index === -1 ? cardMiddles.length : index;
}

/** The drag payload of a card, or null when the data is not one. */
export function readKanbanDrag(text: string): { itemId: string; from: string } | null {
	try {
		const value = JSON.parse(text) as { itemId?: unknown; from?: unknown };
		return typeof value?.itemId === 'string' && typeof value.from === 'string' ? { itemId: value.itemId, from: value.from } : null;
	} catch {
		return null;
	}
}
