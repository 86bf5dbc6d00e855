// The shop's calls over the same product records as "/products": the account's
// products, creating one (422 with one entry per refused field), and the slug
// suggested for a name (unique among the account's products).

import { bodyRecord, ok, validationFailed, type RequestContext, type Route } from '../http-kit';
import { newId, visibleRecords } from './collection';

function slugOfName(name: string): string {
	return name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '') || 'product';
}

function takenSlugs(context: RequestContext): Set<unknown> {
	return new Set(visibleRecords(context, 'products', true).map((row) => row.slug));
}

function freeProductSlug(context: RequestContext, name: string): string {
	const base = slugOfName(name);
	const taken = takenSlugs(context);
	if (!taken.has(base)) return base;
	for (let n = 2; ; n += 1) if (!taken.has(`${base}-${n}`)) return `${base}-${n}`;
}

export const shopRoutes: Route[] = [
	{
		method: 'GET',
		path: '/product',
		handler: (context) =>
			ok(
				visibleRecords(context, 'products')
					.filter((row) => !row.isArchived)
					.sort((a, b) => Number(b.createdAt ?? 0) - Number(a.createdAt ?? 0))
			)
	},
	{
		method: 'POST',
		path: '/product/slug-suggestion',
		handler: (context) => {
			const { slug } = bodyRecord(context.body);
			if (typeof slug !== 'string' || slug.trim() === '') return validationFailed([{ field: 'slug', message: 'Slug is required' }]);
			return ok({ slug: freeProductSlug(context, slug) });
		}
	},
	{
		method: 'POST',
		path: '/product',
		handler: (context) => {
			const body = bodyRecord(context.body);
			const name = typeof body.name === 'string' ? body.name.trim() : '';
			const headline = typeof body.headline === 'string' ? body.headline.trim() : '';
			const slug = typeof body.slug === 'string' ? body.slug : '';
			const errors: Array<{ field: string; message: string }> = [];
			if ([...name].length < 2 || [...name].length > 255) errors.push({ field: 'name', message: 'Name must be 2 to 255 characters long.' });
			if (!/^[a-z0-9]+(?:-[a-z0-9]+)*$/.test(slug)) errors.push({ field: 'slug', message: 'Slug may hold only a-z, 0-9 and single hyphens.' });
			else if (takenSlugs(context).has(slug)) errors.push({ field: 'slug', message: 'This slug is already taken.' });
			if ([...headline].length > 255) errors.push({ field: 'headline', message: 'Headline must be at most 255 characters long.' });
			if (!Number.isSafeInteger(body.basePrice) || (body.basePrice as number) <= 0) errors.push({ field: 'basePrice', message: 'Price must be above zero.' });
			if (errors.length > 0) return validationFailed(errors);
			const account = context.account!;
			const mediaIds = Array.isArray(body.mediaIds) ? body.mediaIds.filter((id): id is string => typeof id === 'string') : [];
			const now = Date.now();
			const product = {
				id: newId(),
				uid: account.id,
				name,
				headline,
				slug,
				basePrice: body.basePrice,
				currency: typeof account.currency === 'string' ? account.currency : 'eur',
				isDigital: body.isDigital === true,
				mediaIds,
				thumbnailUrl: null,
				url: `${String(account.url ?? '')}/shop/${slug}`,
				isActive: true,
				isArchived: false,
				createdAt: now,
				updatedAt: now,
				expiresAt: null
			};
			context.state.collection('products').set(product.id, product);
			return ok(product);
		}
	}
];
