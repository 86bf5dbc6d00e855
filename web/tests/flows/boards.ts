// The board canvas in Chromium against the stand-in: the harness page shows a board
// read from the stand-in, and every gesture's request runs as a board action through
// the page's engine, so each test checks what the user sees and, for the edits, what
// the stand-in stored. Marquee with Shift, a drag stopped at the extent, Alt-drags
// that copy notes but move a mixed selection, drops into Unsorted and onto a board
// tile, reordering Unsorted, the side tools, headline editing, and grouping.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { Account } from '../../src/lib/api/records';
import type { BoardContent } from '../../src/lib/boards/board-document';
import { mediaRenditions } from '../../stand-in/routes/uploads';
import { board, fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { shot } from './support/screenshots';
import { webRoot } from './support/web-build';
import type { BoardsHarnessApi } from './boards/boards-harness';

type HarnessWindow = Window & { velmoraBoards: BoardsHarnessApi };

const boardId = 'board-flow-a';
const otherBoardId = 'board-flow-b';
const mediaIds = ['flow-m1', 'flow-m2', 'flow-m3', 'flow-m4', 'flow-m5', 'flow-m6', 'flow-m7', 'flow-m8'];
const names: Record<string, string> = {
	'flow-m1': 'harbour-dawn.jpg',
	'flow-m2': 'nets-and-floats.jpg',
	'flow-m3': 'ferry-wake.jpg',
	'flow-m4': 'market-stalls.jpg',
	'flow-m5': 'gulls.jpg',
	'flow-m6': 'rope-coils.jpg',
	'flow-m7': 'lighthouse.jpg',
	'flow-m8': 'cliff-path.jpg'
};

const boardContent = {
	version: 1,
	items: {
		'h-intro': { kind: 'headline', id: 'h-intro', x: 0, y: 0, text: 'Harbour mornings' },
		'flow-m1': { kind: 'media', id: 'flow-m1', x: 0, y: 120 },
		'flow-m2': { kind: 'media', id: 'flow-m2', x: 170, y: 120 },
		'flow-m3': { kind: 'media', id: 'flow-m3', x: 340, y: 120 },
		'flow-m4': { kind: 'group', id: 'flow-m4', x: 510, y: 120, children: [{ id: 'flow-m5', dx: 170, dy: 0 }] },
		'n-ferry': { kind: 'note', id: 'n-ferry', x: 0, y: 240, text: '<p>Ask Ben about the <strong>ferry</strong> times before Friday.</p>' },
		'n-light': { kind: 'note', id: 'n-light', x: 170, y: 240, text: '<p>Soft light until 8:30.</p>' },
		'bn-walk': { kind: 'board', id: 'bn-walk', x: 340, y: 240, boardId: otherBoardId },
		'flow-m6': { kind: 'media', id: 'flow-m6', x: 510, y: 240 }
	},
	unsorted: [
		{ kind: 'media', id: 'flow-m7' },
		{ kind: 'headline', id: 'u-evening', text: 'Evening light' },
		{ kind: 'note', id: 'u-call', text: '<p>Call <em>Grace</em> about prints</p>' }
	]
};

async function seedBoards({ control, standIn }: Flow): Promise<void> {
	const now = Date.now();
	const media = mediaIds.map((id) => ({
		id,
		uid: fixtureIds.ada,
		type: 'image',
		isReady: true,
		filename: names[id],
		width: 1600,
		height: 1067,
		formats: mediaRenditions(standIn.apiOrigin, id),
		objectId: id === 'flow-m8' ? otherBoardId : boardId,
		objectType: 'board',
		createdAt: now,
		updatedAt: now,
		expiresAt: null
	}));
	const main = { ...board(boardId, fixtureIds.ada, 'Harbour', 'planning'), content: boardContent };
	const other = {
		...board(otherBoardId, fixtureIds.ada, 'Lighthouse walk', 'planning'),
		content: { version: 1, items: { 'flow-m8': { kind: 'media', id: 'flow-m8', x: 0, y: 0 } } },
		thumbnailUrls: [mediaRenditions(standIn.apiOrigin, 'flow-m8').jpeg.urls['640'], mediaRenditions(standIn.apiOrigin, 'flow-m7').jpeg.urls['640']]
	};
	await control.seed({ board: [main, other] as ServiceRecord[], media: media as ServiceRecord[] });
}

async function openBoard(flow: Flow, options: { unsortedOpen?: boolean } = {}): Promise<Page> {
	const { page, control, standIn, componentPages } = flow;
	await seedBoards(flow);
	await page.emulateMedia({ reducedMotion: 'reduce' });
	await page.goto(componentPages.boards);
	await page.waitForFunction(() => 'velmoraBoards' in window);
	const token = await control.token(fixtureIds.ada);
	const account = standIn.state.collection('account').get(fixtureIds.ada) as unknown as Account;
	await page.evaluate(
		({ token, account, boardId, options }) => {
			const api = (window as unknown as HarnessWindow).velmoraBoards;
			api.signIn(token, account);
			api.open(boardId, options);
		},
		{ token, account, boardId, options }
	);
	await page.locator('[data-board-node="flow-m6"] img').first().waitFor();
	return page;
}

const node = (page: Page, id: string) => page.locator(`[data-board-node="${id}"]`);

async function centre(page: Page, id: string): Promise<{ x: number; y: number }> {
	const box = await node(page, id).boundingBox();
	assert.ok(box, `node ${id} is drawn`);
	return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function drag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }, steps = 12): Promise<void> {
	await page.mouse.move(from.x, from.y);
	await page.mouse.down();
	await page.mouse.move(from.x + (to.x - from.x) / steps, from.y + (to.y - from.y) / steps);
	await page.mouse.move(to.x, to.y, { steps });
	await page.mouse.up();
}

const content = (page: Page): Promise<BoardContent> => page.evaluate((id) => (window as unknown as HarnessWindow).velmoraBoards.content(id), boardId);
const selection = (page: Page): Promise<string[]> => page.evaluate(() => (window as unknown as HarnessWindow).velmoraBoards.log.selection);

/**
 * Presses `first`, then `then` in the same frame before anything else that frame runs: a fast
 * typist on a slow machine, whose second key comes before the field the first one opened has
 * painted.
 */
async function pressInOneFrame(page: Page, first: string, then: string): Promise<void> {
	await page.evaluate(
		(keys) =>
			new Promise<void>((resolve) => {
				requestAnimationFrame(() => {
					(document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key: keys[1], bubbles: true, cancelable: true }));
					resolve();
				});
				(document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key: keys[0], bubbles: true, cancelable: true }));
			}),
		[first, then]
	);
}

async function settled(page: Page): Promise<void> {
	await page.evaluate(() => (window as unknown as HarnessWindow).velmoraBoards.settled());
}

/** The document the stand-in stored, through its own route. */
async function stored({ standIn, control }: Flow, id = boardId): Promise<BoardContent & { versionOf?: number }> {
	const token = await control.token(fixtureIds.ada);
	const response = await fetch(`${standIn.apiOrigin}/api/board/${id}`, { headers: { Authorization: `Bearer ${token}` } });
	return ((await response.json()) as { data: { content: BoardContent } }).data.content;
}

async function waitFor<T>(read: () => Promise<T>, check: (value: T) => boolean, what: string): Promise<T> {
	for (let attempt = 0; attempt < 100; attempt++) {
		const value = await read();
		if (check(value)) return value;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	throw new Error(`timed out waiting for ${what}`);
}

await runFlows(
	'Board canvas',
	[
		{
			name: 'a marquee selects what it touches; with Shift it adds to the selection',
			async run(flow) {
				const page = await openBoard(flow);
				const m1 = (await node(page, 'flow-m1').boundingBox())!;
				await drag(page, { x: m1.x - 8, y: m1.y - 8 }, await centre(page, 'flow-m2'));
				assert.deepEqual((await selection(page)).sort(), ['flow-m1', 'flow-m2']);

				const m6 = (await node(page, 'flow-m6').boundingBox())!;
				await page.keyboard.down('Shift');
				await drag(page, { x: m6.x + m6.width + 8, y: m6.y + m6.height + 8 }, await centre(page, 'flow-m6'));
				await page.keyboard.up('Shift');
				assert.deepEqual((await selection(page)).sort(), ['flow-m1', 'flow-m2', 'flow-m6']);

				const note = (await node(page, 'n-ferry').boundingBox())!;
				await drag(page, { x: note.x - 8, y: note.y + note.height + 8 }, { x: note.x + 10, y: note.y + note.height - 10 });
				assert.deepEqual(await selection(page), ['n-ferry'], 'without Shift the marquee replaces the selection');

				await page.mouse.click(m1.x - 8, m1.y - 8);
				assert.deepEqual(await selection(page), [], 'a click on the empty canvas clears the selection');
			}
		},
		{
			name: 'a drag past the extent stops at the edge and is stored there',
			async run(flow) {
				const page = await openBoard(flow);
				for (let step = 0; step < 4; step++) await page.keyboard.press('Control+-');
				await page.getByRole('button', { name: 'Reset zoom (Ctrl+0)' }).getByText('25%').waitFor();
				const from = await centre(page, 'flow-m1');
				const view = (await page.getByRole('application', { name: 'Board canvas' }).boundingBox())!;
				await page.mouse.move(from.x, from.y);
				await page.mouse.down();
				await page.mouse.move(from.x, from.y + 10);
				await page.mouse.move(from.x, view.y + view.height - 6, { steps: 10 });
				// Rest near the edge: the view scrolls until the extent is in view.
				await page.waitForTimeout(600);
				await page.mouse.move(from.x + 2, view.y + view.height - 4);
				await page.mouse.up();
				const moved = await waitFor(() => content(page), (doc) => doc.items['flow-m1'].y !== 120, 'the move');
				assert.equal(moved.items['flow-m1'].y, 1950, 'the node stops with its edge on the extent');
				await settled(page);
				assert.equal((await stored(flow)).items['flow-m1'].y, 1950);
			}
		},
		{
			name: 'Alt-drag copies notes but moves a mixed selection',
			async run(flow) {
				const page = await openBoard(flow);
				await node(page, 'n-ferry').click();
				await node(page, 'n-light').click({ modifiers: ['Shift'] });
				const from = await centre(page, 'n-ferry');
				await page.keyboard.down('Alt');
				await drag(page, from, { x: from.x + 3, y: from.y + 244 });
				await page.keyboard.up('Alt');
				const copied = await waitFor(() => content(page), (doc) => Object.values(doc.items).filter((item) => item.kind === 'note').length === 4, 'the copies');
				assert.deepEqual([copied.items['n-ferry'].y, copied.items['n-light'].y], [240, 240], 'the originals stay');
				const copies = Object.values(copied.items).filter((item) => item.kind === 'note' && item.id !== 'n-ferry' && item.id !== 'n-light');
				assert.deepEqual(
					copies.map((item) => [item.x, item.y, (item as { text: string }).text]).sort(),
					[
						[5, 485, boardContent.items['n-ferry'].text],
						[175, 485, boardContent.items['n-light'].text]
					].sort()
				);
				assert.deepEqual((await selection(page)).sort(), copies.map((item) => item.id).sort(), 'the copies become the selection');

				await node(page, 'flow-m6').click();
				await node(page, 'n-ferry').click({ modifiers: ['Shift'] });
				const start = await centre(page, 'flow-m6');
				await page.keyboard.down('Alt');
				await drag(page, start, { x: start.x + 170, y: start.y });
				await page.keyboard.up('Alt');
				const moved = await waitFor(() => content(page), (doc) => doc.items['flow-m6'].x === 680, 'the mixed move');
				assert.equal(moved.items['n-ferry'].x, 170);
				assert.equal(Object.values(moved.items).filter((item) => item.kind === 'note').length, 4, 'nothing was copied');
				await settled(page);
				const service = await stored(flow);
				assert.equal(service.items['flow-m6'].x, 680);
				assert.equal(Object.keys(service.items).length, Object.keys(moved.items).length);
			}
		},
		{
			name: 'items dropped into Unsorted land at the slot, and Unsorted reorders by dragging',
			async run(flow) {
				const page = await openBoard(flow, { unsortedOpen: true });
				const list = page.getByRole('list', { name: 'Unsorted items' });
				const entries = () => list.locator('[data-unsorted-id]').evaluateAll((items) => items.map((item) => item.getAttribute('data-unsorted-id')));
				assert.deepEqual(await entries(), ['flow-m7', 'u-evening', 'u-call']);
				await page.getByText('Lighthouse walk').waitFor();
				await shot(page, 'boards-canvas-unsorted');
				const first = (await list.locator('[data-unsorted-id="flow-m7"]').boundingBox())!;
				await drag(page, await centre(page, 'flow-m2'), { x: first.x + first.width / 2, y: first.y + first.height - 2 });
				await waitFor(entries, (ids) => ids.length === 4, 'the drop into Unsorted');
				assert.deepEqual(await entries(), ['flow-m7', 'flow-m2', 'u-evening', 'u-call']);
				assert.equal((await content(page)).items['flow-m2'], undefined);

				const last = (await list.locator('[data-unsorted-id="u-call"]').boundingBox())!;
				const top = (await list.locator('[data-unsorted-id="flow-m7"]').boundingBox())!;
				await drag(page, { x: last.x + 40, y: last.y + last.height / 2 }, { x: top.x + 40, y: top.y + 4 });
				await waitFor(entries, (ids) => ids[0] === 'u-call', 'the reorder');
				assert.deepEqual(await entries(), ['u-call', 'flow-m7', 'flow-m2', 'u-evening']);
				await settled(page);
				assert.deepEqual(
					(await stored(flow)).unsorted?.map((entry) => entry.id),
					['u-call', 'flow-m7', 'flow-m2', 'u-evening']
				);

				const entry = (await list.locator('[data-unsorted-id="u-evening"]').boundingBox())!;
				// The drags above scrolled the view at its right edge; drop in the middle of what it shows now.
				const view = (await page.getByRole('application', { name: 'Board canvas' }).boundingBox())!;
				const target = { x: view.x + view.width / 2, y: view.y + view.height / 2 };
				const world = await page.evaluate(({ x, y }) => (window as unknown as HarnessWindow).velmoraBoards.canvas().clientToWorld(x, y), target);
				await drag(page, { x: entry.x + 40, y: entry.y + entry.height / 2 }, target);
				const placed = await waitFor(() => content(page), (doc) => doc.items['u-evening'] !== undefined, 'the placed entry');
				assert.equal(placed.items['u-evening'].kind, 'headline');
				assert.deepEqual([placed.items['u-evening'].x, placed.items['u-evening'].y], [Math.round(world.x / 5) * 5, Math.round(world.y / 5) * 5]);
				assert.deepEqual((await entries()).length, 3);
			}
		},
		{
			name: 'items dropped on a board tile move to that board’s Unsorted',
			async run(flow) {
				const page = await openBoard(flow);
				await page.getByText('Lighthouse walk').waitFor();
				await node(page, 'flow-m3').click();
				await node(page, 'n-light').click({ modifiers: ['Shift'] });
				await drag(page, await centre(page, 'flow-m3'), await centre(page, 'bn-walk'));
				await waitFor(() => content(page), (doc) => doc.items['flow-m3'] === undefined && doc.items['n-light'] === undefined, 'the items leaving');
				assert.deepEqual(await selection(page), []);
				await settled(page);
				const target = await stored(flow, otherBoardId);
				assert.deepEqual(target.unsorted, [
					{ kind: 'media', id: 'flow-m3' },
					{ kind: 'note', id: 'n-light', text: boardContent.items['n-light'].text }
				]);
				assert.equal((await stored(flow)).items['flow-m3'], undefined);
			}
		},
		{
			name: 'a side tool dragged onto the canvas adds a headline at the snapped point; a click says to drag it',
			async run(flow) {
				const page = await openBoard(flow);
				const tool = page.getByRole('toolbar', { name: 'Add to board' }).getByRole('button', { name: 'Headline' });
				const from = (await tool.boundingBox())!;
				const to = { x: 703, y: 581 };
				await drag(page, { x: from.x + from.width / 2, y: from.y + from.height / 2 }, to);
				const world = await page.evaluate(({ x, y }) => (window as unknown as HarnessWindow).velmoraBoards.canvas().clientToWorld(x, y), to);
				const added = await waitFor(() => content(page), (doc) => Object.keys(doc.items).length === 10, 'the new headline');
				const headline = Object.values(added.items).find((item) => item.kind === 'headline' && item.id !== 'h-intro')!;
				assert.deepEqual([headline.x, headline.y], [Math.round(world.x / 5) * 5, Math.round(world.y / 5) * 5]);
				assert.equal((headline as { text: string }).text, '');

				await tool.click();
				await page.getByRole('status').getByText('Drag me onto the board').waitFor();
				assert.equal(Object.keys((await content(page)).items).length, 10, 'a click adds nothing');
				await settled(page);
				assert.equal(Object.keys((await stored(flow)).items).length, 10);
			}
		},
		{
			name: 'a headline edits in place: Enter commits, Escape cancels, typing over Ctrl+A replaces, a long paste is cut, Backspace removes no node',
			async run(flow) {
				const page = await openBoard(flow);
				const headline = node(page, 'h-intro');
				await headline.click();
				await headline.click();
				const field = headline.getByRole('textbox', { name: 'Headline' });
				await field.waitFor();
				await page.keyboard.type('Harbour evenings');
				await page.keyboard.press('Enter');
				await waitFor(() => content(page), (doc) => (doc.items['h-intro'] as { text: string }).text === 'Harbour evenings', 'the new text');
				await headline.getByText('Harbour evenings').waitFor();

				await page.keyboard.press('Enter');
				await field.waitFor();
				await page.keyboard.type('Thrown away');
				await page.keyboard.press('Escape');
				await field.waitFor({ state: 'detached' });
				await headline.getByText('Harbour evenings').waitFor();

				// Typed over all of it (Ctrl+A), the text is replaced once and the letters follow.
				await page.keyboard.press('Enter');
				await field.waitFor();
				await page.keyboard.press('Control+a');
				await page.keyboard.type('Tide');
				await page.keyboard.press('Enter');
				await waitFor(() => content(page), (doc) => (doc.items['h-intro'] as { text: string }).text === 'Tide', 'the text typed over all');

				// A Backspace right after the Enter that opens the field goes to the field, not the board.
				await pressInOneFrame(page, 'Enter', 'Backspace');
				await field.waitFor();
				for (let press = 0; press < 3; press++) await page.keyboard.press('Backspace');
				await page.keyboard.press('End');
				await page.keyboard.press('Backspace');
				assert.equal(Object.keys((await content(page)).items).length, 9, 'Backspace in the field removes no node');
				const pasted = `${'word '.repeat(60)}\n\n${'x'.repeat(400)}`;
				await field.evaluate((element, text) => {
					const data = new DataTransfer();
					data.setData('text/plain', text);
					element.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
				}, pasted);
				await page.keyboard.press('Enter');
				const cut = await waitFor(() => content(page), (doc) => (doc.items['h-intro'] as { text: string }).text.length > 20, 'the pasted text');
				const text = (cut.items['h-intro'] as { text: string }).text;
				assert.equal(text.length, 500);
				assert.ok(!/\s\s|\n/.test(text), 'pasted white space collapses to single blanks');
				await settled(page);
				assert.equal((await stored(flow)).items['h-intro'].kind, 'headline');
				assert.equal(((await stored(flow)).items['h-intro'] as { text: string }).text, text);
				assert.deepEqual(await selection(page), ['h-intro']);
			}
		},
		{
			name: 'a note opens in its side panel and keeps what was written there',
			async run(flow) {
				const page = await openBoard(flow);
				const card = node(page, 'n-light');
				await card.click();
				const layer = page.getByRole('dialog', { name: 'Note' });
				const field = layer.getByRole('textbox', { name: 'Note' });
				// Delete right after the Enter that opens the note goes to the note (at its end, it does
				// nothing), not to the board.
				await pressInOneFrame(page, 'Enter', 'Delete');
				await field.waitFor();
				await page.keyboard.press('Escape');
				await layer.waitFor({ state: 'detached' });
				await card.click();
				await field.waitFor();
				await page.keyboard.press('End');
				await page.keyboard.type(' Bring the <tripod>.');
				await shot(page, 'boards-note');
				// Escape closes the panel; keys typed there never reach the canvas.
				await page.keyboard.press('Escape');
				await layer.waitFor({ state: 'detached' });
				const saved = await waitFor(() => content(page), (doc) => (doc.items['n-light'] as { text: string }).text.includes('tripod'), 'the note text');
				assert.equal((saved.items['n-light'] as { text: string }).text, '<p>Soft light until 8:30. Bring the &lt;tripod&gt;.</p>');
				await card.getByText('Soft light until 8:30. Bring the <tripod>.').waitFor();
				assert.equal(Object.keys(saved.items).length, 9);
				await settled(page);
				assert.equal(((await stored(flow)).items['n-light'] as { text: string }).text, (saved.items['n-light'] as { text: string }).text);
			}
		},
		{
			name: 'Ctrl+G groups the selected media and ungroups the selected group',
			async run(flow) {
				const page = await openBoard(flow);
				await node(page, 'flow-m2').click();
				await node(page, 'flow-m1').click({ modifiers: ['Shift'] });
				// The shortcut is named as this platform types it (Ctrl here, not the Mac's ⌘).
				await page.getByRole('button', { name: 'Group (Ctrl+G)' }).waitFor();
				await page.keyboard.press('Control+g');
				const grouped = await waitFor(() => content(page), (doc) => doc.items['flow-m1'].kind === 'group', 'the group');
				assert.deepEqual(grouped.items['flow-m1'], { kind: 'group', id: 'flow-m1', x: 0, y: 120, children: [{ id: 'flow-m2', dx: 170, dy: 0 }] });
				assert.equal(grouped.items['flow-m2'], undefined);
				assert.deepEqual(await selection(page), ['flow-m1'], 'the anchor becomes the selection');
				await page.getByRole('button', { name: 'Ungroup (Ctrl+G)' }).waitFor();
				await waitFor(() => node(page, 'flow-m1').innerText(), (text) => text.includes('+1'), 'the group badge');
				await settled(page);
				assert.equal((await stored(flow)).items['flow-m1'].kind, 'group');

				await page.keyboard.press('Control+g');
				const ungrouped = await waitFor(() => content(page), (doc) => doc.items['flow-m1'].kind === 'media', 'the ungroup');
				assert.deepEqual(ungrouped.items['flow-m2'], { kind: 'media', id: 'flow-m2', x: 170, y: 120 });
				assert.deepEqual(await selection(page), ['flow-m1', 'flow-m2']);
				await settled(page);
				assert.deepEqual((await stored(flow)).items, ungrouped.items);
				await shot(page, 'boards-canvas');
			}
		}
	],
	{ componentHarnesses: { boards: join(webRoot, 'tests', 'flows', 'boards', 'boards-harness.ts') } }
);
