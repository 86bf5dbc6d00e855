// The settings dialog in Chromium against the stand-in, through the editor route: Save
// stopping at an injected SEO failure and finishing on the second try (the slug change
// rewrites the address bar's path without a new history entry); the publishing rhythm
// previewed, saved and removed; unpublishing with the open editor reading the story again; moving a
// story to a space that converts it (and a stale version refused); the linked board's
// photo sync. Each tab is photographed.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { gridBlock, slotRecord } from './support/stand-in-stories';

const ada = fixtureIds.ada;

const signedIn = (flow: Flow) => openSignedIn(flow, ada);

function stackRecord(flow: Flow, id: string): ServiceRecord {
	const record = flow.standIn.state.collection('stack').get(id);
	assert.ok(record, `stack ${id} exists`);
	return record;
}

/** Opens the editor at `path` and the settings dialog titled `title`. */
async function openSettings(flow: Flow, path: string, title: string): Promise<Page> {
	await signedIn(flow);
	const { page } = flow;
	await page.setViewportSize({ width: 1280, height: 860 });
	await page.goto(`${flow.appOrigin}${path}`);
	await page.getByRole('button', { name: 'Settings', exact: true }).click();
	await page.getByRole('dialog', { name: `${title} Settings` }).waitFor();
	return page;
}

async function requestsTo(flow: Flow, method: string, pathEnd: string) {
	return (await flow.control.requests('api')).filter((entry) => entry.method === method && entry.path.endsWith(pathEnd));
}

async function actionsNamed(flow: Flow, name: string): Promise<Array<Record<string, unknown>>> {
	return (await requestsTo(flow, 'POST', '/api/action')).map((entry) => entry.body as Record<string, unknown>).filter((body) => body.name === name);
}

async function until<T>(read: () => Promise<T> | T, done: (value: T) => boolean, what: string): Promise<T> {
	for (let attempt = 0; attempt < 100; attempt += 1) {
		const value = await read();
		if (done(value)) return value;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	throw new Error(`timed out waiting for ${what}`);
}

const tab = (page: Page, name: string) => page.getByRole('tab', { name, exact: true });
const toast = (page: Page, text: string) => page.getByRole('region', { name: 'Messages' }).getByText(text, { exact: true });

/**
 * Resolves once the page shows the message `text`, even if the page then reloads at once: the
 * page reports the message as it appears, so a loaded machine that looks only after the
 * reload still learns of it.
 */
async function toastBeforeReload(page: Page, text: string): Promise<() => Promise<unknown>> {
	const mark = `flow: message shown: ${text}`;
	const seen = page.waitForEvent('console', { predicate: (message) => message.text() === mark, timeout: 30_000 });
	await page.evaluate(
		([wanted, report]) => {
			// No named functions in here: the flow's loader would wrap them in a helper the page lacks.
			const observer = new MutationObserver(() => {
				if (![...document.querySelectorAll('[role="region"][aria-label="Messages"]')].some((region) => region.textContent?.includes(wanted))) return;
				observer.disconnect();
				console.log(report);
			});
			observer.observe(document.body, { subtree: true, childList: true, characterData: true });
		},
		[text, mark] as const
	);
	return () => seen;
}

await runFlows('stack settings', [
	{
		name: 'Save stops at an injected SEO failure, keeps the title, and the next Save finishes with the new slug in the address bar',
		expectedConsoleErrors: ['422'],
		async run(flow) {
			const storyId = fixtureIds.story;
			const page = await openSettings(flow, `/${ada}/${storyId}?view=desktop`, 'Morning at the harbour');
			const historyLength = await page.evaluate(() => history.length);
			await shot(page, 'stack-settings-general-story');

			await page.getByRole('textbox', { name: 'Title' }).fill('Low tide');
			await page.getByRole('checkbox', { name: 'Featured' }).check();
			await tab(page, 'SEO').click();
			await page.getByRole('textbox', { name: 'SEO description' }).fill('Boats leaning in the mud at low tide while the gulls work the wall.');
			await page.getByRole('textbox', { name: 'URL Slug' }).fill('low-tide');
			await page.getByText('Changing the URL slug will make the old URL inaccessible.', { exact: false }).waitFor();
			await shot(page, 'stack-settings-seo');

			await flow.control.failNext({ method: 'PATCH', pathPattern: `^/api/stack/${storyId}/seo$`, status: 422, body: { error: { message: 'SEO is locked for this story' } } });
			await page.getByRole('button', { name: 'Save', exact: true }).click();
			await toast(page, 'SEO is locked for this story').waitFor();
			await page.getByRole('dialog', { name: /Settings$/ }).waitFor();
			await until(() => actionsNamed(flow, 'stack.set-title'), (list) => list.length === 1, 'the title action');
			assert.deepEqual((await actionsNamed(flow, 'stack.set-title'))[0].payload, { text: 'Low tide', stackId: storyId });
			assert.equal((await requestsTo(flow, 'PUT', `/stack/${storyId}/slug`)).length, 0, 'no slug after the failed step');
			assert.equal((await requestsTo(flow, 'PATCH', `/api/stack/${storyId}`)).length, 0, 'no flags after the failed step');

			await page.getByRole('button', { name: 'Save', exact: true }).click();
			await page.getByRole('dialog', { name: /Settings$/ }).waitFor({ state: 'detached' });
			await toast(page, 'URL slug updated').waitFor();
			assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, `/${ada}/low-tide?view=desktop`);
			assert.equal(await page.evaluate(() => history.length), historyLength, 'the path was replaced, not pushed');
			assert.equal((await actionsNamed(flow, 'stack.set-title')).length, 1, 'the title was not sent twice');
			const flags = await requestsTo(flow, 'PATCH', `/api/stack/${storyId}`);
			assert.deepEqual(
				flags.map((entry) => entry.body),
				[{ isFeatured: true }]
			);
			const story = stackRecord(flow, storyId);
			assert.equal(story.slug, 'low-tide');
			assert.equal(story.seoDescription, 'Boats leaning in the mud at low tide while the gulls work the wall.');
			assert.equal(story.isFeatured, true);
		}
	},
	{
		name: 'the account’s own word is used, and Save keeps the dialog open with the text of a refused title',
		expectedConsoleErrors: ['400', 'ActionProcessor'],
		async run(flow) {
			const account = flow.standIn.state.collection('account').get(ada)!;
			await flow.control.seed({ account: [{ ...account, properties: { ...(account.properties as object), wordings: { story: 'issue' } } }] });
			const storyId = fixtureIds.story;
			const page = await openSettings(flow, `/${ada}/${storyId}?view=desktop`, 'Morning at the harbour');
			await tab(page, 'Maintenance').click();
			await page.getByText('In this section you can perform maintenance operations on your issue.').waitFor();
			await tab(page, 'General').click();

			// One character: said at once, nothing sent.
			await page.getByRole('textbox', { name: 'Title' }).fill('X');
			await page.getByRole('button', { name: 'Save', exact: true }).click();
			await toast(page, 'Title must be at least 2 characters long.').waitFor();
			assert.equal((await actionsNamed(flow, 'stack.set-title')).length, 0);

			// The service refuses the title: its text shows and the dialog stays open.
			await flow.control.failNext({ method: 'POST', pathPattern: '^/api/action$', status: 400, body: { error: { message: 'This title is not allowed.' } } });
			await page.getByRole('textbox', { name: 'Title' }).fill('Low water');
			await page.getByRole('checkbox', { name: 'Featured' }).check();
			await page.getByRole('button', { name: 'Save', exact: true }).click();
			await toast(page, 'This title is not allowed.').waitFor();
			await page.getByRole('dialog', { name: /Settings$/ }).waitFor();
			assert.equal((await requestsTo(flow, 'PATCH', `/api/stack/${storyId}`)).length, 0, 'nothing after the refused title');
			await shot(page, 'stack-settings-refused-title');
		}
	},
	{
		name: 'a space’s publishing rhythm is previewed, saved and removed; typing drops a slow preview',
		async run(flow) {
			const space = stackRecord(flow, fixtureIds.space);
			space.properties = { ...(space.properties as object), layout: 'zine', coverDesignStyle: 'poster-block' };
			const page = await openSettings(flow, '/ada', 'Ada’s space');
			const input = page.getByRole('textbox', { name: 'Publishing rhythm' });
			await page.getByText(/^Timezone: /).waitFor();
			await page.getByRole('button', { name: 'Show publishing rhythm examples' }).click();
			await page.getByText('Every other Thursday at 6pm').waitFor();

			await flow.control.failNext({ method: 'POST', pathPattern: '/publishing-schedule/preview$', delayMs: 1500 });
			await input.fill('Every Saturday at 6am');
			await page.getByRole('button', { name: 'Preview schedule' }).click();
			await page.getByRole('button', { name: 'Interpreting…' }).waitFor();
			await input.fill('Every weekday at 8am');
			await page.getByRole('button', { name: 'Preview schedule' }).click();
			const preview = page.getByRole('region', { name: 'Schedule preview' });
			await preview.getByText('Every Monday, Tuesday, Wednesday, Thursday, and Friday at 8am, remind me 1 day before').waitFor();
			await new Promise((resolve) => setTimeout(resolve, 1700));
			assert.equal(await preview.getByText(/Saturday at 6am/).count(), 0, 'the slow first answer is dropped');
			assert.equal(await preview.getByRole('listitem').count(), 5);
			await shot(page, 'stack-settings-rhythm-preview');

			await preview.getByRole('button', { name: 'Save schedule' }).click();
			await toast(page, 'Publishing rhythm saved').waitFor();
			await page.getByRole('button', { name: 'Edit schedule' }).waitFor();
			assert.equal((space.publishingSchedule as { rule: { kind: string } }).rule.kind, 'weekly');
			await shot(page, 'stack-settings-general-space');

			await tab(page, 'Cover design').click();
			assert.equal(await page.getByRole('combobox', { name: 'Layout technique' }).inputValue(), 'color-panel');
			await shot(page, 'stack-settings-cover-design');
			await tab(page, 'General').click();

			await page.getByRole('button', { name: 'Remove schedule' }).click();
			await toast(page, 'Publishing rhythm removed').waitFor();
			await input.waitFor();
			assert.equal(space.publishingSchedule, null);
			const puts = await requestsTo(flow, 'PUT', `/stack/${fixtureIds.space}/publishing-schedule`);
			assert.equal(puts.length, 2);
			assert.equal((puts[1].body as { value: unknown }).value, null);
		}
	},
	{
		name: 'unpublishing returns the story to Draft and the open editor reads the story again',
		async run(flow) {
			const storyId = fixtureIds.secondStory;
			const page = await openSettings(flow, `/${ada}/${storyId}`, 'Salt and rope');
			const publication = page.getByRole('region', { name: 'Publication' });
			await publication.getByText('Published', { exact: true }).waitFor();
			await publication.getByRole('button', { name: 'Unpublish story' }).click();
			await shot(page, 'stack-settings-unpublish-confirm');
			// Another device renamed the story without the editor hearing of it: only a fresh read shows the new title.
			const story = stackRecord(flow, storyId);
			story.contentDraft = { ...(story.contentDraft as object), title: 'Salt and rope, retied' };
			const readsBefore = (await requestsTo(flow, 'GET', `/api/stack/${storyId}`)).length;
			await publication.getByRole('button', { name: 'Confirm return to draft' }).click();
			await toast(page, 'Story returned to Draft.').waitFor();
			await publication.getByText('Draft', { exact: true }).waitFor();
			assert.equal(stackRecord(flow, storyId).publishedAt, null);
			await until(() => requestsTo(flow, 'GET', `/api/stack/${storyId}`), (reads) => reads.length > readsBefore, 'the editor reading the story again');
			await page.getByRole('button', { name: 'Close' }).first().click();
			await page.getByText('(Draft)').waitFor();
			await page.locator('.visual-editor-top-bar').getByText('Salt and rope, retied').waitFor();
		}
	},
	{
		name: 'moving a story to a blog converts it after confirmation; a stale version is refused',
		expectedConsoleErrors: ['409'],
		async run(flow) {
			const storyId = fixtureIds.story;
			const space = stackRecord(flow, fixtureIds.space);
			space.properties = { layout: 'zine' };
			Object.assign(stackRecord(flow, storyId), { layout: 'issue' });
			const blog = { ...space, id: 'space-ada-blog', slug: 'notes', path: '/notes', title: 'Notes', properties: { layout: 'blog' }, sorting: 1 };
			const print = { ...space, id: 'space-ada-print', slug: 'prints', path: '/prints', title: 'Prints', properties: { layout: 'print' }, sorting: 2 };
			await flow.control.seed({ stack: [blog, print] });
			const page = await openSettings(flow, `/${ada}/${storyId}`, 'Morning at the harbour');
			await tab(page, 'Cover').waitFor();
			await tab(page, 'Cover').click();
			await page.getByText('Cover preview:').waitFor();
			await shot(page, 'stack-settings-cover');
			await tab(page, 'Maintenance').click();
			await page.getByRole('button', { name: 'Move story', exact: true }).click();
			const select = page.getByRole('combobox', { name: 'Select the space where you would like to move your story.' });
			assert.deepEqual(await select.locator('option').allTextContents(), ['Notes'], 'print spaces do not take other stories');
			await page.getByText('Moving to this space converts the story to').waitFor();
			await page.getByText('Article. This changes how it is edited and displayed.', { exact: false }).waitFor();
			await shot(page, 'stack-settings-maintenance-move');

			stackRecord(flow, storyId).versionDraft = 7;
			await page.getByRole('button', { name: 'Move story', exact: true }).click();
			await page.getByRole('button', { name: 'Move story', exact: true }).last().click();
			await toast(page, 'The story changed meanwhile. Reload it and try again.').waitFor();
			assert.equal(stackRecord(flow, storyId).stackId, fixtureIds.space);

			stackRecord(flow, storyId).versionDraft = 1;
			await page.getByRole('button', { name: 'Move story', exact: true }).click();
			const reloaded = page.waitForEvent('load');
			const moved = await toastBeforeReload(page, 'Story moved successfully');
			await page.getByRole('button', { name: 'Move story', exact: true }).last().click();
			await moved();
			await reloaded;
			const moves = await requestsTo(flow, 'POST', `/stack/${storyId}/move`);
			assert.deepEqual(moves.at(-1)?.body, { targetSpaceId: 'space-ada-blog', expectedVersion: 1, confirmLayoutChange: true });
			const story = stackRecord(flow, storyId);
			assert.equal(story.stackId, 'space-ada-blog');
			assert.equal(story.layout, 'article');
		}
	},
	{
		name: 'discarding restores the published draft and reloads; removing leaves for the space, which offers no removal while it holds stories',
		async run(flow) {
			const storyId = fixtureIds.draftStory;
			const story = stackRecord(flow, storyId);
			const published = JSON.parse(JSON.stringify(story.contentDraft)) as Record<string, unknown>;
			story.contentPublished = published;
			story.contentDraft = { ...published, title: 'Half-finished edit' };
			const page = await openSettings(flow, `/${ada}/${storyId}`, 'Half-finished edit');
			await tab(page, 'Maintenance').click();
			await page.getByRole('button', { name: 'Discard changes' }).click();
			const reloaded = page.waitForEvent('load');
			await page.getByRole('button', { name: 'Discard changes' }).click();
			await reloaded;
			assert.deepEqual(stackRecord(flow, storyId).contentDraft, published);

			await page.getByRole('button', { name: 'Settings', exact: true }).click();
			await tab(page, 'Maintenance').click();
			await page.getByRole('button', { name: 'Remove story' }).click();
			await page.getByRole('button', { name: 'Remove story' }).click();
			await until(() => new URL(page.url()).pathname, (path) => path === '/ada', 'the space’s path');
			assert.equal(flow.standIn.state.collection('stack').has(storyId), false);

			await page.getByRole('button', { name: 'Settings', exact: true }).click();
			await tab(page, 'Maintenance').click();
			await page.getByText('Space needs to be empty so you can remove it. Currently space contains 2 element(s).').waitFor();
			assert.equal(await page.getByRole('button', { name: 'Remove space' }).isDisabled(), true);
			await shot(page, 'stack-settings-maintenance-space');
		}
	},
	{
		name: 'the board tab adds the story’s missing photos in slot groups',
		async run(flow) {
			const storyId = fixtureIds.story;
			const [m1, m2, m3] = fixtureIds.media;
			const story = stackRecord(flow, storyId);
			const draft = story.contentDraft as { blocks: Array<{ slots: Array<Record<string, unknown>> }> };
			draft.blocks[1].slots[0] = { ...draft.blocks[1].slots[0], type: 'gallery', mediaIds: [m1], slots: [{ id: 'nested', type: 'image', primaryMediaId: m2, mediaIds: [] }] };
			story.boardId = 'board-ada-trip';
			const board = flow.standIn.state.collection('board').get('board-ada-trip')!;
			board.content = { version: 1, items: { [m1]: { kind: 'media', id: m1, x: 0, y: 0 } } };

			const page = await openSettings(flow, `/${ada}/${storyId}`, 'Morning at the harbour');
			await tab(page, 'Board').click();
			await page.getByRole('link', { name: 'Summer Trip' }).waitFor();
			await page.getByRole('button', { name: 'Sync uploaded photos to board' }).click();
			await page.getByText('photos to sync').waitFor();
			assert.equal(await page.locator('.sync-count strong').textContent(), '2');
			await shot(page, 'stack-settings-board');
			await page.getByRole('button', { name: 'Confirm sync to board' }).click();
			await page.getByText('Photos synced to the board.').waitFor();
			const actions = await actionsNamed(flow, 'board.add-media-groups');
			assert.equal(actions.length, 1);
			assert.deepEqual(actions[0].payload, { boardId: 'board-ada-trip', groups: [[m1, m2], [m3]] });

			await page.getByRole('button', { name: 'Sync uploaded photos to board' }).click();
			await page.getByText('All uploaded photos are already on the board.').waitFor();
		}
	},
	{
		name: 'the first click on Settings while a text slot holds the caret opens Settings, and the slot’s text is saved',
		async run(flow) {
			const storyId = fixtureIds.story;
			const story = stackRecord(flow, storyId);
			story.contentDraft = { ...(story.contentDraft as Record<string, unknown>), blocks: [gridBlock('settings-b1', [slotRecord('settings-text', 'text', { text: '<p>Boats</p>' })])] };
			await signedIn(flow);
			const { page } = flow;
			await page.setViewportSize({ width: 1280, height: 860 });
			await page.goto(`${flow.appOrigin}/${ada}/${storyId}`);
			const field = page.locator('[data-slot-id="settings-text"] [contenteditable="true"]');
			await field.click();
			await page.keyboard.press('Control+End');
			await page.keyboard.type(' come in');
			await page.getByRole('button', { name: 'Settings', exact: true }).click();
			await page.getByRole('dialog', { name: 'Morning at the harbour Settings' }).waitFor();
			await until(
				() => ((stackRecord(flow, storyId).contentDraft as { blocks: Array<{ slots: Array<{ text?: string }> }> }).blocks[0].slots[0].text ?? ''),
				(text) => text.includes('Boats come in'),
				'the slot’s text saved'
			);
		}
	}
]);
