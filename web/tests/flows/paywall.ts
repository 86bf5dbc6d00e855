// The reader paywall in Chromium against the stand-in: a paywall with a sold one-time
// product loads locked; a new subscription is refused below the Plus minimum, then saved
// in one request with prices in minor units and the interval that exists; reopening shows
// the saved product. A failed load offers Retry.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { fixtureIds } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { webRoot } from './support/web-build';
import type { PaywallHarness } from './paywall/paywall-harness';
import { shot } from './support/screenshots';

type HarnessWindow = Window & { velmoraPaywall: PaywallHarness };

async function openPanel(flow: Flow): Promise<void> {
	const { page, control, standIn, componentPages } = flow;
	await page.setViewportSize({ width: 1100, height: 900 });
	if (!page.url().startsWith(componentPages.paywall)) {
		await page.goto(componentPages.paywall);
		await page.waitForFunction(() => 'velmoraPaywall' in window);
		const token = await control.token(fixtureIds.ada);
		await page.evaluate((token) => (window as unknown as HarnessWindow).velmoraPaywall.signIn(token), token);
	}
	const stack = standIn.state.collection('stack').get(fixtureIds.draftStory)!;
	const record = { ...stack, contentDraft: { ...(stack.contentDraft as object), title: '<i>Morning</i> tide', thumbnailUrl: `${standIn.apiOrigin}/api/carousel-photos/96x96-2a9d8f.png` } };
	await page.evaluate((record) => (window as unknown as HarnessWindow).velmoraPaywall.open(record as never), JSON.parse(JSON.stringify(record)));
}

async function seedPaywall(flow: Flow, paywall: Record<string, unknown>): Promise<void> {
	const response = await fetch(`${flow.standIn.apiOrigin}/__standin/paywall/${fixtureIds.draftStory}`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify(paywall)
	});
	assert.equal(response.status, 200);
}

const saveButton = (page: Page) => page.getByRole('button', { name: /^(Save|Saving\.\.\.)$/ });

await runFlows(
	'paywall',
	[
		{
			name: 'a sold product stays locked; a new subscription is checked and saved in one request',
			async run(flow) {
				const { page, control } = flow;
				await seedPaywall(flow, {
					plumepassEnabled: false,
					benefits: ['Every story in the archive'],
					oneTime: { id: 'issue-1', availableForSelection: false, canRemove: false },
					currency: 'eur',
					products: {
						oneTime: [
							{ id: 'issue-1', name: 'Single issue', prices: [{ amount: 500, isDefault: true }] },
							{ id: 'issue-2', name: 'Back issue', prices: [{ amount: 300 }] }
						],
						subscription: []
					},
					allowsSubscription: true
				});
				await openPanel(flow);
				await page.getByRole('heading', { name: 'Paid access' }).waitFor();
				const oneTime = page.locator('[data-kind="oneTime"]');
				assert.equal(await oneTime.getByRole('switch', { name: 'One-time payment' }).isDisabled(), true, 'a sold product cannot be switched off');
				assert.equal(await oneTime.getByRole('combobox').isDisabled(), true, 'nor replaced');
				await oneTime.getByText('This product has paying people and cannot be removed or replaced.').waitFor();
				const selected = await oneTime.getByRole('combobox').evaluate((select: HTMLSelectElement) => select.selectedOptions[0]?.textContent);
				assert.equal(selected, 'Single issue · €5.00 (Checkout price: €5.00) — Unavailable for new selection');
				assert.equal(await page.getByRole('textbox', { name: 'Benefit 1' }).inputValue(), 'Every story in the archive');
				await shot(page, 'paywall-locked');

				const subscription = page.locator('[data-kind="subscription"]');
				await subscription.getByRole('switch', { name: 'Subscription' }).check();
				assert.equal(await subscription.getByRole('textbox', { name: 'Offer name' }).inputValue(), 'Morning tide — Subscription');
				await subscription.getByText('Enter a monthly price, a yearly price, or both.').waitFor();
				await subscription.getByRole('textbox', { name: /^Yearly/ }).fill('50.00');
				await subscription.getByRole('textbox', { name: /^Plus/ }).fill('59.99');
				await subscription.getByText('Plus must be at least €60.00, 20% above Yearly.').waitFor();
				assert.equal(await saveButton(page).isDisabled(), true, 'Save waits for a valid form');
				assert.equal(await subscription.getByRole('combobox', { name: 'Primary checkout price' }).count(), 0, 'no interval choice with one price');
				await subscription.getByRole('textbox', { name: /^Plus/ }).fill('60');
				await page.getByRole('textbox', { name: 'Benefit 2' }).fill('  Letters from the editor  ');
				for (let index = 0; index < 5; index++) await page.getByRole('button', { name: 'Add another' }).click();
				assert.equal(await page.getByRole('button', { name: 'Add another' }).count(), 0, 'at most eight benefits');
				await shot(page, 'paywall-panel', { fullPage: true });

				await control.clearRequests();
				await saveButton(page).click();
				await page.waitForFunction(() => (window as unknown as HarnessWindow).velmoraPaywall.log.closed === 1);
				const puts = (await control.requests('api')).filter((entry) => entry.method === 'PUT' && entry.path.endsWith('/paywall'));
				assert.equal(puts.length, 1);
				assert.deepEqual(puts[0].body, {
					plumepassEnabled: false,
					benefits: ['Every story in the archive', 'Letters from the editor'],
					oneTime: { source: 'existing', productId: 'issue-1' },
					subscription: { source: 'new', name: 'Morning tide — Subscription', monthlyPrice: null, yearlyPrice: 5000, plusPrice: 6000, defaultInterval: 'year' }
				});

				await openPanel(flow);
				const reopened = page.locator('[data-kind="subscription"]');
				const label = await reopened.getByRole('combobox').evaluate((select: HTMLSelectElement) => select.selectedOptions[0]?.textContent);
				assert.equal(label, 'Morning tide — Subscription · €50.00/year (Checkout price: €50.00) · Plus · €60.00/year');
			}
		},
		{
			name: 'a failed load offers Retry; no method at all cannot be saved; a failed save keeps the form',
			expectedConsoleErrors: ['503', '500'],
			async run(flow) {
				const { page, control } = flow;
				await control.failNext({ method: 'GET', pathPattern: '/paywall$', status: 503, body: { error: { message: 'Paid access is resting' } } });
				await openPanel(flow);
				await page.getByRole('alert').filter({ hasText: 'Paid access is resting' }).waitFor();
				await page.getByRole('button', { name: 'Retry' }).click();
				await page.getByRole('heading', { name: 'Unlock options' }).waitFor();
				await page.getByRole('switch', { name: 'Plumepass' }).uncheck();
				await page.getByRole('alert').filter({ hasText: 'Choose at least one way to unlock this content.' }).waitFor();
				assert.equal(await saveButton(page).isDisabled(), true);
				await page.locator('[data-kind="oneTime"]').getByRole('switch').check();
				const price = page.getByRole('textbox', { name: 'Price (EUR)' });
				await price.fill('0');
				await page.getByText('Enter a price greater than 0 with up to two decimal places.').waitFor();
				await price.fill('4.50');
				assert.equal(await saveButton(page).isDisabled(), false);
				await shot(page, 'paywall-new-offer');

				// A refused save keeps the form as it was and says why.
				await control.failNext({ method: 'PUT', pathPattern: '/paywall$', status: 500, body: {} });
				await saveButton(page).click();
				await page.getByRole('alert').filter({ hasText: /^(Could not update paid access|Internal Server Error)$/ }).waitFor();
				assert.equal(await price.inputValue(), '4.50');
				assert.equal(await page.evaluate(() => (window as unknown as HarnessWindow).velmoraPaywall.log.closed), 0);
				await saveButton(page).click();
				await page.waitForFunction(() => (window as unknown as HarnessWindow).velmoraPaywall.log.closed === 1);
			}
		}
	],
	{ componentHarnesses: { paywall: join(webRoot, 'tests', 'flows', 'paywall', 'paywall-harness.ts') } }
);
