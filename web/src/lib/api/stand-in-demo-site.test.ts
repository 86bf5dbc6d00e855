// The demo account Grace Hopper reaches every editor the app builds for a site, against the
// stand-in's starting content: her home page opens in the page editor and takes an edit,
// her site footer is read and saved, and her payout account takes payments, so a story's
// paid access and a shop product can be set up and saved.

import { describe, expect, it } from 'vitest';
import { fixtureIds } from '../../../stand-in/state';
import { readPageDocument } from '$lib/content/documents/page-document';
import type { ContentDraft } from '$lib/content/content-types';
import { editorModeOf } from '$lib/editor/editor-mode';
import { visibleSections } from '$lib/editor/page/page-sections';
import { unreadableStackMessage } from '$lib/editor/readable-stack';
import { formFromPaywall, paywallRequest, switchedOn } from '$lib/publish/paywall/paywall';
import { readPaywall, savePaywall } from '$lib/publish/paywall/paywall-client';
import { paymentAccountStatus } from '$lib/publish/publish-client';
import { productClient } from '$lib/shop/product-client';
import { postBranding } from '$lib/site-footer/footer-client';
import { siteFooterOf } from '$lib/site-footer/site-footer';
import { remoteDataLayer } from './repositories/remote-data-layer';
import { useStandIn } from './stand-in.test-support';

const grace = fixtureIds.grace;
useStandIn(grace);

describe('Grace’s site in the stand-in’s starting content', () => {
	it('has a home page of sections that the page editor opens and saves', async () => {
		const page = (await remoteDataLayer.stack.bySlug(grace, 'home'))!;
		expect(unreadableStackMessage(page)).toBeNull();
		expect(editorModeOf(page)).toBe('page');
		const draft = page.contentDraft as ContentDraft;
		expect(readPageDocument(draft, []).sections.map((section) => section.type)).toEqual(['headline', 'text', 'story-index', 'call-to-action']);
		expect(visibleSections(draft.blocks, true)).toHaveLength(4);

		const about = draft.blocks[1].slots.find((slot) => slot.type === 'text')!;
		await remoteDataLayer.action.process({
			id: 'demo-site-edit',
			name: 'slot.setText',
			objectType: 'stack',
			objectId: page.id,
			payload: { stackId: page.id, slotId: about.id, text: '<p class="page-rich-text-paragraph">Rewritten.</p>' },
			senderId: 'demo-site-test'
		} as never);
		const saved = (await remoteDataLayer.stack.docOrFail(page.id)).contentDraft as ContentDraft;
		expect(saved.blocks[1].slots.find((slot) => slot.id === about.id)?.text).toContain('Rewritten.');
	});

	it('has a site footer that is read and saved', async () => {
		const account = (await remoteDataLayer.account.docOrFail(grace)) as { properties?: Record<string, unknown> };
		expect(siteFooterOf(account.properties)).toEqual({ footerStyle: 'studio', headline: 'Notes from the lab, once a month.' });
		const updated = (await postBranding({ footer: { style: 'minimal', headline: 'Once a month.' } })) as { properties?: Record<string, unknown> };
		expect(siteFooterOf(updated.properties)).toEqual({ footerStyle: 'minimal', headline: 'Once a month.' });
	});

	it('takes payments: paid access of a story and a shop product are saved', async () => {
		expect(await paymentAccountStatus()).toEqual({ chargesEnabled: true });
		const story = fixtureIds.graceStory;
		const form = { ...formFromPaywall(await readPaywall(story)) };
		const offer = switchedOn('oneTime', null, 'Compilers at dawn');
		if (offer.kind !== 'new' || !('price' in offer.draft)) throw new Error('a new one-time offer was expected');
		form.oneTime = { kind: 'new', draft: { ...offer.draft, price: '4.50' } };
		const request = paywallRequest(form, 'EUR');
		expect(request).not.toBeNull();
		expect(await savePaywall(story, request!)).not.toBeNull();
		const product = await productClient.create({ name: 'Dawn print', headline: 'A4', slug: 'dawn-print', basePrice: 2500, mediaIds: [], isDigital: true });
		expect((await productClient.list()).map((entry) => entry.id)).toContain(product.id);
	});
});
