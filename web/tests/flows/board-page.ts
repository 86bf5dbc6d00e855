// The board pages in Chromium against the stand-in, signed in through the fake desktop:
// Selects and a planning board reached through "via" (an unreadable ancestor left out of
// the path bar), live updates from another sender, uploads at the drop point, paste,
// transfers, trash and restore, creating a story, renaming a board tile and in the top
// bar, the undo guard, and the In Work and Archive lists.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { fixtureIds, pageFixtureIds, pageFixtures } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';

const signedIn = (flow: Flow) => openSignedIn(flow, fixtureIds.ada, { viewport: { width: 1280, height: 800 } });

async function seedPages(flow: Flow): Promise<void> {
	const response = await fetch(`${flow.standIn.apiOrigin}/__standin/boards/pages-seed`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify({ accountId: fixtureIds.ada })
	});
	assert.equal(response.status, 200);
}

function storedBoard(flow: Flow, id: string) {
	return flow.standIn.state.collection('board').get(id) as unknown as { content: { items: Record<string, unknown>; unsorted?: Array<{ id: string }> }; name: string; archivedAt: number | null };
}

/** Applies a board action as another page of the same account. */
async function otherSender(flow: Flow, boardId: string, name: string, payload: Record<string, unknown>): Promise<void> {
	const response = await fetch(`${flow.standIn.apiOrigin}/__standin/boards/action`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify({ accountId: fixtureIds.ada, boardId, name, payload })
	});
	assert.equal(response.status, 200, await response.text());
}

/** A small photograph with the camera facts the stand-in reads from it, as base64. */
function cameraPhoto(): string {
	const folder = mkdtempSync(join(tmpdir(), 'velmora-board-page-'));
	try {
		const file = join(folder, 'photo.jpg');
		execFileSync('vips', ['black', file, '60', '40', '--bands', '3']);
		execFileSync('exiftool', ['-q', '-overwrite_original', '-Make=Harbour Optics', '-Model=HO-7', file]);
		return readFileSync(file).toString('base64');
	} finally {
		rmSync(folder, { recursive: true, force: true });
	}
}

const droppedPhoto = cameraPhoto();

/**
 * Drops one small JPEG file on the drop area at a window point, as the system would;
 * with `hoverOnly` the file is only dragged over the area (enter and over, no drop).
 */
async function dropFile(page: Page, area: string, x: number, y: number, hoverOnly = false): Promise<void> {
	const target = page.getByRole('region', { name: area });
	await target.evaluate(
		(element, point) => {
			const data = new DataTransfer();
			const bytes = Uint8Array.from(atob(point.photo), (c) => c.charCodeAt(0));
			data.items.add(new File([bytes], `drop-${point.x}.jpg`, { type: 'image/jpeg' }));
			for (const type of point.hoverOnly ? ['dragenter', 'dragover'] : ['dragenter', 'dragover', 'drop'])
				element.dispatchEvent(new DragEvent(type, { dataTransfer: data, clientX: point.x, clientY: point.y, bubbles: true, cancelable: true }));
		},
		{ x, y, photo: droppedPhoto, hoverOnly }
	);
}

/** Drags an element onto another with the mouse, in small steps past the drag threshold. */
async function dragOnto(page: Page, from: ReturnType<Page['locator']>, to: ReturnType<Page['locator']>): Promise<void> {
	const start = (await from.boundingBox())!;
	const end = (await to.boundingBox())!;
	// Near the top edge: a tile's lower part holds buttons (a reference badge), which do not drag.
	await page.mouse.move(start.x + start.width / 2, start.y + 12);
	await page.mouse.down();
	await page.mouse.move(start.x + start.width / 2 + 10, start.y + 22, { steps: 3 });
	await page.mouse.move(end.x + end.width / 2, end.y + end.height / 2, { steps: 12 });
	await page.mouse.up();
}

async function until(check: () => boolean | Promise<boolean>, what: string): Promise<void> {
	for (let attempt = 0; attempt < 200; attempt += 1) {
		if (await check()) return;
		await new Promise((resolve) => setTimeout(resolve, 25));
	}
	throw new Error(`timed out waiting for ${what}`);
}

await runFlows('board pages', [
	{
		name: 'Selects opens from the footer and a board reached through via shows its path and title',
		expectedConsoleErrors: ['404 (Not Found)'],
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			await flow.page.goto(`${flow.appOrigin}/library`);
			await flow.page.getByRole('navigation', { name: 'Desktop sections' }).getByRole('link', { name: /Boards/ }).click();
			await flow.page.waitForURL(/\/selects$/);
			await flow.page.locator('[data-board-page]').waitFor();
			await shot(flow.page, 'selects');

			await flow.page.goto(`${flow.appOrigin}/board/board-inner?via=board-outer&via=missing&via=board-middle`);
			const path = flow.page.getByRole('navigation', { name: 'Board path' });
			await path.getByRole('link', { name: 'Middle board' }).waitFor();
			assert.deepEqual(await path.getByRole('link').allTextContents(), ['Selects', 'Outer board', 'Middle board']);
			assert.equal(await path.getByRole('link', { name: 'Middle board' }).getAttribute('href'), '/board/board-middle?via=board-outer&via=missing');
			await flow.page.getByRole('button', { name: 'Inner board' }).waitFor();
			await flow.page.getByText('Start with your photos').waitFor();
			await shot(flow.page, 'board-empty');
		}
	},
	{
		name: 'another sender adds photos live; a feed space refuses six; a zine space makes a print zine',
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			await flow.page.goto(`${flow.appOrigin}/board/board-photos?space=space-feed`);
			await flow.page.getByRole('region', { name: 'Next step' }).getByText('4 photographs collected').waitFor();
			await shot(flow.page, 'board-photos');
			await otherSender(flow, 'board-photos', 'board.add-items', { items: [{ id: 'media-ada-1' }, { id: 'media-ada-2' }] });
			await flow.page.getByText('6 photographs collected').waitFor();
			await flow.page.getByRole('button', { name: 'Create', exact: true }).click();
			await flow.page.getByText('Feed stories take up to 5 photos — this board has 6.').waitFor();

			await flow.page.goto(`${flow.appOrigin}/board/board-photos`);
			await flow.page.getByRole('button', { name: 'Create', exact: true }).click();
			const dialog = flow.page.getByRole('dialog', { name: 'Create story' });
			await dialog.getByRole('button', { name: /Daily feed/ }).waitFor();
			assert.equal(await dialog.getByRole('button', { name: /Daily feed/ }).isDisabled(), true);
			await shot(flow.page, 'create-dialog');
			await dialog.getByRole('button', { name: /Harbour zine/ }).click();
			await dialog.getByText('Choose a format for Harbour zine.').waitFor();
			await dialog.getByRole('button', { name: /Print zine/ }).click();
			await flow.page.waitForURL(/\/acc-ada\/harbour-walk-[a-z0-9_-]+\?sidebar=1$/, { timeout: 15_000 });
			const made = [...flow.standIn.state.collection('stack').values()].find((stack) => stack.layout === 'print-zine');
			assert.equal(made?.type, 'story');
			assert.deepEqual((made?.contentDraft as { detachedMediaIds: string[] }).detachedMediaIds, ['photo-own-1', 'photo-own-2', 'photo-sample-1', 'photo-sample-2', 'media-ada-1', 'media-ada-2']);
		}
	},
	{
		name: 'a board opened from Ada’s portfolio becomes an issue showing its photographs; from the journal an article',
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			await flow.control.seed({ stack: pageFixtures().stack.filter((stack) => stack.id === pageFixtureIds.journal) });
			const made = (spaceId: string) => [...flow.standIn.state.collection('stack').values()].find((stack) => stack.type === 'story' && stack.stackId === spaceId && stack.title === 'Harbour walk');

			// Ada's space is a portfolio: the board becomes an issue whose blocks hold its photographs.
			await flow.page.goto(`${flow.appOrigin}/board/board-photos?space=${fixtureIds.space}`);
			await flow.page.getByRole('region', { name: 'Next step' }).getByText('4 photographs collected').waitFor();
			await flow.page.getByRole('button', { name: 'Create', exact: true }).click();
			await until(() => made(fixtureIds.space) !== undefined, 'the story in Ada’s space');
			const story = made(fixtureIds.space)!;
			assert.equal(story.layout, 'issue');
			await flow.page.waitForURL((url) => url.pathname === story.path, { timeout: 15_000 });
			const editor = flow.page.locator('.story-editor');
			await editor.waitFor();
			const boardPhotos = ['photo-own-1', 'photo-own-2', 'photo-sample-1', 'photo-sample-2'];
			await until(async () => (await editor.locator('.layout-slot img').count()) >= boardPhotos.length, 'the board’s photographs in the story');
			const shown = await editor.locator('.layout-slot img').evaluateAll((images) => images.map((image) => (image as HTMLImageElement).currentSrc || (image as HTMLImageElement).src));
			for (const id of boardPhotos) assert.ok(shown.some((address) => address.includes(`/media/${id}/`)), `${id} shown in ${JSON.stringify(shown)}`);
			assert.equal(await flow.page.locator('.article-story-editor').count(), 0);
			await shot(flow.page, 'board-story-in-portfolio');

			// The journal holds articles: the same board becomes one, in the article editor.
			await flow.page.goto(`${flow.appOrigin}/board/board-photos?space=${pageFixtureIds.journal}`);
			await flow.page.getByRole('button', { name: 'Create', exact: true }).click();
			await until(() => made(pageFixtureIds.journal) !== undefined, 'the article in the journal');
			const article = made(pageFixtureIds.journal)!;
			assert.equal(article.layout, 'article');
			await flow.page.waitForURL((url) => url.pathname === article.path, { timeout: 15_000 });
			await flow.page.locator('.article-story-editor').getByRole('textbox', { name: 'Article text' }).waitFor();
			assert.deepEqual([...((article.contentDraft as { detachedMediaIds?: string[] }).detachedMediaIds ?? [])].sort(), boardPhotos);
			await shot(flow.page, 'board-story-in-journal');
		}
	},
	{
		name: 'removing a board node that orphans a board moves it to Trash; Undo and Restore bring it back',
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			if (process.env.FLOWS_DEBUG) flow.page.on('console', (message) => console.log('console:', message.text()));
			await flow.page.goto(`${flow.appOrigin}/board/board-outer`);
			const tile = flow.page.locator('[data-board-node="node-middle"]');
			await tile.waitFor();
			await tile.click({ button: 'right' });
			await flow.page.getByRole('menuitem', { name: 'Move to Trash' }).click();
			await flow.page.getByText('Moved "\u2068Middle board\u2069" to Trash. Deleted in 5 days.').waitFor();
			await until(() => storedBoard(flow, 'board-middle').archivedAt !== null, 'the board in the trash');
			await flow.page.getByRole('button', { name: 'Undo' }).click();
			await flow.page.getByText('Restored "\u2068Middle board\u2069".').waitFor();
			await until(() => storedBoard(flow, 'board-middle').archivedAt === null, 'the board restored');
			await tile.waitFor();

			await tile.click({ button: 'right' });
			await flow.page.getByRole('menuitem', { name: 'Move to Trash' }).click();
			await until(() => storedBoard(flow, 'board-middle').archivedAt !== null, 'the board in the trash again');
			await flow.page.getByRole('button', { name: 'Trash', exact: true }).click();
			const panel = flow.page.getByRole('complementary', { name: 'Trash' });
			await panel.getByText('Middle board').waitFor();
			await panel.getByText('Deleted in 5 days').waitFor();
			await shot(flow.page, 'trash-panel');
			await panel.getByRole('button', { name: 'Restore' }).click();
			await flow.page.getByText('Restored "\u2068Middle board\u2069"').first().waitFor();
			await panel.getByText('Trash is empty. Boards you remove stay here for a few days.').waitFor();
			assert.equal(storedBoard(flow, 'board-middle').archivedAt, null);
		}
	},
	{
		name: 'a click on a selected board tile’s name opens its name field with the name selected, and Enter renames the board',
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			await flow.page.goto(`${flow.appOrigin}/board/board-outer`);
			const tile = flow.page.locator('[data-board-node="node-middle"]');
			await tile.click();
			await tile.getByTitle('Click to rename').click();
			const field = tile.getByRole('textbox', { name: 'Board name' });
			await field.waitFor();
			assert.ok(await field.evaluate((input: HTMLInputElement) => input === document.activeElement && input.selectionStart === 0 && input.selectionEnd === input.value.length), 'the field has the caret, the name selected');
			await flow.page.keyboard.type('Inner harbour');
			await flow.page.keyboard.press('Enter');
			await field.waitFor({ state: 'detached' });
			await until(() => storedBoard(flow, 'board-middle').name === 'Inner harbour', 'the rename stored');
			assert.equal(new URL(flow.page.url()).pathname, '/board/board-outer', 'the board tile did not open');
		}
	},
	{
		name: 'references of a photo, and a failed rename in the top bar puts the old name back',
		expectedConsoleErrors: ['500', 'board rename failed'],
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			if (process.env.FLOWS_DEBUG) flow.page.on('console', (message) => console.log('console:', message.text()));
			await flow.page.goto(`${flow.appOrigin}/board/board-photos`);
			const photo = flow.page.locator('[data-board-node="photo-own-1"]');
			await photo.waitFor();
			await photo.click({ button: 'right' });
			await flow.page.getByRole('menuitem', { name: 'Show References' }).click();
			const panel = flow.page.getByRole('complementary', { name: 'References' });
			await panel.getByText('Only this board holds it.').waitFor();
			await shot(flow.page, 'references-panel');
			await panel.getByRole('button', { name: 'Close references panel' }).click();

			await flow.control.failNext({ method: 'PATCH', pathPattern: '^/api/board/board-photos$', status: 500, body: { message: 'no' } });
			await flow.page.getByRole('button', { name: 'Harbour walk' }).click();
			await flow.page.getByRole('textbox', { name: 'Board name' }).fill('Harbour at noon');
			await flow.page.keyboard.press('Enter');
			await flow.page.getByText('Could not rename the board.').waitFor();
			await flow.page.getByRole('button', { name: 'Harbour walk' }).waitFor();
			await flow.page.getByRole('button', { name: 'Harbour walk' }).click();
			await flow.page.getByRole('textbox', { name: 'Board name' }).fill('Harbour at noon');
			await flow.page.keyboard.press('Enter');
			await flow.page.getByRole('button', { name: 'Harbour at noon' }).waitFor();
			await until(() => storedBoard(flow, 'board-photos').name === 'Harbour at noon', 'the rename stored');
		}
	},
	{
		name: 'pasting ids already on the board sends nothing; undo waits while a change is saving',
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			await flow.page.goto(`${flow.appOrigin}/board/board-photos`);
			await flow.page.locator('[data-board-node="photo-own-1"]').waitFor();
			await flow.control.clearRequests();
			await flow.page.evaluate(() => {
				const data = new DataTransfer();
				data.setData('text/plain', JSON.stringify({ format: 'velmora/media', mediaIds: ['photo-own-1', 'photo-own-2'] }));
				document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
			});
			await flow.page.getByText('Already on this board.').waitFor();
			assert.equal((await flow.control.requests('api')).filter((entry) => entry.path === '/api/action').length, 0);

			await flow.control.failNext({ method: 'POST', pathPattern: '^/api/action$', delayMs: 1500 });
			await flow.page.locator('[data-board-node="photo-own-2"]').click({ button: 'right' });
			await flow.page.getByRole('menuitem', { name: 'Remove from Board' }).click();
			await flow.page.keyboard.press('Control+z');
			await flow.page.getByText('Finish the drag and let the board save before undoing.').waitFor();
			await until(() => !('photo-own-2' in storedBoard(flow, 'board-photos').content.items), 'the removal saved');
		}
	},
	{
		name: 'Archive and In Work list stories by space and reload on a new story',
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			await flow.page.goto(`${flow.appOrigin}/archive`);
			await flow.page.getByRole('link', { name: /Morning at the harbour/ }).waitFor();
			const token = await flow.control.token(fixtureIds.ada);
			const made = await fetch(`${flow.standIn.apiOrigin}/api/stack/from-board/story`, {
				method: 'POST',
				headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
				body: JSON.stringify({ spaceId: 'space-zine', boardId: 'board-photos', title: 'Harbour walk', layout: 'issue' })
			});
			assert.equal(made.status, 200);
			await flow.page.getByRole('link', { name: /Harbour walk/ }).waitFor();
			await shot(flow.page, 'archive');
			await flow.page.goto(`${flow.appOrigin}/in-work`);
			await flow.page.getByRole('heading', { name: 'Harbour zine' }).waitFor();
			await flow.page.getByRole('heading', { name: 'Ada’s space' }).waitFor();
			await shot(flow.page, 'in-work');
		}
	},
	{
		name: 'files dropped on a planning board land where dropped; Selects takes none',
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			await flow.page.goto(`${flow.appOrigin}/board/board-photos`);
			await flow.page.locator('[data-board-node="photo-own-1"]').waitFor();
			await dropFile(flow.page, 'Drop photos or videos on the board', 900, 520);
			let placed: { x: number; y: number } | undefined;
			let placedId = '';
			await until(() => {
				const items = storedBoard(flow, 'board-photos').content.items as Record<string, { kind: string; x: number; y: number }>;
				[placedId, placed] = Object.entries(items).find(([id, item]) => !id.startsWith('photo-') && item.kind === 'media') ?? ['', undefined];
				return placed !== undefined;
			}, 'the upload placed on the board');
			// The drop point lies right of and below every seeded photo (first row, y 0).
			assert.ok(placed!.x > 500 && placed!.y > 200, JSON.stringify(placed));

			// The new photo carries EXIF data: its tile shows it over the board, and Alt shows a larger preview.
			const tile = flow.page.locator(`[data-board-node="${placedId}"]`);
			await tile.locator('img').first().waitFor();
			await tile.hover();
			await tile.getByRole('button', { name: 'Show info' }).click();
			const info = flow.page.getByRole('dialog', { name: 'Info for drop-900.jpg' });
			await info.getByText('Harbour Optics').waitFor();
			await flow.page.keyboard.press('Escape');
			await info.waitFor({ state: 'detached' });
			await tile.hover();
			await flow.page.keyboard.down('Alt');
			await flow.page.getByRole('figure', { name: 'Preview' }).getByText('drop-900.jpg').waitFor();
			await shot(flow.page, 'board-hover-preview');
			await flow.page.keyboard.up('Alt');
			await flow.page.getByRole('figure', { name: 'Preview' }).waitFor({ state: 'detached' });

			// A photo chosen through the Media tool has no drop point: it lands in a free cell of the board's grid.
			// (Other bytes than the dropped one's, which the service would take for the same photo.)
			const chooser = flow.page.waitForEvent('filechooser');
			await flow.page.getByRole('toolbar', { name: 'Add to board' }).getByRole('button', { name: 'Media' }).click();
			await (await chooser).setFiles({ name: 'chosen.jpg', mimeType: 'image/jpeg', buffer: Buffer.concat([Buffer.from(droppedPhoto, 'base64'), Buffer.from('chosen')]) });
			let chosen: { x: number; y: number } | undefined;
			await until(() => {
				const items = storedBoard(flow, 'board-photos').content.items as Record<string, { kind: string; x: number; y: number }>;
				chosen = Object.entries(items).find(([id, item]) => !id.startsWith('photo-') && id !== placedId && item.kind === 'media')?.[1];
				return chosen !== undefined;
			}, 'the chosen photo placed on the board');
			const others = Object.entries(storedBoard(flow, 'board-photos').content.items as Record<string, { x: number; y: number }>).filter(([, item]) => item !== chosen);
			assert.ok(others.every(([, item]) => Math.abs(item.x - chosen!.x) >= 150 || Math.abs(item.y - chosen!.y) >= 100), `on no other item: ${JSON.stringify(chosen)}`);
			await flow.page.locator('[data-board-node] img').nth(Object.keys(storedBoard(flow, 'board-photos').content.items).length - 1).waitFor();
			await shot(flow.page, 'board-media-tool-photo');

			await flow.page.goto(`${flow.appOrigin}/selects`);
			await flow.page.locator('[data-board-page]').waitFor();
			await flow.control.clearRequests();
			// Over Selects the drop area says at once that files go to a planning board.
			await dropFile(flow.page, 'Add images to a planning board.', 600, 400, true);
			const overlay = flow.page.getByRole('region', { name: 'Add images to a planning board.' }).getByRole('status');
			assert.equal((await overlay.innerText()).trim(), 'Add images to a planning board.');
			await shot(flow.page, 'selects-drop-overlay');
			await dropFile(flow.page, 'Add images to a planning board.', 600, 400);
			await flow.page.getByText('Add images to a planning board.', { exact: true }).last().waitFor();
			assert.equal((await flow.control.requests('api')).filter((entry) => entry.path.startsWith('/api/upload')).length, 0);
		}
	},
	{
		name: 'a board tile dropped on a path-bar ancestor moves there; a failed second step says so',
		expectedConsoleErrors: ['board change failed', '409', 'Action failed', 'ActionProcessor'],
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			await flow.page.goto(`${flow.appOrigin}/board/board-middle?via=board-outer`);
			const ancestor = flow.page.getByRole('navigation', { name: 'Board path' }).getByRole('link', { name: 'Outer board' });
			await ancestor.waitFor();
			await dragOnto(flow.page, flow.page.locator('[data-board-node="node-inner"]'), ancestor);
			await flow.page.getByText('Moved 1 item(s) to \u2068Outer board\u2069.').waitFor();
			await until(() => !('node-inner' in storedBoard(flow, 'board-middle').content.items), 'the tile detached from the source');
			assert.deepEqual(storedBoard(flow, 'board-outer').content.unsorted?.map((entry) => entry.id), ['node-inner']);

			// Back, then the detach on the source fails: the destination has it, the text says so.
			await otherSender(flow, 'board-middle', 'board.add-items', { items: [{ id: 'node-inner-2', kind: 'board', boardId: 'board-inner' }] });
			// The add to the target is the first POST "/action", the detach from the source the second;
			// the service refuses it (a failure on the way would be sent again, and then succeed).
			await flow.control.failNext({ method: 'POST', pathPattern: '^/api/action$', status: 409, body: { message: 'no' }, after: 1 });
			await flow.page.reload();
			await ancestor.waitFor();
			await dragOnto(flow.page, flow.page.locator('[data-board-node="node-inner-2"]'), ancestor);
			await flow.page.getByText('The destination was saved, but source removal was not confirmed. Check both boards before retrying.').waitFor();
			assert.ok(storedBoard(flow, 'board-outer').content.unsorted?.some((entry) => entry.id === 'node-inner-2'));
		}
	},
	{
		name: 'another sender’s add while a local change is saving keeps both; leaving mid-change leaves the next board alone',
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			await flow.page.goto(`${flow.appOrigin}/board/board-inner`);
			await flow.page.getByText('Start with your photos').waitFor();
			await flow.control.failNext({ method: 'POST', pathPattern: '^/api/action$', delayMs: 1500 });
			await flow.page.getByRole('region', { name: 'Start with your photos' }).getByRole('button', { name: 'Headline' }).click();
			await otherSender(flow, 'board-inner', 'board.add-items', { items: [{ id: 'remote-note', kind: 'note', text: 'From the phone', x: 340, y: 0 }] });
			await until(() => Object.keys(storedBoard(flow, 'board-inner').content.items).length === 2, 'both adds stored');
			await flow.page.locator('[data-board-node="remote-note"]').waitFor();
			await until(async () => (await flow.page.locator('[data-board-node]').count()) === 2, 'both nodes shown');

			await flow.page.goto(`${flow.appOrigin}/board/board-photos`);
			await flow.page.locator('[data-board-node="photo-own-1"]').waitFor();
			await flow.control.failNext({ method: 'POST', pathPattern: '^/api/action$', delayMs: 1500 });
			await flow.page.locator('[data-board-node="photo-own-1"]').click({ button: 'right' });
			await flow.page.getByRole('menuitem', { name: 'Remove from Board' }).click();
			await flow.page.goto(`${flow.appOrigin}/board/board-outer`);
			await flow.page.locator('[data-board-node="node-middle"]').waitFor();
			// The held removal still reaches the board it was made on, and only that one.
			await until(() => !('photo-own-1' in storedBoard(flow, 'board-photos').content.items), 'the held removal saved');
			assert.deepEqual(Object.keys(storedBoard(flow, 'board-outer').content.items), ['node-middle']);
			assert.equal(await flow.page.locator('[data-board-node]').count(), 1);
		}
	},
	{
		name: 'photos export as a mailed ZIP and a duplicate opens under its new name',
		async run(flow) {
			await signedIn(flow);
			await seedPages(flow);
			await flow.page.goto(`${flow.appOrigin}/board/board-photos?via=board-outer`);
			await flow.page.locator('[data-board-node="photo-own-1"]').waitFor();
			await flow.page.getByRole('button', { name: 'Export', exact: true }).click();
			const exporting = flow.page.getByRole('dialog', { name: 'Export photos' });
			await exporting.getByText('4 photos as JPEG files in a ZIP.').waitFor();
			await shot(flow.page, 'export-dialog');
			await exporting.getByRole('button', { name: 'Export', exact: true }).click();
			await flow.page.getByText('Preparing your photos. We’ll email your download link when the ZIP is ready. It expires after three days.').waitFor();

			await flow.page.getByRole('button', { name: 'Duplicate board' }).click();
			const duplicating = flow.page.getByRole('dialog', { name: 'Duplicate board' });
			assert.equal(await duplicating.getByRole('textbox', { name: 'Name' }).inputValue(), 'Harbour walk (Copy)');
			await shot(flow.page, 'duplicate-dialog');
			await duplicating.getByRole('textbox', { name: 'Name' }).fill('  Harbour walk, second look ');
			await duplicating.getByRole('button', { name: 'Duplicate' }).click();
			await flow.page.waitForURL(/\/board\/[^/?]+\?via=board-outer$/);
			await flow.page.getByRole('button', { name: 'Harbour walk, second look' }).waitFor();
			await flow.page.locator('[data-board-node="photo-own-1"]').waitFor();
		}
	}
]);
