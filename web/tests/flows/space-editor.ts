// The space editor in Chromium against the stand-in. A journal space with five stories:
// reordering from the side panel with the buttons and by dragging (saved as
// "stack.reorder-stories" and kept by the stand-in), removing the third story and
// taking it back with "Undo", the tiles' column and line handles, a photo dropped on a
// tile without slots, and "Add Story" opening the create dialog and landing in the new
// story; a failed reorder and a failed removal; a click on Publish right after typing in
// the title, whose press starts the title's save, publishes the typed title (also on a
// published space, whose Publish only the typing brings). Then a zine space: "Add Story" starts a board, "Create print zine" opens the
// dialog for a print zine.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { actionsPosted, until } from './support/stand-in-reads';

const ada = fixtureIds.ada;
const journalId = 'space-ada-field-journal';
const zineId = 'space-ada-harbour-zine';
const published = Date.UTC(2026, 0, 5, 10, 0);

function space(id: string, slug: string, title: string, layout: string): ServiceRecord {
	return {
		id,
		uid: ada,
		type: 'space',
		stackId: null,
		slug,
		path: `/${slug}`,
		url: `https://ada.example.test/${slug}`,
		title,
		visibility: 'public',
		sorting: 5,
		version: 1,
		versionDraft: 1,
		contentDraft: { title, blocks: [] },
		spaceBlock: null,
		properties: { layout, subheadline: 'Notes from the coast', intro: 'Short pieces written on the way, one harbour at a time.' },
		publishedAt: null,
		publicationState: 'draft',
		createdAt: published,
		updatedAt: published,
		expiresAt: null
	};
}

interface TileShape {
	span: [number, number];
	slots?: Array<[number, number]>;
}

function story(parent: string, letter: string, sorting: number, tile: TileShape, isPublished = false): ServiceRecord {
	const id = `${parent}-story-${letter.toLowerCase()}`;
	const slots = (tile.slots ?? []).map((_, index) => ({ id: `${id}-slot-${index}`, type: 'empty', sorting: index, level: 0, primaryMediaId: null, mediaIds: [], text: '', properties: {}, slots: [] }));
	const composition = {
		gridColumnStart: tile.span[0],
		gridColumnEnd: tile.span[1],
		slots: (tile.slots ?? []).map(([start, end]) => ({ gridColumnStart: start, gridColumnEnd: end, zIndex: 1 }))
	};
	return {
		id,
		uid: ada,
		type: 'story',
		layout: 'article',
		stackId: parent,
		slug: id,
		path: `/${ada}/${id}`,
		title: `Story ${letter}`,
		visibility: 'public',
		sorting,
		version: 1,
		versionDraft: 1,
		contentDraft: { title: `Story ${letter}`, blocks: [], mediaIds: [] },
		spaceBlock: { id: `${id}-space-block`, type: 'story', presetName: 'story', properties: {}, slots, composition, compositionM: { ...composition } },
		properties: {},
		publishedAt: isPublished ? published : null,
		publicationState: isPublished ? 'published' : 'draft',
		createdAt: published,
		updatedAt: published,
		expiresAt: null
	};
}

const journalStories = () => [
	story(journalId, 'A', 0, { span: [1, 9], slots: [[1, 5], [5, 9]] }, true),
	story(journalId, 'B', 1, { span: [9, 13] }),
	story(journalId, 'C', 2, { span: [1, 7] }),
	story(journalId, 'D', 3, { span: [7, 13] }),
	story(journalId, 'E', 4, { span: [3, 11], slots: [[3, 11]] })
];

async function openSpace(flow: Flow, records: ServiceRecord[], slug: string): Promise<void> {
	for (const record of records) flow.standIn.state.collection('stack').set(record.id, structuredClone(record));
	await openSignedIn(flow, ada, { viewport: { width: 1280, height: 860 }, path: `/${slug}` });
}

const stored = (flow: Flow, id: string) => flow.standIn.state.collection('stack').get(id) as ServiceRecord;
const tiles = (page: Page) => page.locator('article.space-story');
const panel = (page: Page) => page.getByRole('region', { name: 'Story order' });
const panelTitles = (page: Page) => panel(page).locator('.entry .title').allTextContents();
const storedOrder = (flow: Flow) =>
	[...flow.standIn.state.collection('stack').values()]
		.filter((record) => record.stackId === journalId)
		.sort((a, b) => Number(a.sorting) - Number(b.sorting))
		.map((record) => String(record.title));

async function openPanel(page: Page): Promise<void> {
	const toggle = page.getByRole('button', { name: 'Left Panel' });
	if ((await toggle.getAttribute('aria-pressed')) !== 'true') await toggle.click();
	await panel(page).waitFor();
}

await runFlows('space-editor', [
	{
		name: 'a journal space: reorder by buttons and drag, remove with Undo, tile handles, a dropped photo, Add Story',
		async run(flow) {
			const { page } = flow;
			await openSpace(flow, [space(journalId, 'field-journal', 'Field journal', 'journal'), ...journalStories()], 'field-journal');
			await tiles(page).nth(4).waitFor();
			await page.getByText('Notes from the coast').waitFor();
			// The tiles sit 0.75rem apart, not at the other editors' 2vw.
			assert.equal(await page.locator('.space-grid').evaluate((grid) => getComputedStyle(grid).columnGap), '12px');
			// One counter near the subheadline's limit of 40, from the field itself.
			const subheadline = page.getByRole('textbox', { name: 'Space subheadline' });
			await subheadline.click();
			await page.keyboard.press('End');
			await page.keyboard.type(' and the bay beyond');
			assert.equal(await page.getByText(/^\d+ \/ 40/).count(), 1);
			await page.keyboard.press('Control+z');
			await page.mouse.click(6, 500);
			await openPanel(page);
			assert.deepEqual(await panelTitles(page), ['Story A', 'Story B', 'Story C', 'Story D', 'Story E']);
			await shot(page, 'space-editor-spatial');

			// Buttons: the first cannot go up; C goes down and the service keeps it.
			assert.equal(await panel(page).getByRole('button', { name: 'Move Story A up' }).isDisabled(), true);
			assert.equal(await panel(page).getByRole('button', { name: 'Move Story E down' }).isDisabled(), true);
			await panel(page).getByRole('button', { name: 'Move Story C down' }).click();
			await until(async () => storedOrder(flow), (order) => order[3] === 'Story C', 'the saved order');
			assert.deepEqual(storedOrder(flow), ['Story A', 'Story B', 'Story D', 'Story C', 'Story E']);
			const [reorder] = await actionsPosted(flow, 'stack.reorder-stories');
			assert.equal(reorder.objectId, journalId);
			assert.equal('uid' in reorder, false, 'the wire record carries no uid');
			await panel(page).getByRole('status').filter({ hasText: '\u2068Story C\u2069 moved to position 4 of 5.' }).waitFor({ state: 'attached' });
			assert.equal(await tiles(page).nth(3).getAttribute('aria-label'), 'Story C');

			// Drag: E to the top of the list.
			const entry = (title: string) => panel(page).locator('li').filter({ hasText: title });
			await entry('Story E').dragTo(entry('Story A'), { targetPosition: { x: 20, y: 4 } });
			await until(async () => storedOrder(flow), (order) => order[0] === 'Story E', 'the dragged order saved');
			assert.deepEqual(await panelTitles(page), storedOrder(flow));
			assert.equal((await actionsPosted(flow, 'stack.reorder-stories')).length, 2);

			// Remove the third story (B, a draft), then take it back.
			const orderBefore = storedOrder(flow);
			assert.equal(orderBefore[2], 'Story B');
			const tileB = page.locator(`article[data-story-id="${journalId}-story-b"]`);
			await tileB.getByRole('button', { name: 'Remove story' }).click();
			await page.getByText('“\u2068Story B\u2069” removed.').waitFor();
			await until(async () => flow.standIn.state.collection('stack').has(`${journalId}-story-b`), (present) => !present, 'the removal');
			assert.equal(await tiles(page).count(), 4);
			assert.equal((await panelTitles(page)).includes('Story B'), false);
			await shot(page, 'space-editor-removed');
			await page.getByRole('button', { name: 'Undo' }).click();
			await until(async () => flow.standIn.state.collection('stack').has(`${journalId}-story-b`), (present) => present, 'the restore');
			await until(async () => panelTitles(page), (titles) => titles[2] === 'Story B', 'Story B back third');
			assert.equal(await tiles(page).nth(2).getAttribute('aria-label'), 'Story B');
			// A published story offers no removal.
			const tileA = page.locator(`article[data-story-id="${journalId}-story-a"]`);
			assert.equal(await tileA.getByRole('button', { name: 'Remove story' }).count(), 0);

			// Column handle of tile D: one column wider to the left.
			const tileD = page.locator(`article[data-story-id="${journalId}-story-d"]`);
			await tileD.hover();
			await tileD.getByRole('separator', { name: 'Left edge resize handle' }).focus();
			await page.keyboard.press('ArrowLeft');
			await until(async () => stored(flow, `${journalId}-story-d`).spaceBlock as { composition: { gridColumnStart: number } }, (block) => block.composition.gridColumnStart === 6, 'the wider tile');
			const [resize] = await actionsPosted(flow, 'block.set-stack-composition');
			assert.deepEqual((resize.payload as Record<string, unknown>).compositionType, 'l');
			assert.equal(await tileD.evaluate((element) => getComputedStyle(element).gridColumnStart), '6');

			// The same handle by pointer: tile E's right edge dragged two columns to the left.
			const tileE = page.locator(`article[data-story-id="${journalId}-story-e"]`);
			await tileE.scrollIntoViewIfNeeded();
			await tileE.hover();
			const grid = (await page.locator('.space-grid').boundingBox())!;
			const edge = (await tileE.getByRole('separator', { name: 'Right edge resize handle' }).boundingBox())!;
			const column = grid.width / 12;
			await page.mouse.move(edge.x + edge.width / 2, edge.y + edge.height / 2);
			await page.mouse.down();
			await page.mouse.move(edge.x + edge.width / 2 - column, edge.y + edge.height / 2, { steps: 4 });
			await page.mouse.move(edge.x + edge.width / 2 - 2 * column, edge.y + edge.height / 2, { steps: 4 });
			await page.mouse.up();
			type StoredTile = { composition: { gridColumnStart: number; gridColumnEnd: number; slots: Array<{ gridColumnStart: number; gridColumnEnd: number }> } };
			const dragged = await until(async () => (stored(flow, `${journalId}-story-e`).spaceBlock as StoredTile).composition, (composition) => composition.gridColumnEnd === 9, 'the dragged edge');
			assert.deepEqual(dragged.slots.map((slot) => [slot.gridColumnStart, slot.gridColumnEnd]), [[3, 9]], 'the slot follows the tile');

			// Line handle of tile A: the shared line from 5 to 4, within [2, 8].
			const line = tileA.getByRole('separator', { name: 'Move the line between slots' });
			assert.equal(await line.getAttribute('aria-valuemin'), '2');
			assert.equal(await line.getAttribute('aria-valuemax'), '8');
			await line.focus();
			await page.keyboard.press('ArrowLeft');
			await until(
				async () => (stored(flow, `${journalId}-story-a`).spaceBlock as { composition: { slots: Array<{ gridColumnStart: number; gridColumnEnd: number }> } }).composition.slots,
				(slots) => slots[0].gridColumnEnd === 4 && slots[1].gridColumnStart === 4,
				'the moved line'
			);
			await shot(page, 'space-editor-handles');

			// A photo dropped on tile C (no slots) creates the slot first, then uploads into it.
			const tileC = page.locator(`article[data-story-id="${journalId}-story-c"]`);
			await tileC.getByRole('region', { name: 'Story image drop area' }).evaluate((element) => {
				const data = new DataTransfer();
				const bytes = Uint8Array.from(
					atob('/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q=='),
					(c) => c.charCodeAt(0)
				);
				data.items.add(new File([bytes], 'tile.jpg', { type: 'image/jpeg' }));
				for (const type of ['dragenter', 'dragover', 'drop']) element.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
			});
			await until(async () => (stored(flow, `${journalId}-story-c`).spaceBlock as { slots: unknown[] }).slots.length, (count) => count === 1, 'the created slot');
			const requests = await until(
				async () => flow.control.requests('api'),
				(log) => log.some((request) => request.path.startsWith('/api/upload')),
				'the upload'
			);
			const created = requests.findIndex((request) => request.method === 'POST' && request.path === '/api/action' && (request.body as Record<string, unknown> | undefined)?.name === 'stack.create-space-block-slot');
			const uploaded = requests.findIndex((request) => request.path.startsWith('/api/upload'));
			assert.ok(created >= 0 && created < uploaded, 'the slot is created before the upload');
			await tileC.locator('.grid-cell').waitFor();

			// "Add Story" opens the create dialog for this space and lands in the new story.
			await page.getByRole('button', { name: 'Add Story' }).click();
			const dialog = page.getByRole('dialog');
			await dialog.getByRole('textbox', { name: 'Title' }).waitFor();
			await shot(page, 'space-editor-add-story');
			await dialog.getByRole('textbox', { name: 'Title' }).pressSequentially('Low tide');
			await dialog.locator('output').filter({ hasText: 'low-tide' }).waitFor();
			await dialog.getByRole('button', { name: 'Next' }).click();
			await page.waitForURL((url) => url.pathname.endsWith('/low-tide'));
			const made = [...flow.standIn.state.collection('stack').values()].find((record) => record.slug === 'low-tide');
			assert.equal(made?.stackId, journalId);
			assert.equal(made?.layout, 'article');
		}
	},
	{
		name: "a failed reorder shows the service's order; a failed removal puts the story back",
		expectedConsoleErrors: ['ActionProcessor: error', 'space story removal failed', '500', '409'],
		async run(flow) {
			const { page } = flow;
			const three = journalStories().slice(1, 4);
			await openSpace(flow, [space(journalId, 'field-journal', 'Field journal', 'journal'), ...three], 'field-journal');
			await openPanel(page);
			await until(async () => panelTitles(page), (titles) => titles.length === 3, 'the three stories');
			// Another window moved D to the front meanwhile; this page still shows B, C, D.
			stored(flow, `${journalId}-story-d`).sorting = -1;
			// The service refuses the move (a send that fails on the way would be sent again).
			await flow.control.failNext({ origin: 'api', method: 'POST', pathPattern: '^/api/action$', status: 409, body: { error: { message: 'The order changed meanwhile' } } });
			await panel(page).getByRole('button', { name: 'Move Story C up' }).click();
			await page.getByText('Could not save the Story order. The saved order was restored.').waitFor();
			await until(async () => panelTitles(page), (titles) => titles.join() === 'Story D,Story B,Story C', "the service's order");
			assert.equal(await tiles(page).first().getAttribute('aria-label'), 'Story D');

			await flow.control.failNext({ origin: 'api', method: 'DELETE', pathPattern: '^/api/stack/', status: 500 });
			await page.locator(`article[data-story-id="${journalId}-story-b"]`).getByRole('button', { name: 'Remove story' }).click();
			await page.getByText('Could not remove the Story.').waitFor();
			assert.deepEqual(await panelTitles(page), ['Story D', 'Story B', 'Story C']);
			assert.equal(flow.standIn.state.collection('stack').has(`${journalId}-story-b`), true);
		}
	},
	...(
		[
			['a draft space', {}],
			// Nothing to publish until the title is left: the typing counts as an edit, so the button is there for the click.
			['a published space without changes', { publishedAt: published, publicationState: 'published', publishedTitle: 'Field journal' }]
		] satisfies Array<[string, Partial<ServiceRecord>]>
	).map(([what, publication]) => ({
		name: `${what}: a click on Publish right after typing in the title publishes the typed title; the title's own save does not take the click`,
		async run(flow: Flow) {
			const { page } = flow;
			await openSpace(flow, [{ ...space(journalId, 'field-journal', 'Field journal', 'journal'), ...publication }], 'field-journal');
			const title = page.getByLabel('Space title').locator('[contenteditable="true"]');
			await title.click();
			await page.keyboard.press('End');
			await page.keyboard.type(' at dawn');
			// The press moves the focus out of the title, which saves it: Publish shows "Saving..." before the release.
			await page.getByRole('button', { name: 'Publish', exact: true }).click();
			await page.getByText('Space has been published.').waitFor();
			assert.equal(stored(flow, journalId).publishedTitle, 'Field journal at dawn');
			assert.deepEqual((await actionsPosted(flow, 'stack.set-title')).length, 1);
		}
	})),
	{
		name: 'a zine space: Add Story starts a board for the space, Create print zine opens the dialog for a print zine',
		async run(flow) {
			const { page } = flow;
			const zineStories = [story(zineId, 'A', 0, { span: [3, 9] }, true), story(zineId, 'B', 1, { span: [3, 9] })].map((record) => ({ ...record, layout: 'issue' }));
			await openSpace(flow, [space(zineId, 'harbour-zine', 'Harbour zine', 'zine'), ...zineStories], 'harbour-zine');
			await page.getByRole('button', { name: 'Add Story' }).waitFor();
			await openPanel(page);
			await until(async () => panelTitles(page), (titles) => titles.length === 2, 'the two stories');
			await shot(page, 'space-editor-editorial');

			await page.getByRole('button', { name: 'Create print zine' }).click();
			const dialog = page.getByRole('dialog');
			await dialog.getByRole('heading', { name: /print zine/i }).waitFor();
			await dialog.getByRole('button', { name: /close|cancel/i }).first().click();
			await dialog.waitFor({ state: 'detached' });

			await page.getByRole('button', { name: 'Add Story' }).click();
			await page.waitForURL((url) => url.pathname.startsWith('/board/') && url.searchParams.get('space') === zineId);
			const boardRequests = (await flow.control.requests('api')).filter((request) => request.method === 'POST' && request.path === '/api/board');
			assert.deepEqual(boardRequests.map((request) => request.body), [{}]);
		}
	}
]);
