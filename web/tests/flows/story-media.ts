// The story's media in Chromium against the stand-in: the Media tab's tiles open a
// photo's information over the editor and show a larger preview while Alt is held;
// files dropped on the tab are listed with their progress in the story until they are
// done; and the four-square block is moved on the grid by its own handles.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { actionsPosted, until } from './support/stand-in-reads';
import { shot } from './support/screenshots';
import { readyPhoto } from './support/stand-in-media';

const ada = fixtureIds.ada;
const storyId = 'story-ada-media';

const cameraExif = { Make: 'Stand-in Camera', Model: 'SC-1', ExposureTime: '1/250', FNumber: 8, ISO: 200, DateTimeOriginal: '2026:03:01 07:12:00', CreateDate: '2026:03:01 07:12:00' };

function photo(flow: Flow, id: string, exif: boolean): ServiceRecord {
	return readyPhoto(flow.standIn.apiOrigin, id, { meta: { width: 1600, height: 1067, ...(exif ? { exifData: cameraExif } : {}) }, stackId: storyId });
}

const mediaSlot = (id: string, mediaId: string, sorting: number) => ({
	id,
	type: 'media',
	sorting,
	level: 0,
	primaryMediaId: mediaId,
	mediaIds: [mediaId],
	properties: {},
	slots: []
});

/** A story with a wide photo block and a four-square block of three photos and a text. */
function story(flow: Flow): ServiceRecord {
	const base = flow.standIn.state.collection('stack').get(fixtureIds.draftStory)!;
	const wide = { padding: ['m', 'm'], slots: [{ gridColumnStart: 3, gridColumnEnd: 11, zIndex: 1 }] };
	const square = { gridColumnStart: 1, gridColumnEnd: 13, padding: ['m', 'm'], slots: [] };
	const text = { id: 'sq-text', type: 'text', sorting: 3, level: 0, primaryMediaId: null, mediaIds: [], properties: {}, text: '<p>Four mornings on the quay.</p>', slots: [] };
	return {
		...base,
		id: storyId,
		stackId: fixtureIds.space,
		slug: storyId,
		path: `/${ada}/${storyId}`,
		title: 'Quay mornings',
		layout: 'issue',
		spaceBlock: null,
		contentDraft: {
			title: 'Quay mornings',
			facts: [],
			mediaIds: ['quay-1', 'quay-2', 'quay-3', 'quay-4', 'quay-5'],
			detachedMediaIds: ['quay-5'],
			blocks: [
				{ id: 'b-wide', type: 'grid', presetName: 'wide', properties: {}, slots: [mediaSlot('wide-1', 'quay-1', 0)], composition: wide, compositionM: wide },
				{
					id: 'b-square',
					type: 'foursquare',
					presetName: 'foursquare',
					properties: {},
					slots: [mediaSlot('sq-1', 'quay-2', 0), mediaSlot('sq-2', 'quay-3', 1), mediaSlot('sq-3', 'quay-4', 2), text],
					composition: square,
					compositionM: { gridColumnStart: 1, gridColumnEnd: 13, slots: [] }
				}
			]
		}
	};
}

async function openStory(flow: Flow, query = ''): Promise<void> {
	await openSignedIn(flow, ada, { seed: {
		stack: [story(flow)],
		media: [photo(flow, 'quay-1', true), photo(flow, 'quay-2', false), photo(flow, 'quay-3', true), photo(flow, 'quay-4', true), photo(flow, 'quay-5', true)]
	}, viewport: { width: 1280, height: 860 }, path: `/${ada}/${storyId}${query}` });
	await flow.page.locator('section[data-block-id="b-square"]').waitFor();
}

const tile = (page: Page, mediaId: string) => page.getByRole('complementary', { name: 'Side panel' }).locator(`[data-story-media-id="${mediaId}"]`);

/** Drops small JPEG files on an element (at a window point when given), as the system would. */
async function dropFiles(page: Page, selector: string, names: string[], at?: { x: number; y: number }): Promise<void> {
	await page.locator(selector).evaluate((element, { files, at }) => {
		const data = new DataTransfer();
		const bytes = Uint8Array.from(
			atob('/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q=='),
			(c) => c.charCodeAt(0)
		);
		// The name after the picture keeps files apart; the same name gives the same bytes.
		for (const name of files) data.items.add(new File([bytes, name], name, { type: 'image/jpeg' }));
		for (const type of ['dragenter', 'dragover', 'drop'])
			element.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true, clientX: at?.x ?? 0, clientY: at?.y ?? 0 }));
	}, { files: names, at });
}

async function uploadControls(flow: Flow, controls: Record<string, unknown>): Promise<void> {
	const reply = await fetch(`${flow.standIn.apiOrigin}/__standin/uploads`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify(controls)
	});
	assert.equal(reply.status, 200);
}

await runFlows('story-media', [
	{
		name: 'a Media tile shows the photo information over the editor and a preview while Alt is held',
		async run(flow) {
			const { page } = flow;
			await openStory(flow, '?sidebar=1');
			await tile(page, 'quay-3').waitFor();
			// Only photos with EXIF data offer their information.
			await tile(page, 'quay-2').hover();
			assert.equal(await tile(page, 'quay-2').getByRole('button', { name: 'Show info' }).count(), 0);

			await tile(page, 'quay-3').hover();
			await tile(page, 'quay-3').getByRole('button', { name: 'Show info' }).click();
			const info = page.getByRole('dialog', { name: 'Info for quay-3.jpg' });
			await info.waitFor();
			const labels = await info.locator('dt').allInnerTexts();
			assert.deepEqual(labels, ['Make:', 'Model:', 'Exposure Time:', 'FNumber:', 'ISO:', 'Date Time Original:'], 'one entry per distinct value');
			await shot(page, 'story-image-info');
			// The same button closes it again; Escape closes it too.
			await page.keyboard.press('Escape');
			await info.waitFor({ state: 'detached' });
			await tile(page, 'quay-3').hover();
			await tile(page, 'quay-3').getByRole('button', { name: 'Show info' }).click();
			await info.waitFor();
			await info.getByRole('button', { name: 'Close' }).click();
			await info.waitFor({ state: 'detached' });

			// Alt over a tile: the preview goes to the other half of the window, on the pointer's side.
			const box = (await tile(page, 'quay-4').boundingBox())!;
			await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
			await page.keyboard.down('Alt');
			const preview = page.getByRole('figure', { name: 'Preview' });
			await preview.waitFor();
			assert.match(await preview.innerText(), /quay-4\.jpg\s*1600 × 1067/);
			const placed = (await preview.boundingBox())!;
			assert.ok(placed.x < 640 && placed.y > 430, `the preview sits bottom left, at ${placed.x},${placed.y}`);
			await shot(page, 'story-hover-preview');
			await page.keyboard.up('Alt');
			await preview.waitFor({ state: 'detached' });

			// The upload bar draws the same tile: its information opens too, and removing it takes it off the story.
			const bar = page.getByRole('complementary', { name: 'Media not placed in the story' });
			const barTile = bar.locator('[data-story-media-id="quay-5"]');
			await barTile.hover();
			await barTile.getByRole('button', { name: 'Show info' }).click();
			await page.getByRole('dialog', { name: 'Info for quay-5.jpg' }).waitFor();
			await page.keyboard.press('Escape');
			await barTile.hover();
			await barTile.getByRole('button', { name: 'Remove media' }).click();
			const removed = await until(() => actionsPosted(flow, 'stack.remove-media'), (list) => list.length === 1, 'the removal');
			assert.deepEqual(removed[0].payload, { mediaId: 'quay-5', stackId: storyId });
		}
	},
	{
		name: 'files dropped on the Media tab are listed in the story until done; fast-pass ones leave the list',
		async run(flow) {
			const { page } = flow;
			await openStory(flow, '?sidebar=1');
			await uploadControls(flow, { holdProcessing: true });
			await dropFiles(page, '[role="region"][aria-label="Story media"]', ['pier.jpg', 'nets.jpg']);
			const list = page.getByRole('region', { name: 'Uploads' });
			await list.getByRole('listitem', { name: 'pier.jpg' }).waitFor();
			await list.getByRole('listitem', { name: 'nets.jpg' }).waitFor();
			await list.scrollIntoViewIfNeeded();
			await shot(page, 'story-upload-list');

			await uploadControls(flow, { holdProcessing: false });
			const dropped = (names: string[]) =>
				[...flow.standIn.state.collection('upload').values()].filter((upload) => names.includes(String(upload.filename)));
			await until(
				async () => dropped(['pier.jpg', 'nets.jpg']).filter((upload) => upload.status === 'complete').length,
				(done) => done === 2,
				'both uploads to finish'
			);
			// The stand-in converts new files; done uploads stay listed (with their check) until removed.
			await list.getByRole('listitem', { name: 'pier.jpg' }).getByRole('button', { name: 'Remove upload' }).click();
			await list.getByRole('listitem', { name: 'pier.jpg' }).waitFor({ state: 'detached' });

			// The same bytes again are recognised as already held (fast pass) and leave the list once done.
			await dropFiles(page, '[role="region"][aria-label="Story media"]', ['nets.jpg']);
			await until(
				async () => dropped(['nets.jpg']).filter((upload) => upload.fastPass === true).length,
				(count) => count === 1,
				'the fast-pass upload'
			);
			await until(async () => list.getByRole('listitem').count(), (count) => count === 1, 'the fast-pass draft to leave the list');
			assert.equal(await list.getByRole('listitem', { name: 'nets.jpg' }).count(), 1);
		}
	},
	{
		name: 'a Media tile or a photo file dropped near a block’s edge lands in a new slot on that side',
		async run(flow) {
			const { page } = flow;
			await openStory(flow, '?sidebar=1');
			const block = page.locator('section[data-block-id="b-wide"]');
			await block.scrollIntoViewIfNeeded();
			const box = (await block.boundingBox())!;
			// Below the photo, inside the block: the bottom edge is the nearest.
			await tile(page, 'quay-2').dragTo(block, { targetPosition: { x: box.width / 2, y: box.height - 3 } });
			const added = await until(() => actionsPosted(flow, 'block.add-slot-at-anchor'), (list) => list.length === 1, 'the new slot');
			const slot = added[0].payload as { referenceBlockId: string; anchor: string; slotId: string };
			assert.deepEqual([slot.referenceBlockId, slot.anchor], ['b-wide', 'after']);
			const attached = await until(() => actionsPosted(flow, 'media.attach-media'), (list) => list.length === 1, 'the photo in it');
			assert.deepEqual(attached[0].payload, { mediaId: 'quay-2', slotId: slot.slotId, stackId: storyId });

			// A photo file near the top edge: a slot before the block, and the file uploads into it.
			const top = (await block.boundingBox())!;
			await dropFiles(page, 'section[data-block-id="b-wide"]', ['harbour.jpg'], { x: top.x + top.width / 2, y: top.y + 2 });
			const both = await until(() => actionsPosted(flow, 'block.add-slot-at-anchor'), (list) => list.length === 2, 'the second slot');
			const before = both[1].payload as { anchor: string; slotId: string };
			assert.equal(before.anchor, 'before');
			await until(
				async () => [...flow.standIn.state.collection('upload').values()].filter((upload) => upload.filename === 'harbour.jpg' && upload.objectId === before.slotId).length,
				(count) => count === 1,
				'the upload into the new slot'
			);
		}
	},
	{
		name: 'the four-square block shows its slots two by two and moves on the grid by its handles',
		async run(flow) {
			const { page } = flow;
			await openStory(flow);
			const block = page.locator('section[data-block-id="b-square"]');
			const cells = block.locator('.cells > .cell');
			assert.equal(await cells.count(), 4);
			// All four read in one go: read one by one, a layout shift between the reads (a photo
			// above arriving) compares cells of two different layouts.
			const boxes = await cells.evaluateAll((elements) => elements.map((element) => element.getBoundingClientRect().toJSON() as DOMRect));
			assert.ok(Math.abs(boxes[0].y - boxes[1].y) < 2 && boxes[2].y > boxes[0].y + boxes[0].height - 2, 'two rows of two');
			// On the block's own margin, halfway down: the block is about a window tall, so its top
			// edge can sit under the sticky top bar, where no click reaches it.
			const height = (await block.boundingBox())!.height;
			await block.click({ position: { x: 4, y: height / 2 } });
			await block.evaluate((element) => element.scrollIntoView({ block: 'start' }));
			await shot(page, 'story-four-square');

			// Shift+ArrowRight on the left edge narrows the square by four columns: one composition action.
			await block.getByRole('separator', { name: 'Left edge resize handle' }).focus();
			await page.keyboard.press('Shift+ArrowRight');
			const posted = await until(() => actionsPosted(flow, 'block.set-composition'), (list) => list.length === 1, 'the composition action');
			const payload = posted[0].payload as { composition: { gridColumnStart: number; gridColumnEnd: number }; compositionType: string; blockId: string };
			assert.deepEqual([payload.blockId, payload.compositionType, payload.composition.gridColumnStart, payload.composition.gridColumnEnd], ['b-square', 'l', 5, 13]);
			// The move handle's End puts the square against the right edge: unchanged, so nothing new is sent.
			await block.getByRole('button', { name: 'Move element horizontally' }).focus();
			await page.keyboard.press('End');
			await page.waitForTimeout(300);
			assert.equal((await actionsPosted(flow, 'block.set-composition')).length, 1);
			await page.keyboard.press('Home');
			const moved = await until(() => actionsPosted(flow, 'block.set-composition'), (list) => list.length === 2, 'the move to the left edge');
			const last = moved[1].payload as { composition: { gridColumnStart: number; gridColumnEnd: number } };
			assert.deepEqual([last.composition.gridColumnStart, last.composition.gridColumnEnd], [1, 9]);
			const square = (await block.locator('.square').boundingBox())!;
			const grid = (await block.locator('.grid').boundingBox())!;
			assert.ok(square.x - grid.x < 4 && square.width < grid.width * 0.75, 'the square sits on the left two thirds');
			await shot(page, 'story-four-square-moved');
		}
	}
]);
