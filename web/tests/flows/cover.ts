// The story cover in Chromium against the stand-in: publishing a story of a zine space
// without a cover opens the cover panel; a designed cover is generated, followed through
// a page reload (the panel reconnects, "Painting your cover…" from 40 %) and confirmed
// with its generation, so the stored draft holds the new cover.

import assert from 'node:assert/strict';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { readyPhoto } from './support/stand-in-media';

const ada = fixtureIds.ada;
const spaceId = 'space-ada-zine';
const storyId = 'story-ada-cover';
const photoIds = ['media-cover-1', 'media-cover-2'];

function photo(flow: Flow, id: string): ServiceRecord {
	return readyPhoto(flow.standIn.apiOrigin, id, { stackId: storyId });
}

function records(flow: Flow): { stack: ServiceRecord[]; media: ServiceRecord[]; action: ServiceRecord[] } {
	const base = flow.standIn.state.collection('stack').get(fixtureIds.space)!;
	const storyBase = flow.standIn.state.collection('stack').get(fixtureIds.draftStory)!;
	const space = { ...base, id: spaceId, slug: 'zine', path: `/${ada}/zine`, title: 'Harbour zine', properties: { layout: 'zine' } };
	const slot = { id: `${storyId}-s1`, type: 'media', sorting: 0, level: 0, primaryMediaId: photoIds[0], mediaIds: [photoIds[0]], text: '', caption: '', properties: {}, slots: [] };
	const composition = { padding: ['m', 'm'], alignment: 'center', offset: 0, slots: [{ gridColumnStart: 3, gridColumnEnd: 11, zIndex: 1 }] };
	const story = {
		...storyBase,
		id: storyId,
		stackId: spaceId,
		slug: storyId,
		path: `/${ada}/${storyId}`,
		title: 'Tide tables',
		layout: 'issue',
		publishedAt: null,
		spaceBlock: null,
		mediaIds: photoIds,
		contentDraft: { title: 'Tide tables', blocks: [{ id: `${storyId}-b1`, type: 'grid', presetName: 'custom', properties: {}, slots: [slot], composition, compositionM: composition }], mediaIds: photoIds }
	};
	// An unpublished edit, so the story can be published.
	const edit = { id: `${storyId}-edit`, uid: ada, name: 'stack.set-title', objectType: 'stack', objectId: storyId, version: 1, payload: {}, expiresAt: null };
	return { stack: [space, story], media: photoIds.map((id) => photo(flow, id)), action: [edit] };
}

async function openStory(flow: Flow): Promise<void> {
	await openSignedIn(flow, ada, { seed: records(flow), viewport: { width: 1280, height: 800 }, path: `/${ada}/${storyId}` });
	await flow.page.getByRole('button', { name: /^Publish/ }).first().waitFor();
}

async function coverPath(flow: Flow, body: Record<string, unknown>): Promise<void> {
	const reply = await fetch(`${flow.standIn.apiOrigin}/__standin/cover`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
	assert.equal(reply.status, 200);
}

async function openCoverPanel(flow: Flow) {
	await flow.page.getByRole('button', { name: /^Publish/ }).first().click();
	const panel = flow.page.getByRole('region', { name: 'Story cover' });
	await panel.waitFor();
	return panel;
}

await runFlows('cover', [
	{
		name: 'a designed cover is generated, survives a reload mid-generation, and is confirmed',
		async run(flow) {
			const { page } = flow;
			await coverPath(flow, { path: 'ready', afterReads: 5 });
			await openStory(flow);
			let panel = await openCoverPanel(flow);
			await panel.getByText('What would you like to use for the story cover?').waitFor();
			await shot(page, 'cover-idle');

			await panel.getByRole('button', { name: /^Cover/ }).click();
			await panel.getByRole('button', { name: 'Generate issue cover' }).click();
			await panel.getByText('The AI designs your cover from this image.').waitFor();
			await shot(page, 'cover-source');
			await panel.getByRole('button', { name: 'Generate issue cover' }).click();
			await panel.getByText('Designing your cover…').waitFor();
			await page.waitForTimeout(700);
			await shot(page, 'cover-generating');
			const key = `cover-generation:${storyId}`;
			const generationId = await page.evaluate((name) => sessionStorage.getItem(name), key);
			assert.ok(generationId, 'the generation id is kept for the session');

			await page.reload();
			await page.getByRole('button', { name: /^Publish/ }).first().waitFor();
			panel = await openCoverPanel(flow);
			await panel.getByText('Painting your cover…').waitFor();
			const bar = panel.getByRole('progressbar');
			const start = Number(await bar.getAttribute('aria-valuenow'));
			assert.ok(start >= 40 && start <= 92, `the bar resumes from 40 %, not ${start}`);
			await shot(page, 'cover-resumed');

			await panel.getByText('Cover candidate').waitFor({ timeout: 15_000 });
			assert.equal(await page.evaluate((name) => sessionStorage.getItem(name), key), null, 'a finished generation leaves the session');
			await shot(page, 'cover-candidate');
			await panel.getByRole('button', { name: 'Set cover' }).click();
			await page.getByText('Cover updated').waitFor();

			const confirm = (await flow.control.requests('api')).find((entry) => entry.method === 'POST' && entry.path.endsWith('/cover/confirm'));
			assert.ok(confirm, 'the cover was confirmed');
			assert.equal((confirm.body as { generationId?: string }).generationId, generationId);
			const stored = flow.standIn.state.collection('stack').get(storyId)!.contentDraft as { cover?: { mediaId?: string; generationId?: string } };
			assert.ok(stored.cover?.mediaId && !photoIds.includes(stored.cover.mediaId), 'the draft holds the generated cover');
			const creates = (await flow.control.requests('api')).filter((entry) => entry.method === 'POST' && entry.path.endsWith('/cover/generations'));
			assert.equal(creates.length, 1, 'reopening reconnects instead of generating again');
		}
	},
	{
		name: 'a failed generation explains itself and the hero image can be kept instead',
		async run(flow) {
			const { page } = flow;
			await coverPath(flow, { path: 'failed' });
			await openStory(flow);
			const panel = await openCoverPanel(flow);
			await panel.getByRole('button', { name: /^Cover/ }).click();
			await panel.getByRole('button', { name: 'Generate issue cover' }).click();
			await panel.getByRole('button', { name: 'Generate issue cover' }).click();
			await panel.getByRole('alert').filter({ hasText: 'Image generation failed. Try again.' }).waitFor({ timeout: 10_000 });
			await shot(page, 'cover-failed');
			await panel.getByRole('button', { name: 'Cancel' }).click();
			await panel.getByRole('button', { name: 'Back' }).click();
			await panel.getByRole('button', { name: /^Image/ }).click();
			await panel.getByText('The hero image is selected by default.').waitFor();
			await shot(page, 'cover-image');
			await panel.getByRole('button', { name: 'Keep hero image' }).click();
			await page.getByText('Cover image updated').waitFor();
			const stored = flow.standIn.state.collection('stack').get(storyId)!.contentDraft as { thumbnailMediaId?: string };
			assert.equal(stored.thumbnailMediaId, photoIds[0]);
		}
	}
]);
