import { afterEach, describe, expect, it, vi } from 'vitest';

const uploadCalls = vi.hoisted(() => [] as Array<{ slot: unknown; files: File[] }>);
vi.mock('../layout-slot/slot-upload', () => ({
	uploadIntoSlot: async (input: { slot: unknown; files: File[] }) => {
		uploadCalls.push(input);
		const { uploadDrafts } = await import('$lib/uploads/upload-drafts.svelte');
		const item = uploadDrafts.set({
			id: 'up1',
			uploadDraft: { id: 'up1', status: 'uploading', fastPass: false, mediaId: null },
			uploadUrl: '',
			file: input.files[0],
			name: 'p.jpg',
			size: 1,
			mimeType: 'image/jpeg',
			uploadProgress: 0.5,
			uploadLoaded: 0,
			uploadTotal: 1,
			downloadProgress: 0,
			createdAt: 0
		});
		return { success: true, uploads: [item] };
	}
}));
import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { recordStores, storeReset } from '$lib/api/record-stores.svelte';
import { uploadDrafts } from '$lib/uploads/upload-drafts.svelte';
import InsertImageLayer from './InsertImageLayer.svelte';

afterEach(() => {
	uploadCalls.length = 0;
	uploadDrafts.reset();
	storeReset();
});

describe('the insert image layer', () => {
	it('holds Insert until the upload is fast-pass and Close while it runs, then inserts the figure', async () => {
		const oninsert = vi.fn();
		const onclose = vi.fn();
		render(InsertImageLayer, { props: { slotId: 'a1', stackId: 's1', oninsert, onclose } });
		const insert = screen.getByRole('button', { name: 'Insert' });
		const close = screen.getByRole('button', { name: 'Close' });
		expect(insert).toBeDisabled();

		const input = document.querySelector('input[type="file"]') as HTMLInputElement;
		await fireEvent.change(input, { target: { files: [new File(['x'], 'p.jpg', { type: 'image/jpeg' })] } });
		await vi.waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('Uploading… 50 %'));
		expect(uploadCalls[0].slot).toEqual({ id: 'a1', level: 1 });
		expect(insert).toBeDisabled();
		expect(close).toBeDisabled();

		recordStores.media.m1 = { id: 'm1', type: 'image', formats: { jpeg: { widths: [800, 1600], urls: { '800': 'https://cdn.test/800.jpg', '1600': 'https://cdn.test/1600.jpg' } } } };
		const stored = uploadDrafts.get('up1')!;
		stored.uploadDraft = { ...stored.uploadDraft, status: 'complete', fastPass: true, mediaId: 'm1' };
		await tick();
		await vi.waitFor(() => expect(insert).toBeEnabled());
		expect(close).toBeEnabled();

		await fireEvent.click(screen.getByLabelText(/Wide \(80vw\)/));
		await fireEvent.input(screen.getByPlaceholderText('Describe the image...'), { target: { value: 'Boats' } });
		await fireEvent.input(screen.getByPlaceholderText('Add a caption...'), { target: { value: 'At six' } });
		await fireEvent.click(insert);
		expect(oninsert).toHaveBeenCalledWith({
			mediaId: 'm1',
			src: 'https://cdn.test/1600.jpg',
			srcset: 'https://cdn.test/800.jpg 800w, https://cdn.test/1600.jpg 1600w',
			alt: 'Boats',
			caption: 'At six',
			size: 'wide'
		});
	});

	it('takes a new photo once the service has converted it, though it was not fast-pass', async () => {
		const oninsert = vi.fn();
		render(InsertImageLayer, { props: { slotId: 'a1', stackId: 's1', oninsert, onclose: vi.fn() } });
		const input = document.querySelector('input[type="file"]') as HTMLInputElement;
		await fireEvent.change(input, { target: { files: [new File(['x'], 'p.jpg', { type: 'image/jpeg' })] } });
		await vi.waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('Uploading… 50 %'));
		const stored = uploadDrafts.get('up1')!;
		// Converting: the service has named the media but is not done.
		stored.uploadDraft = { ...stored.uploadDraft, status: 'processing', mediaId: 'm2' };
		await tick();
		expect(screen.getByRole('button', { name: 'Insert' })).toBeDisabled();
		expect(screen.getByRole('button', { name: 'Close' })).toBeDisabled();

		stored.uploadDraft = { ...stored.uploadDraft, status: 'complete', fastPass: false, mediaId: 'm2' };
		await vi.waitFor(() => expect(screen.getByRole('button', { name: 'Insert' })).toBeEnabled());
		expect(screen.getByRole('button', { name: 'Close' })).toBeEnabled();
		await fireEvent.click(screen.getByRole('button', { name: 'Insert' }));
		expect(oninsert).toHaveBeenCalledWith(expect.objectContaining({ mediaId: 'm2', size: 'full' }));
	});
});
