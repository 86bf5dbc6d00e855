// The lists of a story in Chromium against the stand-in: a story made from a board is renamed
// in its heading and again in Settings › Title, published from the dialog (whose picture is the
// story's photo) and another one scheduled; the Archive's cards, the board's "Stories" menu,
// another story's "Switch Story" and the space view then show the current titles, the states
// and the story's photo.

import assert from 'node:assert/strict';
import type { Locator, Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { readyPhoto } from './support/stand-in-media';
import { until } from './support/stand-in-reads';

const ada = fixtureIds.ada;
const boardId = 'board-ada-trip';
const photos = ['lists-photo-1', 'lists-photo-2', 'lists-photo-3'];
const firstTitle = 'Harbour at dusk';
const finalTitle = 'Harbour at dusk, revisited';
const scheduledTitle = 'Ferry at first light';

/** Signs Ada in with three photos placed on her trip board; answers a caller of her service calls. */
async function start(flow: Flow): Promise<(method: string, path: string, body?: unknown) => Promise<any>> {
	const jwt = await openSignedIn(flow, ada, {
		seed: { media: photos.map((id) => readyPhoto(flow.standIn.apiOrigin, id)) },
		viewport: { width: 1280, height: 860 }
	});
	const call = async (method: string, path: string, body?: unknown) => {
		const reply = await fetch(`${flow.standIn.apiOrigin}/api${path}`, {
			method,
			headers: { Authorization: `Bearer ${jwt}`, 'Content-Type': 'application/json' },
			body: body === undefined ? undefined : JSON.stringify(body)
		});
		assert.ok(reply.ok, `${method} ${path}: ${reply.status}`);
		return ((await reply.json()) as { data: unknown }).data;
	};
	await call('POST', '/action', {
		id: 'lists-place-photos',
		name: 'board.add-items',
		objectType: 'board',
		objectId: boardId,
		payload: { boardId, items: photos.map((id, index) => ({ id, kind: 'media', x: index * 300, y: 0 })) }
	});
	return call;
}

const stored = (flow: Flow, id: string) => flow.standIn.state.collection('stack').get(id) as ServiceRecord & { contentDraft: { title?: string } };

/** Waits until the image has arrived and is one of the stand-in's renditions of `mediaId`. */
async function showsPhoto(image: Locator, mediaId: string, what: string): Promise<void> {
	await image.first().waitFor();
	await until(
		() => image.first().evaluate((element) => ({ src: (element as HTMLImageElement).currentSrc, width: (element as HTMLImageElement).naturalWidth })),
		(seen) => seen.width > 0 && seen.src.includes(`/media/${mediaId}/rendition/`),
		what
	);
}

const archiveCard = (page: Page, name: string | RegExp) => page.getByRole('region', { name: 'Ada’s space', exact: true }).getByRole('link', { name });

await runFlows('story lists', [
	{
		name: 'a story renamed in its heading and its settings, then published, shows its title, state and photo in every list',
		// The story has no carousel yet when the publish dialog asks.
		expectedConsoleErrors: ['404 (Not Found)'],
		async run(flow) {
			const { page } = flow;
			const call = await start(flow);
			const story = await call('POST', '/stack/from-board/story', { spaceId: fixtureIds.space, boardId, title: 'Summer Trip', layout: 'issue' });
			const other = await call('POST', '/stack/from-board/story', { spaceId: fixtureIds.space, boardId, title: 'Second trip', layout: 'issue' });

			// Renamed in the heading…
			await page.goto(`${flow.appOrigin}${String(story.path)}`);
			const heading = page.locator('.story-heading [contenteditable="true"]').first();
			await heading.click();
			await page.keyboard.press('Control+A');
			await page.keyboard.type(firstTitle);
			await page.locator('.story-heading').click({ position: { x: 20, y: 20 } });
			await until(() => stored(flow, story.id).contentDraft.title, (title) => title === firstTitle, 'the heading’s title');

			// …and again in Settings › Title.
			await page.getByRole('button', { name: 'Settings', exact: true }).click();
			const settings = page.getByRole('dialog', { name: `${firstTitle} Settings` });
			await settings.getByRole('textbox', { name: 'Title' }).fill(finalTitle);
			await settings.getByRole('button', { name: 'Save', exact: true }).click();
			await settings.waitFor({ state: 'detached' });
			await until(() => stored(flow, story.id).contentDraft.title, (title) => title === finalTitle, 'the settings’ title');

			// The publish dialog shows the story's hero photo beside its title; then it goes live.
			await page.getByRole('button', { name: 'Publish…', exact: true }).click();
			const publish = page.getByRole('dialog', { name: /^Publish / });
			await showsPhoto(publish.locator('img.thumb'), photos[0], 'the dialog’s picture');
			await shot(page, 'story-lists-publish-dialog');
			await publish.getByRole('button', { name: 'Publish now' }).click();
			await page.getByRole('complementary', { name: 'Story live' }).getByText('Your story is live.').waitFor();

			// The second story is renamed elsewhere and scheduled.
			await call('POST', '/action', { id: 'lists-rename-other', name: 'stack.set-title', objectType: 'stack', objectId: other.id, payload: { stackId: other.id, text: scheduledTitle } });
			const at = new Date(Date.now() + 3 * 86_400_000);
			at.setUTCSeconds(0, 0);
			await call('POST', `/stack/${other.id}/publish`, {
				expectedVersion: stored(flow, other.id).versionDraft,
				schedule: { localDate: at.toISOString().slice(0, 10), localTime: at.toISOString().slice(11, 16), timeZone: 'UTC', scheduledAtUtc: at.toISOString() }
			});

			// The Archive: current titles, states and the story's photo.
			await page.goto(`${flow.appOrigin}/archive`);
			const card = archiveCard(page, `${finalTitle}, Published`);
			await card.waitFor();
			await showsPhoto(card.locator('img'), photos[0], 'the archive card’s photo');
			await archiveCard(page, new RegExp(`^${scheduledTitle}, Scheduled · `)).waitFor();
			assert.equal(await archiveCard(page, /Summer Trip|Second trip/).count(), 0, 'no card keeps a title the stories were made with');
			await shot(page, 'story-lists-archive');

			// The board's "Stories" menu.
			await page.goto(`${flow.appOrigin}/board/${boardId}`);
			const storiesItem = page.locator('[data-guide="topbar:board.stories"]');
			await storiesItem.getByRole('button', { name: 'Stories', exact: true }).click();
			const menu = storiesItem.getByRole('menu');
			await menu.waitFor();
			assert.deepEqual((await menu.getByRole('menuitem').allInnerTexts()).map((text) => text.trim()).sort(), [finalTitle, `\u2068${scheduledTitle}\u2069 (scheduled)`].sort());
			await shot(page, 'story-lists-board-menu');
			await page.keyboard.press('Escape');

			// Another story's "Switch Story" lists both by their current titles.
			await page.goto(`${flow.appOrigin}/${ada}/${fixtureIds.story}?view=desktop`);
			await page.getByRole('button', { name: 'Switch Story' }).click();
			const stories = await page.getByRole('menu', { name: 'Stories' }).getByRole('menuitem').allInnerTexts();
			assert.ok(stories.some((label) => label.startsWith(finalTitle)) && stories.some((label) => label.startsWith(scheduledTitle)), stories.join(' | '));
			await page.keyboard.press('Escape');

			// The space view: the card of the published story shows its photo.
			await page.goto(`${flow.appOrigin}/ada`);
			const tile = page.locator('.space-story', { hasText: finalTitle });
			await showsPhoto(tile.locator('img'), photos[0], 'the space view’s photo');
			await shot(page, 'story-lists-space-view', { fullPage: true });
		}
	}
]);
