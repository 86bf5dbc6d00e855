import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import '$lib/ui/testing/web-animations';
import type { PhotoComparison } from './photo-fingerprint';
import ReplacePhotoDialog from './ReplacePhotoDialog.svelte';
import { ReplacePhotoFlow } from './replace-photo-flow.svelte';
import type { Replacement } from './zine-document';

const record: Replacement = {
	objectKey: 'zines/a/s/m1/0123456789abcdef0123456789abcdef',
	generation: '1',
	width: 6000,
	height: 4000,
	filename: 'big.jpg',
	expiresAt: Date.now() + 1e9
};

function flowWith(image: PhotoComparison['image'], filenameMatches: boolean) {
	let key = '';
	const saveReplacement = vi.fn(async (_id: string, saved: Replacement | null) => {
		key = saved ? `${saved.objectKey}:${saved.generation}` : '';
		return 'saved' as const;
	});
	const flow = new ReplacePhotoFlow({
		stackId: 's1',
		documentKey: () => key,
		saveReplacement,
		client: {
			upload: async (stackId, mediaId, file, onProgress) => {
				onProgress(1);
				return { stackId, mediaId, objectKey: `k-${file.name}`, filename: file.name };
			},
			complete: async () => record
		},
		comparer: {
			compare: async () => ({ image, filenameMatches, originalUrl: 'https://cdn.test/m1-256.jpg', originalFilename: 'IMG_1.jpg' }),
			clear: () => {}
		},
		prepare: async () => ({ previewFile: new File(['p'], 'preview.webp', { type: 'image/webp' }), width: 6000, height: 4000, fingerprint: null }),
		createObjectUrl: () => 'blob:test',
		revokeObjectUrl: () => {}
	});
	return { flow, saveReplacement };
}

const low = { effectivePpi: 267.4, requiredWidth: 3367, requiredHeight: 2245, availableWidth: 3000, availableHeight: 2000, low: true };
const original = { id: 'm1', filename: 'IMG_1.jpg' };

describe('ReplacePhotoDialog', () => {
	it('shows the resolution and asks before using a different-looking file', async () => {
		const { flow, saveReplacement } = flowWith('different', false);
		render(ReplacePhotoDialog, { flow, mediaId: 'm1', original, resolution: low, dpi: 300, replaced: false, onclose: () => {} });
		expect(screen.getByText('267 PPI at this placement · target 300 PPI')).toBeInTheDocument();
		expect(screen.getByText('3367 × 2245 px')).toBeInTheDocument();
		expect(screen.getByText(/below the selected print quality\. Choose a larger file/)).toBeInTheDocument();

		const input = document.querySelector('input[type="file"]') as HTMLInputElement;
		await userEvent.upload(input, new File(['x'], '<b>big</b>.jpg', { type: 'image/jpeg' }));
		expect(await screen.findByText('This may be a different photograph.')).toBeInTheDocument();
		expect(screen.getByText('The filenames also differ.')).toBeInTheDocument();
		// A file name is text, never markup.
		expect(screen.getByText('<b>big</b>.jpg')).toBeInTheDocument();
		expect(saveReplacement).not.toHaveBeenCalled();

		await userEvent.click(screen.getByRole('button', { name: 'Use it anyway' }));
		expect(await screen.findByRole('status')).toHaveTextContent('Saved');
		expect(saveReplacement).toHaveBeenCalledWith('m1', record, '');
		expect(screen.getByRole('button', { name: 'Use original photograph' })).toBeInTheDocument();
	});

	it('offers "Use this file" when no comparison was possible, and "Choose another file" goes back', async () => {
		const { flow } = flowWith('unavailable', true);
		render(ReplacePhotoDialog, { flow, mediaId: 'm1', original, resolution: null, dpi: 300, replaced: false, onclose: () => {} });
		expect(screen.getByText('Place this photograph on a page to check its print resolution.')).toBeInTheDocument();
		await userEvent.upload(document.querySelector('input[type="file"]') as HTMLInputElement, new File(['x'], 'IMG_1.jpg', { type: 'image/jpeg' }));
		expect(await screen.findByRole('button', { name: 'Use this file' })).toBeInTheDocument();
		expect(screen.getByText('We couldn’t compare these photographs. Please check them before continuing.')).toBeInTheDocument();
		await userEvent.click(screen.getByRole('button', { name: 'Choose another file' }));
		expect(screen.getByRole('button', { name: 'Choose a high-resolution file' })).toBeEnabled();
	});

	it('names a refused file type', async () => {
		const { flow } = flowWith('similar', true);
		render(ReplacePhotoDialog, { flow, mediaId: 'm1', original, resolution: low, dpi: 300, replaced: true, onclose: () => {} });
		await userEvent.upload(document.querySelector('input[type="file"]') as HTMLInputElement, new File(['x'], 'scan.tif', { type: 'image/tiff' }), {
			applyAccept: false
		});
		expect(await screen.findByRole('alert')).toHaveTextContent('Choose a JPEG, PNG, WebP or AVIF photograph under 50 MB.');
	});
});
