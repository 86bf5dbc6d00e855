// The moment editor in Chromium against the stand-in. The main road: an empty moment gets
// its text (saved on leaving the field, counted while typing) and five photos through
// the "Add photo" button, then is previewed in both sizes with the mobile crop set in
// place. Then the limits: a photo whose conversion fails gives its place back, and
// pasted photos are cut to the free places until none is left.

import assert from 'node:assert/strict';
import type { Locator, Page } from 'playwright-core';
import { mediaClipboardText } from '../../src/lib/uploads/media-clipboard-text';
import { fixtureIds, type ServiceRecord } from '../../stand-in/state';
import { runFlows, type Flow } from './support/flow-runner';
import { openSignedIn } from './support/page-start';
import { shot } from './support/screenshots';
import { actionsPosted } from './support/stand-in-reads';
import { readyPhoto } from './support/stand-in-media';
import { momentRecord, slotRecord } from './support/stand-in-stories';

const ada = fixtureIds.ada;
const momentId = 'moment-ada';
const textSlotId = `${momentId}-text`;
const photoSlotId = `${momentId}-photos`;

async function until<T>(read: () => Promise<T> | T, done: (value: T) => boolean, what: string, attempts = 300): Promise<T> {
	for (let attempt = 0; attempt < attempts; attempt += 1) {
		const value = await read();
		if (done(value)) return value;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	throw new Error(`timed out waiting for ${what}`);
}

function photo(flow: Flow, id: string): ServiceRecord {
	return readyPhoto(flow.standIn.apiOrigin, id, { stackId: momentId });
}

/** A gallery photo slot holding the given media, one nested slot each. */
function gallery(mediaIds: string[]): Record<string, unknown> {
	return slotRecord(photoSlotId, 'gallery', {
		primaryMediaId: mediaIds[0] ?? null,
		slots: mediaIds.map((mediaId, index) => slotRecord(`${photoSlotId}-c${index + 1}`, 'media', { level: 1, sorting: index, primaryMediaId: mediaId, mediaIds: [mediaId] }))
	});
}

async function openMoment(flow: Flow, stack: ServiceRecord, media: ServiceRecord[] = []): Promise<void> {
	await openSignedIn(flow, ada, { seed: { stack: [stack], media }, viewport: { width: 1280, height: 860 }, path: `/${ada}/${momentId}` });
	await flow.page.getByRole('heading', { name: 'Moment', exact: true }).waitFor();
}

async function uploadControls(flow: Flow, controls: Record<string, unknown>): Promise<void> {
	const reply = await fetch(`${flow.standIn.apiOrigin}/__standin/uploads`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify(controls)
	});
	assert.equal(reply.status, 200);
}

// A 1×1 JPEG; each file adds its own bytes so none passes as an earlier one.
const jpeg = Buffer.from(
	'/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q==',
	'base64'
);
const file = (name: string) => ({ name, mimeType: 'image/jpeg', buffer: Buffer.concat([jpeg, Buffer.from(name)]) });

/** Chooses files through the "Add photo" button, as a user would. */
async function addPhotos(page: Page, names: string[]): Promise<void> {
	const chooser = page.waitForEvent('filechooser');
	await page.getByRole('button', { name: 'Add photo' }).click();
	await (await chooser).setFiles(names.map(file));
}

const storedPhotoSlot = (flow: Flow) => {
	const stack = flow.standIn.state.collection('stack').get(momentId) as unknown as { contentDraft: { blocks: Array<{ slots: Array<Record<string, unknown>> }> } };
	return structuredClone(stack.contentDraft.blocks[1].slots[0]) as { type: string; slots: Array<{ id: string; primaryMediaId: string | null; properties?: Record<string, string> }> };
};

/** Photos in the strip whose rendition is shown. */
const readyThumbnails = (page: Page) => page.locator('.moment-photo-strip img[srcset*="/rendition/"]').count();

/** How far the named slide's middle is from the middle of the card, in px. */
async function offCentre(card: Locator, slide: string): Promise<number> {
	const box = await card.getByRole('button', { name: slide }).boundingBox();
	const frame = await card.boundingBox();
	if (!box || !frame) return Infinity;
	return Math.abs(box.x + box.width / 2 - (frame.x + frame.width / 2));
}

async function pasteMedia(page: Page, ids: string[]): Promise<void> {
	await page.evaluate((text) => {
		const data = new DataTransfer();
		data.setData('text/plain', text);
		window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
	}, mediaClipboardText(ids));
}

await runFlows('moment', [
	{
		name: 'an empty moment gets its text and five photos, previewed in both sizes with the mobile crop',
		async run(flow) {
			await openMoment(flow, momentRecord(flow, momentId));
			const page = flow.page;
			const card = page.getByRole('article', { name: 'Moment preview' });
			await card.getByText('Add a photo to complete your Moment.').waitFor();
			await card.getByText('Your words will appear here as you type.').waitFor();
			await page.getByText('Photos (0 / 5)').waitFor();
			await shot(page, 'moment-empty');

			// The count and the card follow every keystroke; leaving the field saves the HTML.
			const text = 'Morning light over the harbour.';
			await page.getByRole('textbox', { name: 'Text' }).click();
			await page.keyboard.type(text);
			await page.getByText(`${text.length} / 250`).waitFor();
			await card.getByText(text).waitFor();
			await page.getByRole('heading', { name: 'Moment', exact: true }).click();
			const saved = await until(() => actionsPosted(flow, 'slot.setText'), (found) => found.length === 1, 'the text saved');
			assert.deepEqual((saved[0].payload as Record<string, unknown>), { stackId: momentId, slotId: textSlotId, text: `<p class="text">${text}</p>` });

			// One photo, then four at once: the moment becomes a gallery of five.
			await addPhotos(page, ['harbour-1.jpg']);
			await until(() => readyThumbnails(page), (count) => count === 1, 'the first photo');
			await addPhotos(page, ['harbour-2.jpg', 'harbour-3.jpg', 'harbour-4.jpg', 'harbour-5.jpg']);
			// Local previews stand in at once, before the service has converted anything.
			const strip = page.getByRole('list', { name: 'Photos' });
			await strip.getByRole('button', { name: 'Preview photo 5' }).waitFor();
			await until(() => readyThumbnails(page), (count) => count === 5, 'five photos');
			await page.getByText('Photos (5 / 5)').waitFor();
			assert.equal(await page.getByRole('button', { name: 'Add photo' }).count(), 0, 'no adding beyond five');
			const filled = storedPhotoSlot(flow);
			assert.equal(filled.type, 'gallery');
			assert.equal(filled.slots.length, 5);
			assert.ok(filled.slots.every((child) => typeof child.primaryMediaId === 'string'));
			// The first upload of the second batch became the active photo.
			assert.equal(await strip.getByRole('button', { name: 'Preview photo 2' }).getAttribute('aria-pressed'), 'true');
			await strip.getByRole('button', { name: 'Preview photo 1' }).click();
			await page.locator('.moment-photo-strip .upload-status').waitFor({ state: 'detached' });
			await until(() => offCentre(card, 'Photo 1 of 5'), (offset) => offset < 2, 'the first slide in the middle');
			await shot(page, 'moment-five-photos');

			// The dots choose the slide the card shows.
			await card.getByRole('group', { name: 'Choose a preview photo' }).getByRole('button', { name: 'Preview photo 3' }).click();
			await until(() => card.getByRole('button', { name: 'Photo 3 of 5' }).getAttribute('aria-current'), (value) => value === 'true', 'the third slide active');
			await until(() => offCentre(card, 'Photo 3 of 5'), (offset) => offset < 2, 'the third slide in the middle');
			assert.equal(await strip.getByRole('button', { name: 'Preview photo 3' }).getAttribute('aria-pressed'), 'true');

			// Mobile size: the active photo's crop is set in place, shown while moving, pushed on letting go.
			await page.getByRole('group', { name: 'Preview size' }).getByRole('button', { name: 'Mobile' }).click();
			await page.getByRole('button', { name: 'Adjust crop' }).click();
			const third = filled.slots[2].id;
			const crops = await until(() => actionsPosted(flow, 'slot.set-mobile-crop'), (found) => found.length === 1, 'the crop switched on');
			assert.deepEqual(crops[0].payload, { stackId: momentId, slotId: third, mobileCrop: '50' });
			const position = page.getByRole('slider', { name: 'Horizontal position' });
			await position.evaluate((input: HTMLInputElement) => {
				input.value = '20';
				input.dispatchEvent(new Event('input', { bubbles: true }));
			});
			const activeImage = card.getByRole('button', { name: 'Photo 3 of 5' }).locator('img');
			await until(() => activeImage.evaluate((image) => getComputedStyle(image).objectPosition), (value) => value.startsWith('20%'), 'the draft crop shown');
			assert.equal((await actionsPosted(flow, 'slot.set-mobile-crop')).length, 1, 'moving alone pushes nothing');
			await position.evaluate((input: HTMLInputElement) => input.dispatchEvent(new Event('change', { bubbles: true })));
			await until(() => actionsPosted(flow, 'slot.set-mobile-crop'), (found) => found.length === 2, 'the crop committed');
			await until(() => storedPhotoSlot(flow).slots[2].properties?.mobileCrop, (value) => value === '20', 'the crop stored');
			await shot(page, 'moment-mobile-preview');
			assert.deepEqual(flow.pageErrors, []);
		}
	},
	{
		name: 'a failed upload gives its place back; pasted photos are cut to the free places',
		async run(flow) {
			const media = ['m1', 'm2', 'm3', 'extra-1', 'extra-2', 'extra-3'].map((id) => photo(flow, id));
			// A dark system theme, to look at the editor in it as well.
			await flow.page.emulateMedia({ colorScheme: 'dark' });
			await openMoment(flow, momentRecord(flow, momentId, gallery(['m1', 'm2', 'm3'])), media);
			const page = flow.page;
			await page.getByText('Photos (3 / 5)').waitFor();

			await uploadControls(flow, { failingFiles: ['broken.jpg'] });
			await addPhotos(page, ['broken.jpg']);
			await page.getByText('Photos (4 / 5)').waitFor();
			const removed = await until(() => actionsPosted(flow, 'slot.gallery-remove'), (found) => found.length === 1, 'the failed place removed');
			await page.getByText('Photos (3 / 5)').waitFor();
			await until(() => storedPhotoSlot(flow).slots.length, (count) => count === 3, 'three photos stored again');
			assert.ok(!storedPhotoSlot(flow).slots.some((child) => child.id === (removed[0].payload as Record<string, unknown>).slotId));
			assert.equal(await readyThumbnails(page), 3, 'the earlier photos stay');

			// Three pasted photos into two free places: the first two go.
			await pasteMedia(page, ['extra-1', 'extra-2', 'extra-3']);
			const messages = page.getByRole('region', { name: 'Messages' });
			await messages.getByText('Pasted 2 photo(s).').waitFor();
			await until(() => readyThumbnails(page), (count) => count === 5, 'five photos after the paste');
			const stored = storedPhotoSlot(flow).slots.map((child) => child.primaryMediaId);
			assert.deepEqual(stored, ['m1', 'm2', 'm3', 'extra-1', 'extra-2']);
			await shot(page, 'moment-dark');

			// Full: a sixth photo is refused.
			await pasteMedia(page, ['extra-3']);
			await messages.getByText('Up to 5 photos.').waitFor();
			assert.equal(storedPhotoSlot(flow).slots.length, 5);
		}
	}
]);
