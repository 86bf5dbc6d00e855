// The shop's service calls: the creator's products, creating one, and the slug
// suggested for a name. Errors pass through as the application client throws them.

import { apiCollectionRequest, apiModelRequest } from '$lib/api/app-client';
import type { Envelope } from '$lib/api/envelope';
import type { ServiceRecord } from '$lib/api/records';

export interface Product extends ServiceRecord {
	name?: string;
	headline?: string;
	slug?: string;
	basePrice?: number;
	currency?: string;
	thumbnailUrl?: string | null;
	isDigital?: boolean;
	mediaIds?: string[];
}

export interface NewProduct {
	name: string;
	headline: string;
	slug: string;
	basePrice: number;
	mediaIds: string[];
	isDigital: boolean;
}

export const productClient = {
	async list(): Promise<Product[]> {
		const reply = await apiCollectionRequest<Envelope<Product[]>>('/product');
		return Array.isArray(reply?.data) ? reply.data : [];
	},

	async create(product: NewProduct): Promise<Product> {
		const reply = await apiModelRequest<Envelope<Product>>('/product', { method: 'POST', body: JSON.stringify(product) });
		return reply.data;
	},

	async suggestSlug(name: string): Promise<string> {
		const reply = await apiModelRequest<Envelope<unknown>>('/product/slug-suggestion', { method: 'POST', body: JSON.stringify({ slug: name }) });
		const data = reply?.data;
		if (typeof data === 'string') return data;
		const slug = (data as { slug?: unknown } | null | undefined)?.slug;
		if (typeof slug === 'string') return slug;
		throw new Error('The service suggested no slug');
	}
};
