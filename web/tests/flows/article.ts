// Articles in Chromium against the stand-in: an article story opens in its own editor
// with its title, lead-in and body; typing saves the article through one action after
// the pause; a photo and an embed go into the body through their layers; and what was
// typed just before leaving the page is saved, not lost. A new photo uploaded in the
// image layers becomes a figure of the body, or the hover image of the selected words.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { bodySaveDelayMs } from '../../src/lib/editor/article/article-save';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { until } from './support/stand-in-reads';

const ada = fixtureIds.ada;
const storyId = 'story-ada-article';
const slotId = `${storyId}-article`;

function article(flow: Flow): ServiceRecord {
	const base = flow.standIn.state.collection('stack').get(fixtureIds.draftStory)!;
	const slot = {
		id: slotId,
		type: 'article',
		sorting: 0,
		level: 0,
		primaryMediaId: null,
		mediaIds: [],
		text: '<p>The boats came in at six.</p>',
		caption: 'Harbour notes',
		properties: { headline: '<h1>Harbour notes</h1>', leadIn: '<p class="lead-in">A morning on the quay.</p>' },
		slots: []
	};
	return {
		...base,
		id: storyId,
		stackId: fixtureIds.space,
		slug: storyId,
		path: `/${ada}/${storyId}`,
		title: 'Harbour notes',
		layout: 'article',
		spaceBlock: null,
		contentDraft: { title: 'Harbour notes', blocks: [{ id: `${storyId}-b1`, type: 'article', properties: {}, slots: [slot] }], mediaIds: [] }
	};
}

async function openArticle(flow: Flow): Promise<void> {
	await openSignedIn(flow, ada, { seed: { stack: [article(flow)] }, viewport: { width: 1280, height: 800 }, path: `/${ada}/${storyId}` });
	await flow.page.getByRole('textbox', { name: 'Article text' }).waitFor();
}

async function articleSaves(flow: Flow) {
	return (await flow.control.requests('api')).filter(
		(entry) => entry.method === 'POST' && JSON.stringify(entry.body ?? '').includes('slot.update-article')
	);
}

function storedSlot(flow: Flow): Record<string, unknown> {
	const stack = flow.standIn.state.collection('stack').get(storyId)!;
	const blocks = (stack.contentDraft as { blocks: Array<{ slots: Array<Record<string, unknown>> }> }).blocks;
	return blocks[0].slots[0];
}

/** An issue story whose one block holds an article slot, shown as its card. */
function issueWithArticle(flow: Flow): ServiceRecord {
	const story = article(flow);
	const block = (story.contentDraft as { blocks: Array<Record<string, unknown>> }).blocks[0];
	const composition = { padding: ['m', 'm'], alignment: 'center', offset: 0, slots: [{ gridColumnStart: 3, gridColumnEnd: 11, zIndex: 1 }] };
	return {
		...story,
		layout: 'issue',
		contentDraft: { ...(story.contentDraft as object), blocks: [{ ...block, type: 'grid', presetName: 'custom', composition, compositionM: composition }] }
	};
}

async function typeAtEnd(page: Page, text: string): Promise<void> {
	const body = page.getByRole('textbox', { name: 'Article text' });
	await body.click();
	await page.keyboard.press('Control+End');
	await page.keyboard.type(text, { delay: 20 });
}

/** A small JPEG; the name after the picture makes each file's bytes its own. */
function photoFile(name: string) {
	const jpeg = Buffer.from(
		'/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q==',
		'base64'
	);
	return { name, mimeType: 'image/jpeg', buffer: Buffer.concat([jpeg, Buffer.from(name)]) };
}

/** The upload the stand-in received for a file name. */
const uploadOf = (flow: Flow, name: string) => [...flow.standIn.state.collection('upload').values()].find((upload) => upload.filename === name);

await runFlows('article', [
	{
		name: 'an article story shows its fields and saves typing once after the pause',
		async run(flow) {
			const { page } = flow;
			await openArticle(flow);
			await page.getByRole('main').getByRole('heading', { name: 'Harbour notes', level: 1 }).waitFor();
			await page.getByText('A morning on the quay.').waitFor();
			await page.getByRole('toolbar', { name: 'Article formatting' }).waitFor();
			await shot(page, 'article-story');

			const typingStarted = Date.now();
			await typeAtEnd(flow.page, ' Gulls followed them.');
			const typingMs = Date.now() - typingStarted;
			await until(() => String(storedSlot(flow).text), (text) => /The boats came in at six\. Gulls followed them\./.test(text), 'the typed words stored');
			// A save at most every pause while the typing goes on, and one after it (and one more
			// for a timer the opened editor may have started): a busy machine that types for longer
			// sends one more per pause, never one per key.
			const saves = await articleSaves(flow);
			const allowed = Math.floor(typingMs / bodySaveDelayMs) + 2;
			assert.ok(saves.length >= 1 && saves.length <= allowed, `typing for ${typingMs} ms is saved in ${saves.length} actions, not at most ${allowed}`);
		}
	},
	{
		name: 'what was typed right before leaving is saved, and an embed goes into the body',
		// The embed's still comes from the provider's image host, which the test browser blocks.
		expectedConsoleErrors: ['ERR_NAME_NOT_RESOLVED'],
		async run(flow) {
			const { page } = flow;
			await openArticle(flow);
			await page.getByRole('button', { name: 'Insert Embed' }).click();
			const layer = page.getByRole('dialog', { name: 'Insert Embed' });
			await layer.getByLabel('YouTube, Vimeo, Instagram or X URL').fill('not a link');
			await layer.getByText('Enter a valid YouTube, Vimeo, Instagram or X URL').waitFor();
			await layer.getByLabel('YouTube, Vimeo, Instagram or X URL').fill('https://youtu.be/dQw4w9WgXcQ');
			await layer.locator('.embed-slot').waitFor();
			await page.waitForTimeout(600);
			await shot(page, 'article-insert-embed');
			await layer.getByRole('button', { name: 'Insert' }).click();
			await page.locator('.article-embed .embed-slot').waitFor();
			await shot(page, 'article-embed');

			await typeAtEnd(page, ' Last words');
			// Leaving at once for the space: the pending save goes out as the editor goes away.
			await page.getByRole('link', { name: 'Ada’s space' }).first().click();
			await page.waitForURL((url) => !url.pathname.includes(storyId));
			await page.waitForTimeout(1500);
			const text = String(storedSlot(flow).text);
			assert.match(text, /Last words/);
			assert.match(text, /data-embed="youtube"/);
		}
	},
	{
		name: 'the article layer of a slot counts words and keeps typing when it closes at once',
		async run(flow) {
			const { page } = flow;
			await openSignedIn(flow, ada, { seed: { stack: [issueWithArticle(flow)] }, viewport: { width: 1280, height: 800 }, path: `/${ada}/${storyId}` });
			const card = page.locator(`[data-slot-id="${slotId}"] .article-card`);
			await card.click();
			await card.click();
			const layer = page.getByRole('region', { name: 'Article' });
			await layer.getByRole('textbox', { name: 'Article text' }).waitFor();
			await layer.getByText('6 words').waitFor();
			await typeAtEnd(page, ' Nets dried.');
			await layer.getByText('8 words').waitFor();
			await shot(page, 'article-layer');
			await page.getByRole('button', { name: 'Close', exact: true }).click();
			await layer.waitFor({ state: 'detached' });
			await page.waitForTimeout(1200);
			assert.match(String(storedSlot(flow).text), /Nets dried\./);
			assert.equal(await page.evaluate(() => document.body.classList.contains('--overlay-open')), false);
		}
	},
	{
		name: 'a new photo uploaded in "Insert Image" goes into the body as a figure with its size, alt text and caption',
		async run(flow) {
			const { page } = flow;
			await openArticle(flow);
			await typeAtEnd(page, ' ');
			await page.getByRole('button', { name: 'Insert Image' }).click();
			const layer = page.getByRole('dialog', { name: 'Insert Image' });
			const insert = layer.getByRole('button', { name: 'Insert' });
			assert.equal(await insert.isDisabled(), true);
			await layer.locator('input[type="file"]').setInputFiles(photoFile('quay.jpg'));
			await layer.getByText('Ready').waitFor();
			const upload = uploadOf(flow, 'quay.jpg')!;
			assert.deepEqual([upload.slotId, upload.level, upload.fastPass], [slotId, 1, false], 'a new file uploaded into the article slot at level 1');
			await layer.locator('img.preview').waitFor();
			await layer.getByLabel(/Wide \(80vw\)/).check();
			await layer.getByPlaceholder('Describe the image...').fill('The quay at dawn');
			await layer.getByPlaceholder('Add a caption...').fill('Morning light');
			await shot(page, 'article-insert-image');
			await insert.click();
			await layer.waitFor({ state: 'detached' });
			const figure = page.locator('.article-figure').first();
			await figure.waitFor();
			await shot(page, 'article-figure');
			const text = await until(async () => String(storedSlot(flow).text), (saved) => saved.includes('<figure'), 'the figure to be saved');
			assert.match(text, new RegExp(`<figure[^>]*data-media-id="${String(upload.mediaId)}"`));
			assert.match(text, /data-size="wide"/);
			assert.match(text, /alt="The quay at dawn"/);
			assert.match(text, /<figcaption>Morning light<\/figcaption>/);
		}
	},
	{
		name: 'the attach layer uploads a photo and makes it the hover image of the selected words',
		async run(flow) {
			const { page } = flow;
			await openSignedIn(flow, ada, { seed: { stack: [issueWithArticle(flow)] }, viewport: { width: 1280, height: 800 }, path: `/${ada}/${storyId}` });
			const card = page.locator(`[data-slot-id="${slotId}"] .article-card`);
			await card.click();
			await card.click();
			const region = page.getByRole('region', { name: 'Article' });
			const body = region.getByRole('textbox', { name: 'Article text' });
			await body.waitFor();
			await body.getByText('The boats came in at six.').dblclick({ position: { x: 45, y: 8 } });
			const selected = await page.evaluate(() => String(window.getSelection()));
			assert.equal(selected.trim(), 'boats');
			await page.getByRole('button', { name: 'Hover image' }).click();
			const layer = page.getByRole('dialog', { name: 'Attach image' });
			await layer.getByRole('heading', { name: 'boats' }).waitFor();
			const attach = layer.getByRole('button', { name: 'Attach' });
			assert.equal(await attach.isDisabled(), true);
			await layer.locator('input[type="file"]').setInputFiles(photoFile('gull.jpg'));
			await layer.getByText('Ready').waitFor();
			await shot(page, 'article-attach-image');
			await attach.click();
			await layer.waitFor({ state: 'detached' });
			const mediaId = String(uploadOf(flow, 'gull.jpg')!.mediaId);
			await body.locator(`span[data-media-id="${mediaId}"]`).waitFor();
			// Closing the article layer at once still saves the mark.
			await page.getByRole('button', { name: 'Close', exact: true }).click();
			await region.waitFor({ state: 'detached' });
			const text = await until(async () => String(storedSlot(flow).text), (saved) => saved.includes('data-media-id'), 'the hover image to be saved');
			assert.match(text, new RegExp(`<span data-media-id="${mediaId}">boats</span>`));
		}
	}
]);
