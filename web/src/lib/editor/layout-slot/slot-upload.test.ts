import { describe, expect, it, vi } from 'vitest';
import { ValidationException } from '$lib/api/errors';
import type { UploadItem } from '$lib/uploads/upload-types';
import { uploadIntoSlot, type SlotUploadDeps, type UploadIntoSlotInput } from './slot-upload';

const file = (name: string, type = 'image/jpeg') => new File(['x'], name, { type });
const photos = (count: number) => Array.from({ length: count }, (_, index) => file(`p${index + 1}.jpg`));

function item(id: string, target: File, slotId: string): UploadItem {
	return {
		id,
		uploadDraft: { id, objectType: 'slot', objectId: slotId, slotId, status: 'pending' },
		uploadUrl: 'http://storage/x',
		file: target,
		name: target.name,
		size: target.size,
		mimeType: target.type,
		uploadProgress: 0,
		uploadLoaded: 0,
		uploadTotal: target.size,
		downloadProgress: 0,
		createdAt: 0
	};
}

function harness(overrides: Partial<SlotUploadDeps> = {}) {
	let sequence = 0;
	const calls: string[] = [];
	const deps = {
		preCheck: vi.fn((files: readonly File[]) => [...files]),
		upload: vi.fn(async (files: readonly File[], options: { slotIds?: string[] }) => {
			calls.push('upload');
			return { uploads: files.map((entry, index) => item(`u${index + 1}`, entry, options.slotIds![index])), handle: null };
		}),
		push: vi.fn(() => calls.push('push')),
		warn: vi.fn(),
		showError: vi.fn(),
		newId: () => `new${++sequence}`,
		thumbnail: vi.fn(async (upload: UploadItem) => ({ ...upload, thumbnail: { src: 'data:', width: 1, height: 1, rotation: 0 } })),
		log: vi.fn(),
		...overrides
	};
	return { deps, calls };
}

const base = (input: Partial<UploadIntoSlotInput>): UploadIntoSlotInput => ({
	files: photos(1),
	slot: { id: 's1', type: 'empty', level: 0 },
	stackId: 'st1',
	uid: 'u',
	...input
});

describe('uploadIntoSlot', () => {
	it('refuses without a slot id and uploads nothing', async () => {
		const { deps } = harness();
		const result = await uploadIntoSlot(base({ slot: { id: '' } }), deps);
		expect(result.success).toBe(false);
		expect(deps.upload).not.toHaveBeenCalled();
	});

	it.each([
		{ what: 'single drop keeps the first file, into the slot itself', allowMultipleDrop: false, forceGallery: undefined, type: 'empty', count: 2, gallery: false, files: 1 },
		{ what: 'single drop never makes a gallery, even when forced', allowMultipleDrop: false, forceGallery: true, type: 'empty', count: 1, gallery: false, files: 1 },
		{ what: 'several files make a gallery', allowMultipleDrop: true, forceGallery: undefined, type: 'empty', count: 3, gallery: true, files: 3 },
		{ what: 'one file into a gallery slot joins the gallery', allowMultipleDrop: true, forceGallery: undefined, type: 'gallery', count: 1, gallery: true, files: 1 },
		{ what: 'forceGallery true makes a gallery of one file', allowMultipleDrop: true, forceGallery: true, type: 'empty', count: 1, gallery: true, files: 1 },
		{ what: 'forceGallery false keeps several files in the slot', allowMultipleDrop: true, forceGallery: false, type: 'empty', count: 2, gallery: false, files: 2 }
	])('$what', async ({ allowMultipleDrop, forceGallery, type, count, gallery, files }) => {
		const { deps, calls } = harness();
		const result = await uploadIntoSlot(base({ files: photos(count), slot: { id: 's1', type, level: 0 }, allowMultipleDrop, forceGallery }), deps);
		expect(result.success).toBe(true);
		expect(result.isGallery).toBe(gallery);
		const [sent, options] = vi.mocked(deps.upload).mock.calls[0];
		expect(sent).toHaveLength(files);
		if (gallery) {
			const ids = Array.from({ length: files }, (_, index) => `new${index + 1}`);
			expect(result.slotIds).toEqual(ids);
			expect(options).toMatchObject({ stackId: 'st1', slotIds: ids, level: 1 });
			// The nested slots are created before any upload is asked for.
			expect(calls).toEqual(['push', 'upload']);
			expect(deps.push).toHaveBeenCalledWith({ name: 'slot.gallery-create', uid: 'u', payload: { stackId: 'st1', slotId: 's1', subSlotIds: ids } });
		} else {
			expect(result.slotIds).toEqual(['s1']);
			expect(options).toMatchObject({ slotIds: Array(files).fill('s1'), level: 0 });
			expect(deps.push).not.toHaveBeenCalled();
		}
	});

	it.each([
		{ what: 'no room warns and refuses', current: 30, dropped: 2, warning: 'This collection supports up to 30 image', kept: 0 },
		{ what: 'room for one keeps one and says "image"', current: 29, dropped: 3, warning: 'Only 1 more image can be added', kept: 1 },
		{ what: 'room for two keeps two and says "images"', current: 28, dropped: 5, warning: 'Only 2 more images can be added', kept: 2 },
		{ what: 'files within the room pass without a warning', current: 10, dropped: 3, warning: null, kept: 3 }
	])('deferred attachment: $what', async ({ current, dropped, warning, kept }) => {
		const { deps } = harness();
		const intent = vi.fn((slotIds: string[]) => ({ event: 'page.kinetic-gallery.add-media', sharedData: { slotIds } }));
		const result = await uploadIntoSlot(
			base({
				files: photos(dropped),
				slot: { id: 'k1', type: 'gallery', level: 0 },
				allowMultipleDrop: true,
				deferredAttachment: { currentItemCount: current, maxItems: 30, itemNoun: 'image', intent }
			}),
			deps
		);
		if (warning) expect(deps.warn).toHaveBeenCalledWith(warning);
		else expect(deps.warn).not.toHaveBeenCalled();
		expect(result.success).toBe(kept > 0);
		if (kept === 0) return expect(deps.upload).not.toHaveBeenCalled();
		expect(vi.mocked(deps.upload).mock.calls[0][0]).toHaveLength(kept);
		// A collection that attaches itself gets no gallery action, only its intent.
		expect(deps.push).not.toHaveBeenCalled();
		expect(vi.mocked(deps.upload).mock.calls[0][1].intent).toEqual(intent.mock.results[0].value);
	});

	it('is unsuccessful when the pre-check refuses every file', async () => {
		const { deps } = harness({ preCheck: vi.fn(() => []) });
		const result = await uploadIntoSlot(base({ files: photos(3), allowMultipleDrop: true }), deps);
		expect(result.success).toBe(false);
		expect(deps.upload).not.toHaveBeenCalled();
		expect(deps.push).not.toHaveBeenCalled();
	});

	it.each([
		{ what: 'a validation failure joins its messages', error: new ValidationException([{ field: 'size', message: 'Too big' }, { field: 'mimeType', message: 'Wrong type' }]), toast: 'Too big, Wrong type' },
		{ what: 'another failure shows its message', error: new Error('Quota reached'), toast: 'Quota reached' },
		{ what: 'a failure without a message reads "Upload failed"', error: {}, toast: 'Upload failed' }
	])('$what, and no upload created is unsuccessful', async ({ error, toast }) => {
		const { deps } = harness({
			upload: vi.fn(async (_files, _options, onError) => {
				onError(error);
				return { uploads: [], handle: null };
			})
		});
		const result = await uploadIntoSlot(base({}), deps);
		expect(deps.showError).toHaveBeenCalledWith(toast);
		expect(result.success).toBe(false);
	});

	it('reports the upload ids and a thumbnail for the first photo or video only', async () => {
		const { deps } = harness();
		const onUploadIds = vi.fn();
		const onThumbnailCreated = vi.fn();
		const files = [file('a.mp3', 'audio/mpeg'), file('b.mov', 'video/quicktime'), file('c.jpg')];
		const result = await uploadIntoSlot(base({ files, allowMultipleDrop: true, onUploadIds, onThumbnailCreated }), deps);
		expect(onUploadIds).toHaveBeenCalledWith(['u1', 'u2', 'u3']);
		expect(result.thumbnailUploadId).toBe('u2');
		expect(deps.thumbnail).toHaveBeenCalledTimes(1);
		expect(deps.thumbnail).toHaveBeenCalledWith(expect.objectContaining({ id: 'u2' }), 1000);
		await vi.waitFor(() => expect(onThumbnailCreated).toHaveBeenCalledWith({ uploadId: 'u2', slotId: 'new2', thumbnail: expect.any(Object) }));
	});

	it('makes no thumbnail when none is wanted, and a failed one is only logged', async () => {
		const quiet = harness();
		await uploadIntoSlot(base({ createThumbnail: false }), quiet.deps);
		expect(quiet.deps.thumbnail).not.toHaveBeenCalled();

		const failing = harness({ thumbnail: vi.fn(async () => Promise.reject(new Error('decode'))) });
		const result = await uploadIntoSlot(base({}), failing.deps);
		expect(result.success).toBe(true);
		await vi.waitFor(() => expect(failing.deps.log).toHaveBeenCalled());
	});
});
