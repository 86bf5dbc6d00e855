// The page editor in Chromium against the stand-in: an empty page offers its large "+",
// the picker "Add a section" holds the focus and gives it back, "Text + Image" is added
// with its default text, a story index opens its settings at once, a site footer keeps
// footer sections and the footer category away, and, with WebGL 2 switched off, an empty
// image slot still offers its media button.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, pageFixtureIds, pageFixtures, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { shot } from './support/screenshots';
import { until } from './support/stand-in-reads';

const ada = fixtureIds.ada;
const pageId = pageFixtureIds.page;

function slot(id: string, name: string | null, type = 'empty', text = ''): Record<string, unknown> {
	return { id, name, type, sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text, properties: {}, slots: [] };
}

function section(id: string, type: string, presetName: string, slots: Record<string, unknown>[], properties: Record<string, string> = {}) {
	const composition = { padding: ['m', 'm'], slots: slots.map(() => ({ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 1 })) };
	return { id, type, presetName, properties, slots, composition, compositionM: composition };
}

/** Ada's page with the given sections. */
function pageWith(blocks: unknown[]): ServiceRecord {
	const page = pageFixtures().stack.find((stack) => stack.id === pageId)!;
	return { ...page, contentDraft: { title: 'Home', blocks, mediaIds: [] } };
}

async function openPage(flow: Flow, page: ServiceRecord, accountProperties: Record<string, unknown> = {}): Promise<void> {
	const fixtures = pageFixtures();
	await flow.control.seed({ stack: [...fixtures.stack.filter((stack) => stack.id !== pageId), page] });
	const jwt = await flow.control.token(ada);
	const account = { ...flow.standIn.state.collection('account').get(ada)!, properties: accountProperties };
	await flow.control.seed({ account: [account] });
	flow.native.setCommands({ get_auth_session: { jwt, account }, set_auth_jwt: { ok: true } });
	await flow.page.setViewportSize({ width: 1280, height: 860 });
	await flow.page.goto(`${flow.appOrigin}/${ada}/${String(page.slug)}`);
	await flow.page.getByRole('heading', { name: 'Home' }).waitFor();
}

async function actionsPosted(flow: Flow, name?: string): Promise<Array<Record<string, unknown>>> {
	const requests = await flow.control.requests('api');
	return requests
		.filter((request) => request.method === 'POST' && request.path === '/api/action')
		.map((request) => request.body as Record<string, unknown>)
		.filter((body) => name === undefined || body.name === name);
}

const plus = (page: Page) => page.getByRole('button', { name: 'Add composition' });
const picker = (page: Page) => page.getByRole('dialog', { name: 'Add a section' });
const defaultText = 'Use this space to introduce your idea and tell people what makes it special.';

await runFlows('page-editor', [
	{
		name: 'an empty page adds "Text + Image" with its default text; the picker gives the focus back',
		async run(flow) {
			await openPage(flow, pageWith([]));
			await plus(flow.page).waitFor();
			await shot(flow.page, 'page-editor-empty');
			await plus(flow.page).click();
			await picker(flow.page).waitFor();
			assert.equal(await flow.page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Close section picker');
			assert.equal(await flow.page.evaluate(() => document.body.style.overflow), 'hidden');
			await shot(flow.page, 'page-editor-picker');
			await flow.page.keyboard.press('Escape');
			await picker(flow.page).waitFor({ state: 'detached' });
			assert.equal(await flow.page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Add composition');

			await plus(flow.page).click();
			await picker(flow.page).getByRole('button', { name: 'Add Text + Image' }).click();
			await picker(flow.page).waitFor({ state: 'detached' });
			await flow.page.getByText(defaultText).waitFor();
			const sent = await until(() => actionsPosted(flow), (list) => list.some((action) => action.name === 'slot.setText'), 'the text');
			assert.deepEqual(
				sent.map((action) => action.name),
				['block.add', 'slot.setText']
			);
			const add = sent[0].payload as Record<string, unknown>;
			assert.equal(add.presetName, 'page-grid-text-image-section');
			assert.equal(add.index, 0);
			const text = sent[1].payload as Record<string, unknown>;
			assert.equal(text.slotId, (add.slotIds as string[])[0]);
			assert.match(String(text.text), /^<h2>Make something wonderful<\/h2>/);
			// The image slot beside it waits for media with its artwork.
			await flow.page.getByText('Select media').waitFor();
		}
	},
	{
		name: 'adding a story index opens "Story Index Settings" at once and saves the source',
		async run(flow) {
			await openPage(flow, pageWith([]));
			await plus(flow.page).click();
			await picker(flow.page).getByRole('button', { name: 'Stories', exact: true }).click();
			await picker(flow.page).getByRole('button', { name: 'Add Story Index' }).click();
			const settings = flow.page.getByRole('form', { name: 'Story Index Settings' });
			await settings.waitFor();
			await settings.getByLabel('Story source').selectOption({ label: 'Journal' });
			await settings.getByLabel('Featured Stories only').check();
			await shot(flow.page, 'page-editor-story-index-settings');
			await settings.getByRole('button', { name: 'Save' }).click();
			await settings.waitFor({ state: 'detached' });
			const saved = await until(() => actionsPosted(flow, 'block.set-story-index'), (list) => list.length > 0, 'the save');
			assert.deepEqual(
				{ ...(saved[0].payload as Record<string, unknown>), blockId: undefined },
				{ stackId: pageId, blockId: undefined, spaceId: pageFixtureIds.journal, featuredOnly: true }
			);
			await flow.page.getByRole('link', { name: 'Field notes' }).waitFor();
			assert.equal(await flow.page.getByRole('link', { name: 'Winter light' }).count(), 0);
		}
	},
	{
		name: 'a page with a hero, a text section and a story index shows each section',
		async run(flow) {
			await openPage(
				flow,
				pageWith([
					section('hero', 'page-hero-section', 'page-hero-section', [slot('hero-image', 'image')]),
					section('text', 'page-text-section', 'page-text-section', [slot('text-head', 'headline'), slot('text-body', 'text', 'text', '<p class="page-rich-text-paragraph">We build boats by hand, one at a time.</p>')], {
						headline: '<h2>About the yard</h2>',
						collapsible: 'true'
					}),
					section('index', 'page-featured-content-section', 'page-story-index-section', [], { headline: '<h2>Stories</h2>', spaceId: '', featuredOnly: '' }),
					section('gone', 'page-featured-content-section', 'page-story-index-section', [], { spaceId: 'space-deleted', featuredOnly: '' }),
					section('featured', 'page-featured-content-section', 'page-featured-stories-section', [], { spaceId: pageFixtureIds.journal }),
					section('cta', 'page-cta-section', 'page-cta-section', [slot('cta-image', 'image'), slot('cta-text', null)], {
						headline: '<h2>Visit the yard</h2>',
						buttonText: 'Book a visit',
						buttonLink: 'javascript:alert(1)'
					})
				])
			);
			await flow.page.getByText('We build boats by hand, one at a time.').waitFor();
			await flow.page.getByRole('button', { name: 'Read more' }).waitFor();
			await flow.page.getByRole('link', { name: 'Winter light' }).waitFor();
			await flow.page
				.getByText('The selected Space no longer exists. Choose another source in the settings — until then this section is left out of the published Page.')
				.waitFor();
			await shot(flow.page, 'page-editor-sections');
			await flow.page.getByRole('link', { name: 'Winter light' }).scrollIntoViewIfNeeded();
			await shot(flow.page, 'page-editor-story-index');
			// Featured stories first; a button whose link fails the rule is no link.
			await flow.page.getByRole('link', { name: 'Field notes' }).nth(1).waitFor();
			await flow.page.getByRole('button', { name: 'Book a visit' }).scrollIntoViewIfNeeded();
			assert.equal(await flow.page.getByRole('link', { name: 'Book a visit' }).count(), 0);
			await shot(flow.page, 'page-editor-cta');
			// Selecting the text section shows its tools; moving it down is one action.
			await flow.page.locator('[data-block-id="text"]').click({ position: { x: 8, y: 8 } });
			await shot(flow.page, 'page-editor-selected');
			await flow.page.getByRole('button', { name: 'Move section down' }).click();
			const moved = await until(() => actionsPosted(flow, 'block.move'), (list) => list.length > 0, 'the move');
			assert.deepEqual(moved[0].payload, { blockId: 'text', stackId: pageId, direction: 1 });
		}
	},
	{
		name: 'with a site footer the page and its list leave footer sections out and the picker has no footer category',
		async run(flow) {
			await openPage(
				flow,
				pageWith([
					section('intro', 'page-headline-section', 'page-headline-section', [], { headline: '<h1>Welcome</h1>' }),
					section('old-footer', 'page-footer-section', 'page-footer-section', [slot('old-footer-s1', 'headline')], { headline: 'Per-page footer' })
				]),
				{ branding: { footer: { style: 'classic', headline: 'Letters from the yard' } } }
			);
			await flow.page.getByText('Letters from the yard').waitFor();
			assert.equal(await flow.page.getByText('Per-page footer').count(), 0);
			await flow.page.getByRole('button', { name: 'Left Panel' }).click();
			const list = flow.page.getByRole('complementary', { name: 'Side panel' });
			await list.getByText('Headline').waitFor();
			await shot(flow.page, 'page-editor-site-footer');
			assert.equal(await list.getByText('Footer', { exact: true }).count(), 0);
			await flow.page.getByRole('button', { name: 'Add composition' }).first().click({ force: true });
			await picker(flow.page).waitFor();
			assert.equal(await picker(flow.page).getByRole('button', { name: 'Footer' }).count(), 0);
			assert.equal(await picker(flow.page).getByRole('button', { name: /Footer$/ }).count(), 0);
		}
	}
]);

await runFlows(
	'page-editor without WebGL 2',
	[
		{
			name: 'an empty image slot still offers "Select media" and nothing throws',
			async run(flow) {
				await openPage(flow, pageWith([section('image', 'grid', 'page-grid-image-section', [slot('image-s1', 'image')])]));
				await flow.page.getByText('Select media').waitFor();
				assert.equal(await flow.page.evaluate(() => document.createElement('canvas').getContext('webgl2') === null), true);
				assert.equal(await flow.page.locator('canvas.organic-gradient').count(), 0);
				const imageSlot = flow.page.locator('[data-slot-id="image-s1"]');
				await imageSlot.click({ position: { x: 80, y: 40 } });
				await flow.page.locator('[data-slot-id="image-s1"].selected').waitFor();
				assert.equal(await imageSlot.locator('input[type="file"]').count(), 1);
			}
		}
	],
	{ browserArgs: ['--disable-webgl2'] }
);
