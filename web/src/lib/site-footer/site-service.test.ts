// The footer's and the page list's service calls against the local stand-in: the contact
// record, the branding (with an injected failure), and page assets read in batches and
// uploaded as PNG or SVG only.

import { describe, expect, it } from 'vitest';
import { fixtureIds } from '../../../stand-in/state';
import { useStandIn } from '$lib/api/stand-in.test-support';
import { AssetCache, fetchAssets } from '$lib/page-lists/asset-cache';
import { postLogo } from '$lib/page-lists/page-list-editor';
import { postBranding, putContact } from './footer-client';
import { saveFooterSettings } from './site-footer';

const session = useStandIn();
const account = () => session.standIn.state.collection('account').get(fixtureIds.ada)!;

describe('footer settings at the service', () => {
	it('stores the contact, then the site footer, and reports a failed branding with its message', async () => {
		const result = await saveFooterSettings(
			{ contact: { city: 'Oslo', website: 'ada.example' }, storedContact: {}, siteStyle: 'studio', headline: 'Letters', subscribePlacement: 'footer' },
			{ putContact, postBranding }
		);
		expect(result).toMatchObject({ ok: true, message: 'Footer updated on all pages', properties: { contact: { city: 'Oslo', website: 'ada.example' } } });
		expect(account().properties).toMatchObject({
			contact: { city: 'Oslo', website: 'ada.example' },
			branding: { footer: { style: 'studio', headline: 'Letters' }, subscribePlacement: 'footer' }
		});
		const calls = (await session.control.requests('api')).map((request) => `${request.method} ${request.path}`);
		expect(calls).toEqual(['PUT /api/account/contact', 'POST /api/account/branding']);

		await session.control.failNext({ method: 'POST', pathPattern: '^/api/account/branding$', status: 409, body: { error: { message: 'Branding is being changed elsewhere' } } });
		expect(await saveFooterSettings({ contact: { city: 'Oslo', website: 'ada.example' }, storedContact: { city: 'Oslo', website: 'ada.example' }, siteStyle: 'none' }, { putContact, postBranding })).toEqual({
			ok: false,
			message: 'Branding is being changed elsewhere'
		});
	});

	it('refuses contact keys it does not know', async () => {
		await expect(putContact({ city: 'Oslo', fax: '1' } as never)).rejects.toMatchObject({ status: 422 });
	});
});

describe('page assets at the service', () => {
	const png = () => new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'logo.png', { type: 'image/png' });

	it('uploads PNG and SVG logos only, and reads them back by id without the missing ones', async () => {
		const logo = await postLogo(png(), { name: 'page-list.item-1.abcdefgh', type: 'logo' });
		expect(logo).toMatchObject({ name: 'page-list.item-1.abcdefgh', type: 'logo', mimeType: 'image/png' });
		await expect(postLogo(new File(['GIF89a'], 'logo.gif', { type: 'image/gif' }), { name: 'x', type: 'logo' })).rejects.toMatchObject({ status: 422 });
		const served = await fetch(String(logo.url));
		expect(served.headers.get('content-type')).toBe('image/png');
		expect(new Uint8Array(await served.arrayBuffer())).toEqual(new Uint8Array([0x89, 0x50, 0x4e, 0x47]));

		expect(await fetchAssets([logo.id, 'no-such-asset'])).toEqual([logo]);
		const cache = new AssetCache();
		expect(await cache.loadAssets(fixtureIds.ada, [logo.id, 'no-such-asset'])).toEqual({ [logo.id]: logo });
		expect(cache.has(fixtureIds.ada, 'no-such-asset')).toBe(true);
		const reads = async () => (await session.control.requests('api')).filter((request) => request.method === 'GET' && request.path === '/api/asset').length;
		// One read by the fetcher, one by the cache; a later load asks for nothing.
		expect(await reads()).toBe(2);
		await cache.loadAssets(fixtureIds.ada, ['no-such-asset', logo.id]);
		expect(await reads()).toBe(2);
	});
});
