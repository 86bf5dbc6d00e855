// Layout slots in Chromium against the stand-in: three photos dropped on an empty slot
// become a gallery with one progress layer and show their media without a reload; a
// slot the service never updates asks for a reload of the stack; a media item dragged
// in from the app lands in the slot; and the kinds of slots side by side, to look at.

import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { readyPhoto } from './support/stand-in-media';
import { slotRecord } from './support/stand-in-stories';

const ada = fixtureIds.ada;
const storyId = 'story-ada-slots';
const emptySlot = `${storyId}-empty`;
const photoMediaId = 'media-slot-photo';

function block(id: string, slots: Array<Record<string, unknown>>, columns: Array<[number, number]>): Record<string, unknown> {
	const composition = { padding: ['m', 'm'], alignment: 'center', offset: 0, slots: columns.map(([start, end]) => ({ gridColumnStart: start, gridColumnEnd: end, zIndex: 1 })) };
	return { id, type: 'grid', presetName: 'custom', properties: {}, slots, composition, compositionM: composition };
}

/** A story of one block per row of slots, each row's slots side by side. */
function story(flow: Flow, rows: Array<Array<Record<string, unknown>>>, columns: Array<[number, number]>): ServiceRecord {
	const base = flow.standIn.state.collection('stack').get(fixtureIds.story)!;
	return {
		...base,
		id: storyId,
		slug: storyId,
		path: `/${ada}/${storyId}`,
		title: 'Slots',
		contentDraft: { title: 'Slots', blocks: rows.map((slots, index) => block(`${storyId}-b${index + 1}`, slots, columns)), mediaIds: [] }
	};
}

function photo(flow: Flow, id: string, exifData: Record<string, unknown> = {}): ServiceRecord {
	return readyPhoto(flow.standIn.apiOrigin, id, { meta: { width: 1600, height: 1067, exifData }, stackId: storyId });
}

async function openStory(flow: Flow, stack: ServiceRecord, media: ServiceRecord[] = []): Promise<void> {
	await openSignedIn(flow, ada, { seed: { stack: [stack], media }, viewport: { width: 1280, height: 800 }, path: `/${ada}/${storyId}` });
	await flow.page.getByRole('heading', { name: 'Slots' }).last().waitFor();
}

async function uploadControls(flow: Flow, controls: Record<string, unknown>): Promise<void> {
	const reply = await fetch(`${flow.standIn.apiOrigin}/__standin/uploads`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify(controls)
	});
	assert.equal(reply.status, 200);
}

/** Drops small JPEG files on a slot, as the system would. */
async function dropFiles(page: Page, slotId: string, count: number): Promise<void> {
	await page.locator(`[data-slot-id="${slotId}"] [role="region"]`).first().evaluate((element, files) => {
		const data = new DataTransfer();
		const bytes = Uint8Array.from(
			atob('/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q=='),
			(c) => c.charCodeAt(0)
		);
		// Different bytes per file, so none passes fast as an earlier one.
		for (let index = 0; index < files; index += 1) data.items.add(new File([bytes, String(index)], `photo-${index + 1}.jpg`, { type: 'image/jpeg' }));
		for (const type of ['dragenter', 'dragover', 'drop']) element.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
	}, count);
}

async function until<T>(read: () => Promise<T> | T, done: (value: T) => boolean, what: string, attempts = 200): Promise<T> {
	for (let attempt = 0; attempt < attempts; attempt += 1) {
		const value = await read();
		if (done(value)) return value;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	throw new Error(`timed out waiting for ${what}`);
}

const storedSlot = (flow: Flow, slotId: string) => {
	const stack = flow.standIn.state.collection('stack').get(storyId) as unknown as { contentDraft: { blocks: Array<{ slots: Array<Record<string, unknown>> }> } };
	return stack.contentDraft.blocks.flatMap((entry) => entry.slots).find((entry) => entry.id === slotId) as { type: string; primaryMediaId: string | null; slots: Array<{ primaryMediaId: string | null }> };
};

/**
 * Resolves once the open page follows the story live: its socket is connected and its editor
 * watches the story (it read the story's actions). A socket that connects only after the watch
 * began makes the editor read the story once more, to catch what went by before the
 * connection; on a slow machine that read comes after the heading shows, so it is awaited too.
 * Listens from before the page opens.
 */
function followingLive(flow: Flow): Promise<void> {
	let connectedAt = 0;
	let watchingAt = 0;
	let readsDone = 0;
	let resolve = () => {};
	let reject = (_error: Error) => {};
	const followed = new Promise<void>((done, fail) => ((resolve = done), (reject = fail)));
	const stalled = setTimeout(() => reject(new Error(`the page never followed the story live: ${JSON.stringify({ connectedAt, watchingAt, readsDone })}`)), 30_000);
	const settle = () => {
		if (connectedAt === 0 || watchingAt === 0) return;
		if (connectedAt < watchingAt || readsDone > 0) {
			clearTimeout(stalled);
			resolve();
		}
	};
	let order = 0;
	flow.page.on('websocket', (socket) =>
		socket.on('framereceived', (frame) => {
			// Socket.IO's answer to the namespace's connect.
			if (connectedAt === 0 && String(frame.payload).startsWith('40')) connectedAt = ++order;
			settle();
		})
	);
	flow.page.on('request', (request) => {
		if (watchingAt === 0 && request.method() === 'GET' && new URL(request.url()).pathname === '/api/action') watchingAt = ++order;
		settle();
	});
	flow.page.on('requestfinished', (request) => {
		if (request.method() === 'GET' && new URL(request.url()).pathname === `/api/stack/${storyId}`) readsDone += 1;
		settle();
	});
	return followed;
}

const stackReads = async (flow: Flow) =>
	// Reads of the stack itself; the editor's side reads (its newsletter count) are no reload.
	(await flow.control.requests('api')).filter((request) => request.method === 'GET' && new RegExp(`^/api/stack/${storyId}(\\?|$)`).test(request.path)).length;

await runFlows('slot-uploads', [
	{
		name: 'three photos dropped on an empty slot become a gallery with progress, shown without a reload',
		async run(flow) {
			const live = followingLive(flow);
			await openStory(flow, story(flow, [[slotRecord(emptySlot, 'empty')]], [[3, 11]]));
			await live;
			await uploadControls(flow, { holdProcessing: true });
			const readsBefore = await stackReads(flow);
			await dropFiles(flow.page, emptySlot, 3);

			const layer = flow.page.getByRole('status', { name: 'Upload into slot' });
			await layer.getByText('0 / 3').waitFor();
			await layer.getByText('Queued for conversion...').waitFor();
			await shot(flow.page, 'slot-uploads-queued');
			const stored = await until(() => storedSlot(flow, emptySlot), (found) => found.type === 'gallery', 'the gallery');
			assert.equal(stored.slots.length, 3);

			await uploadControls(flow, { holdProcessing: false });
			await layer.getByText(/Converting\.\.\. \d+%/).waitFor();
			await layer.waitFor({ state: 'detached' });
			const images = flow.page.locator(`[data-slot-id="${emptySlot}"] .gallery-preview img[srcset*="/rendition/"]`);
			await until(() => images.count(), (count) => count === 3, 'three photos in the gallery');
			await shot(flow.page, 'slot-uploads-gallery');
			assert.ok(storedSlot(flow, emptySlot).slots.every((child) => typeof child.primaryMediaId === 'string'));
			// Shown from the live updates: the stack was not read again.
			assert.equal(await stackReads(flow), readsBefore);
		}
	},
	{
		name: 'a slot the service never updates asks for a reload of the stack',
		async run(flow) {
			await openStory(flow, story(flow, [[slotRecord(emptySlot, 'empty')]], [[3, 11]]));
			await uploadControls(flow, { skipSlotAttach: true });
			await flow.page.evaluate(() => {
				const seen: unknown[] = [];
				(window as unknown as { reloadRequests: unknown[] }).reloadRequests = seen;
				window.addEventListener('action-subject-reload-requested', (event) => seen.push((event as CustomEvent).detail));
			});
			const readsBefore = await stackReads(flow);
			await dropFiles(flow.page, emptySlot, 1);
			const requests = await until(
				() => flow.page.evaluate(() => (window as unknown as { reloadRequests: Array<Record<string, unknown>> }).reloadRequests),
				(list) => list.length > 0,
				'the reload request'
			);
			const upload = [...flow.standIn.state.collection('upload').values()].find((record) => record.slotId === emptySlot)!;
			assert.deepEqual(requests[0], {
				objectType: 'stack',
				objectId: storyId,
				reason: 'media-attached-but-slot-not-updated',
				mediaId: upload.mediaId,
				slotId: emptySlot
			});
			await until(() => stackReads(flow), (reads) => reads > readsBefore, 'the stack read again');
			// The progress layer does not stay up for ever.
			await flow.page.getByRole('status', { name: 'Upload into slot' }).waitFor({ state: 'detached' });
		}
	},
	{
		name: 'a media item dragged in from the app lands in the slot',
		async run(flow) {
			const media = photo(flow, photoMediaId);
			await openStory(flow, story(flow, [[slotRecord(emptySlot, 'empty')]], [[3, 11]]), [media]);
			await flow.page.locator(`[data-slot-id="${emptySlot}"] [role="region"]`).first().evaluate((element, id) => {
				const data = new DataTransfer();
				data.setData('application/x-media-asset', id);
				for (const type of ['dragenter', 'dragover', 'drop']) element.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
			}, photoMediaId);
			await until(() => storedSlot(flow, emptySlot).primaryMediaId, (id) => id === photoMediaId, 'the attachment');
			await flow.page.locator(`[data-slot-id="${emptySlot}"] img[srcset*="${photoMediaId}"]`).waitFor();
		}
	},
	{
		name: 'photo, headline, article card and empty slot side by side',
		async run(flow) {
			const media = photo(flow, photoMediaId, { Model: 'X-T5', FocalLength: 35, ExposureTime: '1/250', FNumber: 5.6, ISO: 200 });
			const rows = [[
				slotRecord(`${storyId}-photo`, 'media', {
					primaryMediaId: photoMediaId,
					mediaIds: [photoMediaId],
					caption: 'Boats at first light',
					properties: { showExifCamera: '1', showExifExposure: '1', showExifFocal: '1' }
				}),
				slotRecord(`${storyId}-headline`, 'headline', { text: 'Low tide' })
			], [
				slotRecord(`${storyId}-article`, 'article', {
					caption: 'Harbour notes',
					properties: { headline: '<h1>Harbour <strong>notes</strong></h1>', leadIn: '<p>What the fishermen say at six.</p>', wordCount: '820', readingTime: '4' }
				}),
				slotRecord(emptySlot, 'empty')
			]];
			await openStory(flow, story(flow, rows, [[1, 7], [7, 13]]), [media]);
			await flow.page.locator(`[data-slot-id="${storyId}-photo"] img`).waitFor();
			await flow.page.getByRole('button', { name: 'Camera info' }).click();
			await flow.page.getByText('ISO 200,\u00a01/250s,\u00a0f/5.6').waitFor();
			await flow.page.getByText('Harbour notes').first().waitFor();
			await flow.page.getByText('820 words').waitFor();
			await flow.page.getByRole('button', { name: 'Select File' }).waitFor();
			await shot(flow.page, 'slot-uploads-kinds', { fullPage: true });
			const photoSlot = flow.page.getByRole('group', { name: `Slot media ${storyId}-photo` });
			await photoSlot.click({ position: { x: 300, y: 60 } });
			assert.equal(await photoSlot.getAttribute('aria-current'), 'true');
			await photoSlot.getByRole('button', { name: 'Remove' }).waitFor();
			await shot(flow.page, 'slot-uploads-selected');
			// The headline fills its slot's width on one line.
			const widths = await flow.page.locator(`[data-slot-id="${storyId}-headline"]`).evaluate((element) => ({
				slot: element.getBoundingClientRect().width,
				heading: element.querySelector('h2')!.getBoundingClientRect().width
			}));
			assert.ok(widths.heading > widths.slot * 0.9 && widths.heading <= widths.slot, JSON.stringify(widths));
		}
	}
]);
