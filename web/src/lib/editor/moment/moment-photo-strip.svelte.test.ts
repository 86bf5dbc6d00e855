import { afterEach, describe, expect, it, vi } from 'vitest';

const pushed = vi.hoisted(() => [] as Array<{ name: string; payload?: Record<string, unknown> }>);
const uploadCalls = vi.hoisted(() => [] as Array<Record<string, unknown>>);
const uploadPlan = vi.hoisted(() => ({ slotIds: [] as string[], uploadInto: [] as string[], isGallery: false }));

vi.mock('$lib/content/action-engine', async (importOriginal) => ({
	...(await importOriginal<typeof import('$lib/content/action-engine')>()),
	pushAction: (record: { name: string }) => pushed.push(record)
}));
// The upload pipeline stands still: each upload is a draft the test moves on by hand.
vi.mock('../layout-slot/slot-upload', async (importOriginal) => ({
	...(await importOriginal<typeof import('../layout-slot/slot-upload')>()),
	uploadIntoSlot: async (input: { files: File[]; forceGallery?: boolean; slot: { id: string }; onUploadIds?: (ids: string[]) => void }) => {
		uploadCalls.push({ files: input.files.map((file) => file.name), forceGallery: input.forceGallery, slotId: input.slot.id });
		const { uploadDrafts } = await import('$lib/uploads/upload-drafts.svelte');
		const uploads = uploadPlan.uploadInto.map((slotId, index) =>
			uploadDrafts.set({
				id: `u${index + 1}`,
				uploadDraft: { id: `u${index + 1}`, slotId, status: 'uploading' },
				uploadUrl: '',
				file: input.files[index],
				name: input.files[index].name,
				size: 1,
				mimeType: 'image/jpeg',
				uploadProgress: 0.5,
				uploadLoaded: 0,
				uploadTotal: 1,
				downloadProgress: 0,
				createdAt: index + 1
			})
		);
		input.onUploadIds?.(uploads.map((upload) => upload.id));
		return { success: uploads.length > 0, isGallery: uploadPlan.isGallery, slotIds: uploadPlan.slotIds, rootSlotId: input.slot.id, uploads, handle: null, thumbnailUploadId: null };
	}
}));

import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { recordStores, storeReset } from '$lib/api/record-stores.svelte';
import type { ServiceRecord, SlotRecord } from '$lib/api/records';
import { toasts } from '$lib/toasts/toasts.svelte';
import { uploadDrafts } from '$lib/uploads/upload-drafts.svelte';
import MomentPhotoStrip from './MomentPhotoStrip.svelte';

URL.createObjectURL ??= () => 'blob:preview';
URL.revokeObjectURL ??= () => {};

afterEach(() => {
	pushed.length = 0;
	uploadCalls.length = 0;
	Object.assign(uploadPlan, { slotIds: [], uploadInto: [], isGallery: false });
	storeReset();
	uploadDrafts.reset();
	toasts.reset();
});

const ready = (id: string): ServiceRecord => ({ id, type: 'image', width: 1600, height: 1000, formats: { jpeg: { widths: [640], urls: { '640': `https://media.test/${id}.jpg` } } } });
const child = (id: string, mediaId: string) => ({ id, type: 'media', level: 1, sorting: 0, primaryMediaId: mediaId, mediaIds: [mediaId], properties: {}, slots: [] });

function galleryOf(count: number): void {
	const slots = Array.from({ length: count }, (_, index) => child(`c${index + 1}`, `m${index + 1}`));
	for (const slot of slots) recordStores.media[slot.primaryMediaId] = ready(slot.primaryMediaId);
	recordStores.slot.photos = { id: 'photos', type: 'gallery', level: 0, sorting: 0, primaryMediaId: 'm1', mediaIds: [], properties: {}, slots } as unknown as SlotRecord;
}

function singlePhoto(): void {
	recordStores.media.m1 = ready('m1');
	recordStores.slot.photos = { id: 'photos', type: 'media', level: 0, sorting: 0, primaryMediaId: 'm1', mediaIds: ['m1'], properties: {}, slots: [] } as unknown as SlotRecord;
}

/** A DataTransfer as Chromium shows one: its types follow what is set on it. */
function transfer(files: File[], extra: Record<string, string> = {}) {
	const data = new Map(Object.entries(extra));
	return {
		get types() {
			return [...(files.length ? ['Files'] : []), ...data.keys()];
		},
		items: [...files.map((file) => ({ kind: 'file', type: file.type })), ...[...data.keys()].map((type) => ({ kind: 'string', type }))],
		files,
		dropEffect: 'none',
		getData: (type: string) => data.get(type) ?? '',
		setData: (type: string, value: string) => void data.set(type, value)
	};
}

const photoFile = (name: string) => new File(['x'], name, { type: 'image/jpeg' });
const toastTexts = () => toasts.toasts.map((toast) => toast.message);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function drop(files: File[], extra: Record<string, string> = {}) {
	const area = screen.getByRole('region', { name: 'Drop photos on this moment' });
	await fireEvent.dragEnter(area, { dataTransfer: transfer(files, extra) });
	await fireEvent.drop(area, { dataTransfer: transfer(files, extra) });
	await settle();
}

describe('removing a photo', () => {
	it.each([
		['the active middle one of a gallery: the next becomes active', 3, 'c2', 2, { name: 'slot.gallery-remove', slotId: 'c2' }, 'c3'],
		['the active last one: the previous becomes active', 3, 'c3', 3, { name: 'slot.gallery-remove', slotId: 'c3' }, 'c2'],
		['another one: the active one stays', 3, 'c1', 3, { name: 'slot.gallery-remove', slotId: 'c3' }, 'c1']
	])('%s', async (_what, count, active, number, action, next) => {
		galleryOf(count);
		const onselect = vi.fn();
		render(MomentPhotoStrip, { slotId: 'photos', activeItemId: active, onselect });
		expect(screen.getByRole('button', { name: `Preview photo ${count}` })).toBeTruthy();
		await fireEvent.click(screen.getByRole('button', { name: `Remove photo ${number}` }));
		expect(pushed).toEqual([{ name: action.name, uid: '', payload: { stackId: '', slotId: action.slotId } }]);
		expect(onselect).toHaveBeenCalledWith(next);
	});

	it('empties a single photo slot, leaving nothing active', async () => {
		singlePhoto();
		const onselect = vi.fn();
		render(MomentPhotoStrip, { slotId: 'photos', onselect });
		await fireEvent.click(screen.getByRole('button', { name: 'Remove photo 1' }));
		expect(pushed).toEqual([{ name: 'slot.empty', uid: '', payload: { stackId: '', slotId: 'photos' } }]);
		expect(onselect).toHaveBeenCalledWith(null);
	});
});

describe('adding photos', () => {
	it('refuses a sixth photo dropped on a moment with five, as a file or as a media item', async () => {
		galleryOf(5);
		recordStores.media.m9 = ready('m9');
		render(MomentPhotoStrip, { slotId: 'photos' });
		expect(screen.queryByRole('button', { name: 'Add photo' })).toBeNull();
		await drop([photoFile('sixth.jpg')]);
		await drop([], { 'application/x-media-asset': 'm9' });
		expect(toastTexts()).toEqual(['You can add up to 5 photos to this story.', 'You can add up to 5 photos to this story.']);
		expect(uploadCalls).toEqual([]);
		expect(pushed).toEqual([]);
	});

	it('refuses a dropped video item in a moment', async () => {
		galleryOf(1);
		recordStores.media.v1 = { id: 'v1', type: 'video', formats: { mp4: { widths: [720], urls: {} } } };
		render(MomentPhotoStrip, { slotId: 'photos' });
		await drop([], { 'application/x-media-asset': 'v1' });
		expect(toastTexts()).toEqual(['Moments support photos only.']);
		expect(pushed).toEqual([]);
	});

	it('cuts files to the free places, and a failed upload takes back its new place', async () => {
		galleryOf(3);
		Object.assign(uploadPlan, { slotIds: ['n1', 'n2'], uploadInto: ['n1'], isGallery: true });
		const onselect = vi.fn();
		render(MomentPhotoStrip, { slotId: 'photos', onselect });
		await drop([photoFile('a.jpg'), photoFile('b.jpg'), photoFile('c.jpg')]);

		expect(toastTexts()).toEqual(['You can add up to 5 photos to this story.']);
		expect(uploadCalls).toEqual([{ files: ['a.jpg', 'b.jpg'], forceGallery: true, slotId: 'photos' }]);
		// The place whose file never became an upload goes at once; the first upload's place is active.
		expect(pushed).toEqual([{ name: 'slot.gallery-remove', uid: '', payload: { stackId: '', slotId: 'n2' } }]);
		expect(onselect).toHaveBeenLastCalledWith('n1');
		expect(screen.getByRole('status').textContent).toContain('Uploading');

		pushed.length = 0;
		uploadDrafts.get('u1')!.uploadDraft.status = 'error';
		flushSync();
		expect(pushed).toEqual([{ name: 'slot.gallery-remove', uid: '', payload: { stackId: '', slotId: 'n1' } }]);
		expect(screen.queryByRole('status')).toBeNull();
	});

	it('puts the earlier photo back when the upload replacing it fails', async () => {
		singlePhoto();
		Object.assign(uploadPlan, { slotIds: ['photos'], uploadInto: ['photos'], isGallery: false });
		render(MomentPhotoStrip, { slotId: 'photos', allowMultipleDrop: false });
		await drop([photoFile('new.jpg')]);

		expect(uploadCalls).toEqual([{ files: ['new.jpg'], forceGallery: false, slotId: 'photos' }]);
		// While it uploads, the place shows the upload's local preview, not the old photo.
		expect(recordStores.slot.photos.primaryMediaId).toBeNull();
		expect(screen.getByRole('button', { name: 'Preview photo 1' }).querySelector('img')?.getAttribute('src')).toMatch(/^blob:/);

		uploadDrafts.get('u1')!.uploadDraft.status = 'canceled';
		flushSync();
		expect(recordStores.slot.photos).toMatchObject({ primaryMediaId: 'm1', mediaIds: ['m1'] });
		expect(screen.getByRole('button', { name: 'Preview photo 1' }).querySelector('img')?.getAttribute('srcset')).toContain('m1.jpg');
		expect(pushed).toEqual([]);
	});
});

describe('reordering a gallery by drag', () => {
	const order = () => (recordStores.slot.photos.slots as SlotRecord[]).map((each) => each.id);
	const itemOf = (number: number) => screen.getByRole('button', { name: `Preview photo ${number}` }).closest('li')!;

	it('follows the pointer locally and pushes the new order on drop', async () => {
		galleryOf(3);
		render(MomentPhotoStrip, { slotId: 'photos' });
		const data = transfer([]);
		await fireEvent.dragStart(itemOf(1), { dataTransfer: data });
		await fireEvent.dragOver(itemOf(3), { dataTransfer: data });
		expect(order()).toEqual(['c2', 'c3', 'c1']);
		expect(pushed).toEqual([]);
		await fireEvent.drop(itemOf(3), { dataTransfer: data });
		expect(pushed).toEqual([{ name: 'slot.gallery-reorder', uid: '', payload: { stackId: '', slotId: 'photos', slotIds: ['c2', 'c3', 'c1'] } }]);
	});

	it('puts the order back when the drag ends elsewhere, and pushes nothing for a drop in place', async () => {
		galleryOf(3);
		render(MomentPhotoStrip, { slotId: 'photos' });
		const data = transfer([]);
		await fireEvent.dragStart(itemOf(1), { dataTransfer: data });
		await fireEvent.dragOver(itemOf(2), { dataTransfer: data });
		expect(order()).toEqual(['c2', 'c1', 'c3']);
		await fireEvent.dragEnd(itemOf(2), { dataTransfer: data });
		expect(order()).toEqual(['c1', 'c2', 'c3']);

		await fireEvent.dragStart(itemOf(2), { dataTransfer: data });
		await fireEvent.drop(itemOf(2), { dataTransfer: data });
		expect(pushed).toEqual([]);
	});
});
