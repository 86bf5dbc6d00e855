// The shop in Chromium against the stand-in, as the editor shows its layers: the
// product menu of a slot (preview on hover, choosing sets the product on the slot),
// creating a product from uploaded photos (the ten-file limit, the suggested slug, a
// refused price, the service's field errors under their fields, then success), and a
// Kanban whose refused move puts the card back.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { Account, StackRecord } from '../../src/lib/api/records';
import { picturePng } from '../../stand-in/picture-png';
import { fixtureIds } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { webRoot } from './support/web-build';
import { shot } from './support/screenshots';
import type { ShopHarnessApi } from './shop/shop-harness';

type ShopWindow = Window & { velmoraShop: ShopHarnessApi };

const slotId = `${fixtureIds.story}-b2-s1`;

async function openShop(flow: Flow): Promise<void> {
	const { page, control, standIn, componentPages } = flow;
	await page.setViewportSize({ width: 1280, height: 800 });
	await page.goto(componentPages.shop);
	await page.waitForFunction(() => 'velmoraShop' in window);
	const token = await control.token(fixtureIds.ada);
	const account = standIn.state.collection('account').get(fixtureIds.ada) as unknown as Account;
	const story = standIn.state.collection('stack').get(fixtureIds.story) as unknown as StackRecord;
	await page.evaluate(
		({ token, account, story, slotId }) => {
			const shop = (window as unknown as ShopWindow).velmoraShop;
			shop.signIn(token, account);
			shop.open(story, slotId);
		},
		{ token, account, story: JSON.parse(JSON.stringify(story)), slotId }
	);
}

async function actionsPosted(flow: Flow, name: string): Promise<Array<Record<string, unknown>>> {
	return (await flow.control.requests('api'))
		.filter((request) => request.method === 'POST' && request.path === '/api/action')
		.map((request) => request.body as Record<string, unknown>)
		.filter((body) => body.name === name);
}

async function until<T>(read: () => Promise<T> | T, done: (value: T) => boolean, what: string): Promise<T> {
	for (let attempt = 0; attempt < 200; attempt += 1) {
		const value = await read();
		if (done(value)) return value;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	throw new Error(`timed out waiting for ${what}`);
}

function storedSlot(flow: Flow): Record<string, unknown> | undefined {
	const story = flow.standIn.state.collection('stack').get(fixtureIds.story) as unknown as { contentDraft: { blocks: Array<{ slots: Array<Record<string, unknown>> }> } };
	return story.contentDraft.blocks.flatMap((block) => block.slots).find((slot) => slot.id === slotId);
}

async function pickFiles(page: Page, count: number): Promise<void> {
	const chooser = page.waitForEvent('filechooser');
	await page.getByRole('button', { name: 'Create Product' }).click();
	await (await chooser).setFiles(
		Array.from({ length: count }, (_value, index) => ({ name: `print-${index + 1}.png`, mimeType: 'image/png', buffer: picturePng(`print-${index + 1}`, 64) }))
	);
}

const productLayer = (page: Page) => page.locator('.editor-layer');

await runFlows(
	'shop',
	[
		{
			name: 'the product menu previews on hover and sets the chosen product on the slot',
			async run(flow) {
				const { page } = flow;
				await openShop(flow);
				await page.getByRole('button', { name: 'Sell as Product' }).click();
				const layer = productLayer(page);
				await layer.getByRole('heading', { name: 'Select a Product' }).waitFor();
				await layer.getByRole('button', { name: 'Harbour print' }).hover();
				const preview = layer.getByRole('complementary', { name: 'Product preview' });
				await preview.getByText('€45.00').waitFor();
				await shot(page, 'shop-product-menu');
				await layer.getByRole('button', { name: 'Harbour print' }).click();
				await layer.waitFor({ state: 'detached' });
				const sent = await until(() => actionsPosted(flow, 'slot.set-product'), (list) => list.length === 1, 'the action');
				assert.deepEqual(sent[0].payload, { productId: fixtureIds.product, stackId: fixtureIds.story, slotId });
				await until(() => storedSlot(flow), (slot) => slot?.productId === fixtureIds.product, 'the slot to hold the product');
				assert.equal(storedSlot(flow)?.type, 'product');
			}
		},
		{
			name: 'a product is created from uploaded photos, with field errors from the service, and set on the slot',
			expectedConsoleErrors: ['status of 422'],
			async run(flow) {
				const { page, control } = flow;
				await openShop(flow);
				await page.getByRole('button', { name: 'Sell as Product' }).click();
				const layer = productLayer(page);
				await layer.getByRole('heading', { name: 'Select a Product' }).waitFor();

				await pickFiles(page, 11);
				await page.getByRole('alert').filter({ hasText: 'You can only upload up to 10 files' }).waitFor();
				assert.equal((await control.requests('api')).some((request) => request.path === '/api/upload/url'), false, 'nothing uploads');

				await pickFiles(page, 2);
				await layer.getByRole('heading', { name: 'Create New Product' }).waitFor();
				await page.waitForFunction(() => document.querySelectorAll('.editor-layer [aria-label="Product photos"] img').length === 2, null, { timeout: 15_000 });

				const name = layer.getByRole('textbox', { name: 'Product Name' });
				await name.pressSequentially('Summer Print #2');
				await layer.locator('output').filter({ hasText: 'summer-print-2' }).waitFor();
				assert.equal(await layer.locator('output').textContent(), 'https://ada.example.test/shop/summer-print-2');
				await layer.getByRole('textbox', { name: 'Headline' }).fill('A3 on cotton paper');
				const price = layer.getByRole('spinbutton', { name: 'Base Price (EUR)' });
				await price.fill('0');
				const create = layer.getByRole('button', { name: 'Create Product' });
				await create.click();
				await page.getByRole('status').filter({ hasText: 'Enter a price above zero' }).waitFor();
				await price.fill('24.50');
				await layer.getByText('Digital Product (no shipping required)').click();
				await shot(page, 'shop-create-product');

				await control.failNext({
					method: 'POST',
					pathPattern: '^/api/product$',
					status: 422,
					body: { error: { message: 'Validation failed', code: 'validation_failed', details: [{ field: 'slug', message: 'This slug is already taken.' }, { field: 'basePrice', message: 'Too cheap for print.' }] } }
				});
				await create.click();
				await layer.getByRole('alert').filter({ hasText: 'Too cheap for print.' }).waitFor();
				await layer.getByRole('alert').filter({ hasText: 'This slug is already taken.' }).waitFor();
				await page.getByRole('region', { name: 'Messages' }).getByText('This slug is already taken.').waitFor();
				await price.fill('25');
				assert.equal(await layer.getByRole('alert').filter({ hasText: 'Too cheap for print.' }).count(), 0, 'a changed field drops its error');

				await create.click();
				await layer.waitFor({ state: 'detached' });
				const product = [...flow.standIn.state.collection('products').values()].find((row) => row.slug === 'summer-print-2');
				assert.ok(product, 'the product exists');
				assert.equal(product.basePrice, 2500);
				assert.equal(product.isDigital, true);
				assert.equal(product.headline, 'A3 on cotton paper');
				assert.equal((product.mediaIds as string[]).length, 2);
				await until(() => storedSlot(flow), (slot) => slot?.productId === product.id, 'the slot to hold the new product');
			}
		},
		{
			name: 'a Kanban move shows at once and a refused one puts the card back',
			expectedConsoleErrors: ['Failed to move item:'],
			async run(flow) {
				const { page } = flow;
				await openShop(flow);
				const board = page.getByRole('region', { name: 'Products board' });
				const column = (title: string) => board.getByRole('region', { name: title });
				await page.mouse.move(0, 0);
				await shot(page, 'shop-kanban');
				await page.dragAndDrop('text=Tide zine', '[aria-label="On sale"] ul');
				await column('On sale').getByText('Tide zine').waitFor();
				assert.deepEqual(await page.evaluate(() => (window as unknown as ShopWindow).velmoraShop.log.moves), [['p2', 'draft', 'live']]);

				await page.evaluate(() => ((window as unknown as ShopWindow).velmoraShop.log.failMoves = true));
				await page.dragAndDrop('text=Rope poster', '[aria-label="Draft"] ul');
				await column('In review').getByText('Rope poster').waitFor();
				assert.equal(await column('Draft').getByText('Rope poster').count(), 0);
				assert.equal(await column('In review').getByText('1', { exact: true }).count(), 1);
			}
		}
	],
	{ componentHarnesses: { shop: join(webRoot, 'tests', 'flows', 'shop', 'shop-harness.ts') } }
);
