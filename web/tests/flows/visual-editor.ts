// The visual editor in Chromium against the stand-in, through the editor route: a text
// slot saved once on blur, an edit from another client arriving in an unfocused field,
// column handles dragged with real pointer events, the narrow-window notice, the side
// panel keeping the user's place, and a page published without the dialog.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { fixtureIds, pageFixtureIds, pageFixtures, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { actionsPosted, until } from './support/stand-in-reads';

const ada = fixtureIds.ada;
const storyId = 'story-ada-grid';
const textSlot = `${storyId}-b1-s1`;
const imageSlot = `${storyId}-b1-s2`;

function slot(id: string, type: string, text = ''): Record<string, unknown> {
	return { id, type, sorting: 0, level: 0, primaryMediaId: null, mediaIds: [], text, properties: {}, slots: [] };
}

/** A story whose first block has a text slot (1–7) beside an image slot (7–13) on both compositions. */
function gridStory(flow: Flow, blockCount = 1): ServiceRecord {
	const base = flow.standIn.state.collection('stack').get(fixtureIds.story)!;
	const blocks = Array.from({ length: blockCount }, (_, index) => {
		const id = index === 0 ? `${storyId}-b1` : `${storyId}-b${index + 1}`;
		const slots = index === 0 ? [slot(textSlot, 'text', '<p>Low tide at six.</p>'), slot(imageSlot, 'image')] : [slot(`${id}-s1`, 'image')];
		const composition = (mobileEnd: number) => ({
			padding: ['m', 'm'],
			alignment: 'center',
			offset: 0,
			slots: index === 0 ? [{ gridColumnStart: 1, gridColumnEnd: 7, zIndex: 1 }, { gridColumnStart: 7, gridColumnEnd: mobileEnd, zIndex: 1 }] : [{ gridColumnStart: 3, gridColumnEnd: 11, zIndex: 1 }]
		});
		return { id, type: 'grid', presetName: 'two', properties: {}, slots, composition: composition(13), compositionM: composition(13) };
	});
	return {
		...base,
		id: storyId,
		slug: storyId,
		path: `/${ada}/${storyId}`,
		title: 'Tides',
		contentDraft: { title: 'Tides', blocks, mediaIds: [] }
	};
}

const signedIn = (flow: Flow) => openSignedIn(flow, ada);

async function openStory(flow: Flow, story: ServiceRecord): Promise<void> {
	await flow.control.seed({ stack: [story] });
	await signedIn(flow);
	await flow.page.setViewportSize({ width: 1280, height: 800 });
	await flow.page.goto(`${flow.appOrigin}/${ada}/${story.slug as string}`);
	await flow.page.getByRole('heading', { name: String(story.title) }).last().waitFor();
}

const textField = (page: Page) => page.locator(`[data-slot-id="${textSlot}"] .ProseMirror`);

await runFlows('visual-editor', [
	{
		name: 'typing and blurring a text slot sends one slot.setText, and a reload shows it',
		async run(flow) {
			await openStory(flow, gridStory(flow));
			const field = textField(flow.page);
			await field.click();
			await flow.page.keyboard.press('End');
			await flow.page.keyboard.type(' Boats out.');
			for (let step = 0; step < 4; step += 1) await flow.page.keyboard.press('Shift+ArrowLeft');
			await flow.page.getByRole('toolbar', { name: 'Text formatting' }).getByRole('button', { name: 'Highlight' }).waitFor();
			await shot(flow.page, 'visual-editor-text-slot');
			await flow.page.keyboard.press('End');
			// Typing alone sends nothing: the field saves when it loses focus.
			assert.equal((await actionsPosted(flow, 'slot.setText')).length, 0);
			await flow.page.getByRole('heading', { name: 'Tides' }).last().click();
			const sent = await until(() => actionsPosted(flow, 'slot.setText'), (list) => list.length > 0, 'the save');
			await flow.page.waitForTimeout(300);
			assert.equal((await actionsPosted(flow, 'slot.setText')).length, 1);
			assert.deepEqual(sent[0].payload, { stackId: storyId, slotId: textSlot, text: '<p class="text">Low tide at six. Boats out.</p>' });
			await until(async () => flow.standIn.state.collection('action').size, (size) => size > 0, 'the stored action');
			await flow.page.reload();
			await textField(flow.page).getByText('Low tide at six. Boats out.').waitFor();
		}
	},
	{
		name: 'an edit from another client lands in the unfocused field',
		async run(flow) {
			await openStory(flow, gridStory(flow));
			const jwt = await flow.control.token(ada);
			// The editor follows the story's actions once it has read their list.
			await until(
				() => flow.control.requests('api'),
				(requests) => requests.some((request) => request.method === 'GET' && request.path === '/api/action' && request.query.stack_id === storyId),
				'the action list read'
			);
			await textField(flow.page).waitFor();
			const reply = await fetch(`${flow.standIn.apiOrigin}/api/action`, {
				method: 'POST',
				headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${jwt}` },
				body: JSON.stringify({
					id: crypto.randomUUID(),
					name: 'slot.setText',
					objectType: 'stack',
					objectId: storyId,
					senderId: 'another-window',
					payload: { stackId: storyId, slotId: textSlot, text: '<p>High tide at noon.</p>' }
				})
			});
			assert.equal(reply.status, 200);
			await textField(flow.page).getByText('High tide at noon.').waitFor();
		}
	},
	{
		name: 'dragging a column handle: 5 px is no drag, 6 px is; Escape restores; widening sends mobile first',
		async run(flow) {
			const story = gridStory(flow);
			// The mobile image slot is narrower than the desktop one, so widening passes it.
			const block = (story.contentDraft as { blocks: Array<{ compositionM: { slots: Array<Record<string, number>> } }> }).blocks[0];
			block.compositionM.slots[1] = { gridColumnStart: 9, gridColumnEnd: 13, zIndex: 1 };
			await openStory(flow, story);
			const cell = flow.page.locator('.grid-cell').nth(1);
			await cell.hover();
			const left = cell.getByRole('separator', { name: 'Left edge resize handle' });
			const box = (await left.boundingBox())!;
			const x = box.x + box.width / 2;
			const y = box.y + box.height / 2;
			const grid = (await flow.page.locator('.grid').first().boundingBox())!;
			const column = grid.width / 12;

			await flow.page.mouse.move(x, y);
			await flow.page.mouse.down();
			await flow.page.mouse.move(x - 5, y);
			assert.equal(await flow.page.locator('.grid-overlay').count(), 0, '5 px does not start a drag');
			await flow.page.mouse.move(x - 6, y);
			await flow.page.locator('.grid-overlay').waitFor();
			await flow.page.mouse.move(x - column * 2, y, { steps: 4 });
			assert.equal(await left.getAttribute('aria-valuenow'), '5');
			await shot(flow.page, 'visual-editor-drag');
			await flow.page.keyboard.press('Escape');
			assert.equal(await left.getAttribute('aria-valuenow'), '7', 'Escape puts the range back');
			await flow.page.mouse.up();
			await flow.page.locator('.grid-overlay').waitFor({ state: 'detached' });

			await flow.page.mouse.move(x, y);
			await flow.page.mouse.down();
			await flow.page.mouse.move(x - column * 3, y, { steps: 6 });
			await flow.page.mouse.up();
			const sent = await until(() => actionsPosted(flow, 'block.set-composition'), (list) => list.length >= 2, 'two composition actions');
			assert.deepEqual(
				sent.map((body) => (body.payload as { compositionType: string }).compositionType),
				['m', 'l']
			);
			const desktop = (sent[1].payload as { composition: { slots: Array<Record<string, number>> } }).composition.slots[1];
			assert.deepEqual([desktop.gridColumnStart, desktop.gridColumnEnd], [4, 13]);
		}
	},
	{
		name: 'the switch menus list the space\'s stories and the spaces, and close back to their trigger',
		async run(flow) {
			await openStory(flow, gridStory(flow));
			const trigger = flow.page.getByRole('button', { name: 'Switch Story' });
			await trigger.click();
			const menu = flow.page.getByRole('menu', { name: 'Stories' });
			await menu.waitFor();
			const labels = await menu.getByRole('menuitem').allInnerTexts();
			assert.ok(labels.some((label) => label.startsWith('Tides')), labels.join());
			assert.ok(labels.includes('Morning at the harbour'), labels.join());
			assert.equal(await menu.getByRole('menuitem', { name: /^Tides/ }).getAttribute('aria-current'), 'page');
			await shot(flow.page, 'visual-editor-switch-story');
			await flow.page.keyboard.press('Escape');
			await menu.waitFor({ state: 'detached' });
			assert.equal(await trigger.evaluate((element) => element === document.activeElement), true);
			// One space only: the space switch is not offered.
			assert.equal(await flow.page.getByRole('button', { name: 'Switch Space' }).count(), 0);
		}
	},
	{
		name: 'the top bar lays out without overlap at 1280 wide and at the window\'s minimum width',
		async run(flow) {
			// A second space offers "Switch Space" beside the space's name.
			await flow.control.seed({ stack: pageFixtures().stack.filter((stack) => stack.id === pageFixtureIds.journal) });
			await openStory(flow, gridStory(flow));
			await flow.page.getByRole('button', { name: 'Switch Space' }).waitFor();
			for (const width of [1280, 960]) {
				await flow.page.setViewportSize({ width, height: 800 });
				await flow.page.waitForTimeout(100);
				const laid = await flow.page.locator('.visual-editor-top-bar').evaluate((bar) => {
					const boxes = [...bar.querySelectorAll('a, .crumb, h1, .publication-state, button')]
						.filter((element) => element.getClientRects().length > 0 && !element.closest('[role="menu"]'))
						.map((element) => ({ name: (element.getAttribute('aria-label') ?? element.textContent ?? '').trim().slice(0, 30), box: element.getBoundingClientRect(), element }));
					const overlaps: string[] = [];
					for (const [index, a] of boxes.entries())
						for (const b of boxes.slice(index + 1)) {
							if (a.element.contains(b.element) || b.element.contains(a.element)) continue;
							const x = Math.min(a.box.right, b.box.right) - Math.max(a.box.left, b.box.left);
							const y = Math.min(a.box.bottom, b.box.bottom) - Math.max(a.box.top, b.box.top);
							if (x > 0.5 && y > 0.5) overlaps.push(`${a.name} / ${b.name}`);
						}
					const barBox = bar.getBoundingClientRect();
					const outside = boxes.filter(({ box }) => box.left < barBox.left - 0.5 || box.right > barBox.right + 0.5).map(({ name }) => name);
					const space = bar.querySelector<HTMLElement>('nav a, nav .crumb')!;
					return { overlaps, outside, spaceCut: space.scrollWidth > space.clientWidth, titleCut: bar.querySelector('h1')!.scrollWidth > bar.querySelector('h1')!.clientWidth };
				});
				await shot(flow.page, `visual-editor-top-bar-${width}`);
				assert.deepEqual(laid.overlaps, [], `overlaps at ${width}`);
				assert.deepEqual(laid.outside, [], `outside the bar at ${width}`);
				if (width === 1280) assert.deepEqual([laid.spaceCut, laid.titleCut], [false, false], 'the space name and the title whole at 1280');
			}
		}
	},
	{
		name: 'a dark account theme darkens the editor, and the mobile preview lays out the mobile composition',
		async run(flow) {
			const account = flow.standIn.state.collection('account').get(ada)!;
			await flow.control.seed({ account: [{ ...account, theme: 'dark' }] });
			const story = gridStory(flow);
			const block = (story.contentDraft as { blocks: Array<{ compositionM: { slots: Array<Record<string, number>> } }> }).blocks[0];
			block.compositionM.slots = [{ gridColumnStart: 1, gridColumnEnd: 13, zIndex: 1 }, { gridColumnStart: 3, gridColumnEnd: 11, zIndex: 1 }];
			await openStory(flow, story);
			await flow.page.locator('html.dark-contrast').waitFor({ state: 'attached' });
			await flow.page.getByRole('button', { name: 'Mobile Preview' }).click();
			const image = flow.page.locator('.grid-cell').nth(1);
			await flow.page.waitForFunction(() => getComputedStyle(document.querySelectorAll('.grid-cell')[1]).gridColumnStart === '3');
			assert.equal(await image.evaluate((cell) => getComputedStyle(cell).gridColumnEnd), '11');
			await shot(flow.page, 'visual-editor-dark-mobile');
		}
	},
	{
		name: 'the resize notice covers the editor below 900 px only',
		async run(flow) {
			await openStory(flow, gridStory(flow));
			await flow.page.setViewportSize({ width: 899, height: 700 });
			await flow.page.getByText('Your browser is too small').waitFor();
			await shot(flow.page, 'visual-editor-narrow');
			await flow.page.setViewportSize({ width: 900, height: 700 });
			await flow.page.getByText('Your browser is too small').waitFor({ state: 'detached' });
		}
	},
	{
		name: 'opening the side panel keeps the selected block in place',
		async run(flow) {
			await openStory(flow, gridStory(flow, 6));
			const target = flow.page.locator(`[data-block-id="${storyId}-b4"]`);
			await target.scrollIntoViewIfNeeded();
			await flow.page.mouse.wheel(0, 120);
			await target.click({ position: { x: 8, y: 8 } });
			await flow.page.locator(`.story-block.selected[data-block-id="${storyId}-b4"]`).waitFor();
			const before = (await target.boundingBox())!;
			await flow.page.getByRole('button', { name: 'Left Panel' }).click();
			await flow.page.getByRole('complementary', { name: 'Side panel' }).waitFor();
			const after = (await target.boundingBox())!;
			assert.ok(Math.abs(after.y + after.height / 2 - (before.y + before.height / 2)) <= 2, `moved from ${before.y} to ${after.y}`);
			await shot(flow.page, 'visual-editor-side-panel');

			// Closing it again keeps the block in place too: the app's content area scrolls, not the window.
			await target.evaluate((block) => block.scrollIntoView({ block: 'center' }));
			const beforeClosing = (await target.boundingBox())!;
			await flow.page.getByRole('button', { name: 'Left Panel' }).click();
			await flow.page.getByRole('complementary', { name: 'Side panel' }).waitFor({ state: 'detached' });
			const afterClosing = (await target.boundingBox())!;
			assert.ok(
				Math.abs(afterClosing.y + afterClosing.height / 2 - (beforeClosing.y + beforeClosing.height / 2)) <= 2,
				`moved from ${beforeClosing.y} to ${afterClosing.y} when closing`
			);
		}
	},
	{
		name: 'a story published from the dialog shows the live panel, whose Stats opens the story’s stats',
		async run(flow) {
			// A draft with an edit: "Publish…" opens the dialog.
			await flow.control.seed({
				action: [{ id: 'story-edit-1', uid: ada, name: 'stack.set-property', objectType: 'stack', objectId: storyId, version: 1, payload: {}, expiresAt: null }]
			});
			await openStory(flow, { ...gridStory(flow), publishedAt: null, publicationState: 'draft', visibility: 'public' });
			await flow.page.getByRole('button', { name: 'Publish…', exact: true }).click();
			const dialog = flow.page.getByRole('dialog', { name: /^Publish / });
			await dialog.getByRole('button', { name: 'Publish now' }).click();
			const live = flow.page.getByRole('complementary', { name: 'Story live' });
			await live.getByText('Your story is live.').waitFor();
			await live.getByRole('button', { name: 'Stats' }).click();
			await live.waitFor({ state: 'detached' });
			const stats = flow.page.getByRole('dialog', { name: 'Story stats' });
			await stats.getByRole('heading', { name: 'Out in the world' }).waitFor();
			await shot(flow.page, 'visual-editor-story-stats');
		}
	},
	{
		name: 'a page is published at once, without the dialog',
		async run(flow) {
			const page: ServiceRecord = {
				...gridStory(flow),
				id: 'page-ada-about',
				type: 'page',
				stackId: null,
				slug: 'about',
				path: '/about',
				title: 'About',
				publishedAt: null,
				publicationState: 'draft',
				contentDraft: { title: 'About', blocks: [], mediaIds: [] }
			};
			await flow.control.seed({
				action: [{ id: 'page-edit-1', uid: ada, name: 'stack.set-property', objectType: 'stack', objectId: 'page-ada-about', version: 1, payload: {}, expiresAt: null }]
			});
			await openStory(flow, page);
			await flow.page.getByText('(Draft)').waitFor();
			await flow.page.getByRole('button', { name: 'Publish', exact: true }).click();
			await flow.page.getByText('Page has been published.').waitFor();
			const stored = flow.standIn.state.collection('stack').get('page-ada-about')!;
			assert.equal(typeof stored.publishedAt, 'string');
			const publishes = (await flow.control.requests('api')).filter((request) => request.path === '/api/stack/page-ada-about/publish');
			assert.equal(publishes.length, 1);
			await shot(flow.page, 'visual-editor-page-published');
		}
	}
]);
