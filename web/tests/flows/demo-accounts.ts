// The demo accounts as a user meets them, in Chromium against the stand-in's starting
// content: each account's Archive lists its stories under its own spaces and opens every
// one of them in the editor; as Grace, "Sell as Product" on her story's photo makes a
// product of that photo (picked again from disk, it is the one the service already holds)
// and sets it on the slot; as Ada, a published story's Newsletter button opens the
// stand-in's newsletter view, the stand-in playing the web application as in the demo.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { serviceOriginsScript } from '../../src/lib/api/app-config-origins';
import { picturePng } from '../../stand-in/picture-png';
import { startingPictureWidth } from '../../stand-in/starting-content';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { until } from './support/stand-in-reads';

const demoAccounts = [fixtureIds.ada, fixtureIds.grace];
const graceSlot = `${fixtureIds.graceStory}-b2-s1`;

const stacksOf = (flow: Flow, uid: string, type: string): ServiceRecord[] =>
	[...flow.standIn.state.collection('stack').values()].filter((stack) => stack.uid === uid && stack.type === type);

const storedStack = (flow: Flow, id: string) =>
	flow.standIn.state.collection('stack').get(id) as ServiceRecord & { contentDraft: { blocks: Array<{ slots: Array<Record<string, unknown>> }> } };

const storyHeading = (page: Page, title: string) => page.locator('.story-heading').getByRole('heading', { name: title, exact: true });

/** Opens the Archive and from it the story `story`, whose editor must show its title. */
async function openFromArchive(flow: Flow, story: ServiceRecord): Promise<void> {
	const { page } = flow;
	await page.goto(`${flow.appOrigin}/archive`);
	const space = storedStack(flow, String(story.stackId));
	assert.ok(space, `${story.id} belongs to a space`);
	assert.equal(space.uid, story.uid, `${story.id} lives in a space of its own account`);
	const group = page.getByRole('region', { name: String(space.title), exact: true });
	await group.locator(`[data-story-id="${story.id}"] a`).click();
	await page.waitForURL((url) => url.pathname === story.path);
	await storyHeading(page, String(story.title)).waitFor();
	assert.equal(await page.getByText(/not found/i).count(), 0, `${story.id} opens without a "not found"`);
}

await runFlows('demo accounts', [
	{
		name: 'each demo account opens each of its stories from its Archive, grouped under its own spaces',
		async run(flow) {
			for (const uid of demoAccounts) {
				await openSignedIn(flow, uid, { viewport: { width: 1280, height: 800 }, path: '/archive' });
				const stories = stacksOf(flow, uid, 'story');
				assert.ok(stories.length > 0, `${uid} has stories to open`);
				await flow.page.locator('[data-story-id]').first().waitFor();
				assert.equal(await flow.page.getByRole('region', { name: 'Unassigned', exact: true }).count(), 0, `${uid} has no story outside a space`);
				for (const story of stories) await openFromArchive(flow, story);
			}
		}
	},
	{
		name: 'as Grace, "Sell as Product" on her story\'s photo makes a product of that photo and sets it on the slot',
		async run(flow) {
			const { page } = flow;
			await openSignedIn(flow, fixtureIds.grace, { viewport: { width: 1280, height: 800 } });
			await openFromArchive(flow, storedStack(flow, fixtureIds.graceStory));
			await page.getByRole('group', { name: `Slot media ${graceSlot}`, exact: true }).click();
			await page.getByRole('button', { name: 'Sell as Product', exact: true }).click();
			const layer = page.locator('.editor-layer');
			await layer.getByRole('heading', { name: 'Select a Product', exact: true }).waitFor();

			// The photo's own file, as Grace would pick it from her disk.
			const chooser = page.waitForEvent('filechooser');
			await layer.getByRole('button', { name: 'Create Product', exact: true }).click();
			await (await chooser).setFiles({ name: 'dawn.png', mimeType: 'image/png', buffer: picturePng('Compilers at dawn', startingPictureWidth) });
			await layer.getByRole('heading', { name: 'Create New Product', exact: true }).waitFor();
			await page.waitForFunction(() => document.querySelectorAll('.editor-layer [aria-label="Product photos"] img').length === 1, null, { timeout: 15_000 });
			await layer.getByRole('textbox', { name: 'Product Name' }).pressSequentially('Dawn print');
			await layer.locator('output').filter({ hasText: 'dawn-print' }).waitFor();
			await layer.getByRole('spinbutton', { name: 'Base Price (EUR)' }).fill('30');
			await shot(page, 'demo-grace-create-product');
			await layer.getByRole('button', { name: 'Create Product', exact: true }).click();
			await layer.waitFor({ state: 'detached' });

			const product = [...flow.standIn.state.collection('products').values()].find((row) => row.slug === 'dawn-print');
			assert.ok(product, 'the product exists');
			assert.equal(product.uid, fixtureIds.grace);
			assert.deepEqual(product.mediaIds, [fixtureIds.gracePhoto], "the product shows the slot's photo");
			await until(
				() => storedStack(flow, fixtureIds.graceStory).contentDraft.blocks.flatMap((block) => block.slots).find((slot) => slot.id === graceSlot),
				(slot) => slot?.productId === product.id,
				'the slot to hold the new product'
			);
			await shot(page, 'demo-grace-story');
		}
	},
	{
		name: 'as Ada, a published story\'s Newsletter button opens the stand-in\'s newsletter view of it',
		async run(flow) {
			const { page, standIn } = flow;
			// The demo builds the interface with the stand-in's API origin as the web application's.
			const api = standIn.apiOrigin;
			await flow.context.addInitScript({ content: serviceOriginsScript({ app: api, api, auth: standIn.authOrigin, fonts: `${api}/fonts` }) });
			const story = storedStack(flow, fixtureIds.story);
			await openSignedIn(flow, fixtureIds.ada, { viewport: { width: 1280, height: 800 }, path: String(story.path) });
			await storyHeading(page, String(story.title)).waitFor();
			const opened = flow.context.waitForEvent('page');
			await page.getByRole('button', { name: /^Send Newsletter to \d+ subscribers/ }).click();
			const view = await opened;
			await view.waitForLoadState();
			assert.equal(view.url(), `${api}${String(story.path)}/newsletter`);
			await view.getByRole('heading', { name: String(story.title), exact: true }).waitFor();
			await view.getByText('Ada Lovelace · Newsletter').waitFor();
			await shot(view, 'demo-ada-newsletter-view');
		}
	}
]);
